// Root runs in a board that its own user (nobody, 65534) controls: whatever that user plants
// in the board (links to directories, directories swapped while a run looks, hard links to
// set-user-ID programs or to other users' files), a root run writes nothing outside what the
// board's user could have written, and reads nothing the board's user could not have read.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <ostream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "suite.h"
#include "testkit.h"

namespace {

namespace fs = std::filesystem;
using suite::Program;
using testkit::TempDir;

constexpr uid_t kBoardUser = 65534;
const std::string kEarlier = "\x1b[0mThe earlier bulletin\r\n\x01";
const std::string kUntrusted = "Symbolic link not trusted (owner differs)";
const std::string kHardLinked = "Hard-linked file not trusted (more than one link)";

const Program& Ringlist() {
  return suite::kSuite[0];
}

// A program of the suite that reads BBS.DAT as well, so that its board has both files.
const Program& Grabnums() {
  return suite::kSuite[2];
}

// Empty where root runs over another user's board can be tried; else why not.
std::string WhyNotHere() {
  if (testkit::UnderEmulator()) return "owners and links do not reach the emulator";
  if (geteuid() != 0) return "a root run over another user's board needs root";
  return "";
}

class RootRuns : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const std::string why = WhyNotHere(); !why.empty()) GTEST_SKIP() << why;
  }
};

void Own(const fs::path& path, uid_t owner) {
  ASSERT_EQ(lchown(path.c_str(), owner, owner), 0) << path;
}

void Link(const std::string& target, const fs::path& link, uid_t owner) {
  fs::create_symlink(target, link);
  Own(link, owner);
}

std::string Report(int dos, int role, int step) {
  char line[64];
  std::snprintf(line, sizeof line, "Runtime error %03d at %04X:%04X.\r\n", dos, role, step);
  return line;
}

// ---- Links to directories ----------------------------------------------------------------

// Beside the board: `root`, a directory only root may enter, and `user`, one of the board's
// user; both hold a snapshot (USERS.DAT, BBS.DAT) of their owner's and an earlier bulletin.
// Links name them by "{root}" and "{user}".
struct PlantedLink {
  std::string_view name;    // in the board
  std::string_view target;  // "{root}" and "{user}" stand for those directories' paths
  uid_t owner;
};

enum class Outcome { Refused, Followed, Loop };

struct DirectoryLinkCase {
  std::string_view what;
  std::string_view option;                   // --into or --since
  std::string_view given;                    // its directory
  std::vector<std::string_view> board_dirs;  // the board's user's directories in the board
  std::vector<PlantedLink> links;
  Outcome outcome;
  std::string_view lands;  // where the bulletins go when followed, from the base
};

const DirectoryLinkCase kDirectoryLinkCases[] = {
    {"into a link of the board's user to root's directory",
     "--into",
     "week",
     {},
     {{"week", "{root}", kBoardUser}},
     Outcome::Refused,
     ""},
    {"into a link of root's to a link of the board's user to root's directory",
     "--into",
     "week",
     {},
     {{"week", "next", 0}, {"next", "{root}", kBoardUser}},
     Outcome::Refused,
     ""},
    {"into a link of the board's user to a link of root's to root's directory",
     "--into",
     "week",
     {},
     {{"week", "next", kBoardUser}, {"next", "{root}", 0}},
     Outcome::Refused,
     ""},
    {"into a relative link from a subdirectory up to root's directory",
     "--into",
     "links/week",
     {"links"},
     {{"links/week", "../../root", kBoardUser}},
     Outcome::Refused,
     ""},
    {"into a path whose first part links to root's directory",
     "--into",
     "up/root",
     {},
     {{"up", "{root}/..", kBoardUser}},
     Outcome::Refused,
     ""},
    {"into a relative link, resolved in the link's own directory",
     "--into",
     "links/week",
     {"links", "links/real", "real"},
     {{"links/week", "real", kBoardUser}},
     Outcome::Followed,
     "board/links/real"},
    {"into a directory whose bulletin is a relative link, resolved there",
     "--into",
     "week",
     {"week"},
     {{"week/ringlist.ans", "real.ans", kBoardUser}},
     Outcome::Followed,
     "board/week"},
    {"into a link of the board's user to its own directory",
     "--into",
     "week",
     {},
     {{"week", "{user}", kBoardUser}},
     Outcome::Followed,
     "user"},
    {"into a link of root's to root's directory",
     "--into",
     "week",
     {},
     {{"week", "{root}", 0}},
     Outcome::Followed,
     "root"},
    {"into a loop of directory links",
     "--into",
     "week",
     {},
     {{"week", "next", kBoardUser}, {"next", "week", kBoardUser}},
     Outcome::Loop,
     ""},
    {"since a link of the board's user to root's snapshot",
     "--since",
     "snap",
     {},
     {{"snap", "{root}", kBoardUser}},
     Outcome::Refused,
     ""},
    {"since a path whose first part links to root's directory",
     "--since",
     "up/root",
     {},
     {{"up", "{root}/..", kBoardUser}},
     Outcome::Refused,
     ""},
    {"since a link of the board's user to its own snapshot",
     "--since",
     "snap",
     {},
     {{"snap", "{user}", kBoardUser}},
     Outcome::Followed,
     "board"},
};

void PrintTo(const DirectoryLinkCase& c, std::ostream* out) {
  *out << c.what;
}

class DirectoryLink : public ::testing::TestWithParam<DirectoryLinkCase> {
 protected:
  void SetUp() override {
    if (const std::string why = WhyNotHere(); !why.empty()) GTEST_SKIP() << why;
  }
};

std::string Substituted(std::string_view target, const TempDir& base) {
  std::string text(target);
  for (const std::string_view name : {"root", "user"}) {
    const std::string mark = "{" + std::string(name) + "}";
    for (std::size_t at; (at = text.find(mark)) != std::string::npos;) {
      text.replace(at, mark.size(), (base / name).string());
    }
  }
  return text;
}

// What a directory holds, one level: a file's bytes, a link's target, "<dir>".
std::map<std::string, std::string> Contents(const fs::path& dir) {
  std::map<std::string, std::string> contents;
  for (const auto& entry : fs::directory_iterator(dir)) {
    const std::string name = entry.path().filename().string();
    if (entry.is_symlink()) {
      contents[name] = "-> " + fs::read_symlink(entry.path()).string();
    } else if (entry.is_directory()) {
      contents[name] = "<dir>";
    } else {
      std::ifstream in(entry.path(), std::ios::binary);
      contents[name].assign(std::istreambuf_iterator<char>(in), {});
    }
  }
  return contents;
}

TEST_P(DirectoryLink, IsFollowedOnlyUnderTheOwnerRule) {
  const DirectoryLinkCase& c = GetParam();
  TempDir source;
  suite::WriteBoard(source, Grabnums(), {.users = 12, .banner_bytes = 0});
  TempDir base;
  const fs::path board = base / "board";
  for (const std::string_view name : {"board", "root", "user"}) {
    fs::create_directory(base / name);
    for (const std::string_view file : {"USERS.DAT", "BBS.DAT"}) {
      fs::copy_file(source / file, base / name / file);
    }
    base.Write(std::string(name) + "/ringlist.ans", kEarlier);
  }
  ASSERT_EQ(chmod((base / "root").c_str(), 0700), 0);
  for (const std::string_view name : {"board", "user"}) {
    for (const auto& entry : fs::directory_iterator(base / name)) Own(entry.path(), kBoardUser);
    Own(base / name, kBoardUser);
  }
  for (const std::string_view dir : c.board_dirs) {
    fs::create_directory(board / dir);
    Own(board / dir, kBoardUser);
  }
  for (const PlantedLink& link : c.links) {
    Link(Substituted(link.target, base), board / link.name, link.owner);
  }
  std::map<std::string, std::map<std::string, std::string>> before;
  for (const std::string_view name :
       {"root", "user", "board", "board/real", "board/links/real", "board/week"}) {
    // Directories themselves, not links to them.
    if (fs::is_directory(fs::symlink_status(base / name))) {
      before[std::string(name)] = Contents(base / name);
    }
  }

  const auto run = testkit::Run("bbsrank", {std::string(c.option), std::string(c.given)}, board);

  std::string out;
  std::string err;
  switch (c.outcome) {
    case Outcome::Refused:
      if (c.option == "--into") {
        for (const Program& program : suite::kSuite) {
          out += Report(5, 4, 3);
          err += std::string(program.name) + ": " + std::string(c.given) + "/" +
                 std::string(program.bulletin) + ": " + kUntrusted + "\n";
        }
      } else {
        out = Report(5, 1, 1);
        // A directory that may not be followed is not listed either: the name is the one
        // asked for.
        err = "bbsrank: " + std::string(c.given) + "/users.dat: " + kUntrusted + "\n";
      }
      EXPECT_EQ(run.status, 5) << run.out << run.err;
      EXPECT_EQ(run.out, out);
      EXPECT_EQ(run.err, err);
      break;
    case Outcome::Loop:
      for (std::size_t i = 0; i < std::size(suite::kSuite); ++i) out += Report(3, 4, 3);
      EXPECT_EQ(run.status, 3) << run.out << run.err;
      EXPECT_EQ(run.out, out);
      break;
    case Outcome::Followed:
      EXPECT_EQ(run.status, 0) << run.out << run.err;
      EXPECT_EQ(run.err, "");
      break;
  }
  // Every directory but the one the bulletins go to is as it was.
  for (const auto& [name, contents] : before) {
    const auto now = Contents(base / name);
    if (name != c.lands) {
      EXPECT_EQ(now, contents) << name;
      continue;
    }
    for (const Program& program : suite::kSuite) {
      EXPECT_TRUE(now.contains(std::string(program.bulletin))) << name << ": " << program.bulletin;
    }
    EXPECT_NE(now.at("ringlist.ans"), kEarlier) << name;
  }
  if (c.outcome == Outcome::Followed && c.option == "--into") {
    EXPECT_TRUE(fs::is_regular_file(board / c.given / "ringlist.ans"));
  }
}

INSTANTIATE_TEST_SUITE_P(RootRuns, DirectoryLink, ::testing::ValuesIn(kDirectoryLinkCases),
                         [](const ::testing::TestParamInfo<DirectoryLinkCase>& info) {
                           std::string name;
                           for (const char c : info.param.what) {
                             name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
                           }
                           return name;
                         });

// ---- A directory swapped while a run looks ----------------------------------------------

// The board's user points the bulletin at a file not yet there in a directory of its own,
// and swaps that directory with one of root's, again and again, while root runs ringlist:
// whatever the moment, the bulletin is made in the directory whose owner was judged, so
// nothing ever lands in root's.
TEST_F(RootRuns, ADirectorySwappedUnderADanglingLinkNeverGetsTheBulletin) {
  TempDir base;
  const fs::path users = base / "swap/a";
  const fs::path roots = base / "swap/b";
  fs::create_directories(users);
  fs::create_directory(roots);
  Own(base / "swap", kBoardUser);
  Own(users, kBoardUser);
  ASSERT_EQ(chmod(roots.c_str(), 0700), 0);
  TempDir board;
  suite::WriteBoard(board, Ringlist(), {.users = 12, .banner_bytes = 300});
  Own(board.path(), kBoardUser);
  Link((users / "new.ans").string(), board / "ringlist.ans", kBoardUser);
  // The two directories themselves, whatever their names at the moment.
  const int users_dir = open(users.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  const int roots_dir = open(roots.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(users_dir, 0);
  ASSERT_GE(roots_dir, 0);

  std::atomic<bool> stop{false};
  std::atomic<long> swaps{0};
  std::thread swapper([&] {
    while (!stop) {
      if (renameat2(AT_FDCWD, users.c_str(), AT_FDCWD, roots.c_str(), RENAME_EXCHANGE) == 0) {
        ++swaps;
      }
    }
  });
  int written = 0;
  int refused = 0;
  int landed = 0;
  for (int i = 0; i < 300; ++i) {
    const auto run = testkit::Run("ringlist", {"10"}, board.path());
    if (run.status == 0) {
      ++written;
    } else if (run.status == 5) {
      ++refused;
      EXPECT_EQ(run.err, "ringlist: ringlist.ans: " + kUntrusted + "\n");
    } else {
      ADD_FAILURE() << run.status << ": " << run.out << run.err;
    }
    struct stat info;
    if (fstatat(roots_dir, "new.ans", &info, AT_SYMLINK_NOFOLLOW) == 0) {
      ++landed;
      unlinkat(roots_dir, "new.ans", 0);
    }
    unlinkat(users_dir, "new.ans", 0);
  }
  stop = true;
  swapper.join();
  close(users_dir);
  close(roots_dir);
  EXPECT_EQ(landed, 0) << "runs whose bulletin landed in root's directory, of 300";
  // Both ways came up: the race was run.
  EXPECT_GT(written, 0);
  EXPECT_GT(refused, 0);
  EXPECT_GT(swaps.load(), 300);
  EXPECT_TRUE(fs::is_empty(users));
  EXPECT_TRUE(fs::is_empty(roots));
}

// A directory that a root run makes in a board of another user's is given to that user only
// while it is the empty one root has just made: one the board's user renames into its place
// meanwhile (root's, with a directory in it, as an earlier root run may have left in the
// board) keeps its owner. strace holds the run for 2 s right after mkdirat, and the test
// makes the swap the board's user could.
TEST_F(RootRuns, ADirectorySwappedInRightAfterItIsMadeIsNotGivenAway) {
  if (!testkit::HaveTool("strace")) GTEST_SKIP() << "strace is not installed";
  TempDir board;
  suite::WriteBoard(board, Ringlist(), {.users = 12, .banner_bytes = 300});
  for (const std::string& entry : board.Entries()) Own(board / entry, kBoardUser);
  Own(board.path(), kBoardUser);
  fs::create_directories(board / "snapshots/roots/inner");
  Own(board / "snapshots", kBoardUser);
  testkit::Process run(
      testkit::CommandFor("bbsboard", {"snapshot", "snapshots/week"},
                          {.prefix = {"strace", "-f", "-qq", "-o", "/dev/null", "-e",
                                      "trace=mkdirat", "-e", "inject=mkdirat:delay_exit=2000000"},
                           .drop_privileges = false}),
      board.path(), true);
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!fs::exists(board / "snapshots/week") && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  fs::rename(board / "snapshots/week", board / "snapshots/made");
  fs::rename(board / "snapshots/roots", board / "snapshots/week");
  const auto result = run.Wait();
  EXPECT_EQ(result.status, 0) << result.out << result.err;
  struct stat info {};
  ASSERT_EQ(stat((board / "snapshots/week").c_str(), &info), 0);
  EXPECT_EQ(info.st_uid, 0u);
  EXPECT_EQ(info.st_gid, 0u);
}

// ---- Mode bits -----------------------------------------------------------------------------

// A bulletin hard-linked to a program of root's with set-user-ID, set-group-ID or sticky
// bits comes back a plain file: its bytes are the board's banner, never a program's. The
// same where the new file cannot be linked and its bytes go to a named copy.
TEST_F(RootRuns, ABulletinNeverKeepsSetIdOrStickyBits) {
  if (!testkit::HaveTool("strace")) GTEST_SKIP() << "strace is not installed";
  const std::string program = "#!/bin/sh\necho root\n";
  for (const mode_t mode : {04755, 02755, 01755, 06775}) {
    for (const bool copied : {false, true}) {
      char octal[16];
      std::snprintf(octal, sizeof octal, "%04o", static_cast<unsigned>(mode));
      SCOPED_TRACE(std::string(octal) + (copied ? " (named copy)" : ""));
      TempDir dir;
      suite::WriteBoard(dir, Ringlist(), {.users = 12, .banner_bytes = 300});
      dir.Write("program", program);
      ASSERT_EQ(chmod((dir / "program").c_str(), mode), 0);
      fs::create_hard_link(dir / "program", dir / "ringlist.ans");
      testkit::RunOptions options;
      if (copied) {
        options.prefix = {
            "strace", "-f", "-qq", "-o", "/dev/null", "-e", "inject=linkat:error=ENOENT"};
      }
      const auto run = testkit::Run("ringlist", {"10"}, dir.path(), options);
      EXPECT_EQ(run.status, 0) << run.out << run.err;
      struct stat bulletin;
      ASSERT_EQ(stat((dir / "ringlist.ans").c_str(), &bulletin), 0);
      EXPECT_EQ(bulletin.st_mode & 07777, mode & 0777);
      EXPECT_EQ(bulletin.st_nlink, 1u);
      struct stat kept;
      ASSERT_EQ(stat((dir / "program").c_str(), &kept), 0);
      EXPECT_EQ(kept.st_mode & 07777, mode);
      EXPECT_EQ(dir.Read("program"), program);
      EXPECT_EQ(dir.Entries(), (std::vector<std::string>{"BBS.DAT", "USERS.DAT", "program",
                                                         "ringlist.ans", "ringlist.ban"}));
    }
  }
}

// ---- Hard links ----------------------------------------------------------------------------

// A board file hard-linked to "other" in a board of the board's user. Whoever may write the
// directory may have made that link to a file of someone else's: a root run refuses such a
// file when another user owns it, and any such file it reads even when root owns it; it
// replaces root's own bulletin (nothing of it is read) and the board user's own run goes on.
struct HardLinkCase {
  std::string_view what;
  const Program* program;
  std::string_view file;
  uid_t owner;
  bool as_board_user;       // the run is the board's user's, not root's
  std::string_view report;  // empty: the run succeeds
};

const HardLinkCase kHardLinkCases[] = {
    {"a bulletin of the board's user", &suite::kSuite[0], "ringlist.ans", kBoardUser, false,
     "Runtime error 005 at 0004:0003.\r\n"},
    {"a bulletin of a third user", &suite::kSuite[0], "ringlist.ans", 4242, false,
     "Runtime error 005 at 0004:0003.\r\n"},
    {"a banner of the board's user", &suite::kSuite[0], "ringlist.ban", kBoardUser, false,
     "Runtime error 005 at 0003:0001.\r\n"},
    {"USERS.DAT of the board's user", &suite::kSuite[0], "USERS.DAT", kBoardUser, false,
     "Runtime error 005 at 0001:0001.\r\n"},
    {"BBS.DAT of a third user", &suite::kSuite[2], "BBS.DAT", 4242, false,
     "Runtime error 005 at 0002:0001.\r\n"},
    {"a bulletin of root's", &suite::kSuite[0], "ringlist.ans", 0, false, ""},
    {"a banner of root's", &suite::kSuite[0], "ringlist.ban", 0, false,
     "Runtime error 005 at 0003:0001.\r\n"},
    {"USERS.DAT of root's", &suite::kSuite[0], "USERS.DAT", 0, false,
     "Runtime error 005 at 0001:0001.\r\n"},
    {"a bulletin of the board's user in its own run", &suite::kSuite[0], "ringlist.ans", kBoardUser,
     true, ""},
    {"a banner of the board's user in its own run", &suite::kSuite[0], "ringlist.ban", kBoardUser,
     true, ""},
};

void PrintTo(const HardLinkCase& c, std::ostream* out) {
  *out << c.what;
}

class HardLink : public ::testing::TestWithParam<HardLinkCase> {
 protected:
  void SetUp() override {
    if (const std::string why = WhyNotHere(); !why.empty()) GTEST_SKIP() << why;
  }
};

TEST_P(HardLink, OfAnotherUserIsRefusedByARootRun) {
  const HardLinkCase& c = GetParam();
  const Program& program = *c.program;
  TempDir dir;
  suite::WriteBoard(dir, program, {.users = 12, .banner_bytes = 300});
  dir.Write(program.bulletin, kEarlier);
  for (const std::string& entry : dir.Entries()) Own(dir / entry, kBoardUser);
  Own(dir.path(), kBoardUser);
  Own(dir / c.file, c.owner);
  fs::create_hard_link(dir / c.file, dir / "other");
  const auto before = dir.Snapshot();
  const auto entries = dir.Entries();
  const auto run =
      testkit::Run(program.name, suite::Arguments(program), dir.path(),
                   {.prefix = suite::FrozenClock(), .drop_privileges = c.as_board_user});
  if (c.report.empty()) {
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_EQ(run.err, "");
    EXPECT_NE(dir.Read(program.bulletin), kEarlier);
    EXPECT_EQ(dir.Read("other"), before.at("other"));
  } else {
    EXPECT_EQ(run.status, 5) << run.out << run.err;
    EXPECT_EQ(run.out, c.report);
    EXPECT_EQ(run.err,
              std::string(program.name) + ": " + std::string(c.file) + ": " + kHardLinked + "\n");
    EXPECT_EQ(dir.Snapshot(), before);
  }
  EXPECT_EQ(dir.Entries(), entries);
}

INSTANTIATE_TEST_SUITE_P(RootRuns, HardLink, ::testing::ValuesIn(kHardLinkCases),
                         [](const ::testing::TestParamInfo<HardLinkCase>& info) {
                           std::string name;
                           for (const char c : info.param.what) {
                             name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
                           }
                           return name;
                         });

// Of bbsrank's bulletins, the one hard-linked to another user's file is refused alone: the
// second of the set, so that a check made for the first file only shows.
TEST_F(RootRuns, TheHardLinkedBulletinOfASetFailsAlone) {
  TempDir dir;
  suite::WriteBoard(dir, Grabnums(), {.users = 12, .banner_bytes = 300});
  for (const Program& program : suite::kSuite) dir.Write(program.bulletin, kEarlier);
  for (const std::string& entry : dir.Entries()) Own(dir / entry, kBoardUser);
  Own(dir.path(), kBoardUser);
  fs::create_hard_link(dir / "noters.ans", dir / "other");
  const auto run = testkit::Run("bbsrank", {}, dir.path(), {.prefix = suite::FrozenClock()});
  EXPECT_EQ(run.status, 5) << run.out << run.err;
  EXPECT_EQ(run.err, "noters: noters.ans: " + kHardLinked + "\n");
  EXPECT_NE(run.out.find(Report(5, 4, 3)), std::string::npos) << run.out;
  EXPECT_EQ(dir.Read("noters.ans"), kEarlier);
  EXPECT_EQ(dir.Read("other"), kEarlier);
  for (const Program& program : suite::kSuite) {
    if (program.name == "noters") continue;
    EXPECT_NE(dir.Read(program.bulletin), kEarlier) << program.bulletin;
  }
}

// A bulletin that is there keeps its owner, group and mode when root replaces it, even in a
// directory of another user's, where a new one would be that user's.
TEST_F(RootRuns, AReplacedBulletinKeepsItsOwnerInADirectoryOfAnotherUser) {
  constexpr uid_t kThirdUser = 4242;
  TempDir dir;
  suite::WriteBoard(dir, Ringlist(), {.users = 12, .banner_bytes = 300});
  dir.Write("ringlist.ans", kEarlier);
  for (const std::string& entry : dir.Entries()) Own(dir / entry, kBoardUser);
  Own(dir.path(), kBoardUser);
  Own(dir / "ringlist.ans", kThirdUser);
  ASSERT_EQ(chmod((dir / "ringlist.ans").c_str(), 0640), 0);
  const auto run = testkit::Run("ringlist", {"10"}, dir.path(), {.prefix = suite::FrozenClock()});
  EXPECT_EQ(run.status, 0) << run.out << run.err;
  EXPECT_NE(dir.Read("ringlist.ans"), kEarlier);
  struct stat info {};
  ASSERT_EQ(stat((dir / "ringlist.ans").c_str(), &info), 0);
  EXPECT_EQ(info.st_uid, kThirdUser);
  EXPECT_EQ(info.st_gid, kThirdUser);
  EXPECT_EQ(info.st_mode & 07777, 0640u);
}

// A directory has two links or more, but is no hard-linked file: under an input's name in a
// root run it is refused as not a regular file, as in any other run.
TEST_F(RootRuns, ADirectoryUnderAnInputsNameIsNotRegularNotHardLinked) {
  const struct {
    std::string_view file;
    std::string report;
  } cases[] = {
      {"ringlist.ban", Report(5, 3, 1)},
      {"USERS.DAT", Report(5, 1, 1)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    TempDir dir;
    suite::WriteBoard(dir, Ringlist(), {.users = 12, .banner_bytes = 300});
    dir.Write("ringlist.ans", kEarlier);
    fs::remove(dir / c.file);
    fs::create_directory(dir / c.file);
    const auto before = dir.Snapshot();
    const auto run = testkit::Run("ringlist", {"10"}, dir.path(), {.prefix = suite::FrozenClock()});
    EXPECT_EQ(run.status, 5) << run.out << run.err;
    EXPECT_EQ(run.out, c.report);
    EXPECT_EQ(run.err, "ringlist: " + std::string(c.file) + ": Not a regular file\n");
    EXPECT_EQ(dir.Snapshot(), before);
  }
}

// Root's own secret (0600, in a directory only root may enter) hard-linked under the name of
// a file a root run reads, as `ln /etc/shadow ringlist.ban` does where fs.protected_hardlinks
// is off (root may make such a link anywhere, so the test needs no setting lowered): each
// input is refused with its line, and no byte of the secret reaches a bulletin, a page,
// stdout or stderr. Each secret is a good file of its kind, which the run would take.
struct RootsOwnInputCase {
  std::string_view what;
  std::string_view program;
  std::vector<std::string> args;
  std::string_view file;  // the input's name in the board
  int status;
  std::string out;
  std::string err;
};

TEST_F(RootRuns, RootsOwnHardLinkedInputsAreRefused) {
  const std::string line = ": " + kHardLinked + "\n";
  const std::string secret = "root-secret-line-1";
  boardfile::User user;
  user.name = secret;
  user.second_text = "root-secret-city";
  user.calls = 99;
  const std::string users = boardfile::EncodeUsers({user});
  const std::string system = boardfile::EncodeSystem({.total_download_files = 77});
  const std::string text =
      "[USERS.DAT]\n" + secret + " | city | 1 | 2 | 3 | 4 | 5 | 6 | 7 | 0\n[END] 1 users\n";
  const RootsOwnInputCase cases[] = {
      {"the banner",
       "ringlist",
       {"10"},
       "ringlist.ban",
       5,
       Report(5, 3, 1),
       "ringlist: ringlist.ban" + line},
      {"USERS.DAT",
       "ringlist",
       {"10"},
       "USERS.DAT",
       5,
       Report(5, 1, 1),
       "ringlist: USERS.DAT" + line},
      {"BBS.DAT", "grabnums", {"10"}, "BBS.DAT", 5, Report(5, 2, 1), "grabnums: BBS.DAT" + line},
      {"the leave-out file",
       "bbsrank",
       {"--leave-out", "leave-out.txt", "10", "ringlist"},
       "leave-out.txt",
       1,
       "",
       "bbsrank: leave-out file leave-out.txt" + line},
      {"the snapshot's USERS.DAT",
       "bbsrank",
       {"--since", "snap", "10", "ringlist"},
       "snap/USERS.DAT",
       5,
       Report(5, 1, 1),
       "bbsrank: snap/USERS.DAT" + line},
      {"bbsboard snapshot's USERS.DAT",
       "bbsboard",
       {"snapshot", "copy", "."},
       "USERS.DAT",
       5,
       "",
       "Runtime error 005 at 0001:0001.\nbbsboard: USERS.DAT" + line},
      {"bbsboard make's text",
       "bbsboard",
       {"make", "board.txt", "made"},
       "board.txt",
       5,
       "",
       "bbsboard: board.txt" + line},
  };
  for (const RootsOwnInputCase& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir base;
    const fs::path board = base / "board";
    fs::create_directories(board / "snap");
    fs::create_directories(board / "made");
    fs::create_directories(base / "root");
    ASSERT_EQ(chmod((base / "root").c_str(), 0700), 0);
    suite::WriteBoard(base, Grabnums(), {.users = 12, .banner_bytes = 300});
    for (const std::string_view name : {"USERS.DAT", "BBS.DAT", "ringlist.ban"}) {
      fs::copy_file(base / name, board / name);
    }
    fs::copy_file(base / "USERS.DAT", board / "snap/USERS.DAT");
    base.Write("board/leave-out.txt", "Nobody Here\n");
    base.Write("board/board.txt",
               "[USERS.DAT]\nAnn | Here | 1 | 2 | 3 | 4 | 5 | 6 | 7 | 0\n[END] 1 users\n");
    for (const auto& entry : fs::recursive_directory_iterator(board)) Own(entry.path(), kBoardUser);
    Own(board, kBoardUser);
    // The secret, of the input's kind, in root's directory.
    const std::string name(c.file);
    const std::string bytes = name.ends_with("USERS.DAT") ? users
                              : name == "BBS.DAT"         ? system
                              : name == "board.txt"       ? text
                              : name == "ringlist.ban"    ? secret + "\r\n"
                                                          : secret + "\n";
    base.Write("root/secret", bytes);
    ASSERT_EQ(chmod((base / "root/secret").c_str(), 0600), 0);
    fs::remove(board / c.file);
    fs::create_hard_link(base / "root/secret", board / c.file);

    const auto run = testkit::Run(std::string(c.program), c.args, board);
    EXPECT_EQ(run.status, c.status) << run.out << run.err;
    EXPECT_EQ(run.out, c.out);
    EXPECT_EQ(run.err, c.err);
    EXPECT_EQ(run.out.find("root-secret"), std::string::npos);
    EXPECT_EQ(run.err.find("root-secret"), std::string::npos);
    for (const auto& entry : fs::recursive_directory_iterator(base.path())) {
      if (!entry.is_regular_file() || entry.path() == base / "root/secret") continue;
      if (fs::equivalent(entry.path(), base / "root/secret")) continue;
      std::ifstream in(entry.path(), std::ios::binary);
      const std::string held(std::istreambuf_iterator<char>(in), {});
      EXPECT_EQ(held.find("root-secret"), std::string::npos) << entry.path();
    }
    EXPECT_EQ(base.Read("root/secret"), bytes);
  }
}

// The index names a page it does not write by the place count that page's title names, so it
// reads the page: a root run reads it as it reads any input, and root's own secret
// hard-linked under the page's name gives the index nothing of itself.
TEST_F(RootRuns, AnEarlierPageThatIsRootsHardLinkedSecretIsNotRead) {
  TempDir base;
  const fs::path board = base / "board";
  fs::create_directories(board / "web");
  fs::create_directories(base / "root");
  ASSERT_EQ(chmod((base / "root").c_str(), 0700), 0);
  suite::WriteBoard(base, Grabnums(), {.users = 12, .banner_bytes = 300});
  for (const std::string_view name : {"USERS.DAT", "BBS.DAT"}) {
    fs::copy_file(base / name, board / name);
  }
  base.Write("root/secret",
             "<title>The board's 42 most frequent callers, by number of calls</title>\n");
  ASSERT_EQ(chmod((base / "root/secret").c_str(), 0600), 0);
  fs::create_hard_link(base / "root/secret", board / "web/ringlist.html");
  for (const auto& entry : fs::recursive_directory_iterator(board)) Own(entry.path(), kBoardUser);
  Own(board, kBoardUser);
  const auto run = testkit::Run("bbsrank", {"--html", "web", "xfers"}, board);
  ASSERT_EQ(run.status, 0) << run.err;
  const std::string index = base.Read("board/web/index.html");
  EXPECT_NE(index.find("<li><a href=\"ringlist.html\">The board's most frequent callers, by "
                       "number of calls</a></li>"),
            std::string::npos)
      << index;
  // The count as the secret words it; a bare "42" may be the run's own time.
  EXPECT_EQ(index.find("42 most frequent"), std::string::npos) << index;
}

// ---- A first run as root --------------------------------------------------------------------

// The owner and group of every file and directory under `root`, by path from it.
std::map<std::string, std::pair<uid_t, gid_t>> Owners(const fs::path& root) {
  std::map<std::string, std::pair<uid_t, gid_t>> owners;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    struct stat info;
    if (lstat(entry.path().c_str(), &info) != 0) continue;
    owners[fs::relative(entry.path(), root).string()] = {info.st_uid, info.st_gid};
  }
  return owners;
}

// The install steps are done as root, and so is a first run by hand in the board's directory:
// every bulletin, page and snapshot file and directory it makes there gets the owner and group
// of the directory it is made in (group 4243, not the owner's own, so that each is shown to
// come from the directory), and the board's user then replaces them all in its own runs. A
// root-owned bulletin failed every later night with "Permission denied"; a root-owned snapshot
// directory every later snapshot.
TEST_F(RootRuns, AFirstRunAsRootLeavesTheBoardToItsUser) {
  constexpr gid_t kBoardGroup = 4243;
  TempDir board;
  suite::WriteBoard(board, Grabnums(), {.users = 12, .banner_bytes = 300});
  for (const std::string_view dir : {"web", "week"}) fs::create_directory(board / dir);
  std::map<std::string, std::pair<uid_t, gid_t>> before;
  for (const auto& [name, owner] : Owners(board.path())) {
    ASSERT_EQ(lchown((board / name).c_str(), kBoardUser, kBoardGroup), 0) << name;
    before[name] = {kBoardUser, kBoardGroup};
  }
  ASSERT_EQ(lchown(board.path().c_str(), kBoardUser, kBoardGroup), 0);
  const std::vector<std::vector<std::string>> runs = {
      {"bbsrank", "--html", "web", "10"},
      {"bbsrank", "--into", "week", "10"},
      {"bbsboard", "snapshot", "snapshots/week"},
      {"ringlist", "10"},
  };
  for (const auto& run_as : {0, 1}) {
    SCOPED_TRACE(run_as == 0 ? "root's first run" : "the board user's run after it");
    for (const auto& command : runs) {
      const auto run =
          testkit::Run(command[0], std::vector<std::string>(command.begin() + 1, command.end()),
                       board.path(), {.prefix = {}, .drop_privileges = run_as == 1});
      EXPECT_EQ(run.status, 0) << command[0] << " " << command[1] << ": " << run.out << run.err;
      EXPECT_EQ(run.err, "") << command[0] << " " << command[1];
    }
    const auto owners = Owners(board.path());
    // Everything there: the board's files as they were, and 8 bulletins, 8 bulletins in
    // week, 8 pages and the index, 2 snapshot directories and the 2 copies.
    EXPECT_EQ(owners.size(), before.size() + 8 + 8 + 9 + 4);
    for (const auto& [name, owner] : owners) {
      EXPECT_EQ(owner.first, kBoardUser) << name;
      // The board's user, in no group here (setpriv --clear-groups), keeps what it may.
      if (run_as == 0) {
        EXPECT_EQ(owner.second, kBoardGroup) << name;
      }
    }
  }
}

}  // namespace
