// The nightly examples as a sysop installs them: the shell script (for cron and the systemd
// unit), or, when the programs run under wine, the Windows batch file. Each runs bbsrank on
// the sample board, on boards with a broken BBS.DAT, a banner that cannot be read or no
// USERS.DAT, and on a board directory that is not there.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "testkit.h"

namespace {

namespace fs = std::filesystem;

constexpr std::string_view kBulletins[] = {"ringlist.ans", "noters.ans",   "grabnums.ans",
                                           "sendnums.ans", "sendsize.ans", "grabsize.ans",
                                           "xfers.ans",    "best-pcb.ans"};
constexpr std::string_view kTransferPrograms[] = {"grabnums", "sendnums", "sendsize", "grabsize"};

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::vector<std::string> LogLines(const fs::path& log) {
  std::vector<std::string> lines;
  std::istringstream text(ReadFile(log));
  for (std::string line; std::getline(text, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

// A path as wine's programs see it: the Unix root is drive Z.
std::string WindowsPath(const fs::path& path) {
  std::string text = "Z:" + fs::absolute(path).string();
  for (char& c : text) {
    if (c == '/') c = '\\';
  }
  return text;
}

// Runs the nightly example on `board` with the log going to `log` (or, for the script with an
// empty log, to syslog through whatever `logger` is first on `path`).
// `clock` (for faketime) sets the date the run starts at.
testkit::RunResult RunNightly(const fs::path& board, const fs::path& log,
                              const std::string& path = "", const std::string& clock = "") {
  const fs::path bin = fs::path(testkit::ProgramPath("ringlist")).parent_path();
  testkit::TempDir scratch;
  std::vector<std::string> command = {"env"};
  if (!clock.empty()) command = {"faketime", clock, "env"};
  if (!path.empty()) command.push_back("PATH=" + path);
  if (testkit::UnderEmulator()) {
    command.insert(
        command.end(),
        {"BBSRANK_BIN=" + WindowsPath(bin), "BBSRANK_LOG=" + WindowsPath(log), "wine", "cmd", "/c",
         WindowsPath(fs::path(BBSRANK_NIGHTLY_DIR) / "bbsrank-nightly.bat"), WindowsPath(board)});
  } else {
    command.push_back("BBSRANK_BIN=" + bin.string());
    command.push_back(log.empty() ? "BBSRANK_LOG=" : "BBSRANK_LOG=" + log.string());
    command.insert(command.end(),
                   {"sh", std::string(BBSRANK_NIGHTLY_DIR) + "/bbsrank-nightly", board.string()});
  }
  return testkit::Process(command, scratch.path(), false).Wait();
}

TEST(Nightly, SampleBoardGetsEveryBulletinAndNothingIsLogged) {
  testkit::TempDir board;
  testkit::TempDir logs;
  testkit::WriteDemoBoard(board);
  const auto result = RunNightly(board.path(), logs / "nightly.log");
  EXPECT_EQ(result.status, 0) << result.out << result.err;
  for (std::string_view bulletin : kBulletins) {
    EXPECT_TRUE(board.Has(bulletin)) << bulletin;
  }
  EXPECT_EQ(ReadFile(logs / "nightly.log"), "");
}

// The four transfer programs fail on BBS.DAT; every other bulletin is still written.
TEST(Nightly, BrokenSystemFileIsLoggedPerProgramAndTheRestRuns) {
  testkit::TempDir board;
  testkit::TempDir logs;
  testkit::WriteDemoBoard(board);
  board.Write("BBS.DAT", std::string(10, '\0'));
  const auto result = RunNightly(board.path(), logs / "nightly.log");
  EXPECT_EQ(result.status, 1) << result.out << result.err;

  const std::vector<std::string> lines = LogLines(logs / "nightly.log");
  ASSERT_EQ(lines.size(), 4u) << ReadFile(logs / "nightly.log");
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::string program(kTransferPrograms[i]);
    // The program, its status and its own stderr line.
    EXPECT_NE(lines[i].find(program + " failed with status 100: " + program + ": BBS.DAT: "),
              std::string::npos)
        << lines[i];
    EXPECT_FALSE(board.Has(program + ".ans")) << program;
  }
  for (std::string_view bulletin : {"ringlist.ans", "noters.ans", "xfers.ans", "best-pcb.ans"}) {
    EXPECT_TRUE(board.Has(bulletin)) << bulletin;
  }
}

// Each failing bulletin with the status of its own failure.
TEST(Nightly, EachFailureIsLoggedWithItsOwnStatus) {
  testkit::TempDir board;
  testkit::TempDir logs;
  testkit::WriteDemoBoard(board);
  board.Write("BBS.DAT", std::string(10, '\0'));
  fs::remove(board / "grabnums.ban");
  fs::create_directory(board / "grabnums.ban");
  const auto result = RunNightly(board.path(), logs / "nightly.log");
  EXPECT_EQ(result.status, 1) << result.out << result.err;
  const std::vector<std::string> lines = LogLines(logs / "nightly.log");
  ASSERT_EQ(lines.size(), 4u) << ReadFile(logs / "nightly.log");
  EXPECT_NE(lines[0].find("grabnums failed with status 5: grabnums: GRABNUMS.BAN: "),
            std::string::npos)
      << lines[0];
  for (std::size_t i = 1; i < lines.size(); ++i) {
    const std::string program(kTransferPrograms[i]);
    EXPECT_NE(lines[i].find(program + " failed with status 100: " + program + ": BBS.DAT: "),
              std::string::npos)
        << lines[i];
  }
}

// No USERS.DAT in the board directory: one failure, nothing written.
TEST(Nightly, MissingUserFileIsLogged) {
  testkit::TempDir board;
  testkit::TempDir logs;
  testkit::WriteDemoBoard(board);
  fs::remove(board / "USERS.DAT");
  const auto before = board.Snapshot();
  const auto result = RunNightly(board.path(), logs / "nightly.log");
  EXPECT_EQ(result.status, 1) << result.out << result.err;
  const std::vector<std::string> lines = LogLines(logs / "nightly.log");
  ASSERT_EQ(lines.size(), 1u) << ReadFile(logs / "nightly.log");
  EXPECT_NE(lines[0].find("bbsrank failed with status 2: bbsrank: USERS.DAT: not found in "),
            std::string::npos)
      << lines[0];
  EXPECT_EQ(board.Snapshot(), before);
}

TEST(Nightly, MissingBoardDirectoryStopsAtOnceAndIsLogged) {
  testkit::TempDir logs;
  const auto result = RunNightly(logs / "no-such-board", logs / "nightly.log");
  EXPECT_EQ(result.status, 2) << result.out << result.err;
  const std::vector<std::string> lines = LogLines(logs / "nightly.log");
  ASSERT_EQ(lines.size(), 1u) << ReadFile(logs / "nightly.log");
  EXPECT_NE(lines[0].find("no-such-board cannot be entered"), std::string::npos) << lines[0];
  EXPECT_EQ(logs.Entries(), std::vector<std::string>{"nightly.log"});
}

// Without a log file the script tells syslog, under the tag bbsrank.
TEST(Nightly, ScriptLogsToSyslogWithoutALogFile) {
  if (testkit::UnderEmulator()) GTEST_SKIP() << "the batch file always writes a log file";
  testkit::TempDir board;
  testkit::TempDir tools;
  testkit::WriteDemoBoard(board);
  board.Write("BBS.DAT", std::string(10, '\0'));
  tools.Write("logger",
              "#!/bin/sh\nprintf '%s|' \"$@\" >>\"$(dirname \"$0\")/calls\"\necho >>\"$(dirname "
              "\"$0\")/calls\"\n");
  fs::permissions(tools / "logger", fs::perms::owner_all);
  const auto result =
      RunNightly(board.path(), "", tools.path().string() + ":" + std::getenv("PATH"));
  EXPECT_EQ(result.status, 1) << result.out << result.err;
  const std::vector<std::string> calls = LogLines(tools / "calls");
  ASSERT_EQ(calls.size(), 4u) << ReadFile(tools / "calls");
  for (std::size_t i = 0; i < calls.size(); ++i) {
    const std::string program(kTransferPrograms[i]);
    EXPECT_TRUE(calls[i].starts_with("-t|bbsrank|")) << calls[i];
    EXPECT_NE(calls[i].find(program + " failed with status 100: " + program + ": BBS.DAT: "),
              std::string::npos)
        << calls[i];
  }
}

// A board path with characters that a command line treats specially: the run works there,
// and a line that names the path names it as it is.
TEST(Nightly, BoardPathWithSpecialCharactersWorksAndIsLoggedAsItIs) {
  struct Case {
    const char* name;
    bool under_wine;  // wine's cmd expands a value's % and ! once more; Windows' does not
  };
  for (const Case& c : {Case{"board & co", true}, Case{"board (old) )", true},
                        Case{"50% of 100%", false}, Case{"hi! there!", false}}) {
    if (!c.under_wine && testkit::UnderEmulator()) continue;
    SCOPED_TRACE(c.name);
    testkit::TempDir root;
    testkit::TempDir logs;
    testkit::TempDir demo;
    testkit::WriteDemoBoard(demo);
    const fs::path board = root / c.name;
    fs::create_directory(board);
    for (const auto& entry : fs::directory_iterator(demo.path())) {
      fs::copy_file(entry.path(), board / entry.path().filename());
    }
    fs::resize_file(board / "BBS.DAT", 10);
    const auto result = RunNightly(board, logs / "nightly.log");
    EXPECT_EQ(result.status, 1) << result.out << result.err;
    const std::vector<std::string> lines = LogLines(logs / "nightly.log");
    ASSERT_EQ(lines.size(), 4u) << ReadFile(logs / "nightly.log");
    for (std::size_t i = 0; i < lines.size(); ++i) {
      const std::string program(kTransferPrograms[i]);
      EXPECT_NE(lines[i].find(program + " failed with status 100: " + program + ": BBS.DAT: "),
                std::string::npos)
          << lines[i];
    }
    EXPECT_TRUE(fs::is_regular_file(board / "ringlist.ans"));

    const fs::path missing = board / "gone";
    fs::remove(logs / "nightly.log");
    EXPECT_EQ(RunNightly(missing, logs / "nightly.log").status, 2);
    const std::string shown = testkit::UnderEmulator() ? WindowsPath(missing) : missing.string();
    const std::vector<std::string> missing_lines = LogLines(logs / "nightly.log");
    ASSERT_EQ(missing_lines.size(), 1u) << ReadFile(logs / "nightly.log");
    EXPECT_NE(missing_lines[0].find("board directory " + shown + " cannot be entered"),
              std::string::npos)
        << missing_lines[0];
  }
}

// True when bbsrank ranks by growth since a snapshot (the period bulletins' programs).
bool HasPeriods() {
  testkit::TempDir dir;
  return testkit::Run("bbsrank", {"--help"}, dir.path()).out.find("--since") != std::string::npos;
}

std::string Stamp(const fs::path& file) {
  std::string text = ReadFile(file);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return text;
}

// Each period has its snapshot, taken afresh on the period's first night only, and its own
// directory of bulletins with the board's banners.
TEST(Nightly, PeriodSnapshotsAreTakenWhenThePeriodChanges) {
  if (!HasPeriods()) GTEST_SKIP() << "bbsrank has no --since";
  if (!testkit::HaveTool("faketime")) GTEST_SKIP() << "faketime is not installed";
  testkit::TempDir board;
  testkit::TempDir logs;
  testkit::WriteDemoBoard(board);
  const std::string first_users = board.Read("USERS.DAT");

  // A Monday in ISO week 53 of 2026.
  auto result = RunNightly(board.path(), logs / "nightly.log", "", "2026-12-28 02:00:00");
  EXPECT_EQ(result.status, 0) << result.out << result.err << ReadFile(logs / "nightly.log");
  EXPECT_EQ(Stamp(board / "snapshots" / "week" / "PERIOD"), "2026-W53");
  EXPECT_EQ(Stamp(board / "snapshots" / "month" / "PERIOD"), "2026-12");
  for (const char* period : {"week", "month"}) {
    SCOPED_TRACE(period);
    EXPECT_EQ(ReadFile(board / "snapshots" / period / "USERS.DAT"), first_users);
    EXPECT_EQ(ReadFile(board / period / "ringlist.ban"), board.Read("ringlist.ban"));
    for (std::string_view bulletin : kBulletins) {
      EXPECT_TRUE(fs::is_regular_file(board / period / bulletin)) << bulletin;
    }
  }

  // The board changes; the next night is in the same periods, so the snapshots stay.
  std::string users = first_users;
  users[0] = static_cast<char>(users[0] ^ 1);  // a byte of the first record
  board.Write("USERS.DAT", users);
  result = RunNightly(board.path(), logs / "nightly.log", "", "2026-12-29 02:00:00");
  EXPECT_EQ(result.status, 0) << result.out << result.err << ReadFile(logs / "nightly.log");
  EXPECT_EQ(ReadFile(board / "snapshots" / "week" / "USERS.DAT"), first_users);
  EXPECT_EQ(ReadFile(board / "snapshots" / "month" / "USERS.DAT"), first_users);

  // January 1st 2027 is still in week 53 of 2026, but a new month.
  result = RunNightly(board.path(), logs / "nightly.log", "", "2027-01-01 02:00:00");
  EXPECT_EQ(result.status, 0) << result.out << result.err << ReadFile(logs / "nightly.log");
  EXPECT_EQ(Stamp(board / "snapshots" / "week" / "PERIOD"), "2026-W53");
  EXPECT_EQ(Stamp(board / "snapshots" / "month" / "PERIOD"), "2027-01");
  EXPECT_EQ(ReadFile(board / "snapshots" / "week" / "USERS.DAT"), first_users);
  EXPECT_EQ(ReadFile(board / "snapshots" / "month" / "USERS.DAT"), users);

  // Monday January 4th: week 1 of 2027.
  result = RunNightly(board.path(), logs / "nightly.log", "", "2027-01-04 02:00:00");
  EXPECT_EQ(result.status, 0) << result.out << result.err << ReadFile(logs / "nightly.log");
  EXPECT_EQ(Stamp(board / "snapshots" / "week" / "PERIOD"), "2027-W01");
  EXPECT_EQ(ReadFile(board / "snapshots" / "week" / "USERS.DAT"), users);
  EXPECT_EQ(ReadFile(logs / "nightly.log"), "");
}

// The README and the manual pages show these files under their own names and with the one
// install prefix that the README's install command uses.
TEST(Nightly, ReadmeAndManualPagesAgreeWithTheFiles) {
  const fs::path source = BBSRANK_SOURCE_DIR;
  const std::string service = ReadFile(fs::path(BBSRANK_NIGHTLY_DIR) / "bbsrank-nightly.service");
  EXPECT_NE(service.find("\nExecStart=/usr/local/bin/bbsrank-nightly /srv/bbs\n"),
            std::string::npos);
  const std::string readme = ReadFile(source / "README.md");
  for (const char* name : {"examples/nightly/bbsrank-nightly", "bbsrank-nightly.service",
                           "bbsrank-nightly.timer", "bbsrank-nightly.bat", "--prefix /usr/local",
                           "/usr/local/bin/bbsrank-nightly", "C:\\BBSRANK\\bbsrank-nightly.bat"}) {
    EXPECT_NE(readme.find(name), std::string::npos) << name;
  }
  EXPECT_EQ(readme.find("/usr/bin/"), std::string::npos);
  int pages = 0;
  for (const auto& entry : fs::directory_iterator(source / "docs" / "man")) {
    // The pages of the commands a nightly run uses: the eight programs and bbsrank.
    const std::string name = entry.path().filename().string();
    if (entry.path().extension() != ".1" || name == "bbsboard.1") continue;
    ++pages;
    const std::string page = ReadFile(entry.path());
    for (const char* part : {"bbsrank\\-nightly.service", "/usr/local/bin/bbsrank\\-nightly",
                             "bbsrank\\-nightly.bat", "examples/nightly/"}) {
      EXPECT_NE(page.find(part), std::string::npos) << name << ": " << part;
    }
    EXPECT_EQ(page.find("/usr/bin/"), std::string::npos) << name;
    EXPECT_EQ(page.find("bbs\\-bulletins"), std::string::npos) << name;
  }
  EXPECT_EQ(pages, 9);
}

}  // namespace
