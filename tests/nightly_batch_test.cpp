// The Windows nightly batch file under wine, night after night with the clock set by
// faketime (wineserver runs outside it, as .ci/windows-e2e starts it): closing standings
// over a week's and a month's end, snapshots retaken or refused, the clock moved back, jobs
// started together, the log's lines, files planted in the board directory, and the dry run.
#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "testkit.h"

namespace {

namespace fs = std::filesystem;

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The log's lines without their date and time (everything before " bbsrank: ").
std::vector<std::string> LogLines(const fs::path& log) {
  std::vector<std::string> lines;
  std::istringstream text(ReadFile(log));
  for (std::string line; std::getline(text, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const std::size_t at = line.find(" bbsrank: ");
    lines.push_back(at == std::string::npos ? line : line.substr(at + 10));
  }
  return lines;
}

using testkit::WindowsPath;

boardfile::User Caller(std::string name, std::string city, std::int32_t calls) {
  boardfile::User user;
  user.name = std::move(name);
  user.second_text = std::move(city);
  user.calls = calls;
  return user;
}

struct Job {
  std::string date;               // the night's date (faketime), 04:30 local time
  std::vector<std::string> args;  // before the board directory: --dry-run
  std::vector<std::string> env;   // more settings, NAME=VALUE
  std::string log;                // BBSRANK_LOG as Windows sees it; empty: the test's log
  bool board = true;              // the board directory as the last argument
  std::string time = "04:30:00";  // the time of day
};

Job At(std::string date, std::vector<std::string> env = {}) {
  return Job{.date = std::move(date), .args = {}, .env = std::move(env), .log = {}, .board = true};
}

class NightlyBatch : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!testkit::UnderEmulator()) {
      GTEST_SKIP() << "the batch file runs only under wine, against the Windows build "
                      "(.ci/windows-e2e)";
    }
    if (!testkit::HaveFakeClock()) GTEST_SKIP() << "faketime is not installed";
    testkit::WriteDemoBoard(board_);
    WriteCalls(100, 50);
  }

  void WriteCalls(std::int32_t first, std::int32_t second) const {
    board_.WriteUsers({Caller("Dana Whitfield", "Portland, OR", first),
                       Caller("Mel Okafor", "Tulsa, OK", second)});
  }

  // What ringlist writes on a board that holds `first` and `second` calls: a period's
  // bulletin of that growth.
  std::string RinglistOf(std::int32_t first, std::int32_t second) const {
    testkit::TempDir grown;
    grown.WriteUsers({Caller("Dana Whitfield", "Portland, OR", first),
                      Caller("Mel Okafor", "Tulsa, OK", second)});
    grown.Write("ringlist.ban", board_.Read("ringlist.ban"));
    EXPECT_EQ(testkit::Run("ringlist", {"10"}, grown.path()).status, 0);
    return grown.Read("ringlist.ans");
  }

  std::vector<std::string> Command(const Job& job) const {
    const fs::path bin = fs::path(testkit::ProgramPath("ringlist")).parent_path();
    std::vector<std::string> command =
        testkit::ClockAt(job.date + " " + job.time, testkit::Clock::kRunning);
    command.insert(
        command.end(),
        {"env", "BBSRANK_BIN=" + WindowsPath(bin),
         "BBSRANK_LOG=" + (job.log.empty() ? WindowsPath(logs_ / "nightly.log") : job.log)});
    command.insert(command.end(), job.env.begin(), job.env.end());
    command.insert(
        command.end(),
        {"wine", "cmd", "/c", WindowsPath(fs::path(BBSRANK_NIGHTLY_DIR) / "bbsrank-nightly.bat")});
    command.insert(command.end(), job.args.begin(), job.args.end());
    if (job.board) command.push_back(WindowsPath(board_.path()));
    return command;
  }

  testkit::RunResult Night(const Job& job) const {
    return testkit::Process(Command(job), logs_.path(), true).Wait();
  }
  testkit::RunResult Night(const std::string& date) const { return Night(At(date)); }

  std::string Stamp(std::string_view period) const {
    return board_.Read("snapshots/" + std::string(period) + "/PERIOD");
  }

  testkit::TempDir board_;
  testkit::TempDir logs_;
};

// Each night the first user calls 1 more time. On a period's first night the ended period's
// bulletin counts its last day too, in last-week\ or last-month\; then the new period
// starts from tonight's board.
TEST_F(NightlyBatch, ClosingStandingsCountThePeriodsLastDay) {
  const struct {
    const char* date;
    std::int32_t week_growth;
    std::int32_t month_growth;
    std::int32_t last_week;  // the closing standings written tonight, -1: none
    std::int32_t last_month;
    const char* week;
    const char* month;
  } nights[] = {
      {"2026-12-31", 0, 0, -1, -1, "2026-W53", "2026-12"},  // the first night: snapshots
      {"2027-01-01", 1, 0, -1, 1, "2026-W53", "2027-01"},   // the 1st: December closes
      {"2027-01-04", 0, 1, 2, -1, "2027-W01", "2027-01"},   // Monday: week 53 closes
  };
  std::int32_t calls = 100;
  for (const auto& night : nights) {
    SCOPED_TRACE(night.date);
    WriteCalls(calls, 50);
    ++calls;
    const auto result = Night(night.date);
    ASSERT_EQ(result.status, 0) << result.out << result.err << ReadFile(logs_ / "nightly.log");
    EXPECT_EQ(Stamp("week"), std::string(night.week) + "\r\n");
    EXPECT_EQ(Stamp("month"), std::string(night.month) + "\r\n");
    EXPECT_TRUE(board_.Read("week/ringlist.ans") == RinglistOf(night.week_growth, 0));
    EXPECT_TRUE(board_.Read("month/ringlist.ans") == RinglistOf(night.month_growth, 0));
    if (night.last_week >= 0) {
      EXPECT_TRUE(board_.Read("last-week/ringlist.ans") == RinglistOf(night.last_week, 0));
      EXPECT_EQ(board_.Read("last-week/ringlist.ban"), board_.Read("ringlist.ban"));
    }
    if (night.last_month >= 0) {
      EXPECT_TRUE(board_.Read("last-month/ringlist.ans") == RinglistOf(night.last_month, 0));
    }
  }
  const std::vector<std::string> expected = {
      "night done: written all-time, week (2026-W53), month (2026-12); snapshots taken: "
      "week (2026-W53), month (2026-12)",
      "night done: written all-time, week (2026-W53), last-month (2026-12), month (2027-01); "
      "snapshots taken: month (2027-01)",
      "night done: written all-time, last-week (2026-W53), week (2027-W01), month (2027-01); "
      "snapshots taken: week (2027-W01)",
  };
  EXPECT_EQ(LogLines(logs_ / "nightly.log"), expected);
}

// A night after the machine was off for weeks closes the period it finds, and says so.
TEST_F(NightlyBatch, ALateNightClosesWhatItHasAndSaysSo) {
  ASSERT_EQ(Night("2026-12-07").status, 0);  // Monday of week 50
  WriteCalls(103, 50);
  const auto result = Night("2026-12-28");  // Monday of week 53
  EXPECT_EQ(result.status, 0) << result.out << result.err;
  EXPECT_TRUE(board_.Read("last-week/ringlist.ans") == RinglistOf(3, 0));
  EXPECT_EQ(Stamp("week"), "2026-W53\r\n");
  const std::vector<std::string> lines = LogLines(logs_ / "nightly.log");
  ASSERT_EQ(lines.size(), 3u) << ReadFile(logs_ / "nightly.log");
  EXPECT_EQ(lines[1],
            "week: late: the snapshot is of 2026-W50 and tonight is in 2026-W53; the closing "
            "standings of 2026-W50 count up to tonight");
}

// A snapshot that lost its USERS.DAT is taken again; one that bbsboard refuses keeps the
// old stamp, names the snapshot's file, and is taken the next night.
TEST_F(NightlyBatch, ASpoiledOrRefusedSnapshotIsTakenAgain) {
  ASSERT_EQ(Night("2026-12-21").status, 0);  // Monday of week 52
  fs::remove(board_ / "snapshots" / "week" / "USERS.DAT");
  WriteCalls(104, 50);
  auto result = Night("2026-12-23");
  EXPECT_EQ(result.status, 0) << result.out << result.err;
  EXPECT_EQ(board_.Read("snapshots/week/USERS.DAT"), board_.Read("USERS.DAT"));
  std::vector<std::string> lines = LogLines(logs_ / "nightly.log");
  ASSERT_EQ(lines.size(), 3u) << ReadFile(logs_ / "nightly.log");
  EXPECT_EQ(lines[1],
            "week: snapshots\\week\\USERS.DAT is missing; the snapshot of 2026-W52 is taken again");

  // Monday: a directory where the snapshot's BBS.DAT goes makes bbsboard refuse; its
  // report line is no failure of its own. (The closing standings' four transfer bulletins
  // fail on it first.)
  fs::remove(board_ / "snapshots" / "week" / "BBS.DAT");
  fs::create_directories(board_ / "snapshots" / "week" / "BBS.DAT" / "in the way");
  result = Night("2026-12-28");
  EXPECT_EQ(result.status, 1) << result.out << result.err;
  EXPECT_EQ(Stamp("week"), "2026-W52\r\n");
  lines = LogLines(logs_ / "nightly.log");
  ASSERT_EQ(lines.size(), 9u) << ReadFile(logs_ / "nightly.log");
  for (std::size_t i = 3; i < 7; ++i) {
    EXPECT_TRUE(lines[i].starts_with("last-week: ")) << lines[i];
    EXPECT_NE(lines[i].find(" failed with status 5: "), std::string::npos) << lines[i];
  }
  EXPECT_EQ(lines[7],
            "week: the snapshot snapshots\\week\\USERS.DAT is not taken; no week bulletin "
            "written: bbsboard failed with status 5: bbsboard: snapshots\\week\\BBS.DAT: Not a "
            "regular file");
  EXPECT_EQ(lines[8],
            "night done with failures: written all-time, last-week (2026-W52, with failures), "
            "month (2026-12); "
            "snapshots taken: none");

  // The sysop puts the snapshot's BBS.DAT back: the next night closes the week and renews it.
  fs::remove_all(board_ / "snapshots" / "week" / "BBS.DAT");
  fs::copy_file(board_ / "BBS.DAT", board_ / "snapshots" / "week" / "BBS.DAT");
  WriteCalls(106, 50);
  result = Night("2026-12-29");
  EXPECT_EQ(result.status, 0) << result.out << result.err;
  EXPECT_EQ(Stamp("week"), "2026-W53\r\n");
  EXPECT_EQ(board_.Read("snapshots/week/USERS.DAT"), board_.Read("USERS.DAT"));
}

// The clock moved back a day: the snapshot stands, the bulletins are written, one line.
TEST_F(NightlyBatch, TheClockMovedBackKeepsTheSnapshot) {
  ASSERT_EQ(Night("2027-01-01").status, 0);
  const std::string january = board_.Read("USERS.DAT");
  WriteCalls(102, 50);
  auto result = Night("2026-12-31");
  EXPECT_EQ(result.status, 0) << result.out << result.err;
  WriteCalls(103, 50);
  result = Night("2027-01-03");
  EXPECT_EQ(result.status, 0) << result.out << result.err;
  EXPECT_EQ(Stamp("month"), "2027-01\r\n");
  EXPECT_TRUE(board_.Read("snapshots/month/USERS.DAT") == january);
  EXPECT_TRUE(board_.Read("month/ringlist.ans") == RinglistOf(3, 0));
  EXPECT_FALSE(board_.Has("last-month"));
  const std::vector<std::string> lines = LogLines(logs_ / "nightly.log");
  ASSERT_EQ(lines.size(), 4u) << ReadFile(logs_ / "nightly.log");
  EXPECT_EQ(lines[1],
            "month: the clock reads 2026-12, earlier than the snapshot's 2027-01; the snapshot "
            "is kept");
}

// Jobs started together on a period's first night: each waits for the one before, every
// one succeeds, and the snapshots are taken once.
TEST_F(NightlyBatch, JobsStartedTogetherRunOneAfterAnother) {
  for (const int jobs : {2, 5}) {
    SCOPED_TRACE(jobs);
    fs::remove_all(board_ / "snapshots");
    fs::remove(logs_ / "nightly.log");
    std::vector<std::unique_ptr<testkit::Process>> running;
    for (int i = 0; i < jobs; ++i) {
      running.push_back(std::make_unique<testkit::Process>(
          Command(At("2026-12-28", {"BBSRANK_LOCK_WAIT=300"})), logs_.path(), true));
    }
    for (auto& job : running) {
      const auto result = job->Wait();
      EXPECT_EQ(result.status, 0) << result.out << result.err;
      EXPECT_EQ(result.err, "");
    }
    const std::vector<std::string> lines = LogLines(logs_ / "nightly.log");
    ASSERT_EQ(lines.size(), static_cast<std::size_t>(jobs)) << ReadFile(logs_ / "nightly.log");
    int taking = 0;
    for (const std::string& line : lines) {
      EXPECT_TRUE(
          line.starts_with("night done: written all-time, week (2026-W53), month "
                           "(2026-12); snapshots taken: "))
          << line;
      if (!line.ends_with("snapshots taken: none")) ++taking;
    }
    EXPECT_EQ(taking, 1);
  }
}

// A lock held past the wait ends the job with its own status and names the other run; a
// lock file left by a job that ended does not block.
TEST_F(NightlyBatch, AHeldLockEndsTheJobAndALeftOneDoesNot) {
  const char* tools = std::getenv("BBSRANK_WINDOWS_TOOLS");
  if (tools == nullptr) GTEST_SKIP() << "BBSRANK_WINDOWS_TOOLS (the holder) is not set";
  board_.Write(".bbsrank-nightly.lock", "");
  board_.Write(".bbsrank-nightly.run", "started 12/27/2026 4:30:00.00 by BOARD\\bbs\r\n");
  testkit::TempDir ready;
  testkit::Process holder(
      {"wine", std::string(tools) + "/holder.exe", WindowsPath(board_ / ".bbsrank-nightly.lock"),
       "r", "60000", WindowsPath(ready / "held")},
      ready.path(), false);
  for (int i = 0; i < 3000 && !ready.Has("held"); ++i) usleep(10000);
  ASSERT_TRUE(ready.Has("held"));
  const auto before = board_.Snapshot();
  auto result = Night(At("2026-12-28", {"BBSRANK_LOCK_WAIT=2"}));
  EXPECT_EQ(result.status, 3) << result.out << result.err;
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(board_.Snapshot(), before);
  std::vector<std::string> lines = LogLines(logs_ / "nightly.log");
  ASSERT_EQ(lines.size(), 1u) << ReadFile(logs_ / "nightly.log");
  EXPECT_EQ(lines[0], "another run holds " + WindowsPath(board_ / ".bbsrank-nightly.lock") +
                          " (started 12/27/2026 4:30:00.00 by BOARD\\bbs); waited 2 seconds; "
                          "no bulletin written");
  kill(holder.pid(), SIGKILL);
  holder.Wait();

  result = Night(At("2026-12-28", {"BBSRANK_LOCK_WAIT=0"}));
  EXPECT_EQ(result.status, 0) << result.out << result.err;
  EXPECT_TRUE(board_.Has("week/ringlist.ans"));
}

// What the log says, and where the lines go when it cannot be written: never a line of
// cmd's own.
TEST_F(NightlyBatch, TheLogTellsTheNight) {
  fs::remove(board_ / "noters.ban");
  const struct {
    const char* what;
    bool users;         // USERS.DAT in the board
    std::string log;    // BBSRANK_LOG, empty: the test's
    std::string board;  // the board directory given, empty: the board
    int status;
    std::vector<std::string> lines;  // the log's, or stderr's when the log cannot be written
    bool on_stderr;
  } cases[] = {
      {"a good night with a missing banner",
       true,
       "",
       "",
       0,
       {"night done: written all-time, week (2026-W52), month (2026-12); snapshots taken: "
        "week (2026-W52), month (2026-12); notes: no noters.ban"},
       false},
      {"no USERS.DAT: the periods are skipped",
       false,
       "",
       "",
       1,
       {"bbsrank failed with status 2: bbsrank: USERS.DAT: not found in " +
            WindowsPath(board_.path()),
        "night done with failures: written nothing; snapshots taken: none; notes: the periods "
        "skipped after the all-time run failed as a whole"},
       false},
      {"a log in a directory that is not there",
       true,
       "Z:\\no\\such\\dir\\NIGHTLY.LOG",
       "",
       0,
       {"bbsrank-nightly: the log Z:\\no\\such\\dir\\NIGHTLY.LOG cannot be written; its lines "
        "follow",
        "bbsrank-nightly: night done: written all-time, week (2026-W52), month (2026-12); "
        "snapshots taken: none; notes: no noters.ban"},
       true},
      {"no log and no board directory",
       true,
       "Z:\\no\\such\\dir\\NIGHTLY.LOG",
       WindowsPath(logs_ / "no-such-board"),
       2,
       {"bbsrank-nightly: the log Z:\\no\\such\\dir\\NIGHTLY.LOG cannot be written; its lines "
        "follow",
        "bbsrank-nightly: board directory " + WindowsPath(logs_ / "no-such-board") +
            " cannot be entered; no bulletin written"},
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove(logs_ / "nightly.log");
    if (!c.users) fs::rename(board_ / "USERS.DAT", logs_ / "USERS.DAT");
    std::vector<std::string> args;
    if (!c.board.empty()) args.push_back(c.board);
    const auto result = Night(
        Job{.date = "2026-12-21", .args = args, .env = {}, .log = c.log, .board = c.board.empty()});
    if (!c.users) fs::rename(logs_ / "USERS.DAT", board_ / "USERS.DAT");
    EXPECT_EQ(result.status, c.status) << result.out << result.err;
    if (c.on_stderr) {
      EXPECT_FALSE(fs::exists(logs_ / "nightly.log"));
      std::string expected;
      for (const std::string& line : c.lines) expected += line + "\r\n";
      EXPECT_EQ(result.err, expected);
    } else {
      EXPECT_EQ(LogLines(logs_ / "nightly.log"), c.lines) << ReadFile(logs_ / "nightly.log");
      EXPECT_EQ(result.err, "");
    }
  }
}

// Programs planted in the board directory under the names the job runs are not run.
TEST_F(NightlyBatch, ProgramsPlantedInTheBoardDirectoryAreNotRun) {
  for (const char* name : {"powershell.bat", "powershell.cmd", "wmic.bat", "ping.bat"}) {
    board_.Write(name,
                 "@echo 20270101\r\n@echo planted>\"" + WindowsPath(logs_ / "ran") + "\"\r\n");
  }
  const auto result = Night("2026-12-21");
  EXPECT_EQ(result.status, 0) << result.out << result.err;
  EXPECT_FALSE(logs_.Has("ran"));
  EXPECT_EQ(Stamp("month"), "2026-12\r\n");
}

// The dry run says what tonight would do and changes nothing; help and version.
TEST_F(NightlyBatch, TheDryRunChangesNothing) {
  ASSERT_EQ(Night("2026-12-21").status, 0);
  const auto before = board_.Snapshot();
  const auto log = ReadFile(logs_ / "nightly.log");
  const auto result =
      Night(Job{.date = "2027-01-04", .args = {"--dry-run"}, .env = {}, .log = {}, .board = true});
  EXPECT_EQ(result.status, 0) << result.out << result.err;
  EXPECT_EQ(board_.Snapshot(), before);
  EXPECT_EQ(ReadFile(logs_ / "nightly.log"), log);
  const std::string board = WindowsPath(board_.path());
  EXPECT_EQ(result.out,
            testkit::Lines(
                {"bbsrank-nightly.bat: dry run on " + board + "; nothing is changed",
                 "all-time: the bulletins in " + board,
                 "week: 2027-W01: late: the closing standings of 2026-W52 into last-week\\; a new "
                 "snapshot into snapshots\\week\\; the bulletins into week\\",
                 "month: 2027-01: the closing standings of 2026-12 into last-month\\; a new "
                 "snapshot into snapshots\\month\\; the bulletins into month\\"}));

  for (const char* word : {"--help", "/?", "--version"}) {
    SCOPED_TRACE(word);
    const auto asked =
        Night(Job{.date = "2027-01-04", .args = {word}, .env = {}, .log = {}, .board = false});
    EXPECT_EQ(asked.status, 0) << asked.out << asked.err;
    EXPECT_TRUE(asked.out.starts_with(std::string_view(word) == "--version"
                                          ? "bbsrank-nightly.bat, the nightly job"
                                          : "usage: bbsrank-nightly.bat [--dry-run] [BOARD_DIR]"))
        << asked.out;
    EXPECT_EQ(board_.Snapshot(), before);
  }
}

// The board whose one user is Mel with `calls` calls: its ringlist is a list with Dana
// left out.
std::string RinglistOfMelAlone(const testkit::TempDir& board, std::int32_t calls) {
  testkit::TempDir alone;
  alone.WriteUsers({Caller("Mel Okafor", "Tulsa, OK", calls)});
  alone.Write("ringlist.ban", board.Read("ringlist.ban"));
  EXPECT_EQ(testkit::Run("ringlist", {"10"}, alone.path()).status, 0);
  return alone.Read("ringlist.ans");
}

std::string LastLine(const fs::path& log) {
  const std::vector<std::string> lines = LogLines(log);
  return lines.empty() ? "" : lines.back();
}

// A leave-out name that matches no user is no failure beside bulletins that fail: each
// failure keeps its line, the periods still run, and the night's line says which runs wrote
// the bulletins that did not fail.
TEST_F(NightlyBatch, ALeaveOutNoteBesideFailuresIsNoFailure) {
  ASSERT_EQ(Night("2026-12-24").status, 0) << ReadFile(logs_ / "nightly.log");
  const std::size_t first_night = LogLines(logs_ / "nightly.log").size();
  board_.Write("leave-out.txt", "Nobody Here\r\n");
  board_.Write("BBS.DAT", std::string(10, '\0'));
  const auto result = Night("2026-12-25");
  EXPECT_EQ(result.status, 1) << result.out << result.err;
  std::vector<std::string> lines = LogLines(logs_ / "nightly.log");
  lines.erase(lines.begin(), lines.begin() + static_cast<std::ptrdiff_t>(first_night));
  ASSERT_EQ(lines.size(), 13u) << ReadFile(logs_ / "nightly.log");
  const std::string_view programs[] = {"grabnums", "sendnums", "sendsize", "grabsize"};
  for (std::size_t i = 0; i < 12; ++i) {
    const std::string run = i < 4 ? "" : i < 8 ? "week: " : "month: ";
    const std::string program(programs[i % 4]);
    EXPECT_TRUE(
        lines[i].starts_with(run + program + " failed with status 100: " + program + ": BBS.DAT: "))
        << lines[i];
  }
  EXPECT_TRUE(
      lines[12].starts_with("night done with failures: written all-time (with "
                            "failures), week (2026-W52, with failures), month "
                            "(2026-12, with failures); "))
      << lines[12];
  EXPECT_EQ(lines[12].find("skipped"), std::string::npos) << lines[12];
}

// The board's leave-out.txt, in any letter case, reaches the all-time, period and closing
// runs, and the night's line names it; one that bbsrank refuses fails the night.
TEST_F(NightlyBatch, TheLeaveOutFileReachesEveryRun) {
  board_.Write("Leave-Out.TXT", "# the sysop\r\ndana whitfield\r\n");
  ASSERT_EQ(Night("2026-12-24").status, 0) << ReadFile(logs_ / "nightly.log");
  WriteCalls(190, 57);
  const auto result = Night("2026-12-28");  // Monday: the week closes
  EXPECT_EQ(result.status, 0) << result.out << result.err;
  EXPECT_TRUE(board_.Read("ringlist.ans") == RinglistOfMelAlone(board_, 57));
  EXPECT_TRUE(board_.Read("last-week/ringlist.ans") == RinglistOfMelAlone(board_, 7));
  EXPECT_TRUE(board_.Read("month/ringlist.ans") == RinglistOfMelAlone(board_, 7));
  EXPECT_TRUE(board_.Read("week/ringlist.ans") == RinglistOfMelAlone(board_, 0));
  EXPECT_EQ(LastLine(logs_ / "nightly.log"),
            "night done: written all-time, last-week (2026-W52), week (2026-W53), month "
            "(2026-12); snapshots taken: week (2026-W53); names left out: Leave-Out.TXT");

  fs::remove(board_ / "Leave-Out.TXT");
  fs::create_directory(board_ / "LEAVE-OUT.TXT");
  fs::remove(board_ / "ringlist.ans");
  const auto refused = Night("2026-12-29");
  EXPECT_EQ(refused.status, 1) << refused.out << refused.err;
  const std::vector<std::string> lines = LogLines(logs_ / "nightly.log");
  ASSERT_GE(lines.size(), 2u);
  EXPECT_TRUE(lines[lines.size() - 2].starts_with("bbsrank failed with status 1: bbsrank: "))
      << lines[lines.size() - 2];
  EXPECT_NE(lines[lines.size() - 2].find("LEAVE-OUT.TXT"), std::string::npos)
      << lines[lines.size() - 2];
  EXPECT_FALSE(board_.Has("ringlist.ans"));
  EXPECT_TRUE(lines.back().starts_with("night done with failures: written nothing;"))
      << lines.back();

  // A web folder that holds the board is refused by bbsrank: the night writes nothing and
  // claims no pages.
  fs::remove(board_ / "LEAVE-OUT.TXT");
  const auto unsafe = Night(At("2026-12-29", {"BBSRANK_WEB=" + WindowsPath(board_.path())}));
  EXPECT_EQ(unsafe.status, 1) << unsafe.out << unsafe.err;
  const std::vector<std::string> after = LogLines(logs_ / "nightly.log");
  EXPECT_TRUE(after[after.size() - 2].starts_with("bbsrank failed with status 1: bbsrank: --html "))
      << after[after.size() - 2];
  EXPECT_EQ(after.back().find("pages in"), std::string::npos) << after.back();
  EXPECT_FALSE(board_.Has("ringlist.ans"));
}

// BBSRANK_WEB: the pages of every list, each period's in its own folder, and an index.html
// linking each list there is; the night's line and the dry run say where.
TEST_F(NightlyBatch, TheWebFolderHoldsEveryListAndAnIndex) {
  const fs::path web = logs_ / "www" / "bbs";
  const std::string setting = "BBSRANK_WEB=" + WindowsPath(web);
  ASSERT_EQ(Night(At("2026-12-24", {setting})).status, 0) << ReadFile(logs_ / "nightly.log");
  EXPECT_EQ(ReadFile(web / "index.html").find("last-"), std::string::npos);
  WriteCalls(103, 50);
  for (const char* date : {"2027-01-01", "2027-01-02"}) {  // the week and the month close
    SCOPED_TRACE(date);
    const auto result = Night(At(date, {setting}));
    EXPECT_EQ(result.status, 0) << result.out << result.err;
    EXPECT_TRUE(LastLine(logs_ / "nightly.log").ends_with("; pages in " + WindowsPath(web)))
        << LastLine(logs_ / "nightly.log");
    for (const char* dir : {".", "week", "month", "last-week", "last-month"}) {
      for (const char* page : {"ringlist.html", "best-pcb.html", "index.html"}) {
        EXPECT_TRUE(fs::is_regular_file(web / dir / page)) << dir << "/" << page;
      }
    }
    const std::string index = ReadFile(web / "index.html");
    for (const char* link :
         {"ringlist.html", "noters.html", "xfers.html", "best-pcb.html", "week/index.html",
          "month/index.html", "last-week/index.html", "last-month/index.html"}) {
      const std::string href = "href=\"" + std::string(link) + "\"";
      const std::size_t at = index.find(href);
      EXPECT_NE(at, std::string::npos) << link << "\n" << index;
      EXPECT_EQ(index.find(href, at + 1), std::string::npos) << link << " twice\n" << index;
    }
    EXPECT_TRUE(index.starts_with("<!DOCTYPE html>\r\n")) << index;
    EXPECT_FALSE(fs::exists(web / "index.html.new"));
  }
  const auto dry = Night(
      Job{.date = "2027-01-04", .args = {"--dry-run"}, .env = {setting}, .log = {}, .board = true});
  EXPECT_NE(dry.out.find("web pages: into " + WindowsPath(web) + ", with its index.html\r\n"),
            std::string::npos)
      << dry.out;
}

// Run many times a day, the job rewrites only the bulletins: one snapshot, one closing.
TEST_F(NightlyBatch, ManyRunsADayTakeOneSnapshotAndCloseOnce) {
  ASSERT_EQ(Night("2026-12-24").status, 0) << ReadFile(logs_ / "nightly.log");
  std::int32_t calls = 104;
  std::string snapshot;
  std::string closing;
  int run = 0;
  for (const char* time : {"00:05:00", "11:40:00", "23:55:00"}) {  // Monday of 2026-W53
    SCOPED_TRACE(time);
    WriteCalls(calls, 50);
    Job job = At("2026-12-28");
    job.time = time;
    const auto result = Night(job);
    EXPECT_EQ(result.status, 0) << result.out << result.err;
    if (run == 0) {
      snapshot = board_.Read("snapshots/week/USERS.DAT");
      closing = board_.Read("last-week/ringlist.ans");
    }
    EXPECT_TRUE(board_.Read("snapshots/week/USERS.DAT") == snapshot);
    EXPECT_TRUE(board_.Read("last-week/ringlist.ans") == closing);
    EXPECT_TRUE(closing == RinglistOf(4, 0));
    EXPECT_TRUE(board_.Read("week/ringlist.ans") == RinglistOf(calls - 104, 0));
    EXPECT_EQ(Stamp("week"), "2026-W53\r\n");
    const std::string line = LastLine(logs_ / "nightly.log");
    EXPECT_EQ(line.find("last-week") != std::string::npos, run == 0) << line;
    EXPECT_EQ(line.find("snapshots taken: none") != std::string::npos, run != 0) << line;
    calls += 2;
    ++run;
  }
  EXPECT_EQ(LogLines(logs_ / "nightly.log").size(), 4u) << ReadFile(logs_ / "nightly.log");
}

}  // namespace
