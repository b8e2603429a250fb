// bbsrank against the eight programs run one after another in the same state of the board:
// the same bulletins byte for byte, the same console lines and stderr lines, and each failure
// kept to its own bulletin. xfers runs under a stopped clock in both.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "suite.h"
#include "testkit.h"

namespace {

using suite::Program;
using testkit::TempDir;

const std::string kBbsrankUsage =
    "Usage: BBSRANK [--since <snapshot>] [--into <dir>] [--leave-out <file>] [--html <dir>] "
    "[--board-name <name>] [--period-title <text>] [--board-index <url>] [--plain] [<#places>] "
    "[<program> ...]";

const std::string kEarlier = "\x1b[0mThe earlier bulletin\r\n\x01";

struct Outcome {
  int status = 0;
  std::string out;
  std::string err;
  std::map<std::string, std::string> files;
};

// Every bulletin is there from an earlier run, so that one left as it was shows.
void WriteEarlierBulletins(const TempDir& dir) {
  for (const Program& program : suite::kSuite) dir.Write(program.bulletin, kEarlier);
}

std::vector<std::string> ClockAnd(std::vector<std::string> prefix) {
  std::vector<std::string> command = suite::FrozenClock();
  command.insert(command.end(), prefix.begin(), prefix.end());
  return command;
}

// `programs` one after another, each given `count` where it takes one (none: no argument).
Outcome RunPrograms(const TempDir& dir, const std::vector<Program>& programs,
                    const std::string* count, const std::vector<std::string>& prefix) {
  Outcome outcome;
  for (const Program& program : programs) {
    std::vector<std::string> args;
    if (!program.count.empty() && count != nullptr) args.push_back(*count);
    const auto run = testkit::Run(program.name, args, dir.path(),
                                  {.prefix = ClockAnd(prefix), .drop_privileges = false});
    outcome.out += run.out;
    outcome.err += run.err;
    if (outcome.status == 0) outcome.status = run.status;
  }
  outcome.files = dir.Snapshot();
  return outcome;
}

Outcome RunBbsrank(const TempDir& dir, const std::vector<std::string>& args,
                   const std::vector<std::string>& prefix) {
  const auto run = testkit::Run("bbsrank", args, dir.path(),
                                {.prefix = ClockAnd(prefix), .drop_privileges = false});
  return Outcome{.status = run.status, .out = run.out, .err = run.err, .files = dir.Snapshot()};
}

// What to run the commands under in a board's directory, besides the stopped clock.
using Prefix = std::function<std::vector<std::string>(const TempDir& dir)>;

std::vector<std::string> NoPrefix(const TempDir&) {
  return {};
}

// Every read of the board's file `name` fails with EIO.
Prefix FailingReads(std::string name) {
  return [name](const TempDir& dir) -> std::vector<std::string> {
    // The full path, so that strace has nothing to say about it.
    return {"strace",
            "-f",
            "-qq",
            "-o",
            "/dev/null",
            "-P",
            (dir / name).string(),
            "-e",
            "trace=read",
            "-e",
            "inject=read:error=EIO"};
  };
}

// Two copies of the board that `write` makes: the programs run in one, bbsrank in the other.
// Returns what bbsrank did.
template <typename WriteBoard>
Outcome ExpectSameAsPrograms(const WriteBoard& write, const std::vector<std::string>& bbsrank_args,
                             const std::vector<Program>& programs, const std::string* count,
                             const Prefix& prefix = NoPrefix) {
  TempDir separate;
  TempDir together;
  for (const TempDir* dir : {&separate, &together}) {
    WriteEarlierBulletins(*dir);
    write(*dir);
  }
  const std::vector<std::string> entries = together.Entries();
  const Outcome expected = RunPrograms(separate, programs, count, prefix(separate));
  const Outcome got = RunBbsrank(together, bbsrank_args, prefix(together));
  EXPECT_EQ(got.status, expected.status);
  EXPECT_EQ(got.out, expected.out);
  EXPECT_EQ(got.err, expected.err);
  EXPECT_EQ(got.files.size(), expected.files.size());
  for (const auto& [name, bytes] : expected.files) {
    const auto found = got.files.find(name);
    EXPECT_TRUE(found != got.files.end() && found->second == bytes) << name << " differs";
  }
  EXPECT_EQ(together.Entries(), entries);  // no temporary file left
  return got;
}

// Which of the suite's bulletins are still the earlier ones.
std::vector<std::string> LeftAsTheyWere(const Outcome& outcome) {
  std::vector<std::string> earlier;
  for (const Program& program : suite::kSuite) {
    const auto found = outcome.files.find(std::string(program.bulletin));
    if (found != outcome.files.end() && found->second == kEarlier) {
      earlier.emplace_back(program.bulletin);
    }
  }
  return earlier;
}

const std::vector<std::string> kTransferBulletins = {"grabnums.ans", "sendnums.ans", "sendsize.ans",
                                                     "grabsize.ans"};

std::vector<Program> Suite() {
  return {std::begin(suite::kSuite), std::end(suite::kSuite)};
}

const Program& ProgramNamed(std::string_view name) {
  for (const Program& program : suite::kSuite) {
    if (program.name == name) return program;
  }
  return suite::kSuite[0];
}

class Bbsrank : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!testkit::HaveFakeClock()) GTEST_SKIP() << "faketime is not installed";
  }
};

TEST_F(Bbsrank, WritesWhatTheProgramsWriteOnTheDemoBoard) {
  const std::string ten = "10";
  {
    SCOPED_TRACE("no arguments: ten places, every bulletin");
    ExpectSameAsPrograms(testkit::WriteDemoBoard, {}, Suite(), &ten);
  }
  // The place count as the programs read it: above 100 is 100, hexadecimal, leading spaces
  // and a sign; 0 leaves the six bulletins that take a count out.
  for (const std::string count : {"1", "3", "100", "250", "$1F", "  +7", "0"}) {
    SCOPED_TRACE("count '" + count + "'");
    ExpectSameAsPrograms(testkit::WriteDemoBoard, {count}, Suite(), &count);
  }
}

TEST_F(Bbsrank, WritesTheNamedBulletinsInTheOrderGiven) {
  const std::string count = "4";
  const std::vector<Program> named = {ProgramNamed("best"), ProgramNamed("grabsize"),
                                      ProgramNamed("ringlist")};
  ExpectSameAsPrograms(testkit::WriteDemoBoard, {"4", "best", "grabsize", "ringlist"}, named,
                       &count);
  const std::string ten = "10";
  ExpectSameAsPrograms(testkit::WriteDemoBoard, {"noters", "xfers"},
                       {ProgramNamed("noters"), ProgramNamed("xfers")}, &ten);
}

TEST_F(Bbsrank, WritesWhatTheProgramsWriteOnRandomBoards) {
  struct RandomBoard {
    std::vector<std::string> args;  // randboard's options
    std::string count;
  };
  const RandomBoard boards[] = {
      {{"--seed", "1", "3000"}, "10"},
      {{"--seed", "7", "800"}, "100"},
      {{"--worst", "1500"}, "25"},
      {{"--seed", "3", "1"}, "10"},
  };
  for (const RandomBoard& board : boards) {
    SCOPED_TRACE("randboard " + board.args.back() + " count " + board.count);
    const auto write = [&board](const TempDir& dir) {
      std::vector<std::string> args = board.args;
      args.push_back(dir.path().string());
      ASSERT_EQ(testkit::RunBuildTool("randboard", args, dir.path()).status, 0);
      dir.Write("ringlist.ban", "\x1b[1;33mTop callers\r\n");
    };
    ExpectSameAsPrograms(write, {board.count}, Suite(), &board.count);
  }
}

TEST_F(Bbsrank, WritesWhatTheProgramsWriteOnHostileBoards) {
  for (const suite::HostileBoard& board : suite::HostileBoards()) {
    if (board.records != 7 && board.records != 300) continue;
    SCOPED_TRACE("hostile board of " + std::to_string(board.records) + " records, seed " +
                 std::to_string(board.seed));
    for (const std::string count : {"1", "100"}) {
      ExpectSameAsPrograms([&board](const TempDir& dir) { suite::WriteHostileBoard(dir, board); },
                           {count}, Suite(), &count);
    }
  }
}

// A board copied from DOS names every file in capitals, so that every lookup of a banner,
// a bulletin and BBS.DAT misses the exact name: the directory is still read once, and every
// name is found under its own spelling (the bulletins replaced there, none made beside them).
TEST_F(Bbsrank, ReadsTheBoardDirectoryOnceWhateverTheNamesSpelling) {
  if (!testkit::HaveTool("strace") || testkit::UnderEmulator()) {
    GTEST_SKIP() << "strace cannot follow the program here";
  }
  TempDir shouting;
  TempDir plain;
  for (const TempDir* dir : {&shouting, &plain}) {
    testkit::WriteDemoBoard(*dir);
    WriteEarlierBulletins(*dir);
  }
  for (const auto& [name, bytes] : shouting.Snapshot()) {
    std::string upper = name;
    for (char& c : upper) c = c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
    if (upper != name) std::filesystem::rename(shouting / name, shouting / upper);
  }
  const std::vector<std::string> entries = shouting.Entries();
  TempDir logs;
  const Outcome got = RunBbsrank(
      shouting, {"10"},
      {"strace", "-f", "-qq", "-e", "trace=getdents64", "-o", (logs / "trace").string()});
  const Outcome expected = RunBbsrank(plain, {"10"}, {});
  EXPECT_EQ(got.status, 0) << got.err;
  EXPECT_EQ(got.out, expected.out);
  EXPECT_EQ(shouting.Entries(), entries);
  for (const Program& program : suite::kSuite) {
    std::string upper(program.bulletin);
    for (char& c : upper) c = c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
    const auto found = got.files.find(upper);
    ASSERT_NE(found, got.files.end()) << upper;
    EXPECT_EQ(found->second, expected.files.at(std::string(program.bulletin))) << upper;
  }
  if (testkit::UnderQemu()) GTEST_SKIP() << "qemu's own listings cannot be told from the run's";
  // A listing ends with the read that finds nothing more.
  int listings = 0;
  std::ifstream trace(logs / "trace");
  for (std::string line; std::getline(trace, line);) {
    if (line.find("getdents64(") != std::string::npos && line.ends_with(" = 0")) ++listings;
  }
  EXPECT_EQ(listings, 1);
}

// A failure of one bulletin leaves it as it was, shows its report line and stderr line in its
// place, and the others are written; the exit status is that of the first failure.
TEST_F(Bbsrank, AFailingBulletinLeavesTheOthersToBeWritten) {
  const std::string ten = "10";
  using Board = std::function<void(const TempDir&)>;
  const struct {
    std::string what;
    Board board;
    Prefix prefix;
    int status;                        // the first failure's DOS number
    std::vector<std::string> earlier;  // the bulletins left as they were
  } cases[] = {
      {"BBS.DAT shorter than its record",
       [](const TempDir& dir) {
         testkit::WriteDemoBoard(dir);
         dir.Write("BBS.DAT", std::string(100, '\x07'));
       },
       NoPrefix, 100, kTransferBulletins},
      {"BBS.DAT missing",
       [](const TempDir& dir) {
         testkit::WriteDemoBoard(dir);
         std::filesystem::remove(dir / "BBS.DAT");
       },
       NoPrefix, 2, kTransferBulletins},
      // noters.ans cannot be replaced (a directory), and BBS.DAT is empty: noters fails first.
      {"a bulletin that cannot be replaced, then BBS.DAT",
       [](const TempDir& dir) {
         testkit::WriteDemoBoard(dir);
         dir.Write("BBS.DAT", "");
         std::filesystem::remove(dir / "noters.ans");
         std::filesystem::create_directory(dir / "noters.ans");
       },
       NoPrefix, 5, kTransferBulletins},
      {"every read of ringlist.ban fails",
       testkit::WriteDemoBoard,
       FailingReads("ringlist.ban"),
       100,
       {"ringlist.ans"}},
      // Without banners of their own the transfer bulletins take ringlist.ban, and fail with it.
      {"every read of ringlist.ban fails, the only banner of the transfer bulletins",
       [](const TempDir& dir) {
         testkit::WriteDemoBoard(dir);
         for (const char* own : {"grabnums.ban", "sendnums.ban", "sendsize.ban", "grabsize.ban"}) {
           std::filesystem::remove(dir / own);
         }
       },
       FailingReads("ringlist.ban"),
       100,
       {"ringlist.ans", "grabnums.ans", "sendnums.ans", "sendsize.ans", "grabsize.ans"}},
      {"every read of noters.ban fails",
       testkit::WriteDemoBoard,
       FailingReads("noters.ban"),
       100,
       {"noters.ans"}},
  };
  const bool can_inject = testkit::HaveTool("strace") && !testkit::UnderEmulator();
  for (const auto& c : cases) {
    if (c.what.starts_with("every read") && !can_inject) continue;
    SCOPED_TRACE(c.what);
    const Outcome got = ExpectSameAsPrograms(c.board, {}, Suite(), &ten, c.prefix);
    EXPECT_EQ(got.status, c.status);
    EXPECT_EQ(LeftAsTheyWere(got), c.earlier);
  }
}

// A failure of the user file ends the run before any bulletin is touched: one report line.
TEST_F(Bbsrank, AUserFileFailureTouchesNoBulletin) {
  struct Case {
    std::string users;  // the bytes of USERS.DAT
    Prefix prefix;
    std::string report;
    std::string err_start;
  };
  std::vector<Case> cases = {
      {std::string(364 * 3 + 10, 'x'), NoPrefix, "Runtime error 100 at 0001:0002.\r\n",
       "bbsrank: USERS.DAT: incomplete record at byte 1092 (10 of 364 bytes)\n"},
      {"", NoPrefix, "Runtime error 100 at 0001:0002.\r\n",
       "bbsrank: USERS.DAT: incomplete record"},
  };
  if (testkit::HaveTool("strace") && !testkit::UnderEmulator()) {
    cases.push_back({std::string(364 * 20, 'x'), FailingReads("USERS.DAT"),
                     "Runtime error 100 at 0001:0002.\r\n", "bbsrank: USERS.DAT: "});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.report + c.err_start);
    TempDir dir;
    testkit::WriteDemoBoard(dir);
    WriteEarlierBulletins(dir);
    dir.Write("USERS.DAT", c.users);
    const auto before = dir.Snapshot();
    const auto entries = dir.Entries();
    const Outcome got = RunBbsrank(dir, {}, c.prefix(dir));
    EXPECT_EQ(got.status, 100);
    EXPECT_EQ(got.out, c.report);
    EXPECT_TRUE(got.err.starts_with(c.err_start)) << got.err;
    EXPECT_EQ(got.err.find('\n'), got.err.size() - 1) << got.err;
    EXPECT_EQ(got.files, before);
    EXPECT_EQ(dir.Entries(), entries);
  }
}

// The command line's own answers read no file and write none.
TEST(BbsrankCommandLine, HelpVersionAndNamesThatAreNoPrograms) {
  TempDir dir;
  testkit::WriteDemoBoard(dir);
  WriteEarlierBulletins(dir);
  const auto before = dir.Snapshot();

  const auto help = testkit::Run("bbsrank", {"--help"}, dir.path());
  EXPECT_EQ(help.status, 0);
  EXPECT_TRUE(help.out.starts_with(
      "Usage: bbsrank [--since SNAPSHOT_DIR] [--into DIR] [--leave-out FILE]\r\n"
      "               [--html WEB_DIR] [--board-name NAME] [--period-title TEXT]\r\n"
      "               [--board-index URL] [--plain] [N] [PROGRAM ...]\r\n"))
      << help.out;
  for (const char* option : {"\r\n  --leave-out FILE  ", "\r\n  --html WEB_DIR  ",
                             "\r\n  --board-name NAME  ", "\r\n  --plain  "}) {
    EXPECT_NE(help.out.find(option), std::string::npos) << option;
  }
  EXPECT_EQ(help.err, "");

  const auto version = testkit::Run("bbsrank", {"--version"}, dir.path());
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out, "bbsrank (bbsrank) " BBSRANK_VERSION "\r\n");

  const std::vector<std::string> wrong[] = {
      {"10", "ringlist", "rnglist"}, {"5", "10"}, {"ringlist", "BEST"}};
  for (const auto& args : wrong) {
    const auto run = testkit::Run("bbsrank", args, dir.path());
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, testkit::Lines({" ", kBbsrankUsage}));
    EXPECT_EQ(run.err, "bbsrank: no program named " + args.back() + "\n");
  }
  EXPECT_EQ(dir.Snapshot(), before);
}

}  // namespace
