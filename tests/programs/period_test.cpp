// bbsrank --since and --into: a period bulletin is, byte for byte, what bbsrank writes for a
// board whose counters are the growths since the snapshot; --into moves the bulletins and
// banners to a display directory; each failure once.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "suite.h"
#include "testkit.h"

namespace {

namespace fs = std::filesystem;
using boardfile::User;
using testkit::TempDir;

const std::string kEarlier = "\x1b[0mThe earlier bulletin\r\n\x01";
const std::string kUsage =
    "Usage: BBSRANK [--since <snapshot>] [--into <dir>] [--leave-out <file>] [--html <dir>] "
    "[--board-name <name>] [--period-title <text>] [--board-index <url>] [--plain] [<#places>] "
    "[<program> ...]";

struct Figures {
  std::int32_t calls, messages, second, upload_files, download_files, upload_bytes, download_bytes;
};

User Caller(std::string name, std::string city, const Figures& f, std::uint8_t skip = 0) {
  User user;
  user.name = std::move(name);
  user.second_text = std::move(city);
  user.calls = f.calls;
  user.messages_posted = f.messages;
  user.second_count = f.second;
  user.upload_files = f.upload_files;
  user.download_files = f.download_files;
  user.upload_bytes = f.upload_bytes;
  user.download_bytes = f.download_bytes;
  user.skip_flag = skip;
  return user;
}

// The board a month ago.
const std::vector<User> kThen = {
    Caller("Dana Whitfield", "Portland, OR", {1800, 600, 40, 200, 980, 48000000, 300000000}),
    Caller("Mel Okafor", "Tulsa, OK", {2200, 1370, 90, 840, 400, 209000000, 95000000}),
    Caller("Sysop", "Halvorine HQ", {9000, 4000, 300, 1990, 2400, 734000000, 912000000}, 1),
    Caller("Rosalind Achterberg", "Grand Rapids, MI", {1843, 208, 12, 33, 512, 9437184, 155189248}),
    Caller("Tomasz Wierzbicki", "Milwaukee, WI", {900, 800, 60, 400, 400, 120000000, 118000000}),
    Caller("Priya Raman", "Edison, NJ", {1500, 845, 72, 130, 260, 31457280, 62914560}),
    Caller("Omar Haddad", "Dearborn, MI", {388, 190, 14, 77, 645, 18874368, 172490752}),
};

// Now: Dana and Mel swapped, Rosalind renamed, Tomasz gone, Priya's counters reset, Omar
// moved up, a newcomer at the end, a city changed.
const std::vector<User> kNow = {
    Caller("Mel Okafor", "Tulsa, OK", {2250, 1400, 96, 845, 403, 209715200, 95420416}),
    Caller("Dana Whitfield", "Salem, OR", {1843, 612, 41, 212, 988, 48211968, 301989888}),
    Caller("Sysop", "Halvorine HQ", {9412, 4020, 310, 1999, 2401, 734003200, 912261120}, 1),
    Caller("Rosalind A.", "Grand Rapids, MI", {1850, 210, 12, 33, 515, 9437184, 156000000}),
    Caller("Priya Raman", "Edison, NJ", {3, 1, 0, 0, 2, 0, 1048576}),
    Caller("Omar Haddad", "Dearborn, MI", {400, 200, 14, 80, 650, 19000000, 173000000}),
    Caller("Newton Ames", "Keene, NH", {12, 10, 1, 2, 9, 524288, 8388608}),
};

// The growths, worked out by hand: a renamed user and a newcomer count from 0, a reset
// counter grows by 0.
const std::vector<User> kGrowths = {
    Caller("Mel Okafor", "Tulsa, OK", {50, 30, 6, 5, 3, 715200, 420416}),
    Caller("Dana Whitfield", "Salem, OR", {43, 12, 1, 12, 8, 211968, 1989888}),
    Caller("Sysop", "Halvorine HQ", {412, 20, 10, 9, 1, 3200, 261120}, 1),
    Caller("Rosalind A.", "Grand Rapids, MI", {1850, 210, 12, 33, 515, 9437184, 156000000}),
    Caller("Priya Raman", "Edison, NJ", {0, 0, 0, 0, 0, 0, 0}),
    Caller("Omar Haddad", "Dearborn, MI", {12, 10, 0, 3, 5, 125632, 509248}),
    Caller("Newton Ames", "Keene, NH", {12, 10, 1, 2, 9, 524288, 8388608}),
};

const boardfile::System kSystemThen = {.total_download_files = 11000,
                                       .total_upload_files = 6500,
                                       .total_download_bytes = 1900000000,
                                       .total_upload_bytes = 1843396608};
const boardfile::System kSystemNow = {.total_download_files = 11059,
                                      .total_upload_files = 6470,
                                      .total_download_bytes = 1954092800,
                                      .total_upload_bytes = 1843396608};
const boardfile::System kSystemGrowth = {.total_download_files = 59,
                                         .total_upload_files = 0,
                                         .total_download_bytes = 54092800,
                                         .total_upload_bytes = 0};

const std::vector<std::string> kTransfers = {"grabnums.ans", "sendnums.ans", "sendsize.ans",
                                             "grabsize.ans"};

// Banners under names in other letter cases than the programs ask for.
void WriteBanners(const TempDir& dir, const fs::path& in = {}) {
  dir.Write((in / "RingList.BAN").string(), "\x1b[1;33mTOP OF THE MONTH\r\nringers\r\n");
  dir.Write((in / "NOTERS.BAN").string(), "\x1b[1;36mThis month's noters\n");
  dir.Write((in / "sendsize.ban").string(), "Uploads this month\r\n");
}

void WriteEarlierBulletins(const TempDir& dir, const fs::path& in = {}) {
  for (const suite::Program& program : suite::kSuite) {
    dir.Write((in / program.bulletin).string(), kEarlier);
  }
}

// The board now, with its snapshot in snap/.
void WritePeriodBoard(const TempDir& dir) {
  dir.WriteUsers(kNow);
  dir.Write("BBS.DAT", boardfile::EncodeSystem(kSystemNow));
  fs::create_directory(dir / "snap");
  dir.WriteUsers(kThen, "snap/USERS.DAT");
  dir.Write("snap/BBS.DAT", boardfile::EncodeSystem(kSystemThen));
}

// A board that holds the growths, as a board of its own.
void WriteGrownBoard(const TempDir& dir) {
  dir.WriteUsers(kGrowths);
  dir.Write("BBS.DAT", boardfile::EncodeSystem(kSystemGrowth));
}

struct Outcome {
  int status = 0;
  std::string out;
  std::string err;
  std::map<std::string, std::string> files;  // of the directory that gets the bulletins
};

Outcome Bbsrank(const TempDir& dir, const std::vector<std::string>& args,
                const fs::path& bulletins = {}, testkit::RunOptions options = {}) {
  const std::vector<std::string> clock = suite::FrozenClock();
  options.prefix.insert(options.prefix.begin(), clock.begin(), clock.end());
  const auto run = testkit::Run("bbsrank", args, dir.path(), options);
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::directory_iterator(dir / bulletins.string())) {
    const std::string name = entry.path().filename().string();
    std::string lower = name;
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (entry.is_regular_file() && lower.ends_with(".ans")) {
      files[name] = dir.Read((bulletins / name).string());
    }
  }
  // Windows joins a directory and a name with a backslash: the lines are compared as on Linux.
  std::string err = run.err;
  if (testkit::UnderEmulator()) std::replace(err.begin(), err.end(), '\\', '/');
  return Outcome{.status = run.status, .out = run.out, .err = err, .files = files};
}

void ExpectSame(const Outcome& got, const Outcome& expected) {
  EXPECT_EQ(got.status, expected.status);
  EXPECT_EQ(got.out, expected.out);
  EXPECT_EQ(got.err, expected.err);
  for (const suite::Program& program : suite::kSuite) {
    const std::string name(program.bulletin);
    ASSERT_TRUE(got.files.count(name) == 1 && expected.files.count(name) == 1) << name;
    EXPECT_EQ(got.files.at(name), expected.files.at(name)) << name << " differs";
    EXPECT_NE(got.files.at(name), kEarlier) << name;
  }
}

TEST(PeriodBulletins, AreThoseOfABoardHoldingTheGrowths) {
  for (const std::vector<std::string>& counts :
       {std::vector<std::string>{}, std::vector<std::string>{"3"},
        std::vector<std::string>{"5", "sendsize", "xfers"}}) {
    TempDir grown;
    WriteGrownBoard(grown);
    WriteBanners(grown);
    WriteEarlierBulletins(grown);
    TempDir board;
    WritePeriodBoard(board);
    WriteBanners(board);
    WriteEarlierBulletins(board);
    std::vector<std::string> args = {"--since", "snap"};
    args.insert(args.end(), counts.begin(), counts.end());
    const Outcome got = Bbsrank(board, args);
    const Outcome expected = Bbsrank(grown, counts);
    EXPECT_EQ(got.status, 0) << got.err;
    EXPECT_EQ(got.out, expected.out);
    EXPECT_EQ(got.err, expected.err);
    ASSERT_EQ(got.files.size(), expected.files.size());
    for (const auto& [name, bytes] : expected.files) {
      EXPECT_TRUE(got.files.count(name) == 1 && got.files.at(name) == bytes)
          << name << " differs, " << ::testing::PrintToString(counts);
    }
  }
}

// Bulletins into the display directory, banners from it; the board's files from here.
TEST(PeriodBulletins, IntoADisplayDirectoryWithItsOwnBanners) {
  TempDir grown;
  WriteGrownBoard(grown);
  WriteBanners(grown);
  WriteEarlierBulletins(grown);
  const Outcome expected = Bbsrank(grown, {"4"});

  for (const std::vector<std::string>& options :
       {std::vector<std::string>{"--since", "snap", "--into", "show"},
        std::vector<std::string>{"--into", "show", "--since", "snap"}}) {
    TempDir board;
    WritePeriodBoard(board);
    // Banners beside the board that must not be taken, and earlier bulletins in capitals.
    board.Write("ringlist.ban", "the all-time banner\r\n");
    WriteEarlierBulletins(board);
    fs::create_directory(board / "show");
    WriteBanners(board, "show");
    for (const suite::Program& program : suite::kSuite) {
      std::string upper(program.bulletin);
      for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
      board.Write("show/" + upper, kEarlier);
    }
    const auto beside_before = board.Snapshot();
    std::vector<std::string> args = options;
    args.push_back("4");
    Outcome got = Bbsrank(board, args, "show");
    EXPECT_EQ(board.Snapshot(), beside_before) << "the board's own directory was written";
    // The bulletins keep the names they had in the display directory.
    std::map<std::string, std::string> lower;
    for (const auto& [name, bytes] : got.files) {
      std::string low = name;
      for (char& c : low) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      EXPECT_NE(low, name) << name << " was made anew beside the earlier one";
      lower[low] = bytes;
    }
    got.files = lower;
    ExpectSame(got, expected);
  }
}

// Without --since, --into writes the all-time bulletins into the directory.
TEST(PeriodBulletins, IntoWithoutSinceWritesTheAllTimeBulletins) {
  TempDir here;
  here.WriteUsers(kNow);
  here.Write("BBS.DAT", boardfile::EncodeSystem(kSystemNow));
  WriteBanners(here);
  WriteEarlierBulletins(here);
  const Outcome expected = Bbsrank(here, {});

  TempDir board;
  board.WriteUsers(kNow);
  board.Write("BBS.DAT", boardfile::EncodeSystem(kSystemNow));
  fs::create_directory(board / "show");
  WriteBanners(board, "show");
  WriteEarlierBulletins(board, "show");
  ExpectSame(Bbsrank(board, {"--into", "show"}, "show"), expected);
}

// Every failure that concerns the snapshot's USERS.DAT ends the run before any bulletin.
TEST(PeriodFailures, TheSnapshotsUserFileTouchesNoBulletin) {
  const struct {
    const char* what;
    void (*spoil)(const TempDir& dir);
    bool unprivileged;
    int status;
    std::string out;
    std::string err;
  } cases[] = {
      {"snapshot missing", [](const TempDir& dir) { fs::remove_all(dir / "snap"); }, false, 2,
       testkit::Lines({"Runtime error 002 at 0001:0001."}),
       "bbsrank: snap: no such snapshot directory\n"},
      {"no USERS.DAT in it", [](const TempDir& dir) { fs::remove(dir / "snap/USERS.DAT"); }, false,
       2, testkit::Lines({"Runtime error 002 at 0001:0001."}),
       "bbsrank: snap/USERS.DAT: not found in the snapshot\n"},
      {"unreadable",
       [](const TempDir& dir) { fs::permissions(dir / "snap/USERS.DAT", fs::perms::none); }, true,
       5, testkit::Lines({"Runtime error 005 at 0001:0001."}),
       "bbsrank: snap/USERS.DAT: Permission denied\n"},
      {"not a regular file",
       [](const TempDir& dir) {
         fs::remove(dir / "snap/USERS.DAT");
         fs::create_directory(dir / "snap/users.dat");
       },
       false, 5, testkit::Lines({"Runtime error 005 at 0001:0001."}), "bbsrank: snap/users.dat: "},
      {"a partial record",
       [](const TempDir& dir) {
         dir.Write("snap/USERS.DAT", boardfile::EncodeUsers(kThen) + std::string(200, '\0'));
       },
       false, 100, testkit::Lines({"Runtime error 100 at 0001:0002."}),
       "bbsrank: snap/USERS.DAT: incomplete record at byte 2548 (200 of 364 bytes)\n"},
      // Every growth would be 0, and the lists would say so night after night.
      {"the board's own directory",
       [](const TempDir& dir) {
         fs::remove_all(dir / "snap");
         fs::create_directory_symlink(".", dir / "snap");
       },
       false, 5, testkit::Lines({"Runtime error 005 at 0001:0001."}),
       "bbsrank: snap/USERS.DAT: the board's own user file, not a snapshot of it\n"},
      // As the board's user: a root run refuses any hard-linked input before this.
      {"a hard link of the board's user file",
       [](const TempDir& dir) {
         fs::remove(dir / "snap/USERS.DAT");
         fs::create_hard_link(dir / "USERS.DAT", dir / "snap/USERS.DAT");
       },
       true, 5, testkit::Lines({"Runtime error 005 at 0001:0001."}),
       "bbsrank: snap/USERS.DAT: the board's own user file, not a snapshot of it\n"},
  };
  for (const auto& c : cases) {
    if (c.unprivileged && testkit::UnderEmulator()) continue;
    TempDir board;
    WritePeriodBoard(board);
    WriteBanners(board);
    WriteEarlierBulletins(board);
    c.spoil(board);
    const auto before = board.Snapshot();
    const auto entries = board.Entries();
    const Outcome got =
        Bbsrank(board, {"--since", "snap"}, {}, {.prefix = {}, .drop_privileges = c.unprivileged});
    EXPECT_EQ(got.status, c.status) << c.what;
    EXPECT_EQ(got.out, c.out) << c.what;
    EXPECT_TRUE(got.err.starts_with(c.err)) << c.what << ": " << got.err;
    EXPECT_EQ(got.err.find('\n'), got.err.size() - 1) << c.what << ": " << got.err;
    EXPECT_EQ(board.Snapshot(), before) << c.what;
    EXPECT_EQ(board.Entries(), entries) << c.what;
  }
}

// The snapshot's BBS.DAT fails the four transfer bulletins only, as the board's own does.
TEST(PeriodFailures, TheSnapshotsSystemFileFailsTheTransferBulletins) {
  const struct {
    const char* what;
    std::optional<std::string> system;
    int status;
    std::string report;
    std::string err;  // after the program's name; the system's words for a missing file vary
  } cases[] = {
      {"missing", std::nullopt, 2, "Runtime error 002 at 0002:0001.", "snap/BBS.DAT: "},
      {"short", std::string(100, '\x07'), 100, "Runtime error 100 at 0002:0002.",
       "snap/BBS.DAT: incomplete record (100 of 241 bytes)"},
  };
  for (const auto& c : cases) {
    TempDir grown;
    WriteGrownBoard(grown);
    WriteBanners(grown);
    WriteEarlierBulletins(grown);
    const Outcome expected = Bbsrank(grown, {});
    TempDir board;
    WritePeriodBoard(board);
    WriteBanners(board);
    WriteEarlierBulletins(board);
    fs::remove(board / "snap/BBS.DAT");
    if (c.system) board.Write("snap/BBS.DAT", *c.system);
    const Outcome got = Bbsrank(board, {"--since", "snap"});
    EXPECT_EQ(got.status, c.status) << c.what;
    std::size_t line = 0;
    for (const std::string& transfer : kTransfers) {
      const std::string start = transfer.substr(0, transfer.find('.')) + ": " + c.err;
      EXPECT_EQ(got.err.compare(line, start.size(), start), 0) << c.what << ": " << got.err;
      line = got.err.find('\n', line) + 1;
      EXPECT_EQ(got.files.at(transfer), kEarlier) << c.what << " " << transfer;
    }
    EXPECT_EQ(line, got.err.size()) << c.what << ": " << got.err;
    std::size_t reports = 0;
    for (std::size_t at = 0; (at = got.out.find(c.report, at)) != std::string::npos; ++at) {
      ++reports;
    }
    EXPECT_EQ(reports, kTransfers.size()) << c.what;
    for (const suite::Program& program : suite::kSuite) {
      const std::string name(program.bulletin);
      if (std::find(kTransfers.begin(), kTransfers.end(), name) != kTransfers.end()) continue;
      EXPECT_EQ(got.files.at(name), expected.files.at(name)) << c.what << " " << name;
    }
  }
}

TEST(PeriodFailures, OptionsWithoutADirectoryOrGivenTwice) {
  const struct {
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {{"--since"}, "bbsrank: --since needs a directory\n"},
      {{"--into", "show", "--since"}, "bbsrank: --since needs a directory\n"},
      {{"--since", "", "10"}, "bbsrank: --since needs a directory\n"},
      {{"--into", "--since", "snap"}, "bbsrank: --into needs a directory\n"},
      {{"--since", "snap", "--since", "snap"}, "bbsrank: --since given twice\n"},
      {{"--into", "show", "--since", "snap", "--into", "show"}, "bbsrank: --into given twice\n"},
      {{"10", "--since", "snap"},
       "bbsrank: --since goes before the count of places and the programs\n"},
      {{"ringlist", "--html", "web"},
       "bbsrank: --html goes before the count of places and the programs\n"},
      {{"10", "ringlist", "--leave-out"},
       "bbsrank: --leave-out goes before the count of places and the programs\n"},
      {{"10", "--sinse", "snap"}, "bbsrank: no program named --sinse\n"},
  };
  for (const auto& c : cases) {
    TempDir board;
    WritePeriodBoard(board);
    fs::create_directory(board / "show");
    WriteEarlierBulletins(board);
    const auto before = board.Snapshot();
    const Outcome got = Bbsrank(board, c.args);
    EXPECT_EQ(got.status, 1) << ::testing::PrintToString(c.args);
    EXPECT_EQ(got.out, testkit::Lines({" ", kUsage}));
    EXPECT_EQ(got.err, c.err);
    EXPECT_EQ(board.Snapshot(), before);
  }
}

// A display directory that is not there, or that cannot be written: each bulletin fails as
// it would in the current directory.
TEST(PeriodFailures, ADisplayDirectoryThatCannotBeWritten) {
  if (testkit::UnderEmulator()) GTEST_SKIP() << "privileges cannot be dropped under the emulator";
  TempDir here;
  WritePeriodBoard(here);
  WriteEarlierBulletins(here);
  fs::permissions(here.path(), fs::perms::owner_all | fs::perms::group_read |
                                   fs::perms::group_exec | fs::perms::others_read |
                                   fs::perms::others_exec);
  // Today's failure in a current directory that cannot be written.
  const Outcome expected = Bbsrank(here, {}, {}, {.prefix = {}, .drop_privileges = true});
  fs::permissions(here.path(), fs::perms::all);
  ASSERT_EQ(expected.status, 5) << expected.err;

  TempDir board;
  WritePeriodBoard(board);
  fs::create_directory(board / "show");
  WriteEarlierBulletins(board, "show");
  fs::permissions(board / "show",
                  fs::perms::owner_all | fs::perms::others_read | fs::perms::others_exec);
  const Outcome got =
      Bbsrank(board, {"--into", "show"}, "show", {.prefix = {}, .drop_privileges = true});
  EXPECT_EQ(got.status, expected.status);
  EXPECT_EQ(got.out, expected.out);
  // The same lines, naming the bulletins in the display directory.
  std::string err = expected.err;
  for (std::size_t at = 0; (at = err.find(": ", at)) != std::string::npos;) {
    err.insert(at + 2, "show/");
    at = err.find('\n', at) + 1;
  }
  EXPECT_EQ(got.err, err);
  for (const auto& [name, bytes] : got.files) EXPECT_EQ(bytes, kEarlier) << name;

  // One that cannot be entered: the same failures, access denied.
  fs::permissions(board / "show", fs::perms::owner_all);
  const Outcome shut =
      Bbsrank(board, {"--into", "show"}, {}, {.prefix = {}, .drop_privileges = true});
  EXPECT_EQ(shut.status, 5) << shut.err;
  EXPECT_EQ(shut.out, expected.out);
  EXPECT_EQ(shut.err, err);

  fs::permissions(board / "show", fs::perms::all);
  fs::remove_all(board / "show");
  const Outcome missing = Bbsrank(board, {"--into", "show"}, {});
  EXPECT_EQ(missing.status, 2) << missing.err;  // as the system reports it: not found
  EXPECT_TRUE(missing.err.starts_with("ringlist: show/ringlist.ans: ")) << missing.err;
  EXPECT_FALSE(fs::exists(board / "show"));
}

// A display directory whose listing fails: the earlier bulletin there under another
// spelling might be the one asked for, so no new file is made beside it; the run fails with
// the listing's error.
TEST(PeriodFailures, ADisplayDirectoryThatCannotBeListed) {
  if (testkit::UnderEmulator()) GTEST_SKIP() << "strace does not reach the emulator";
  if (!testkit::HaveTool("strace")) GTEST_SKIP() << "strace is not installed";
  TempDir board;
  TempDir logs;
  WritePeriodBoard(board);
  fs::create_directory(board / "show");
  board.Write("show/ringlist.ban", "found by its exact name\r\n");  // no listing for it
  board.Write("show/RINGLIST.ANS", kEarlier);
  const auto before = board.Snapshot();
  const auto run =
      testkit::Run("bbsrank", {"--into", "show", "3", "ringlist"}, board.path(),
                   {.prefix = {"strace", "-f", "-qq", "-o", (logs / "trace").string(), "-P",
                               (board / "show").string(), "-e", "trace=getdents64", "-e",
                               "inject=getdents64:error=EIO:when=1"},
                    .drop_privileges = false});
  std::ifstream in(logs / "trace");
  const std::string trace{std::istreambuf_iterator<char>(in), {}};
  ASSERT_NE(trace.find("(INJECTED)"), std::string::npos) << trace;
  // A failure to make the bulletin, numbered as one: 101 for an error that is not mapped.
  EXPECT_EQ(run.status, 101) << run.out << run.err;
  EXPECT_NE(run.out.find("Runtime error 101 at 0004:0003.\r\n"), std::string::npos) << run.out;
  EXPECT_EQ(run.err,
            "ringlist: show/ringlist.ans: its directory cannot be listed: Input/output error\n");
  EXPECT_EQ(board.Read("show/RINGLIST.ANS"), kEarlier);
  std::vector<std::string> show;
  for (const auto& entry : fs::directory_iterator(board / "show")) {
    show.push_back(entry.path().filename().string());
  }
  std::sort(show.begin(), show.end());
  EXPECT_EQ(show, (std::vector<std::string>{"RINGLIST.ANS", "ringlist.ban"}));
  EXPECT_EQ(board.Snapshot(), before);
}

}  // namespace

namespace spill {

// Two files whose 180,000 records each share no name: 360,000 records left over, more than
// the memory a run may hold, so the run spills them to its scratch file.
void WriteBoardsThatSpill(const TempDir& dir) {
  constexpr int kUsers = 180000;
  const auto file = [](const char* prefix) {
    const std::string one = boardfile::EncodeUser(
        Caller(std::string(prefix) + "000000", "Anywhere", {1, 1, 1, 1, 1, 1, 1}));
    std::string all;
    all.reserve(one.size() * kUsers);
    for (int i = 0; i < kUsers; ++i) {
      std::string record = one;
      std::string digits = std::to_string(i);
      digits.insert(0, 6 - digits.size(), '0');
      record.replace(1 + std::strlen(prefix), 6, digits);
      all += record;
    }
    return all;
  };
  dir.Write("USERS.DAT", file("User "));
  dir.Write("BBS.DAT", boardfile::EncodeSystem(kSystemNow));
  fs::create_directory(dir / "snap");
  dir.Write("snap/USERS.DAT", file("Gone "));
  dir.Write("snap/BBS.DAT", boardfile::EncodeSystem(kSystemThen));
}

// A --since run of such a board with its temporary files in `tmp`; under strace, with these
// options after its own "-f -qq", when `strace` has any.
Outcome RunInTmp(const TempDir& board, const TempDir& tmp,
                 const std::vector<std::string>& strace = {}) {
  std::vector<std::string> prefix = {"env", "TMPDIR=" + tmp.path().string()};
  if (!strace.empty()) {
    prefix.insert(prefix.end(), {"strace", "-f", "-qq"});
    prefix.insert(prefix.end(), strace.begin(), strace.end());
  }
  return Bbsrank(board, {"--since", "snap"}, {}, {.prefix = prefix, .drop_privileges = false});
}

}  // namespace spill

// The scratch file of a run that spills: a write that fails (a full disk) fails the run with
// one line naming the temporary file and touches no bulletin; a run killed mid-spill leaves
// nothing behind, in the temporary directory or the board's.
TEST(PeriodFailures, AScratchFileThatFailsOrARunKilledMidSpillLeavesNothing) {
  if (!testkit::HaveTool("strace")) GTEST_SKIP() << "strace is not installed";
  if (testkit::UnderEmulator()) GTEST_SKIP() << "strace cannot inject into the emulated program";
  TempDir board;
  spill::WriteBoardsThatSpill(board);
  WriteEarlierBulletins(board);
  TempDir tmp;
  const auto before = board.Snapshot();
  const auto entries = board.Entries();
  const auto under = [&](const std::string& inject) {
    return spill::RunInTmp(
        board, tmp, {"-o", "/dev/null", "-e", "trace=pwrite64", "-e", "inject=pwrite64:" + inject});
  };
  // The third chunk's write fails.
  const Outcome full = under("error=ENOSPC:when=3");
  EXPECT_NE(full.status, 0);
  EXPECT_TRUE(full.out.starts_with("Runtime error ")) << full.out;
  EXPECT_EQ(full.err,
            "bbsrank: a temporary file in " + tmp.path().string() + ": No space left on device\n");
  EXPECT_EQ(board.Snapshot(), before);
  EXPECT_EQ(board.Entries(), entries);
  EXPECT_TRUE(fs::is_empty(tmp.path()));

  const Outcome killed = under("signal=SIGKILL:when=5");
  // Killed before it could say anything (the clock's wrapper may give its own status).
  EXPECT_NE(killed.status, 0);
  EXPECT_EQ(killed.out, "");
  EXPECT_EQ(board.Snapshot(), before);
  EXPECT_EQ(board.Entries(), entries);
  EXPECT_TRUE(fs::is_empty(tmp.path()));

  // Without a fault the same run spills and succeeds.
  const Outcome spilled = spill::RunInTmp(board, tmp);
  EXPECT_EQ(spilled.status, 0) << spilled.err;
  EXPECT_NE(board.Snapshot(), before);
  EXPECT_TRUE(fs::is_empty(tmp.path()));
}

// A scratch file that the system writes at most 100 bytes a call (a preloaded library) is
// continued from the first byte not yet written: the run's bulletins are a plain spilled
// run's, byte for byte, and nothing is left.
TEST(PeriodFailures, AScratchFileWrittenInShortPiecesGivesThePlainRunsBulletins) {
  if (testkit::UnderEmulator()) GTEST_SKIP() << "a preloaded library does not reach the emulator";
  TempDir board;
  spill::WriteBoardsThatSpill(board);
  TempDir tmp;
  const Outcome plain = spill::RunInTmp(board, tmp);
  ASSERT_EQ(plain.status, 0) << plain.err;
  WriteEarlierBulletins(board);
  std::vector<std::string> prefix = {"env", "TMPDIR=" + tmp.path().string()};
  const std::vector<std::string> short_writes = testkit::Preloading(BBSRANK_SHORT_WRITES);
  prefix.insert(prefix.end(), short_writes.begin(), short_writes.end());
  const Outcome cut =
      Bbsrank(board, {"--since", "snap"}, {}, {.prefix = prefix, .drop_privileges = false});
  EXPECT_EQ(cut.status, 0) << cut.err;
  EXPECT_EQ(cut.err, "");
  EXPECT_EQ(cut.files, plain.files);
  EXPECT_TRUE(fs::is_empty(tmp.path()));
}

// Where the file system makes no file without a name, the scratch file has one for a moment:
// a run ended by a signal between the file's making and its unlinking (the unlink refused
// with EINTR as the signal comes) leaves nothing in the temporary directory. Without the
// signal, the named file serves as the unnamed one does: the same bulletins.
TEST(PeriodFailures, ARunEndedWhileItsScratchFileStillHasANameLeavesNothing) {
  if (!testkit::HaveTool("strace")) GTEST_SKIP() << "strace is not installed";
  if (testkit::UnderEmulator()) GTEST_SKIP() << "strace cannot inject into the emulated program";
  TempDir board;
  spill::WriteBoardsThatSpill(board);
  WriteEarlierBulletins(board);
  TempDir tmp;
  TempDir traces;
  const auto under = [&](const std::vector<std::string>& strace) {
    return spill::RunInTmp(board, tmp, strace);
  };
  // Which open makes the unnamed scratch file, counted as strace counts the calls.
  const std::string trace = (traces / "openat").string();
  ASSERT_EQ(under({"-o", trace, "-e", "trace=openat"}).status, 0);
  const Outcome clean = spill::RunInTmp(board, tmp);
  std::size_t call = 0;
  {
    std::istringstream lines(traces.Read("openat"));
    std::size_t count = 0;
    for (std::string line; std::getline(lines, line);) {
      if (line.find("openat(") == std::string::npos) continue;
      ++count;
      if (line.find("\"" + tmp.path().string() + "\"") != std::string::npos &&
          line.find("O_TMPFILE") != std::string::npos) {
        call = count;
        break;
      }
    }
  }
  ASSERT_NE(call, 0U) << "no unnamed file in the temporary directory";
  WriteEarlierBulletins(board);
  const auto before = board.Snapshot();
  const std::string refused = "inject=openat:error=EOPNOTSUPP:when=" + std::to_string(call);

  const Outcome killed =
      under({"-o", "/dev/null", "-e", "trace=openat,unlink,unlinkat", "-e", refused, "-e",
             "inject=unlink,unlinkat:error=EINTR:signal=SIGTERM:when=1"});
  EXPECT_NE(killed.status, 0);
  EXPECT_EQ(killed.out, "");
  EXPECT_EQ(board.Snapshot(), before);
  EXPECT_TRUE(fs::is_empty(tmp.path())) << fs::directory_iterator(tmp.path())->path();

  const Outcome named = under({"-o", "/dev/null", "-e", "trace=openat", "-e", refused});
  EXPECT_EQ(named.status, 0) << named.err;
  EXPECT_EQ(named.out, clean.out);
  EXPECT_EQ(named.files, clean.files);
  EXPECT_NE(board.Snapshot(), before);
  EXPECT_TRUE(fs::is_empty(tmp.path()));
}

// The users paired only once the snapshot has been read to its end take their places by
// their figures; their texts are read back from the board afterwards. A read that fails then
// fails the run with one line naming the board's file and touches no bulletin; without the
// fault the same board ranks them with their own texts.
TEST(PeriodFailures, ABoardThatCannotBeReadBackForTheTextsTouchesNoBulletin) {
  if (!testkit::HaveTool("strace")) GTEST_SKIP() << "strace is not installed";
  if (testkit::UnderEmulator()) GTEST_SKIP() << "strace cannot inject into the emulated program";
  TempDir board;
  // Now: two users whose records a month ago follow 400 others in the snapshot.
  board.WriteUsers({Caller("Late Lou", "Late Town", {30, 3, 1, 1, 1, 1, 1}),
                    Caller("Later Liz", "Later Town", {20, 2, 1, 1, 1, 1, 1})});
  board.Write("BBS.DAT", boardfile::EncodeSystem(kSystemNow));
  fs::create_directory(board / "snap");
  std::vector<User> then;
  for (int i = 0; i < 400; ++i) then.push_back(Caller("Gone " + std::to_string(i), "X", {}));
  then.push_back(Caller("Later Liz", "Later Town", {5, 0, 0, 0, 0, 0, 0}));
  then.push_back(Caller("Late Lou", "Late Town", {10, 0, 0, 0, 0, 0, 0}));
  board.WriteUsers(then, "snap/USERS.DAT");
  board.Write("snap/BBS.DAT", boardfile::EncodeSystem(kSystemThen));
  WriteEarlierBulletins(board);
  const auto before = board.Snapshot();
  const std::vector<std::string> strace = {"strace",
                                           "-f",
                                           "-qq",
                                           "-o",
                                           "/dev/null",
                                           "-P",
                                           (board / "USERS.DAT").string(),
                                           "-e",
                                           "trace=pread64",
                                           "-e",
                                           "inject=pread64:error=EIO:when=1"};
  const Outcome failed =
      Bbsrank(board, {"--since", "snap"}, {}, {.prefix = strace, .drop_privileges = false});
  EXPECT_NE(failed.status, 0);
  EXPECT_TRUE(failed.out.starts_with("Runtime error ")) << failed.out;
  EXPECT_EQ(failed.err, "bbsrank: USERS.DAT: Input/output error\n");
  EXPECT_EQ(board.Snapshot(), before);

  const Outcome ranked = Bbsrank(board, {"--since", "snap"});
  EXPECT_EQ(ranked.status, 0) << ranked.err;
  const std::string& ringers = ranked.files.at("ringlist.ans");
  const std::size_t lou = ringers.find("Late Lou");
  const std::size_t liz = ringers.find("Later Liz");
  EXPECT_NE(lou, std::string::npos);
  EXPECT_NE(liz, std::string::npos);
  EXPECT_LT(lou, liz);
  EXPECT_NE(ringers.find("Late Town"), std::string::npos);
}

// Memory that runs out mid-run: the pairing's first large allocation is refused, as a system
// out of memory refuses it. The run ends as a failure does, with a report line, one plain
// line and status 203, and touches no bulletin; it does not abort. The all-time run, which
// asks for no such block, is written under the same refusal.
TEST(PeriodFailures, MemoryThatRunsOutEndsTheRunWithItsLineAndTouchesNoBulletin) {
  if (testkit::UnderEmulator()) GTEST_SKIP() << "a preloaded library does not reach the emulator";
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the sanitizer's allocator cannot be replaced by a preloaded one";
#else
  TempDir board;
  WritePeriodBoard(board);
  WriteEarlierBulletins(board);
  const auto before = board.Snapshot();
  const testkit::RunOptions refused{.prefix = testkit::Preloading(BBSRANK_NO_LARGE_ALLOC),
                                    .drop_privileges = false};
  const Outcome failed = Bbsrank(board, {"--since", "snap"}, {}, refused);
  EXPECT_EQ(failed.status, 203) << failed.err;
  EXPECT_EQ(failed.out, "Runtime error 203 at 0001:0002.\r\n");
  EXPECT_EQ(failed.err, "bbsrank: not enough memory\n");
  EXPECT_EQ(board.Snapshot(), before);

  const Outcome all_time = Bbsrank(board, {}, {}, refused);
  EXPECT_EQ(all_time.status, 0) << all_time.err;
  EXPECT_NE(board.Snapshot(), before);
#endif
}
