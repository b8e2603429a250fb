// The sample board through every program: each bulletin is there, has its rows and ends
// the way its program ends it.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "boardtext.h"
#include "testkit.h"

namespace {

namespace fs = std::filesystem;

struct DemoRun {
  const char* program;
  const char* argument;  // empty: the program takes none
  const char* bulletin;
  const char* row_start;  // what every ranked row begins with
  int rows;
  const char* ending;
  const char* banner;  // the sample banner that heads it; empty for none
};

constexpr DemoRun kRuns[] = {
    {"ringlist", "10", "ringlist.ans", " \x1b[32m", 10, "\x1b[0m\r\n\x01", "ringlist.ban"},
    {"noters", "10", "noters.ans", "\x1b[36m \x1b[32m", 10, "\x1b[0m\r\n\x01", "noters.ban"},
    {"grabnums", "10", "grabnums.ans", " \x1b[32m", 10, "\x1b[0m\r\n\x01", "grabnums.ban"},
    {"sendnums", "10", "sendnums.ans", " \x1b[32m", 10, "\x1b[0m\r\n\x01", "sendnums.ban"},
    {"sendsize", "10", "sendsize.ans", " \x1b[32m", 10, "\x1b[0m\r\n\x01", "sendsize.ban"},
    {"grabsize", "10", "grabsize.ans", " \x1b[32m", 10, "\x1b[0m\r\n\x01", "grabsize.ban"},
    {"xfers", "", "xfers.ans", " \x1b[32m  ", 10, "\x1b[0m\x01", ""},
    {"best", "", "best-pcb.ans", "\x1b[1;30m[\x1b[1;37m", 10, "\r\n\r\n\x01\r\n", ""},
};

std::string ReadSource(std::string_view name) {
  std::ifstream in(fs::path(BBSRANK_DEMO_BOARD) / name, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

int CountRows(const std::string& bulletin, std::string_view row_start) {
  int rows = 0;
  std::size_t line = 0;
  while (line < bulletin.size()) {
    if (bulletin.compare(line, row_start.size(), row_start) == 0) ++rows;
    const std::size_t end = bulletin.find("\r\n", line);
    if (end == std::string::npos) break;
    line = end + 2;
  }
  return rows;
}

TEST(DemoBoard, EveryProgramWritesItsBulletin) {
  testkit::TempDir board;
  testkit::WriteDemoBoard(board);

  for (const DemoRun& run : kRuns) {
    std::vector<std::string> args;
    if (*run.argument != '\0') args.emplace_back(run.argument);
    const auto result = testkit::Run(run.program, args, board.path());
    ASSERT_EQ(result.status, 0) << run.program << "\n" << result.out << result.err;
    EXPECT_EQ(result.err, "") << run.program;
    ASSERT_TRUE(board.Has(run.bulletin)) << run.program;
    const std::string bulletin = board.Read(run.bulletin);
    EXPECT_EQ(CountRows(bulletin, run.row_start), run.rows) << run.program;
    EXPECT_TRUE(bulletin.ends_with(run.ending)) << run.program;
    // Each bulletin with a banner is headed by its own.
    if (*run.banner != '\0') {
      EXPECT_TRUE(bulletin.starts_with(ReadSource(run.banner))) << run.program;
    }
  }
  // Nothing but the bulletins was added, and the board's own files are as they were.
  testkit::TempDir fresh;
  testkit::WriteDemoBoard(fresh);
  EXPECT_EQ(board.Read("USERS.DAT"), fresh.Read("USERS.DAT"));
}

// The sample board a month earlier, as the snapshot of a period: this month's callers by the
// growth of their calls, worked out by hand from the two texts. Luca Bianchi was "Luca B." a
// month ago, so all his calls are this month's; the sysop pruned Nadia Petrova's messages,
// so she has no growth there and takes no place among the posters.
TEST(DemoBoard, TheBoardAMonthEarlierGivesThisMonthsBulletins) {
  testkit::TempDir board;
  testkit::WriteDemoBoard(board);
  fs::create_directory(board / "month-ago");
  const boardtext::Board earlier = boardtext::Make(ReadSource("board-month-earlier.txt"));
  board.Write("month-ago/USERS.DAT", earlier.users.value());
  board.Write("month-ago/BBS.DAT", earlier.system.value());

  const auto all_time = testkit::Run("noters", {"10"}, board.path());
  ASSERT_EQ(all_time.status, 0);
  EXPECT_NE(board.Read("noters.ans").find("Nadia Petrova"), std::string::npos);

  const auto result =
      testkit::Run("bbsrank", {"--since", "month-ago", "10", "ringlist", "noters"}, board.path());
  ASSERT_EQ(result.status, 0) << result.out << result.err;
  const std::string ringlist = board.Read("ringlist.ans");
  const std::pair<const char*, const char*> kCalls[] = {
      {"Rosalind Achterberg ", "534"}, {"Dana Whitfield      ", "345"},
      {"Yuki Tanaka         ", "325"}, {"Luca Bianchi        ", "299"},
      {"Tomasz Wierzbicki   ", "294"}, {"Greta Lindqvist     ", "235"},
      {"Priya Raman         ", "159"}, {"Declan O'Rourke     ", "146"},
      {"Bartholomew Fitzgera", "136"}, {"Mel Okafor          ", "108"},
  };
  std::size_t at = ringlist.find(ReadSource("ringlist.ban").substr(0, 40));
  ASSERT_NE(at, std::string::npos);
  for (const auto& [name, calls] : kCalls) {
    at = ringlist.find(std::string("\x1b[0m") + name, at);
    ASSERT_NE(at, std::string::npos) << name;
    const std::size_t end = ringlist.find("\r\n", at);
    EXPECT_TRUE(ringlist.substr(at, end - at).ends_with(std::string(" ") + calls)) << name;
    at = end;
  }
  EXPECT_EQ(board.Read("noters.ans").find("Nadia Petrova"), std::string::npos);
}

}  // namespace
