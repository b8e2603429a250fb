// bbsrank --leave-out, --html with its words and --plain end to end: small boards written
// field by field, the bulletins' rows and their plain copies written out the long way from
// their layouts, and the web directory's pages.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "bulletin/ansi_screen.h"
#include "bulletin/plain_copy.h"
#include "expected_layout.h"
#include "suite.h"
#include "testkit.h"
#include "web/html_page.h"

namespace {

namespace fs = std::filesystem;
using boardfile::User;
using expected::kEsc;
using expected::Spaces;
using testkit::TempDir;

// Every file under `root` with its bytes, every directory as a name ending in "/".
std::map<std::string, std::string> Tree(const fs::path& root) {
  std::map<std::string, std::string> tree;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    const std::string name = fs::relative(entry.path(), root).string();
    if (entry.is_directory()) {
      tree[name + "/"] = "";
    } else {
      std::ifstream in(entry.path(), std::ios::binary);
      tree[name] = std::string(std::istreambuf_iterator<char>(in), {});
    }
  }
  return tree;
}

User Member(std::string name, std::string city) {
  User user;
  user.name = std::move(name);
  user.second_text = std::move(city);
  return user;
}

User Caller(std::string name, std::int32_t calls) {
  User user = Member(std::move(name), "Here");
  user.calls = calls;
  return user;
}

// ringlist: a space, the green place in two columns, a yellow dot and space, the name in 20
// columns, the city in yellow in 25, the calls right-aligned in 28.
std::string RingRow(const std::string& place2, const std::string& name, const std::string& city,
                    const std::string& calls) {
  return expected::RowHead("", place2, name + Spaces(20 - name.size()),
                           city + Spaces(25 - city.size())) +
         kEsc + "[0m" + Spaces(28 - calls.size()) + calls + "\r\n";
}
const std::string kRingEnd = kEsc + "[36m-" + std::string(77, '=') + "-" + kEsc + "[0m\r\n" +
                             expected::CreditLine(std::string(42, ' '), "RankRING") + "\x01";

// noters: a cyan lead, then the messages and the second count, right-aligned in 14 each.
std::string NoterRow(const std::string& place2, const std::string& name, const std::string& city,
                     const std::string& messages, const std::string& seconds) {
  return expected::RowHead(kEsc + "[36m", place2, name + Spaces(20 - name.size()),
                           city + Spaces(25 - city.size())) +
         kEsc + "[35m" + Spaces(14 - messages.size()) + messages + Spaces(14 - seconds.size()) +
         seconds + "\r\n";
}
// The rule runs into the totals, padded with dots to eight and thirteen columns.
std::string NoterTotals(const std::string& messages, const std::string& seconds) {
  return kEsc + "[36m-" + std::string(46, '=') + kEsc + "[0m[" + kEsc + "[36mTotals: " + kEsc +
         "[32m" + std::string(8 - messages.size(), '.') + messages + " " +
         std::string(13 - seconds.size(), '.') + seconds + kEsc + "[0m]" + kEsc + "[36m" + kEsc +
         "[0m\r\n";
}
const std::string kNoterEnd = expected::CreditLine(" ", "RankNOTEMAKER") + "\x01";

// grabnums: the files right-aligned, " / ", the bytes left-aligned, 25 columns together.
std::string GrabRow(const std::string& place2, const std::string& name, const std::string& city,
                    const std::string& files, const std::string& bytes) {
  return expected::RowHead("", place2, name + Spaces(20 - name.size()),
                           city + Spaces(24 - city.size())) +
         kEsc + "[0m" + Spaces(14 - files.size()) + files + " / " + kEsc + "[0m" + bytes +
         Spaces(11 - bytes.size()) + "\r\n";
}
std::string GrabTotals(const std::string& files, const std::string& bytes) {
  return kEsc + "[36m-" + std::string(46, '=') + "[Totals:" + kEsc + "[1;37m " +
         Spaces(7 - files.size()) + files + " / " + bytes + Spaces(11 - bytes.size()) + kEsc +
         "[0;36m=-\r\n";
}
const std::string kGrabEnd = expected::CreditLine(" ", "RankGRABS") + "\x01";

class BbsrankWeb : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!testkit::HaveFakeClock()) GTEST_SKIP() << "faketime is not installed";
  }

  testkit::RunResult Bbsrank(const std::vector<std::string>& args, const fs::path& dir,
                             bool drop_privileges = false) {
    return testkit::Run("bbsrank", args, dir,
                        {.prefix = suite::FrozenClock(), .drop_privileges = drop_privileges});
  }
};

// The sysop tops every list; left out, the next user moves up, the sums lose them, and
// BBS.DAT's totals stay. The sysop stands between two users of equal figures, whose order
// stays that of the file.
TEST_F(BbsrankWeb, ALeftOutUserTakesNoPlaceAndNoPartInTheSums) {
  TempDir board;
  std::vector<User> users = {Member("Ada Quist", "Reno, NV"), Member("Cleo Marsh", "Provo, UT"),
                             Member("Sysop", "Home"), Member("Dana Lee", "Ames, IA")};
  const std::int32_t calls[] = {40, 30, 5000, 30};
  const std::int32_t messages[] = {300, 120, 9000, 120};
  const std::int32_t seconds[] = {98765, 4500, 50000, 12};
  const std::int32_t downloads[] = {30, 8, 500, 8};
  const std::int32_t bytes[] = {1000, 55, 9, 7};
  for (std::size_t i = 0; i < users.size(); ++i) {
    users[i].calls = calls[i];
    users[i].messages_posted = messages[i];
    users[i].second_count = seconds[i];
    users[i].download_files = downloads[i];
    users[i].download_bytes = bytes[i];
  }
  board.WriteUsers(users);
  const std::string system =
      boardfile::EncodeSystem({.total_download_files = 11059, .total_download_bytes = 1954092800});
  board.Write("BBS.DAT", system);
  board.Write("out.txt", "Sysop\n");

  const auto run =
      Bbsrank({"--leave-out", "out.txt", "3", "ringlist", "noters", "grabnums"}, board.path());
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(board.Read("ringlist.ans"), RingRow(" 1", "Ada Quist", "Reno, NV", "40") +
                                            RingRow(" 2", "Cleo Marsh", "Provo, UT", "30") +
                                            RingRow(" 3", "Dana Lee", "Ames, IA", "30") + kRingEnd);
  // 300 + 120 + 120 messages, 98765 + 4500 + 12 seconds.
  EXPECT_EQ(board.Read("noters.ans"), NoterRow(" 1", "Ada Quist", "Reno, NV", "300", "98765") +
                                          NoterRow(" 2", "Cleo Marsh", "Provo, UT", "120", "4500") +
                                          NoterRow(" 3", "Dana Lee", "Ames, IA", "120", "12") +
                                          NoterTotals("540", "103277") + kNoterEnd);
  EXPECT_EQ(board.Read("grabnums.ans"), GrabRow(" 1", "Ada Quist", "Reno, NV", "30", "1000") +
                                            GrabRow(" 2", "Cleo Marsh", "Provo, UT", "8", "55") +
                                            GrabRow(" 3", "Dana Lee", "Ames, IA", "8", "7") +
                                            GrabTotals("11059", "1954092800") + kGrabEnd);
  EXPECT_EQ(board.Read("BBS.DAT"), system);
}

// How the file's lines are read and matched: ringlist's first place is the user named first
// on the board, unless the file leaves them out.
TEST_F(BbsrankWeb, TheFilesNamesAreMatchedWithoutRegardToLetterCase) {
  const std::string thirty = "Bartholomew Fitzgerald-Ambrose";  // a whole Name's room
  ASSERT_EQ(thirty.size(), 30u);
  std::string sixteen;  // ë, 0x89 in code page 437, 16 times in 32 bytes
  for (int i = 0; i < 16; ++i) sixteen += "\xC3\xAB";
  User cut = Caller(thirty + "Junior", 400);
  cut.name_length = 200;  // claims more than the room: the room is the name
  const struct {
    const char* what;
    std::string file;
    User first;
    bool left_out;
    std::string err;
  } cases[] = {
      {"the same name", "Sysop\n", Caller("Sysop", 400), true, ""},
      {"letter case aside", "sYSOP\n", Caller("SysOp", 400), true, ""},
      {"comments, blank lines, trailing spaces, tabs and CRs",
       "# the staff\n\n   \r\nSysop  \t\r\n", Caller("Sysop", 400), true, ""},
      {"no newline after the last line", "Sysop", Caller("Sysop", 400), true, ""},
      {"a comment names no one", "#Sysop\n", Caller("#Sysop", 400), false, ""},
      {"the whole name, not its start", "Sysop\n", Caller("Sysops", 400), false,
       "bbsrank: leave-out name \"Sysop\" matches no user\n"},
      {"the whole name, not a longer one", "Sysops\n", Caller("Sysop", 400), false,
       "bbsrank: leave-out name \"Sysops\" matches no user\n"},
      {"the same first bytes, another end", "Syzygy\n", Caller("Syzygz", 400), false,
       "bbsrank: leave-out name \"Syzygy\" matches no user\n"},
      {"the same length and ends, another middle", "Sysop A Smith\n", Caller("Sysop B Smith", 400),
       false, "bbsrank: leave-out name \"Sysop A Smith\" matches no user\n"},
      {"brackets are no letters", "Ann [x]\n", Caller("Ann {x}", 400), false,
       "bbsrank: leave-out name \"Ann [x]\" matches no user\n"},
      {"a short name", "Al\n", Caller("aL", 400), true, ""},
      {"the record's trailing spaces", "Sysop\n", Caller("Sysop   ", 400), true, ""},
      {"UTF-8, converted to code page 437", "Zo\xC3\xAB\n", Caller("Zo\x89", 400), true, ""},
      {"code page 437 as it is", "Zo\x89\n", Caller("Zo\x89", 400), true, ""},
      {"UTF-8 that code page 437 lacks is taken byte for byte", "\xE2\x82\xAC\n",
       Caller("\xE2\x82\xAC", 400), true, ""},
      {"a byte order mark", "\xEF\xBB\xBFSysop\n", Caller("Sysop", 400), true, ""},
      {"16 letters in 32 bytes of UTF-8 are 16 bytes", sixteen + "\n",
       Caller(std::string(16, '\x89'), 400), true, ""},
      {"thirty bytes and trailing spaces", thirty + "   \n", cut, true, ""},
      {"an accented letter keeps its case", "J\x84ger\n",
       Caller("J\x8E"
              "ger",
              400),
       false, "bbsrank: leave-out name \"J\xC3\xA4ger\" matches no user\n"},
      {"control bytes in a name show as codes", "Ann\x1B[2J\rX\n", Caller("Ann", 400), false,
       "bbsrank: leave-out name \"Ann\\x1B[2J\\x0DX\" matches no user\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const User& first = c.first;
    TempDir board;
    board.WriteUsers(
        {first, Caller("Ada Quist", 300), Caller("Cleo Marsh", 200), Caller("Dana Lee", 100)});
    board.Write("names.txt", c.file);
    const auto run = Bbsrank({"--leave-out", "names.txt", "3", "ringlist"}, board.path());
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, c.err);
    const std::string shown = first.name.substr(0, 20);
    const std::string rows = c.left_out ? RingRow(" 1", "Ada Quist", "Here", "300") +
                                              RingRow(" 2", "Cleo Marsh", "Here", "200") +
                                              RingRow(" 3", "Dana Lee", "Here", "100")
                                        : RingRow(" 1", shown, "Here", "400") +
                                              RingRow(" 2", "Ada Quist", "Here", "300") +
                                              RingRow(" 3", "Cleo Marsh", "Here", "200");
    EXPECT_EQ(board.Read("ringlist.ans"), rows + kRingEnd);
  }
}

// Each name that matches no one gets its line, once, in the file's order, and the bulletins
// are written.
TEST_F(BbsrankWeb, EachNameThatMatchesNoUserIsNotedOnce) {
  TempDir board;
  board.WriteUsers({Caller("Sysop", 400), Caller("Ada Quist", 300)});
  board.Write("names.txt", "Zed\nNobody\nsysop\nNOBODY\n");
  const auto run = Bbsrank({"--leave-out", "names.txt", "2", "ringlist"}, board.path());
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err,
            "bbsrank: leave-out name \"Zed\" matches no user\n"
            "bbsrank: leave-out name \"Nobody\" matches no user\n");
  EXPECT_EQ(board.Read("ringlist.ans"),
            RingRow(" 1", "Ada Quist", "Here", "300") + RingRow(" 2", "", "", "0") + kRingEnd);
}

// A file that cannot be used ends the run before anything is written.
TEST_F(BbsrankWeb, ALeaveOutFileThatCannotBeUsedEndsTheRunWithStatusOne) {
  const struct {
    const char* what;
    std::string argument;
    std::string err_start;  // the stderr line, or its start
    bool unreadable = false;
    std::size_t system_words = 0;  // where the system's own words start, which Windows words
                                   // its own way
  } cases[] = {
      {"missing", "gone.txt", "bbsrank: leave-out file gone.txt: No such file or directory", false,
       34},
      {"a directory", "names", "bbsrank: leave-out file names: not a regular file\n"},
      {"unreadable", "names.txt", "bbsrank: leave-out file names.txt: Permission denied", true},
      {"a name of 31 bytes", "long.txt",
       "bbsrank: leave-out file long.txt, line 3: a name of 31 bytes; a user's name holds at "
       "most 30\n"},
      {"a name that is 31 bytes in code page 437 too", "long437.txt",
       "bbsrank: leave-out file long437.txt, line 1: a name of 31 bytes; a user's name holds "
       "at most 30\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.unreadable && testkit::UnderEmulator()) continue;
    TempDir board;
    board.WriteUsers({Caller("Sysop", 400), Caller("Ada Quist", 300)});
    board.Write("ringlist.ans", "earlier");
    fs::create_directory(board / "names");
    fs::create_directory(board / "web");
    board.Write("names.txt", "Sysop\n");
    board.Write("long.txt", "# fine\nSysop\n" + std::string(31, 'x') + "\n");
    board.Write("long437.txt", std::string(30, 'x') + "\x89\n");
    if (c.unreadable) fs::permissions(board / "names.txt", fs::perms::none);
    const auto before = Tree(board.path());
    const auto run =
        Bbsrank({"--leave-out", c.argument, "--html", "web", "2"}, board.path(), c.unreadable);
    EXPECT_EQ(run.status, 1);
    const std::string want = c.system_words > 0 && testkit::UnderEmulator()
                                 ? c.err_start.substr(0, c.system_words)
                                 : c.err_start;
    EXPECT_TRUE(run.err.starts_with(want)) << run.err;
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(Tree(board.path()), before);
  }
}

// A sparse leave-out file of 1 TiB (no block on disk, made in no time) is refused by its size
// before it is read, in the memory of any run: under a 24 MiB data limit, where reading it
// whole (3 GB for 1 GiB, before) or line by line without a bound runs out of memory.
TEST_F(BbsrankWeb, AHugeSparseLeaveOutFileIsRefusedByItsSizeAtOnce) {
  TempDir board;
  board.WriteUsers({Caller("Sysop", 400), Caller("Ada Quist", 300)});
  board.Write("ringlist.ans", "earlier");
  board.Write("leave-out.txt", "Sysop\n");
  fs::resize_file(board / "leave-out.txt", std::uintmax_t{1} << 40);
  // Under an emulator the limit would be the emulator's: the run goes without it there.
  std::vector<std::string> prefix;
  if (testkit::HaveTool("prlimit") && !testkit::UnderEmulator() && !testkit::UnderQemu()) {
    prefix = {"prlimit", "--data=" + std::to_string(24 * 1024 * 1024), "--"};
  }
#if defined(__SANITIZE_ADDRESS__)
  prefix.clear();  // the sanitizer's own memory does not fit the limit
#endif
  for (const std::string& word : suite::FrozenClock()) prefix.push_back(word);
  const auto run = testkit::Run("bbsrank", {"--leave-out", "leave-out.txt", "2", "ringlist"},
                                board.path(), {.prefix = prefix});
  EXPECT_EQ(run.status, 1) << run.out << run.err;
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err,
            "bbsrank: leave-out file leave-out.txt: 1099511627776 bytes; a leave-out file holds at "
            "most 1048576\n");
  EXPECT_EQ(board.Read("ringlist.ans"), "earlier");
}

// C1 controls in UTF-8 (CSI, U+009B, and NEL, U+0085), which a terminal may act on, reach
// stderr as codes from a file's name; in a leave-out name (taken byte for byte, code page
// 437 having neither) they are the code page 437 letters the board would show.
TEST_F(BbsrankWeb, C1ControlsInAFileNameOrALeaveOutNameReachNoLineRaw) {
  TempDir board;
  board.WriteUsers({Caller("Sysop", 400), Caller("Ada Quist", 300)});
  const std::string odd =
      "names\xC2\x9B"
      "2J\xC2\x85x";
  fs::create_directory(board / odd);
  auto run = Bbsrank({"--leave-out", odd, "2", "ringlist"}, board.path());
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "bbsrank: leave-out file names\\xC2\\x9B2J\\xC2\\x85x: not a regular file\n");

  board.Write("names.txt",
              "Ann\xC2\x9B"
              "2J\nBo\xC2\x85X\n");
  run = Bbsrank({"--leave-out", "names.txt", "2", "ringlist"}, board.path());
  EXPECT_EQ(run.status, 0);
  // C2 is a box corner (U+252C), 9B a cent sign (U+00A2), 85 an a grave (U+00E0).
  EXPECT_EQ(run.err,
            "bbsrank: leave-out name \"Ann\xE2\x94\xAC\xC2\xA2"
            "2J\" matches no user\n"
            "bbsrank: leave-out name \"Bo\xE2\x94\xAC\xC3\xA0X\" matches no user\n");
}

// With --since the user is paired with the snapshot first, then left out; --into takes the
// bulletin elsewhere. The snapshot's users stand after 400 who have left since, more than one
// block of records, so the growths are known only once the board's file has been read.
TEST_F(BbsrankWeb, LeftOutAfterThePairingWithTheSnapshot) {
  TempDir board;
  fs::create_directory(board / "snap");
  fs::create_directory(board / "show");
  std::vector<User> snapshot;
  for (int i = 0; i < 400; ++i) snapshot.push_back(Caller("Gone " + std::to_string(i), 0));
  for (const User& user :
       {Caller("Ada Quist", 10), Caller("Sysop", 100), Caller("Cleo Marsh", 10)}) {
    snapshot.push_back(user);
  }
  board.WriteUsers(snapshot, "snap/USERS.DAT");
  board.WriteUsers({Caller("Sysop", 1000), Caller("Ada Quist", 50), Caller("Cleo Marsh", 40),
                    Caller("Dana Lee", 5)});
  board.Write("out.txt", "SYSOP\n");
  const auto run =
      Bbsrank({"--since", "snap", "--leave-out", "out.txt", "--into", "show", "3", "ringlist"},
              board.path());
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(board.Read("show/ringlist.ans"), RingRow(" 1", "Ada Quist", "Here", "40") +
                                                 RingRow(" 2", "Cleo Marsh", "Here", "30") +
                                                 RingRow(" 3", "Dana Lee", "Here", "5") + kRingEnd);
  EXPECT_FALSE(board.Has("ringlist.ans"));
}

// The bulletins' pages in suite order, with the titles the index gives them.
const std::vector<std::pair<std::string, std::string>> kPages = {
    {"ringlist", "The board's 10 most frequent callers, by number of calls"},
    {"noters", "The board's 10 top message posters, with totals over all users"},
    {"grabnums", "The board's 10 top downloaders by files, with the board's totals"},
    {"sendnums", "The board's 10 top uploaders by files, with the board's totals"},
    {"sendsize", "The board's 10 top uploaders by bytes, with the board's totals"},
    {"grabsize", "The board's 10 top downloaders by bytes, with the board's totals"},
    {"xfers", "The top ten uploaders and downloaders by bytes, with the time of the run"},
    {"best-pcb", "The top five uploaders and downloaders, boxed, in thousands of bytes"},
};
const std::string kRunTime = "2026-03-14 15:09";  // the frozen clock's

std::string Bulletin(const std::string& page) {
  return page + ".ans";
}

// The index's links, in order, as its anchors give them.
std::vector<std::string> IndexLinks(const std::string& index) {
  std::vector<std::string> links;
  for (std::size_t at = index.find("<a href=\""); at != std::string::npos;
       at = index.find("<a href=\"", at + 1)) {
    const std::size_t start = at + 9;
    links.push_back(index.substr(start, index.find('"', start) - start));
  }
  return links;
}

// Each page draws its bulletin's exact bytes, banner and all, under the list's title and the
// run's time, and no board's name without one; the index links them all; nothing else is left
// in DIR.
TEST_F(BbsrankWeb, PagesAndTheIndexAreWrittenWithTheBulletins) {
  TempDir board;
  testkit::WriteDemoBoard(board);
  fs::create_directory(board / "web");
  const auto run = Bbsrank({"--html", "web"}, board.path());
  ASSERT_EQ(run.status, 0) << run.err;
  std::vector<std::string> entries = {"index.html"};
  std::vector<std::string> links;
  for (const auto& [page, title] : kPages) {
    SCOPED_TRACE(page);
    entries.push_back(page + ".html");
    links.push_back(page + ".html");
    const std::string bulletin = board.Read(Bulletin(page));
    ASSERT_NE(bulletin, "");
    const std::string want = bbsrank::HtmlPage(bbsrank::ReadScreen(bulletin),
                                               {"", title, kRunTime, "index.html", {}, {}});
    const std::string written = board.Read("web/" + page + ".html");
    EXPECT_EQ(written, want);
    EXPECT_NE(want.find("<title>" + title + " - " + kRunTime + "</title>"), std::string::npos);
    // The bulletins' closing lines name a board: no page takes that name for its own.
    EXPECT_EQ(written.find("Halvorine"), std::string::npos);
  }
  std::sort(entries.begin(), entries.end());
  std::vector<std::string> found;
  for (const auto& entry : fs::directory_iterator(board / "web")) {
    found.push_back(entry.path().filename().string());
  }
  std::sort(found.begin(), found.end());
  EXPECT_EQ(found, entries);
  const std::string index = board.Read("web/index.html");
  EXPECT_EQ(IndexLinks(index), links);
  EXPECT_NE(index.find("<title>The board's lists - " + kRunTime + "</title>"), std::string::npos);
  EXPECT_NE(index.find("<h1>The board's lists</h1>"), std::string::npos);
  EXPECT_EQ(index.find("Halvorine"), std::string::npos);
}

// The board's name and the period's title on every page and on the index, which links back to
// the board's; the bulletins and the console are the same bytes as without them.
TEST_F(BbsrankWeb, TheBoardsNameAndThePeriodAreOnEveryPage) {
  const std::string period = "this week, 2027-W05, since Monday 2027-02-01 04:30";
  const std::vector<std::string> words = {"--board-name",   "Caf\xC3\xA9 <BBS> & \"friends\"",
                                          "--period-title", period,
                                          "--board-index",  "../index.html"};
  const std::vector<std::string> tail = {"--since", "snap",     "--into", "week",
                                         "3",       "ringlist", "xfers"};
  TempDir plain_run;
  TempDir named_run;
  for (const TempDir* board : {&plain_run, &named_run}) {
    testkit::WriteDemoBoard(*board);
    fs::create_directories(*board / "snap");
    fs::create_directories(*board / "week");
    fs::create_directories(*board / "web/week");
    fs::copy_file(*board / "USERS.DAT", *board / "snap/USERS.DAT");
    fs::copy_file(*board / "BBS.DAT", *board / "snap/BBS.DAT");
  }
  std::vector<std::string> named = {"--html", "web/week"};
  named.insert(named.end(), words.begin(), words.end());
  named.insert(named.end(), tail.begin(), tail.end());
  std::vector<std::string> unnamed = {"--html", "web/week"};
  unnamed.insert(unnamed.end(), tail.begin(), tail.end());
  const auto with = Bbsrank(named, named_run.path());
  const auto without = Bbsrank(unnamed, plain_run.path());
  ASSERT_EQ(with.status, 0) << with.err;
  EXPECT_EQ(with.out, without.out);
  EXPECT_EQ(with.err, "");
  const std::string shown_name = "Caf\xC3\xA9 &lt;BBS&gt; &amp; &quot;friends&quot;";
  for (const auto& [page, title] :
       std::vector<std::pair<std::string, std::string>>{kPages[0], kPages[6]}) {
    SCOPED_TRACE(page);
    std::string shown_title = title;
    if (page == "ringlist") shown_title.replace(shown_title.find("10"), 2, "3");
    EXPECT_EQ(named_run.Read("week/" + Bulletin(page)), plain_run.Read("week/" + Bulletin(page)));
    const std::string heading =
        shown_name + " - " + shown_title + " - " + period + " - " + kRunTime;
    const std::string written = named_run.Read("web/week/" + page + ".html");
    EXPECT_NE(written.find("<title>" + heading + "</title>"), std::string::npos) << written;
    EXPECT_NE(written.find("<p class=\"caption\">" + heading + " - <a href=\"index.html\">"),
              std::string::npos);
  }
  const std::string index = named_run.Read("web/week/index.html");
  EXPECT_NE(index.find("<title>" + shown_name + " - The board's lists - " + period + " - " +
                       kRunTime + "</title>"),
            std::string::npos)
      << index;
  EXPECT_NE(index.find("<h1>" + shown_name + "</h1>\n<h2>" + period + "</h2>"), std::string::npos);
  EXPECT_EQ(IndexLinks(index),
            (std::vector<std::string>{"ringlist.html", "xfers.html", "../index.html"}));
}

// The pages' words are refused before anything is read or written, with the usage line.
TEST_F(BbsrankWeb, PageWordsThatCannotBeShownEndTheRunWithStatusOne) {
  const struct {
    std::vector<std::string> args;
    std::string err;
    bool bytes = false;  // a command line of bytes, which Windows has not
  } cases[] = {
      {{"--html", "web", "--board-name", "Caf\x82"},
       "bbsrank: --board-name is not UTF-8 text\n",
       true},
      {{"--html", "web", "--period-title", "week\x1B[2J"},
       "bbsrank: --period-title holds the control character U+001B\n"},
      {{"--board-name", "Halvorine"}, "bbsrank: --board-name names nothing without --html\n"},
      {{"--html", "web", "--board-index", "C:\\web\\index.html"},
       "bbsrank: --board-index C:\\web\\index.html: an address from the web directory, such as "
       "../index.html, has no : or \\\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.err);
    if (c.bytes && testkit::UnderEmulator()) continue;
    TempDir board;
    board.WriteUsers({Caller("Sysop", 400), Caller("Ada Quist", 300)});
    board.Write("ringlist.ans", "earlier");
    fs::create_directory(board / "web");
    const auto before = Tree(board.path());
    const auto run = Bbsrank(c.args, board.path());
    EXPECT_EQ(run.status, 1);
    EXPECT_TRUE(run.out.starts_with(" \r\nUsage: BBSRANK ")) << run.out;
    EXPECT_EQ(run.err, c.err);
    EXPECT_EQ(Tree(board.path()), before);
  }
}

// The plain copies' lines: the rows above as a caller without ANSI gets them, colours gone.
std::string PlainRingRow(const std::string& place2, const std::string& name,
                         const std::string& city, const std::string& calls) {
  return " " + place2 + ". " + name + Spaces(20 - name.size()) + city + Spaces(25 - city.size()) +
         Spaces(28 - calls.size()) + calls + "\r\n";
}
const std::string kPlainRingEnd = "-" + std::string(77, '=') + "-\r\n" + Spaces(42) +
                                  "RankRING v1.01 - VOSK/MURTA in 09/94\r\no\r\n";
std::string PlainNoterRow(const std::string& place2, const std::string& name,
                          const std::string& city, const std::string& messages,
                          const std::string& seconds) {
  return " " + place2 + ". " + name + Spaces(20 - name.size()) + city + Spaces(25 - city.size()) +
         Spaces(14 - messages.size()) + messages + Spaces(14 - seconds.size()) + seconds + "\r\n";
}
std::string PlainNoterTotals(const std::string& messages, const std::string& seconds) {
  return "-" + std::string(46, '=') + "[Totals: " + std::string(8 - messages.size(), '.') +
         messages + " " + std::string(13 - seconds.size(), '.') + seconds + "]\r\n" +
         " RankNOTEMAKER v1.01 - VOSK/MURTA in 09/94\r\no\r\n";
}

// A box in double lines, bright yellow, with a word on blue.
const std::string kBoxBanner = kEsc + "[1;33m\xC9\xCD\xCD\xCD\xCD\xBB\r\n\xBA" + kEsc +
                               "[44m H\x82 " + kEsc + "[0;1;33m\xBA\r\n\xC8\xCD\xCD\xCD\xCD\xBC" +
                               kEsc + "[0m\r\n";
const std::string kPlainBox = "+----+\r\n| He |\r\n+----+\r\n";

// Each bulletin gets its plain copy beside it, in the period's directory for a period run:
// its screen, banner and all, as 7-bit lines; the bulletin itself is the same bytes.
TEST_F(BbsrankWeb, APlainCopyIsTheBulletinsScreenInAscii) {
  TempDir board;
  std::vector<User> users = {Member("Ada Quist", "Reno, NV"), Member("Cleo Marsh", "Provo, UT")};
  users[0].calls = 40, users[0].messages_posted = 300, users[0].second_count = 98765;
  users[1].calls = 30, users[1].messages_posted = 120, users[1].second_count = 4500;
  board.WriteUsers(users);
  board.Write("ringlist.ban", kBoxBanner);
  board.Write("noters.asc", "earlier");
  const auto run = Bbsrank({"--plain", "2", "ringlist", "noters"}, board.path());
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(board.Read("ringlist.ans"), kBoxBanner + RingRow(" 1", "Ada Quist", "Reno, NV", "40") +
                                            RingRow(" 2", "Cleo Marsh", "Provo, UT", "30") +
                                            kRingEnd);
  EXPECT_EQ(board.Read("ringlist.asc"),
            kPlainBox + PlainRingRow(" 1", "Ada Quist", "Reno, NV", "40") +
                PlainRingRow(" 2", "Cleo Marsh", "Provo, UT", "30") + kPlainRingEnd);
  EXPECT_EQ(board.Read("noters.asc"),
            PlainNoterRow(" 1", "Ada Quist", "Reno, NV", "300", "98765") +
                PlainNoterRow(" 2", "Cleo Marsh", "Provo, UT", "120", "4500") +
                PlainNoterTotals("420", "103265"));

  // A period's copies go with its bulletins, into its directory.
  fs::create_directories(board / "snap");
  fs::create_directories(board / "week");
  users[0].calls = 10;
  users[1].calls = 25;
  board.WriteUsers(users, "snap/USERS.DAT");
  board.Write("week/ringlist.ban", kBoxBanner);
  const auto period =
      Bbsrank({"--since", "snap", "--into", "week", "--plain", "2", "ringlist"}, board.path());
  EXPECT_EQ(period.status, 0) << period.err;
  EXPECT_EQ(board.Read("week/ringlist.asc"),
            kPlainBox + PlainRingRow(" 1", "Ada Quist", "Reno, NV", "30") +
                PlainRingRow(" 2", "Cleo Marsh", "Provo, UT", "5") + kPlainRingEnd);
  EXPECT_EQ(fs::directory_iterator(board / "week") == fs::directory_iterator(), false);
  EXPECT_EQ(board.Read("ringlist.asc"),
            kPlainBox + PlainRingRow(" 1", "Ada Quist", "Reno, NV", "40") +
                PlainRingRow(" 2", "Cleo Marsh", "Provo, UT", "30") + kPlainRingEnd);
}

// All eight bulletins with their copies and pages at once: sixteen files held together, then
// the pages; each copy is its bulletin's screen.
TEST_F(BbsrankWeb, EveryBulletinGetsItsPlainCopyBesideItsPage) {
  TempDir board;
  testkit::WriteDemoBoard(board);
  fs::create_directory(board / "web");
  const auto run = Bbsrank({"--plain", "--html", "web"}, board.path());
  ASSERT_EQ(run.status, 0) << run.err;
  for (const auto& [page, title] : kPages) {
    SCOPED_TRACE(page);
    const std::string bulletin = board.Read(Bulletin(page));
    const std::string copy = board.Read(page + ".asc");
    EXPECT_EQ(copy, bbsrank::PlainCopy(bbsrank::ReadScreen(bulletin)));
    EXPECT_GT(std::count(copy.begin(), copy.end(), '\n'), 10);
    EXPECT_TRUE(std::all_of(copy.begin(), copy.end(), [](char c) {
      return c == '\r' || c == '\n' || (c >= 0x20 && c < 0x7F);
    }));
    EXPECT_TRUE(board.Read("web/" + page + ".html").starts_with("<!DOCTYPE html>"));
  }
}

// A program named more times than the writer holds bulletins at once (here seventeen, each
// with its copy and page): written in rounds, every one as a run of that program alone writes
// it, each with its closing lines, the index after the last round; nothing left behind.
TEST_F(BbsrankWeb, MoreBulletinsThanARoundAreWrittenInRounds) {
  TempDir alone;
  testkit::WriteDemoBoard(alone);
  fs::create_directory(alone / "web");
  ASSERT_EQ(Bbsrank({"--plain", "--html", "web", "ringlist", "noters"}, alone.path()).status, 0);
  TempDir board;
  testkit::WriteDemoBoard(board);
  fs::create_directory(board / "web");
  const std::vector<std::string> before = board.Entries();
  std::vector<std::string> arguments = {"--plain", "--html", "web"};
  for (int i = 0; i < 17; ++i) arguments.push_back(i % 2 == 0 ? "ringlist" : "noters");
  const auto run = Bbsrank(arguments, board.path());
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");
  const auto count = [&](std::string_view words) {
    std::size_t n = 0;
    for (std::size_t at = run.out.find(words); at != std::string::npos;
         at = run.out.find(words, at + 1)) {
      ++n;
    }
    return n;
  };
  EXPECT_EQ(count("RINGLIST.ANS Created."), 9U) << run.out;
  EXPECT_EQ(count("NOTERS.ANS Created."), 8U) << run.out;
  for (const char* file : {"ringlist.ans", "ringlist.asc", "noters.ans", "noters.asc",
                           "web/ringlist.html", "web/noters.html"}) {
    EXPECT_EQ(board.Read(file), alone.Read(file)) << file;
  }
  EXPECT_EQ(board.Read("web/index.html"), alone.Read("web/index.html"));
  std::vector<std::string> expected = before;
  for (const char* made : {"ringlist.ans", "ringlist.asc", "noters.ans", "noters.asc"}) {
    expected.push_back(made);
  }
  std::sort(expected.begin(), expected.end());
  std::vector<std::string> entries = board.Entries();
  std::sort(entries.begin(), entries.end());
  EXPECT_EQ(entries, expected);
  std::vector<std::string> pages;
  for (const auto& entry : fs::directory_iterator(board / "web")) {
    pages.push_back(entry.path().filename().string());
  }
  std::sort(pages.begin(), pages.end());
  EXPECT_EQ(pages, (std::vector<std::string>{"index.html", "noters.html", "ringlist.html"}));
}

// A bulletin and its copy are replaced together or not at all: a copy that cannot be written
// leaves its bulletin as it was, and the run's line names the copy; the next set goes on. A
// bulletin that fails keeps its copy as it was.
TEST_F(BbsrankWeb, APlainCopyStandsOrFallsWithItsBulletin) {
  TempDir board;
  board.WriteUsers({Caller("Sysop", 400), Caller("Ada Quist", 300)});
  for (const char* name : {"ringlist.ans", "ringlist.asc", "noters.ans", "grabnums.ans",
                           "grabnums.asc", "sendnums.ans", "sendnums.asc"}) {
    board.Write(name, "earlier");
  }
  fs::create_directory(board / "noters.asc");
  // No BBS.DAT: the transfer bulletins fail.
  const auto run =
      Bbsrank({"--plain", "2", "ringlist", "noters", "grabnums", "sendnums"}, board.path());
  EXPECT_EQ(run.status, 5) << run.err;
  const std::string err_start = "noters: noters.asc: ";
  EXPECT_TRUE(run.err.starts_with(err_start)) << run.err;
  EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 3) << run.err;
  EXPECT_NE(run.err.find("\ngrabnums: BBS.DAT: "), std::string::npos) << run.err;
  EXPECT_EQ(board.Read("ringlist.asc"), PlainRingRow(" 1", "Sysop", "Here", "400") +
                                            PlainRingRow(" 2", "Ada Quist", "Here", "300") +
                                            kPlainRingEnd);
  EXPECT_EQ(board.Read("noters.ans"), "earlier");
  EXPECT_TRUE(fs::is_directory(board / "noters.asc"));
  for (const char* kept : {"grabnums.ans", "grabnums.asc", "sendnums.ans", "sendnums.asc"}) {
    EXPECT_EQ(board.Read(kept), "earlier") << kept;
  }
  // The pair's one failure on the console, in its place: the copy's step, a file's create.
  const std::string no_banner = "No ringlist.ban found.. header left empty!";
  EXPECT_EQ(
      run.out,
      testkit::Lines({no_banner, "",
                      "Thank You For Using Rank Ringers v1.00\xE1 for Halvorine. "
                      "RINGLIST.ANS Created.",
                      "Support: Halvorine Systems, voice 555-0142, ask for Mel Okafor.",
                      "No noters.ban found.. header left empty!", "Runtime error 005 at 0004:0003.",
                      no_banner, "Runtime error 002 at 0002:0001.", no_banner,
                      "Runtime error 002 at 0002:0001."}));
}

// A failure that comes late, at the commit: a copy whose sync fails leaves its bulletin as it
// was; a copy whose rename fails comes after its bulletin was renamed, and fails the run.
TEST_F(BbsrankWeb, APlainCopyThatFailsAtItsCommit) {
  if (!testkit::HaveTool("strace")) GTEST_SKIP() << "strace is not installed";
  if (testkit::UnderEmulator()) GTEST_SKIP() << "strace cannot inject into the emulated program";
  const struct {
    const char* what;
    std::string calls;
    std::string kept_bulletin;  // "" when it is written
  } cases[] = {
      {"the copy's sync", "fsync,fdatasync", "earlier"},
      {"the copy's rename", "rename,renameat,renameat2", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir board;
    board.WriteUsers({Caller("Sysop", 400), Caller("Ada Quist", 300)});
    board.Write("ringlist.ans", "earlier");
    board.Write("ringlist.asc", "earlier");
    std::vector<std::string> prefix = suite::FrozenClock();
    // The second of the calls is the copy's: the bulletin's comes first.
    for (const std::string& word :
         {std::string("strace"), std::string("-f"), std::string("-qq"), std::string("-o"),
          std::string("/dev/null"), std::string("-e"), "trace=" + c.calls, std::string("-e"),
          "inject=" + c.calls + ":error=EIO:when=2"}) {
      prefix.push_back(word);
    }
    const auto run = testkit::Run("bbsrank", {"--plain", "2", "ringlist"}, board.path(),
                                  {.prefix = prefix, .drop_privileges = false});
    EXPECT_EQ(run.status, 101);
    EXPECT_EQ(run.err, "ringlist: ringlist.asc: Input/output error\n");
    EXPECT_EQ(board.Read("ringlist.asc"), "earlier");
    const std::string written = RingRow(" 1", "Sysop", "Here", "400") +
                                RingRow(" 2", "Ada Quist", "Here", "300") + kRingEnd;
    EXPECT_EQ(board.Read("ringlist.ans"), c.kept_bulletin.empty() ? written : c.kept_bulletin);
    // Written, its closing lines are shown before the copy's failure.
    EXPECT_EQ(run.out.find("RINGLIST.ANS Created") != std::string::npos, c.kept_bulletin.empty())
        << run.out;
  }
}

// A SAUCE record asking for non-blink mode (iCE colours) or not, field by field: ID and
// version, title, author, group, date, file size, an ANSI character file, 80 columns and 25
// lines, no comments, the flags, no font name.
std::string Sauce(unsigned char flags) {
  return "SAUCE00" + std::string(35 + 20 + 20, ' ') + "19940606" + std::string(4, '\0') +
         "\x01\x01" + std::string("\x50\x00\x19\x00\x00\x00\x00\x00\x00", 9) +
         static_cast<char>(flags) + std::string(22, '\0');
}

// A banner whose SAUCE record asks for iCE colours has its bulletin's page drawn in them (a
// blinking cell shows its bright background instead), on both systems; the bulletin keeps
// the banner's bytes up to its Ctrl-Z, the record left out. Without the flag the cell blinks.
TEST_F(BbsrankWeb, ABannerWhoseSauceAsksForIceColoursHasItsPageInThem) {
  const std::string art = kEsc + "[5;44mX" + kEsc + "[0m";
  for (const bool ice : {true, false}) {
    SCOPED_TRACE(ice);
    TempDir board;
    testkit::WriteDemoBoard(board);
    fs::create_directory(board / "web");
    ASSERT_EQ(Sauce(1).size(), 128u);
    board.Write("ringlist.ban", art + "\x1a" + Sauce(ice ? 0x01 : 0x00));
    const auto run = Bbsrank({"--html", "web", "10", "ringlist"}, board.path());
    ASSERT_EQ(run.status, 0) << run.err;
    const std::string bulletin = board.Read(Bulletin("ringlist"));
    EXPECT_TRUE(bulletin.starts_with(art + "\r\n"));
    EXPECT_EQ(bulletin.find("SAUCE"), std::string::npos);
    const std::string page = board.Read("web/ringlist.html");
    const std::string cell =
        ice ? R"(<span class="f7 b12">X</span>)" : R"(<span class="f7 b4 k">X</span>)";
    EXPECT_NE(page.find(cell), std::string::npos) << page;
  }
}

// A web server must never be able to serve the user file: DIR is refused before anything is
// written when it is where a USERS.DAT is read, holds one, or holds such a directory.
TEST_F(BbsrankWeb, ADirectoryFromWhichUsersDatCouldBeServedIsRefused) {
  const struct {
    const char* what;
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {"the board's directory",
       {"--html", "."},
       "bbsrank: --html . holds USERS.DAT: a web server must never serve the user file\n"},
      {"the board's directory by another path",
       {"--html", "web/.."},
       "bbsrank: --html web/.. holds USERS.DAT: a web server must never serve the user file\n"},
      {"a link to the board's directory",
       {"--html", "link"},
       "bbsrank: --html link holds USERS.DAT: a web server must never serve the user file\n"},
      {"a directory holding a USERS.DAT in another letter case",
       {"--html", "copy"},
       "bbsrank: --html copy holds Users.Dat: a web server must never serve the user file\n"},
      {"the directory holding the board's",
       {"--html", ".."},
       "bbsrank: --html .. holds the directory where USERS.DAT is read: a web server must "
       "never serve the user file\n"},
      {"the directory holding the snapshot's",
       {"--since", "snaps/month", "--html", "snaps"},
       "bbsrank: --html snaps holds the directory where USERS.DAT is read: a web server must "
       "never serve the user file\n"},
      {"no such directory", {"--html", "nowhere"}, "bbsrank: --html nowhere: no such directory\n"},
      {"a file", {"--html", "names.txt"}, "bbsrank: --html names.txt: not a directory\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    if (std::string_view(c.what).starts_with("a link") && testkit::UnderEmulator()) continue;
    TempDir root;
    const fs::path board = root / "board";
    fs::create_directories(board / "web");
    fs::create_directories(board / "snaps/month");
    fs::create_directories(board / "copy");
    fs::create_directory_symlink(board, board / "link");
    TempDir users;  // a board of its own
    users.WriteUsers({Caller("Sysop", 400), Caller("Ada Quist", 300)});
    for (const char* where : {"USERS.DAT", "snaps/month/USERS.DAT", "copy/Users.Dat"}) {
      fs::copy_file(users / "USERS.DAT", board / where);
    }
    std::ofstream(board / "names.txt") << "Sysop\n";
    std::ofstream(board / "ringlist.ans") << "earlier";
    const auto before = Tree(root.path());
    const auto run = Bbsrank(c.args, board);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, c.err);
    EXPECT_EQ(Tree(root.path()), before);
  }
}

// A bulletin that fails gets no page and keeps its earlier one, which the index still links;
// a bulletin without a page, before or now, is not linked.
TEST_F(BbsrankWeb, AFailingBulletinKeepsItsEarlierPage) {
  TempDir board;
  testkit::WriteDemoBoard(board);
  fs::create_directory(board / "web");
  // noters.ans cannot be replaced; without BBS.DAT the four transfer bulletins fail.
  fs::remove(board / "noters.ans");
  fs::create_directory(board / "noters.ans");
  fs::remove(board / "BBS.DAT");
  board.Write("web/noters.html", "earlier noters");
  board.Write("web/GRABNUMS.HTML", "earlier grabnums");
  const auto run = Bbsrank({"--html", "web"}, board.path());
  EXPECT_EQ(run.status, 5) << run.err;
  EXPECT_EQ(board.Read("web/noters.html"), "earlier noters");
  EXPECT_EQ(board.Read("web/GRABNUMS.HTML"), "earlier grabnums");
  for (const char* failed : {"sendnums.html", "sendsize.html", "grabsize.html"}) {
    EXPECT_FALSE(board.Has(std::string("web/") + failed)) << failed;
  }
  for (const char* written : {"ringlist", "xfers", "best-pcb"}) {
    const std::string page = board.Read(std::string("web/") + written + ".html");
    EXPECT_TRUE(page.starts_with("<!DOCTYPE html>")) << written;
  }
  EXPECT_EQ(IndexLinks(board.Read("web/index.html")),
            (std::vector<std::string>{"ringlist.html", "noters.html", "GRABNUMS.HTML", "xfers.html",
                                      "best-pcb.html"}));
}

// A page that cannot be written fails the run after its bulletin is written; the index is
// still written, without it.
TEST_F(BbsrankWeb, APageThatCannotBeWrittenFailsTheRun) {
  TempDir board;
  board.WriteUsers({Caller("Sysop", 400), Caller("Ada Quist", 300)});
  fs::create_directories(board / "web/ringlist.html");
  const auto run = Bbsrank({"--html", "web", "2", "ringlist"}, board.path());
  EXPECT_NE(run.status, 0);
  EXPECT_NE(run.err.find("ringlist.html"), std::string::npos) << run.err;
  EXPECT_EQ(board.Read("ringlist.ans"), RingRow(" 1", "Sysop", "Here", "400") +
                                            RingRow(" 2", "Ada Quist", "Here", "300") + kRingEnd);
  EXPECT_TRUE(fs::is_directory(board / "web/ringlist.html"));
  EXPECT_EQ(IndexLinks(board.Read("web/index.html")), std::vector<std::string>{});
}

// The page is drawn while its bulletin is written: a banner far larger than the memory the
// run may take still gets its bulletin and its page.
TEST_F(BbsrankWeb, AHugeBannerIsDrawnWithoutKeepingTheBulletin) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the sanitizer's own memory does not fit the limit";
#endif
  if (!testkit::HaveTool("prlimit")) GTEST_SKIP() << "prlimit is not installed";
  if (testkit::UnderEmulator() || testkit::UnderQemu()) {
    GTEST_SKIP() << "the limit would be the emulator's";
  }
  TempDir board;
  board.WriteUsers({Caller("Sysop", 400), Caller("Ada Quist", 300)});
  // 48 MiB of lines, each colour in turn, then the last line's words.
  std::string line = kEsc + "[1;31m" + std::string(70, '\xdb') + kEsc + "[0;32m" +
                     std::string(20, '\xb0') + "\r\n";
  std::string banner;
  while (banner.size() < std::size_t{48} * 1024 * 1024) banner += line;
  banner += "LAST\r\n";
  board.Write("ringlist.ban", banner);
  fs::create_directory(board / "web");
  std::vector<std::string> prefix = {"prlimit", "--data=" + std::to_string(24 * 1024 * 1024), "--"};
  for (const std::string& word : suite::FrozenClock()) prefix.push_back(word);
  const auto run = testkit::Run("bbsrank", {"--html", "web", "--plain", "2", "ringlist"},
                                board.path(), {.prefix = prefix, .drop_privileges = false});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(fs::file_size(board / "ringlist.ans"),
            banner.size() + (RingRow(" 1", "Sysop", "Here", "400") +
                             RingRow(" 2", "Ada Quist", "Here", "300") + kRingEnd)
                                .size());
  // The screen stops at its last row, where the rows and the rule overwrite one another.
  const std::string page = board.Read("web/ringlist.html");
  EXPECT_TRUE(page.starts_with("<!DOCTYPE html>")) << page.substr(0, 200);
  EXPECT_NE(page.find("RankRING"), std::string::npos);
  // So does the plain copy, from the same screen: its rows at most.
  const std::string copy = board.Read("ringlist.asc");
  EXPECT_LE(copy.size(), std::size_t{bbsrank::kScreenRowLimit} * (bbsrank::kScreenColumns + 2));
  EXPECT_NE(copy.find("RankRING"), std::string::npos);
}

// A bulletin whose commit fails late, at its rename, gets no page either: the pages are
// committed after the bulletins.
TEST_F(BbsrankWeb, ABulletinWhoseRenameFailsGetsNoPage) {
  if (!testkit::HaveTool("strace")) GTEST_SKIP() << "strace is not installed";
  if (testkit::UnderEmulator()) GTEST_SKIP() << "strace cannot inject into the emulated program";
  TempDir board;
  board.WriteUsers({Member("Sysop", "Home"), Member("Ada Quist", "Reno, NV")});
  board.Write("ringlist.ans", "earlier");
  fs::create_directory(board / "web");
  std::vector<std::string> prefix = suite::FrozenClock();
  for (const char* word :
       {"strace", "-f", "-qq", "-o", "/dev/null", "-e", "trace=rename,renameat,renameat2", "-e",
        "inject=rename,renameat,renameat2:error=EIO:when=1"}) {
    prefix.push_back(word);
  }
  const auto run = testkit::Run("bbsrank", {"--html", "web", "2", "ringlist", "noters"},
                                board.path(), {.prefix = prefix, .drop_privileges = false});
  EXPECT_NE(run.status, 0);
  EXPECT_EQ(run.err, "ringlist: ringlist.ans: Input/output error\n");
  EXPECT_EQ(board.Read("ringlist.ans"), "earlier");
  EXPECT_FALSE(board.Has("web/ringlist.html"));
  EXPECT_TRUE(board.Read("web/noters.html").starts_with("<!DOCTYPE html>"));
  EXPECT_EQ(IndexLinks(board.Read("web/index.html")), std::vector<std::string>{"noters.html"});
}

// A page whose own rename fails late keeps the page there was, and the index, written after
// the pages are committed, links the page only when there is one.
TEST_F(BbsrankWeb, APageWhoseRenameFailsIsLinkedOnlyWhereThereIsAnEarlierOne) {
  if (!testkit::HaveTool("strace")) GTEST_SKIP() << "strace is not installed";
  if (testkit::UnderEmulator()) GTEST_SKIP() << "strace cannot inject into the emulated program";
  for (const bool earlier : {false, true}) {
    SCOPED_TRACE(earlier ? "an earlier page" : "no earlier page");
    TempDir board;
    board.WriteUsers({Member("Sysop", "Home"), Member("Ada Quist", "Reno, NV")});
    fs::create_directory(board / "web");
    if (earlier) board.Write("web/ringlist.html", "earlier");
    // The renames: ringlist.ans, noters.ans, then ringlist.html, noters.html and index.html.
    std::vector<std::string> prefix = suite::FrozenClock();
    for (const char* word :
         {"strace", "-f", "-qq", "-o", "/dev/null", "-e", "trace=rename,renameat,renameat2", "-e",
          "inject=rename,renameat,renameat2:error=EIO:when=3"}) {
      prefix.push_back(word);
    }
    const auto run = testkit::Run("bbsrank", {"--html", "web", "2", "ringlist", "noters"},
                                  board.path(), {.prefix = prefix, .drop_privileges = false});
    EXPECT_NE(run.status, 0);
    EXPECT_EQ(run.err, "ringlist: web/ringlist.html: Input/output error\n");
    EXPECT_TRUE(board.Read("ringlist.ans").ends_with(kRingEnd));
    EXPECT_EQ(board.Has("web/ringlist.html"), earlier);
    if (earlier) {
      EXPECT_EQ(board.Read("web/ringlist.html"), "earlier");
    }
    EXPECT_TRUE(board.Read("web/noters.html").starts_with("<!DOCTYPE html>"));
    const std::vector<std::string> linked =
        earlier ? std::vector<std::string>{"ringlist.html", "noters.html"}
                : std::vector<std::string>{"noters.html"};
    EXPECT_EQ(IndexLinks(board.Read("web/index.html")), linked);
  }
}

// The index names each page by the list that page shows: a page an earlier run wrote keeps its
// own place count there, whatever this run's (none, when it writes only the fixed lists); a
// page whose count cannot be read from it is named without one.
TEST_F(BbsrankWeb, TheIndexNamesAnEarlierPageByItsOwnPlaceCount) {
  const struct {
    std::string first;
    std::vector<std::string> then;
    std::string ringlist;
    std::string noters;
  } cases[] = {
      {"3",
       {"2", "ringlist"},
       "The board's 2 most frequent callers",
       "The board's 3 top message posters"},
      {"3", {"xfers"}, "The board's 3 most frequent callers", "The board's 3 top message posters"},
      {"100",
       {"50", "best"},
       "The board's 100 most frequent callers",
       "The board's 100 top message posters"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.first + " then " + c.then.front());
    TempDir board;
    testkit::WriteDemoBoard(board);
    fs::create_directory(board / "web");
    ASSERT_EQ(Bbsrank({"--html", "web", c.first}, board.path()).status, 0);
    board.Write("web/grabnums.html", "a page by hand");
    std::vector<std::string> args = {"--html", "web"};
    args.insert(args.end(), c.then.begin(), c.then.end());
    const auto run = Bbsrank(args, board.path());
    ASSERT_EQ(run.status, 0) << run.err;
    const std::string index = board.Read("web/index.html");
    for (const std::string& item :
         {"<li><a href=\"ringlist.html\">" + c.ringlist + ", by number of calls</a></li>\n",
          "<li><a href=\"noters.html\">" + c.noters + ", with totals over all users</a></li>\n",
          std::string("<li><a href=\"grabnums.html\">The board's top downloaders by files, with "
                      "the board's totals</a></li>\n"),
          std::string("<li><a href=\"xfers.html\">The top ten uploaders and downloaders by "
                      "bytes, with the time of the run</a></li>\n")}) {
      EXPECT_NE(index.find(item), std::string::npos) << item << index;
    }
  }
}

}  // namespace
