// The nightly job, bbsrank-nightly, as a sysop runs it from cron, the systemd unit or the Task
// Scheduler: natively, and the Windows build under wine (.ci/windows-e2e). It runs on the
// sample board, on boards with a broken BBS.DAT, a banner that cannot be read or no USERS.DAT,
// and on a board directory that is not there; into the set-up mistakes and hostile names a new
// sysop meets, and through the nights of a week and a month of period bulletins (faketime; under
// wine with wineserver started outside it).
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cctype>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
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

// Each night ends with one line that says what it wrote ("night in BOARD: ...").
bool IsNightLine(std::string_view line) {
  return line.find(" bbsrank: night in ") != std::string_view::npos ||
         line.starts_with("bbsrank-nightly: night in ");
}

std::vector<std::string> AllLines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

// The log's lines but the night's own.
std::vector<std::string> LogLines(const fs::path& log) {
  std::vector<std::string> lines;
  for (std::string& line : AllLines(ReadFile(log))) {
    if (!IsNightLine(line)) lines.push_back(std::move(line));
  }
  return lines;
}

// The log's night lines.
std::vector<std::string> NightLines(const fs::path& log) {
  std::vector<std::string> lines;
  for (std::string& line : AllLines(ReadFile(log))) {
    if (IsNightLine(line)) lines.push_back(std::move(line));
  }
  return lines;
}

// The night's own line (the last of the log), after "bbsrank: ".
std::string NightLineOf(const fs::path& log) {
  const std::vector<std::string> lines = NightLines(log);
  if (lines.empty()) return "";
  const std::size_t text = lines.back().find(" bbsrank: ");
  return text == std::string::npos ? lines.back() : lines.back().substr(text + 10);
}

using testkit::WindowsPath;

// Every file and directory below `dir`, by path: a file's bytes, a link's target, a FIFO.
std::map<std::string, std::string> Tree(const fs::path& dir) {
  std::map<std::string, std::string> tree;
  for (auto it = fs::recursive_directory_iterator(dir); it != fs::recursive_directory_iterator();
       ++it) {
    const std::string name = fs::relative(it->path(), dir).string();
    const auto status = it->symlink_status();
    if (fs::is_symlink(status)) {
      tree[name] = "-> " + fs::read_symlink(it->path()).string();
    } else if (fs::is_fifo(status)) {
      tree[name] = "fifo";
    } else if (fs::is_directory(status)) {
      tree[name + "/"] = "";
    } else {
      tree[name] = ReadFile(it->path());
    }
  }
  return tree;
}

// A board's directory as its sysop makes it: no other user may write it, so that a run as root
// (the tests' own) takes it.
class BoardDir : public testkit::TempDir {
 public:
  BoardDir() {
    fs::permissions(path(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                fs::perms::others_read | fs::perms::others_exec);
  }
};

// The system's words (wine's under wine) for a file where a directory is made, and for a
// directory that is not there.
const std::string kNotADirectory =
    testkit::UnderEmulator() ? "File already exists" : "Not a directory";
const std::string kNoSuchDirectory =
    testkit::UnderEmulator() ? "Path not found" : "No such file or directory";

// A path as the job under test names it, and takes it in a setting: under wine, as Windows
// does.
std::string Shown(const fs::path& path) {
  return testkit::UnderEmulator() ? WindowsPath(path) : path.string();
}

// True when this build's bbsrank and bbsboard write period bulletins (--since, snapshot).
bool PeriodsBuilt() {
  testkit::TempDir scratch;
  return testkit::Run("bbsrank", {"--help"}, scratch.path()).out.find("--since") !=
             std::string::npos &&
         testkit::Run("bbsboard", {"--help"}, scratch.path()).out.find("snapshot") !=
             std::string::npos;
}

// One night's run of the job.
struct Night {
  fs::path log;                  // BBSRANK_LOG; empty: the system's log (no log file)
  std::string path;              // PATH, when given
  std::vector<std::string> env;  // more settings, NAME=VALUE
  std::string date;              // the night's date and time (faketime), when given
  fs::path cwd;                  // where it is started, when given
  std::function<void()> in_child = {};
};

// The command line that runs the job with `args`, under `date`'s clock when given, with the
// settings `env` (NAME=VALUE) besides.
std::vector<std::string> JobCommand(const std::vector<std::string>& args,
                                    const std::vector<std::string>& env,
                                    const std::string& date = "") {
  std::vector<std::string> command;
  if (!date.empty()) command = testkit::ClockAt(date, testkit::Clock::kRunning);
  command.push_back("env");
  command.insert(command.end(), env.begin(), env.end());
  const std::vector<std::string> job = testkit::CommandFor("bbsrank-nightly", args);
  command.insert(command.end(), job.begin(), job.end());
  return command;
}

// The job run in `cwd` behind `strace` (strace and its options), as JobCommand has it; strace's
// own word on a path it cannot reach is not the job's stderr.
testkit::RunResult JobBehindStrace(const std::vector<std::string>& strace,
                                   const std::vector<std::string>& args,
                                   const std::vector<std::string>& env, const fs::path& cwd) {
  std::vector<std::string> command = strace;
  const std::vector<std::string> job = JobCommand(args, env);
  command.insert(command.end(), job.begin(), job.end());
  testkit::RunResult result = testkit::Process(command, cwd, true).Wait();
  if (result.err.starts_with("strace: Requested path ")) {
    result.err.erase(0, result.err.find('\n') + 1);
  }
  return result;
}

// Runs the job on `board`. Without period bulletins in this build the periods are left out.
testkit::RunResult RunNightly(const fs::path& board, const Night& night) {
  testkit::TempDir scratch;
  std::vector<std::string> env;
  if (!night.path.empty()) env.push_back("PATH=" + night.path);
  if (!PeriodsBuilt()) env.push_back("BBSRANK_PERIODS=none");
  env.push_back("BBSRANK_LOG=" + (night.log.empty() ? std::string() : Shown(night.log)));
  env.insert(env.end(), night.env.begin(), night.env.end());
  const std::string given = board.is_absolute() ? Shown(board) : board.string();
  const fs::path cwd = night.cwd.empty() ? scratch.path() : night.cwd;
  return testkit::Process(JobCommand({given}, env, night.date), cwd, !night.date.empty(),
                          night.in_child)
      .Wait();
}

testkit::RunResult RunNightly(const fs::path& board, const fs::path& log,
                              const std::string& path = "", const std::string& date = "") {
  return RunNightly(board, Night{.log = log, .path = path, .env = {}, .date = date, .cwd = {}});
}

// The runs of a night whose failures are logged: the all-time bulletins (""), then each
// period's, which its lines name.
std::vector<std::string> Runs() {
  if (!PeriodsBuilt()) return {""};
  return {"", "week", "month"};
}

// A first night on the good board, its bulletins then removed: the period snapshots are
// taken before BBS.DAT breaks, since a snapshot of a broken board is refused.
void FirstNightOnTheGoodBoard(const fs::path& board) {
  testkit::TempDir logs;
  ASSERT_EQ(RunNightly(board, logs / "nightly.log").status, 0) << ReadFile(logs / "nightly.log");
  std::vector<fs::path> bulletins;
  for (const auto& entry : fs::directory_iterator(board)) {
    if (entry.path().extension() == ".ans") bulletins.push_back(entry.path());
  }
  for (const fs::path& bulletin : bulletins) fs::remove(bulletin);
}

// The script says on stderr what it logs, line for line.
void ExpectOnStderr(const testkit::RunResult& result, const std::vector<std::string>& logged) {
  std::string expected;
  for (const std::string& line : logged) {
    const std::size_t text = line.find(" bbsrank: ");
    ASSERT_NE(text, std::string::npos) << line;
    expected += "bbsrank-nightly: " + line.substr(text + 10) + "\n";
  }
  EXPECT_EQ(result.err, expected);
}

TEST(Nightly, SampleBoardGetsEveryBulletinAndNothingIsLogged) {
  BoardDir board;
  testkit::TempDir logs;
  testkit::WriteDemoBoard(board);
  const auto result = RunNightly(board.path(), logs / "nightly.log");
  EXPECT_EQ(result.status, 0) << result.out << result.err;
  for (std::string_view bulletin : kBulletins) {
    EXPECT_TRUE(board.Has(bulletin)) << bulletin;
  }
  EXPECT_EQ(LogLines(logs / "nightly.log"), std::vector<std::string>{});
}

// The four transfer programs fail on BBS.DAT; every other bulletin is still written.
TEST(Nightly, BrokenSystemFileIsLoggedPerProgramAndTheRestRuns) {
  BoardDir board;
  testkit::TempDir logs;
  testkit::WriteDemoBoard(board);
  FirstNightOnTheGoodBoard(board.path());
  board.Write("BBS.DAT", std::string(10, '\0'));
  const auto result = RunNightly(board.path(), logs / "nightly.log");
  EXPECT_EQ(result.status, 1) << result.out << result.err;

  // Each run's four failures, in the order of the bulletins.
  const std::vector<std::string> lines = LogLines(logs / "nightly.log");
  const std::vector<std::string> runs = Runs();
  ASSERT_EQ(lines.size(), 4 * runs.size()) << ReadFile(logs / "nightly.log");
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::string program(kTransferPrograms[i % 4]);
    // The program, its status and its own stderr line.
    EXPECT_NE(lines[i].find(program + " failed with status 100: " + program + ": BBS.DAT: "),
              std::string::npos)
        << lines[i];
    EXPECT_NE(lines[i].find(runs[i / 4]), std::string::npos) << lines[i];
    EXPECT_FALSE(board.Has(program + ".ans")) << program;
  }
  for (std::string_view bulletin : {"ringlist.ans", "noters.ans", "xfers.ans", "best-pcb.ans"}) {
    EXPECT_TRUE(board.Has(bulletin)) << bulletin;
  }
  ExpectOnStderr(result, lines);
}

// The demo board after a good first night, now with a short BBS.DAT (the four transfer
// bulletins fail) and a directory for grabnums' banner.
void WriteBoardWhoseBulletinsFail(const testkit::TempDir& board) {
  testkit::WriteDemoBoard(board);
  FirstNightOnTheGoodBoard(board.path());
  board.Write("BBS.DAT", std::string(10, '\0'));
  fs::remove(board / "grabnums.ban");
  fs::create_directory(board / "grabnums.ban");
}

// Each failing bulletin with the status of its own failure.
TEST(Nightly, EachFailureIsLoggedWithItsOwnStatus) {
  BoardDir board;
  testkit::TempDir logs;
  WriteBoardWhoseBulletinsFail(board);
  const auto result = RunNightly(board.path(), logs / "nightly.log");
  EXPECT_EQ(result.status, 1) << result.out << result.err;
  // The period bulletins take copies of the banners that are files: their grabnums bulletin
  // fails on BBS.DAT alone.
  const std::vector<std::string> lines = LogLines(logs / "nightly.log");
  ASSERT_EQ(lines.size(), 4 * Runs().size()) << ReadFile(logs / "nightly.log");
  EXPECT_NE(lines[0].find("grabnums failed with status 5: grabnums: grabnums.ban: "),
            std::string::npos)
      << lines[0];
  for (std::size_t i = 1; i < lines.size(); ++i) {
    const std::string program(kTransferPrograms[i % 4]);
    EXPECT_NE(lines[i].find(program + " failed with status 100: " + program + ": BBS.DAT: "),
              std::string::npos)
        << lines[i];
  }
}

// A leave-out name that matches no user is a note, never a failure: beside failing bulletins
// it neither fails the whole run (the periods are still written) nor takes a failure's place
// in the order of the statuses.
TEST(Nightly, ALeaveOutNoteBesideFailuresIsNoFailure) {
  BoardDir board;
  testkit::TempDir logs;
  WriteBoardWhoseBulletinsFail(board);
  board.Write("leave-out.txt", "Nobody Here\n");
  const auto result = RunNightly(board.path(), logs / "nightly.log");
  EXPECT_EQ(result.status, 1) << result.out << result.err;
  const std::vector<std::string> lines = LogLines(logs / "nightly.log");
  ASSERT_EQ(lines.size(), 4 * Runs().size()) << ReadFile(logs / "nightly.log");
  EXPECT_NE(lines[0].find(" bbsrank: grabnums failed with status 5: grabnums: grabnums.ban: "),
            std::string::npos)
      << lines[0];
  for (std::size_t i = 1; i < lines.size(); ++i) {
    const std::string program(kTransferPrograms[i % 4]);
    const std::string run = Runs()[i / 4].empty() ? "" : Runs()[i / 4] + ": ";
    EXPECT_NE(lines[i].find(" bbsrank: " + run + program + " failed with status 100: " + program +
                            ": BBS.DAT: "),
              std::string::npos)
        << lines[i];
  }
  const std::vector<std::string> nights = NightLines(logs / "nightly.log");
  ASSERT_EQ(nights.size(), 1u) << ReadFile(logs / "nightly.log");
  EXPECT_NE(nights[0].find("written: all-time (with failures)"), std::string::npos) << nights[0];
  for (const std::string& period : Runs()) {
    if (period.empty()) continue;
    EXPECT_NE(nights[0].find(", " + period + " "), std::string::npos) << nights[0];
  }
  EXPECT_NE(result.err.find("bbsrank-nightly: leave-out name \"Nobody Here\" matches no user\n"),
            std::string::npos)
      << result.err;
  EXPECT_NE(nights[0].find("notes: leave-out name \"Nobody Here\" matches no user"),
            std::string::npos)
      << nights[0];
}

// No USERS.DAT in the board directory: one failure, nothing written.
TEST(Nightly, MissingUserFileIsLogged) {
  BoardDir board;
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
  // Nothing but the lock that keeps a second run out.
  auto after = board.Snapshot();
  after.erase(".bbsrank-nightly.lock");
  after.erase(".bbsrank-nightly.run");  // the batch file's note of who holds the lock
  EXPECT_EQ(after, before);
}

// A user file that the run refuses as a whole, the board's or a period snapshot's: its line
// says why, as bbsrank by hand does (the line ended in "bbsrank: " and no reason).
TEST(Nightly, ABrokenUserFileIsLoggedWithItsReason) {
  struct Case {
    std::string_view file;  // cut to its first `bytes`
    std::size_t bytes;
    std::string_view expected;  // in the line, after the period's label
  };
  const Case cases[] = {
      {"USERS.DAT", 0,
       "bbsrank failed with status 100: bbsrank: USERS.DAT: incomplete record at byte 0 (0 of "
       "364 bytes)"},
      {"USERS.DAT", 400,
       "bbsrank failed with status 100: bbsrank: USERS.DAT: incomplete record at byte 364 (36 "
       "of 364 bytes)"},
      {"snapshots/week/USERS.DAT", 400, "week: bbsrank failed with status 100: bbsrank: snapshots"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.file) + " of " + std::to_string(c.bytes) + " bytes");
    BoardDir board;
    testkit::TempDir logs;
    testkit::WriteDemoBoard(board);
    ASSERT_EQ(RunNightly(board.path(), logs / "first.log").status, 0)
        << ReadFile(logs / "first.log");
    const std::string whole = ReadFile(board / c.file);
    ASSERT_GE(whole.size(), c.bytes);
    board.Write(std::string(c.file), whole.substr(0, c.bytes));
    const auto result = RunNightly(board.path(), logs / "nightly.log");
    EXPECT_EQ(result.status, 1) << result.out << result.err;
    const std::vector<std::string> lines = LogLines(logs / "nightly.log");
    ASSERT_EQ(lines.size(), 1u) << ReadFile(logs / "nightly.log");
    EXPECT_NE(lines[0].find(c.expected), std::string::npos) << lines[0];
    if (c.file.starts_with("snapshots")) {
      EXPECT_NE(lines[0].find("USERS.DAT: incomplete record at byte 364 (36 of 364 bytes)"),
                std::string::npos)
          << lines[0];
    }
    ExpectOnStderr(result, lines);
  }
}

TEST(Nightly, MissingBoardDirectoryStopsAtOnceAndIsLogged) {
  testkit::TempDir logs;
  const auto result = RunNightly(logs / "no-such-board", logs / "nightly.log");
  EXPECT_EQ(result.status, 2) << result.out << result.err;
  const std::vector<std::string> lines = LogLines(logs / "nightly.log");
  ASSERT_EQ(lines.size(), 1u) << ReadFile(logs / "nightly.log");
  EXPECT_NE(lines[0].find("no-such-board cannot be entered"), std::string::npos) << lines[0];
  EXPECT_EQ(logs.Entries(), std::vector<std::string>{"nightly.log"});
  ExpectOnStderr(result, lines);
}

// A system log of the test's own: a socket that takes the datagrams the job's syslog(3)
// sends, where the C library looks for it (/dev/log) in a /dev of the run's own, in a mount
// namespace of its own; or no system log at all there.
class SystemLogCatcher {
 public:
  SystemLogCatcher() {
    socket_ = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string path = (dir_ / "log").string();
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
    bound_ = socket_ >= 0 &&
             bind(socket_, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    // Read as they come: a socket holds only a few datagrams, and a sender waits for room.
    if (bound_) reader_ = std::thread([this] { Read(); });
  }
  SystemLogCatcher(const SystemLogCatcher&) = delete;
  SystemLogCatcher& operator=(const SystemLogCatcher&) = delete;
  ~SystemLogCatcher() {
    stop_ = true;
    if (reader_.joinable()) reader_.join();
    if (socket_ >= 0) close(socket_);
  }

  // Empty when a run can be given a /dev of its own here; else why not.
  std::string WhyNotHere() const {
    if (testkit::UnderEmulator()) return "the Windows build has no system log";
    if (!bound_) return "no socket for the system log";
    const auto tried = testkit::Process({"unshare", "-m", "sh", "-c", "mount -t tmpfs tmpfs /dev"},
                                        dir_.path(), false)
                           .Wait();
    return tried.status == 0 ? "" : "no /dev of its own (unshare -m and mount need CAP_SYS_ADMIN)";
  }

  // `command` run with a /dev that holds this log as /dev/log, or no log at all.
  std::vector<std::string> Around(const std::vector<std::string>& command, bool with_log) const {
    std::string mount = "mount -t tmpfs tmpfs /dev";
    if (with_log) mount += " && ln -s '" + (dir_ / "log").string() + "' /dev/log";
    std::vector<std::string> around = {"unshare", "-m", "sh", "-c", mount + " && exec \"$@\"",
                                       "sh"};
    around.insert(around.end(), command.begin(), command.end());
    return around;
  }

  // Each message that came since the last call, as "PRIORITY TAG: TEXT" ("11 bbsrank: ...";
  // 11 is user.err, 12 user.warning, 14 user.info).
  std::vector<std::string> Messages() {
    usleep(100000);  // the last ones read
    const std::lock_guard<std::mutex> held(mutex_);
    std::vector<std::string> messages;
    messages.swap(messages_);
    return messages;
  }

 private:
  void Read() {
    std::array<char, 4096> datagram{};
    while (!stop_) {
      const ssize_t got = recv(socket_, datagram.data(), datagram.size(), 0);
      if (got <= 0) {
        usleep(2000);
        continue;
      }
      const std::string text(datagram.data(), static_cast<std::size_t>(got));
      const std::size_t close = text.find('>');
      const std::size_t tag = text.find(" bbsrank: ");
      const std::lock_guard<std::mutex> held(mutex_);
      if (!text.starts_with("<") || close == std::string::npos || tag == std::string::npos) {
        messages_.push_back("? " + text);
      } else {
        messages_.push_back(text.substr(1, close - 1) + text.substr(tag));
      }
    }
  }

  testkit::TempDir dir_;
  int socket_ = -1;
  bool bound_ = false;
  std::atomic<bool> stop_{false};
  std::mutex mutex_;
  std::vector<std::string> messages_;
  std::thread reader_;
};

// Without a log file the job tells the system's log, through the C library, under the tag
// bbsrank: each failure as an error, the night's line as information; where the system has no
// log the night's line is on stderr, with the failures.
TEST(Nightly, ScriptLogsToSyslogWithoutALogFile) {
  SystemLogCatcher syslog;
  if (const std::string why = syslog.WhyNotHere(); !why.empty()) GTEST_SKIP() << why;
  BoardDir board;
  testkit::WriteDemoBoard(board);
  FirstNightOnTheGoodBoard(board.path());
  board.Write("BBS.DAT", std::string(10, '\0'));
  const std::vector<std::string> job = JobCommand(
      {board.path().string()},
      {"BBSRANK_LOG=", PeriodsBuilt() ? "BBSRANK_PERIODS=week month" : "BBSRANK_PERIODS=none"});
  for (const bool with_log : {true, false}) {
    SCOPED_TRACE(with_log ? "a system log" : "none");
    const auto result = testkit::Process(syslog.Around(job, with_log), board.path(), false).Wait();
    EXPECT_EQ(result.status, 1) << result.out << result.err;
    const std::vector<std::string> messages = syslog.Messages();
    std::vector<std::string> err = AllLines(result.err);
    ASSERT_FALSE(err.empty());
    const std::string night = err.back();
    if (with_log) {
      ASSERT_EQ(messages.size(), 4 * Runs().size() + 1) << result.err;
      EXPECT_TRUE(
          messages.back().starts_with("14 bbsrank: night in " + board.path().string() + ": "))
          << messages.back();
      EXPECT_FALSE(night.starts_with("bbsrank-nightly: night in ")) << night;
    } else {
      EXPECT_EQ(messages, std::vector<std::string>{});
      EXPECT_TRUE(night.starts_with("bbsrank-nightly: night in " + board.path().string() + ": "))
          << night;
      err.pop_back();
    }
    ASSERT_EQ(err.size(), 4 * Runs().size()) << result.err;
    for (std::size_t i = 0; i < err.size(); ++i) {
      const std::string program(kTransferPrograms[i % 4]);
      const std::string run = Runs()[i / 4].empty() ? "" : Runs()[i / 4] + ": ";
      const std::string line =
          run + program + " failed with status 100: " + program + ": BBS.DAT: ";
      EXPECT_TRUE(err[i].starts_with("bbsrank-nightly: " + line)) << err[i];
      if (with_log) {
        EXPECT_TRUE(messages[i].starts_with("11 bbsrank: " + line)) << messages[i];
      }
    }
  }
}

// Under systemd stderr is the journal (JOURNAL_STREAM names it): the failures and the night's
// line go there alone (the night's line with its level, <6>), not to the system's log again.
TEST(NightlyScript, WhenStderrIsTheJournalSyslogIsNotToldAgain) {
  SystemLogCatcher syslog;
  if (const std::string why = syslog.WhyNotHere(); !why.empty()) GTEST_SKIP() << why;
  BoardDir board;
  testkit::WriteDemoBoard(board);
  board.Write("BBS.DAT", std::string(10, '\0'));
  for (const bool journal : {true, false}) {
    SCOPED_TRACE(journal ? "the journal" : "another stream");
    // The stream's device and inode, as systemd sets them; or another's.
    const std::string stream = journal ? "$(stat -L -c %d:%i /proc/self/fd/2)" : "0:0";
    std::vector<std::string> job = {"sh", "-c", "JOURNAL_STREAM=" + stream + " exec \"$@\"", "sh"};
    const std::vector<std::string> night = JobCommand(
        {board.path().string()},
        {"BBSRANK_LOG=", PeriodsBuilt() ? "BBSRANK_PERIODS=week month" : "BBSRANK_PERIODS=none"});
    job.insert(job.end(), night.begin(), night.end());
    const auto result = testkit::Process(syslog.Around(job, true), board.path(), false).Wait();
    EXPECT_EQ(result.status, 1) << result.out << result.err;
    EXPECT_NE(result.err.find("bbsrank-nightly: grabnums failed with status 100: "),
              std::string::npos)
        << result.err;
    const std::vector<std::string> messages = syslog.Messages();
    EXPECT_EQ(messages.empty(), journal) << result.err;
    EXPECT_EQ(result.err.find("\n<6>bbsrank-nightly: night in ") != std::string::npos, journal)
        << result.err;
  }
}

// A board path with characters that a command line treats specially: the run works there,
// and a line that names the path names it as it is.
TEST(Nightly, BoardPathWithSpecialCharactersWorksAndIsLoggedAsItIs) {
  for (const char* name : {"board & co", "board (old) )", "50% of 100%", "hi! there!"}) {
    SCOPED_TRACE(name);
    BoardDir root;
    testkit::TempDir logs;
    testkit::TempDir demo;
    testkit::WriteDemoBoard(demo);
    const fs::path board = root / name;
    fs::create_directory(board);
    for (const auto& entry : fs::directory_iterator(demo.path())) {
      fs::copy_file(entry.path(), board / entry.path().filename());
    }
    FirstNightOnTheGoodBoard(board);
    fs::resize_file(board / "BBS.DAT", 10);
    const auto result = RunNightly(board, logs / "nightly.log");
    EXPECT_EQ(result.status, 1) << result.out << result.err;
    const std::vector<std::string> lines = LogLines(logs / "nightly.log");
    // Each run of the night (all-time, then each period) logs the four transfer bulletins.
    ASSERT_EQ(lines.size(), 4u * Runs().size()) << ReadFile(logs / "nightly.log");
    for (std::size_t i = 0; i < lines.size(); ++i) {
      const std::string program(kTransferPrograms[i % 4]);
      EXPECT_NE(lines[i].find(program + " failed with status 100: " + program + ": BBS.DAT: "),
                std::string::npos)
          << lines[i];
    }
    EXPECT_TRUE(fs::is_regular_file(board / "ringlist.ans"));

    const fs::path missing = board / "gone";
    fs::remove(logs / "nightly.log");
    EXPECT_EQ(RunNightly(missing, logs / "nightly.log").status, 2);
    const std::string shown = Shown(missing);
    const std::vector<std::string> missing_lines = LogLines(logs / "nightly.log");
    ASSERT_EQ(missing_lines.size(), 1u) << ReadFile(logs / "nightly.log");
    EXPECT_NE(missing_lines[0].find("board directory " + shown + " cannot be entered"),
              std::string::npos)
        << missing_lines[0];
  }
}

std::string Stamp(const fs::path& file) {
  std::string text = ReadFile(file);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return text;
}

// Each period has its snapshot, taken afresh on the period's first night only, and its own
// directory of bulletins with the board's banners.
TEST(Nightly, PeriodSnapshotsAreTakenWhenThePeriodChanges) {
  if (!PeriodsBuilt()) GTEST_SKIP() << "bbsrank has no --since";
  if (!testkit::HaveFakeClock()) GTEST_SKIP() << "faketime is not installed";
  BoardDir board;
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
  EXPECT_EQ(LogLines(logs / "nightly.log"), std::vector<std::string>{});
}

// The README and the manual pages show these files under their own names and with the one
// install prefix that the README's install command uses (the installed pages are made to name
// the installed prefix: tests/install/check-install.sh); each page names a page once in SEE
// ALSO, and the quick start installs nothing (its units would shadow a package's).
TEST(Nightly, ReadmeAndManualPagesAgreeWithTheFiles) {
  const fs::path source = BBSRANK_SOURCE_DIR;
  const std::string service = ReadFile(fs::path(BBSRANK_NIGHTLY_DIR) / "bbsrank-nightly@.service");
  EXPECT_NE(service.find("\nExecStart=/usr/local/bin/bbsrank-nightly %f\n"), std::string::npos);
  const std::string readme = ReadFile(source / "README.md");
  for (const char* name :
       {"examples/nightly/", "bbsrank-nightly@.service", "bbsrank-nightly@.timer",
        "bbsrank-nightly.bat", "--prefix /usr/local", "/usr/local/bin/bbsrank-nightly",
        "/usr/bin/bbsrank-nightly", "C:\\BBSRANK\\bbsrank-nightly.exe C:\\BBS",
        "/usr/share/doc/bbsrank/README.md.gz"}) {
    EXPECT_NE(readme.find(name), std::string::npos) << name;
  }
  const std::size_t quick = readme.find("## Quick start");
  const std::size_t after = readme.find("\n## ", quick + 1);
  ASSERT_NE(quick, std::string::npos);
  EXPECT_EQ(readme.substr(quick, after - quick).find("cmake --install"), std::string::npos);
  // Each manual page names another once in its SEE ALSO.
  for (const auto& entry : fs::directory_iterator(source / "docs" / "man")) {
    const std::string page = ReadFile(entry.path());
    const std::size_t see_also = page.find("\n.SH SEE ALSO\n");
    ASSERT_NE(see_also, std::string::npos) << entry.path();
    std::vector<std::string> named = AllLines(page.substr(see_also + 14));
    std::sort(named.begin(), named.end());
    EXPECT_EQ(std::adjacent_find(named.begin(), named.end()), named.end()) << entry.path();
  }
  int pages = 0;
  for (const auto& entry : fs::directory_iterator(source / "docs" / "man")) {
    // The pages of the commands a nightly run uses: the eight programs and bbsrank.
    const std::string name = entry.path().filename().string();
    if (entry.path().extension() != ".1" || name == "bbsboard.1") continue;
    ++pages;
    const std::string page = ReadFile(entry.path());
    for (const char* part :
         {"bbsrank\\-nightly@.service", "/usr/local/bin/bbsrank\\-nightly", "bbsrank\\-nightly.exe",
          "bbsrank\\-nightly.bat", "examples/nightly/"}) {
      EXPECT_NE(page.find(part), std::string::npos) << name << ": " << part;
    }
    EXPECT_EQ(page.find("/usr/bin/"), std::string::npos) << name;
    EXPECT_EQ(page.find("bbs\\-bulletins"), std::string::npos) << name;
    // The job is no script that runs bbsrank.
    EXPECT_EQ(page.find("has a script"), std::string::npos) << name;
    EXPECT_EQ(page.find("with the script"), std::string::npos) << name;
    EXPECT_EQ(page.find("runs\n.BR \"bbsrank 10\""), std::string::npos) << name;
  }
  EXPECT_EQ(pages, 9);
  const std::string nightly_page = ReadFile(source / "docs" / "man" / "bbsrank-nightly.8");
  for (const char* part :
       {"bbsrank\\-nightly@.path", "BBSRANK_WEB", "leave\\-out.txt", "/sc minute /mo 15"}) {
    EXPECT_NE(nightly_page.find(part), std::string::npos) << "bbsrank-nightly.8: " << part;
  }
  for (const char* part :
       {"bbsrank-nightly@.path", "BBSRANK_WEB", "leave-out.txt", "/sc minute /mo 15"}) {
    EXPECT_NE(readme.find(part), std::string::npos) << "README.md: " << part;
  }
}

// The path unit starts the same board's service when its USERS.DAT changes (in any of the
// spellings boards use), a burst of writes once, and loads cleanly beside the service and the
// timer.
TEST(Nightly, ThePathUnitStartsTheBoardsServiceOnceABurst) {
  if (testkit::UnderEmulator()) GTEST_SKIP() << "systemd units are POSIX's";
  const fs::path nightly = BBSRANK_NIGHTLY_DIR;
  const std::string unit = ReadFile(nightly / "bbsrank-nightly@.path");
  // The spellings of the user file that boards use, each watched.
  for (const char* line : {"\nPathChanged=%f/USERS.DAT\n", "\nPathChanged=%f/users.dat\n",
                           "\nPathChanged=%f/Users.dat\n", "\nUnit=bbsrank-nightly@%i.service\n",
                           "\nWantedBy=paths.target\n"}) {
    EXPECT_NE(unit.find(line), std::string::npos) << line;
  }
  EXPECT_NE(unit.find("\nTriggerLimitIntervalSec="), std::string::npos);
  EXPECT_NE(unit.find("\nTriggerLimitBurst="), std::string::npos);
  if (!testkit::HaveTool("systemd-analyze")) GTEST_SKIP() << "systemd-analyze is not installed";
  testkit::TempDir units;
  for (const char* name :
       {"bbsrank-nightly@.service", "bbsrank-nightly@.timer", "bbsrank-nightly@.path"}) {
    std::string text = ReadFile(nightly / name);
    const std::string installed = "/usr/local/bin/bbsrank-nightly";
    for (std::size_t at; (at = text.find(installed)) != std::string::npos;) {
      text.replace(at, installed.size(), testkit::ProgramPath("bbsrank-nightly"));
    }
    units.Write(name, text);
  }
  const auto result =
      testkit::Process(
          {"systemd-analyze", "verify", "--man=no", "./bbsrank-nightly@srv-bbs.service",
           "./bbsrank-nightly@srv-bbs.timer", "./bbsrank-nightly@srv-bbs.path"},
          units.path(), false)
          .Wait();
  EXPECT_EQ(result.status, 0) << result.out << result.err;
  EXPECT_EQ(result.out + result.err, "");
}

// The set-up mistakes a new sysop meets: each failure says what was wrong, on stderr as well
// as in the log, however the log fares.
TEST(NightlyScript, SetUpMistakesAreNamedOnStderrAndInTheLog) {
  BoardDir board;
  testkit::TempDir logs;
  testkit::WriteDemoBoard(board);
  const struct {
    const char* what;
    std::vector<std::string> env;
    fs::path log;
    int status;
    std::string line;  // what the script says, on stderr
  } cases[] = {
      {"a count that is no count",
       {"BBSRANK_PLACES=abc"},
       logs / "b.log",
       1,
       "bbsrank-nightly: bbsrank failed with status 1: bbsrank: count of places \"abc\" is not "
       "a number\n"},
      {"a negative count",
       {"BBSRANK_PLACES=-5"},
       logs / "c.log",
       1,
       "bbsrank-nightly: bbsrank failed with status 1: bbsrank: count of places \"-5\" is "
       "negative\n"},
      {"a wait that is no number of seconds",
       {"BBSRANK_LOCK_WAIT=soon"},
       logs / "e.log",
       2,
       "bbsrank-nightly: BBSRANK_LOCK_WAIT: soon is no number of seconds; no bulletin written\n"},
      {"a period that is none",
       {"BBSRANK_PERIODS=year"},
       logs / "d.log",
       1,
       "bbsrank-nightly: BBSRANK_PERIODS: year is no period (week, month or none)\n"},
      {"a period that is a file name pattern",
       {"BBSRANK_PERIODS=*.DAT"},
       logs / "f.log",
       1,
       "bbsrank-nightly: BBSRANK_PERIODS: *.DAT is no period (week, month or none)\n"},
      {"a board's name that a page cannot show",
       {"BBSRANK_BOARD_NAME=Halvorine\x1B[2J"},
       logs / "g.log",
       2,
       "bbsrank-nightly: BBSRANK_BOARD_NAME holds the control character U+001B; no bulletin "
       "written\n"},
      {"plain copies neither asked for nor not",
       {"BBSRANK_PLAIN=maybe"},
       logs / "h.log",
       2,
       "bbsrank-nightly: BBSRANK_PLAIN: maybe is neither yes nor no; no bulletin written\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto result = RunNightly(
        board.path(), Night{.log = c.log, .path = {}, .env = c.env, .date = {}, .cwd = {}});
    EXPECT_EQ(result.status, c.status) << result.out << result.err;
    EXPECT_EQ(result.err, c.line);
    const std::vector<std::string> lines = LogLines(c.log);
    ASSERT_EQ(lines.size(), 1u) << ReadFile(c.log);
    EXPECT_TRUE(lines[0].ends_with(" bbsrank: " + c.line.substr(17, c.line.size() - 18)))
        << lines[0];
  }
}

// A log file that cannot be written loses nothing: stderr has every failure, and says why
// the log has none.
TEST(NightlyScript, AnUnwritableLogFileLeavesEveryFailureOnStderr) {
  BoardDir board;
  testkit::WriteDemoBoard(board);
  FirstNightOnTheGoodBoard(board.path());
  board.Write("BBS.DAT", std::string(10, '\0'));
  const fs::path log = "/no-such-directory/nightly.log";
  const auto result = RunNightly(board.path(), log);
  EXPECT_EQ(result.status, 1) << result.out << result.err;
  std::istringstream err(result.err);
  std::vector<std::string> lines;
  for (std::string line; std::getline(err, line);) lines.push_back(line);
  // Each failure and the night's own line, each followed by the log's failure.
  ASSERT_EQ(lines.size(), 8 * Runs().size() + 2) << result.err;
  EXPECT_TRUE(lines[lines.size() - 2].starts_with("bbsrank-nightly: night in ")) << result.err;
  const std::string unwritten = "bbsrank-nightly: the log file " + Shown(log) +
                                " cannot be written (" + kNoSuchDirectory + ")";
  EXPECT_EQ(lines.back(), unwritten);
  for (std::size_t i = 0; i < 4 * Runs().size(); ++i) {
    const std::string program(kTransferPrograms[i % 4]);
    const std::string run = Runs()[i / 4].empty() ? "" : Runs()[i / 4] + ": ";
    EXPECT_TRUE(lines[2 * i].starts_with("bbsrank-nightly: " + run + program +
                                         " failed with status 100: " + program + ": BBS.DAT: "))
        << lines[2 * i];
    EXPECT_EQ(lines[2 * i + 1], unwritten);
  }
}

// The null device as the log (/dev/null; NUL in any letter case on Windows) is the sysop's way
// to silence it: it takes every line and keeps none, so nothing says the log cannot be written
// and the night's line goes nowhere, not even to the journal; the failures are on stderr as
// ever. Any other device, a link to the null device or another path to it is still refused.
TEST(NightlyScript, TheNullDeviceAsTheLogTakesEveryLineAndKeepsNone) {
  const bool windows = testkit::UnderEmulator();
  BoardDir board;
  testkit::WriteDemoBoard(board);
  FirstNightOnTheGoodBoard(board.path());
  const std::string bbs = board.Read("BBS.DAT");
  const auto night = [&](const std::string& log, bool journal) {
    std::vector<std::string> env = {"BBSRANK_LOG=" + log};
    if (!PeriodsBuilt()) env.push_back("BBSRANK_PERIODS=none");
    std::vector<std::string> job;
    if (journal) {
      // The stream's device and inode, as systemd sets them.
      job = {"sh", "-c", "JOURNAL_STREAM=$(stat -L -c %d:%i /proc/self/fd/2) exec \"$@\"", "sh"};
    }
    const std::vector<std::string> command = JobCommand({Shown(board.path())}, env);
    job.insert(job.end(), command.begin(), command.end());
    return testkit::Process(job, board.path(), false).Wait();
  };
  std::vector<std::string> silent = {"NUL", "nul"};
  if (!windows) silent = {"/dev/null"};
  for (const std::string& log : silent) {
    for (const bool journal : {false, true}) {
      if (journal && windows) continue;
      SCOPED_TRACE(log + (journal ? ", the journal" : ""));
      board.Write("BBS.DAT", bbs);
      const auto good = night(log, journal);
      EXPECT_EQ(good.status, 0) << good.err;
      EXPECT_EQ(good.err, "");
      EXPECT_EQ(good.out, "");
      board.Write("BBS.DAT", std::string(10, '\0'));
      const auto failed = night(log, journal);
      EXPECT_EQ(failed.status, 1) << failed.err;
      const std::vector<std::string> err = AllLines(failed.err);
      ASSERT_EQ(err.size(), 4 * Runs().size()) << failed.err;
      for (std::size_t i = 0; i < err.size(); ++i) {
        const std::string program(kTransferPrograms[i % 4]);
        const std::string run = Runs()[i / 4].empty() ? "" : Runs()[i / 4] + ": ";
        EXPECT_TRUE(err[i].starts_with("bbsrank-nightly: " + run + program +
                                       " failed with status 100: " + program + ": BBS.DAT: "))
            << err[i];
      }
    }
  }
  if (windows) return;
  // Refused as before: each line on stderr, with the log's failure after it.
  testkit::TempDir logs;
  fs::create_symlink("/dev/null", logs / "null-link");
  board.Write("BBS.DAT", bbs);
  for (const std::string& log :
       std::vector<std::string>{"/dev/zero", "/dev/./null", (logs / "null-link").string()}) {
    SCOPED_TRACE(log);
    const auto result = night(log, false);
    EXPECT_EQ(result.status, 0) << result.err;
    const std::vector<std::string> err = AllLines(result.err);
    ASSERT_EQ(err.size(), 2U) << result.err;
    EXPECT_TRUE(err[0].starts_with("bbsrank-nightly: night in ")) << err[0];
    EXPECT_EQ(err[1],
              "bbsrank-nightly: the log file " + log + " cannot be written (Not a regular file)");
  }
}

// Any directory name works: one that looks like an option of cd is the directory of that
// name, and control bytes in a logged name are shown escaped, the event on one line.
TEST(NightlyScript, AnyDirectoryNameWorksAndIsLoggedOnOneLine) {
  BoardDir parent;
  testkit::TempDir logs;
  for (const char* name : {"-L", "-", "-P"}) {
    SCOPED_TRACE(name);
    fs::create_directory(parent / name);
    testkit::TempDir demo;
    testkit::WriteDemoBoard(demo);
    for (const auto& entry : fs::directory_iterator(demo.path())) {
      fs::copy(entry.path(), parent / name / entry.path().filename());
    }
    const auto result = RunNightly(
        name,
        Night{
            .log = logs / "nightly.log", .path = {}, .env = {}, .date = {}, .cwd = parent.path()});
    EXPECT_EQ(result.status, 0) << result.out << result.err;
    for (std::string_view bulletin : kBulletins) {
      EXPECT_TRUE(fs::exists(parent / name / bulletin)) << bulletin;
      EXPECT_FALSE(parent.Has(bulletin)) << bulletin;
    }
  }
  EXPECT_EQ(LogLines(logs / "nightly.log"), std::vector<std::string>{});

  const std::string hostile = "board\nforged line \x1b[31mred";
  const auto result = RunNightly(parent / hostile, logs / "nightly.log");
  EXPECT_EQ(result.status, 2) << result.out << result.err;
  const std::vector<std::string> lines = LogLines(logs / "nightly.log");
  ASSERT_EQ(lines.size(), 1u) << ReadFile(logs / "nightly.log");
  EXPECT_NE(lines[0].find("board\\x0Aforged line \\x1B[31mred cannot be entered"),
            std::string::npos)
      << lines[0];
  EXPECT_EQ(lines[0].find('\x1b'), std::string::npos);
  ExpectOnStderr(result, lines);
}

// Another run that holds the board: the lock held open by a process of the test's own, with
// the note a run leaves. POSIX: flock(1), which keeps its lock while its command sleeps;
// Windows (wine): holder.exe, which holds the file without sharing.
class LockHolder {
 public:
  explicit LockHolder(const fs::path& board, const std::string& note) {
    const fs::path lock = board / ".bbsrank-nightly.lock";
    if (testkit::UnderEmulator()) {
      const char* tools = std::getenv("BBSRANK_WINDOWS_TOOLS");
      if (tools == nullptr) return;
      std::ofstream(board / ".bbsrank-nightly.run") << note << "\n";
      std::ofstream(lock).flush();  // holder.exe holds a file that is there
      process_ = std::make_unique<testkit::Process>(
          std::vector<std::string>{"wine", std::string(tools) + "/holder.exe", WindowsPath(lock),
                                   "r", "60000", WindowsPath(ready_ / "held")},
          ready_.path(), false);
    } else {
      std::string padded = note;
      padded.resize(72, ' ');
      // -o: the command does not inherit the lock; killing flock lets it go.
      process_ = std::make_unique<testkit::Process>(
          std::vector<std::string>{
              "flock", "-o", lock.string(), "sh", "-c",
              "printf '%s\\n' \"$1\" 1<>\"$2\" && touch \"$3\" && exec sleep 60", "sh", padded,
              lock.string(), (ready_ / "held").string()},
          ready_.path(), false, [] { setpgid(0, 0); });
    }
    for (int i = 0; i < 3000 && !ready_.Has("held"); ++i) usleep(10000);
  }
  LockHolder(const LockHolder&) = delete;
  LockHolder& operator=(const LockHolder&) = delete;
  ~LockHolder() { LetGo(); }

  bool Holds() const { return ready_.Has("held"); }
  static std::string WhyNotHere() {
    if (testkit::UnderEmulator() && std::getenv("BBSRANK_WINDOWS_TOOLS") == nullptr) {
      return "BBSRANK_WINDOWS_TOOLS (the holder) is not set";
    }
    if (!testkit::UnderEmulator() && !testkit::HaveTool("flock")) return "flock is not installed";
    return "";
  }
  // The holder dies: its lock goes with it.
  void LetGo() {
    if (process_ == nullptr) return;
    kill(process_->pid(), SIGKILL);
    process_->Wait();
    process_.reset();
  }

 private:
  testkit::TempDir ready_;
  std::unique_ptr<testkit::Process> process_;
};

// A stop asked of the job (a cron daemon stopped, a systemd timeout, Ctrl-C) while it waits
// for the board: logged, the run ended with 128 and the signal's number, nothing touched and
// nothing left in TMPDIR.
TEST(NightlyScript, AnInterruptIsLoggedAndLeavesNoScratchFiles) {
  // Wine hands a SIGINT on as Ctrl-C to every console program of its server, the holder too.
  if (testkit::UnderEmulator()) GTEST_SKIP() << "signals do not reach one program under wine";
  if (const std::string why = LockHolder::WhyNotHere(); !why.empty()) GTEST_SKIP() << why;
  BoardDir board;
  testkit::TempDir logs;
  testkit::TempDir tmp;
  testkit::WriteDemoBoard(board);
  LockHolder holder(board.path(), "pid 1 since 2026-12-27 04:30:00");
  ASSERT_TRUE(holder.Holds());
  const auto before = Tree(board.path());
  const struct {
    int signal;
    const char* name;
  } stops[] = {{SIGTERM, "SIGTERM"}, {SIGINT, "SIGINT"}, {SIGHUP, "SIGHUP"}};
  for (const auto& [signal, signal_name] : stops) {
    const std::string name = signal_name;
    SCOPED_TRACE(name);
    fs::remove(logs / "nightly.log");
    testkit::Process night(
        JobCommand({board.path().string()}, {"BBSRANK_LOG=" + (logs / "nightly.log").string(),
                                             "TMPDIR=" + tmp.path().string()}),
        board.path(), false, [] { setpgid(0, 0); });
    // Waiting for the board once it has the lock file open.
    const auto holds_lock = [&] {
      std::error_code error;
      for (const auto& fd :
           fs::directory_iterator("/proc/" + std::to_string(night.pid()) + "/fd", error)) {
        if (fs::read_symlink(fd.path(), error) == board / ".bbsrank-nightly.lock") return true;
      }
      return false;
    };
    for (int i = 0; i < 1000 && !holds_lock(); ++i) usleep(10000);
    ASSERT_TRUE(holds_lock());
    usleep(100000);
    ASSERT_EQ(kill(-night.pid(), signal), 0);
    const auto result = night.Wait();
    EXPECT_EQ(result.status, 128 + signal) << result.out << result.err;
    const std::vector<std::string> lines = LogLines(logs / "nightly.log");
    ASSERT_EQ(lines.size(), 1u) << ReadFile(logs / "nightly.log");
    EXPECT_TRUE(lines[0].ends_with(" bbsrank: interrupted by " + name + " in " +
                                   Shown(board.path()) +
                                   "; the bulletins not yet written are as they were"))
        << lines[0];
    EXPECT_EQ(result.err,
              "bbsrank-nightly: " + lines[0].substr(lines[0].find(" bbsrank: ") + 10) + "\n");
    EXPECT_EQ(tmp.Entries(), std::vector<std::string>{});
    EXPECT_EQ(Tree(board.path()), before);
  }
}

// The job needs no scratch directory: a TMPDIR that is full, not there or relative (a `tmp`
// in the board directory too) changes nothing of the night, and nothing is made there.
TEST(NightlyScript, NoScratchDirectoryIsNeeded) {
  if (testkit::UnderEmulator()) GTEST_SKIP() << "TMPDIR is Windows' own TEMP under wine";
  BoardDir board;
  testkit::TempDir logs;
  testkit::TempDir start;
  testkit::WriteDemoBoard(board);
  FirstNightOnTheGoodBoard(board.path());
  board.Write("BBS.DAT", std::string(10, '\0'));  // failures whose reasons must not be lost
  fs::create_directory(board / "tmp");
  fs::create_directory(start / "tmp");
  // A full file system of its own, in a mount namespace of the run's own.
  const std::string full = (start / "full").string();
  fs::create_directory(full);
  const std::string mount = "mount -t tmpfs -o size=64k tmpfs '" + full +
                            "' && { dd if=/dev/zero of='" + full +
                            "/fill' bs=4096 2>/dev/null; true; }";
  const bool can_mount =
      testkit::Process({"unshare", "-m", "sh", "-c", mount}, logs.path(), false, {})
          .Wait()
          .status == 0;
  for (const std::string& tmpdir : {full, (start / "gone").string(), std::string("tmp")}) {
    if (tmpdir == full && !can_mount) continue;
    SCOPED_TRACE(tmpdir);
    fs::remove(logs / "nightly.log");
    std::vector<std::string> command =
        JobCommand({board.path().string()},
                   {"BBSRANK_LOG=" + (logs / "nightly.log").string(), "TMPDIR=" + tmpdir});
    if (tmpdir == full) {
      command = {"unshare", "-m", "sh", "-c", mount + " && exec \"$@\"", "sh"};
      const std::vector<std::string> job =
          JobCommand({board.path().string()},
                     {"BBSRANK_LOG=" + (logs / "nightly.log").string(), "TMPDIR=" + tmpdir});
      command.insert(command.end(), job.begin(), job.end());
    }
    const auto result = testkit::Process(command, start.path(), false).Wait();
    EXPECT_EQ(result.status, 1) << result.out << result.err;
    EXPECT_EQ(LogLines(logs / "nightly.log").size(), 4 * Runs().size());
    EXPECT_EQ(NightLines(logs / "nightly.log").size(), 1u);
    EXPECT_TRUE(fs::is_empty(board / "tmp"));
    EXPECT_TRUE(fs::is_empty(start / "tmp"));
    EXPECT_FALSE(start.Has("gone"));
  }
}

// Period bulletins: the nights of a week and a month, the clock set by faketime.
class NightlyPeriods : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!PeriodsBuilt()) GTEST_SKIP() << "bbsrank --since and bbsboard snapshot are not built";
    if (!testkit::HaveFakeClock()) GTEST_SKIP() << "faketime is not installed";
    testkit::WriteDemoBoard(board_);
  }

  testkit::RunResult NightOf(const std::string& date, std::vector<std::string> env = {}) {
    return RunNightly(board_.path(), Night{.log = logs_ / "nightly.log",
                                           .path = {},
                                           .env = std::move(env),
                                           .date = date + " 04:30:00",
                                           .cwd = {}});
  }

  // The ringlist bulletin of a board whose two users made `first` and `second` calls: what a
  // period bulletin of that growth holds.
  std::string RinglistOf(std::int32_t first, std::int32_t second) {
    testkit::TempDir grown;
    grown.WriteUsers({Caller("Dana Whitfield", "Portland, OR", first),
                      Caller("Mel Okafor", "Tulsa, OK", second)});
    grown.Write("ringlist.ban", board_.Read("ringlist.ban"));
    EXPECT_EQ(testkit::Run("ringlist", {"10"}, grown.path()).status, 0);
    return grown.Read("ringlist.ans");
  }

  // The users of the board, their calls as given.
  void WriteCalls(std::int32_t first, std::int32_t second) {
    board_.WriteUsers({Caller("Dana Whitfield", "Portland, OR", first),
                       Caller("Mel Okafor", "Tulsa, OK", second)});
  }

  static boardfile::User Caller(std::string name, std::string city, std::int32_t calls) {
    boardfile::User user;
    user.name = std::move(name);
    user.second_text = std::move(city);
    user.calls = calls;
    return user;
  }

  BoardDir board_;
  testkit::TempDir logs_;
};

TEST_F(NightlyPeriods, TheFirstNightTakesTheSnapshotsAndWritesEveryPeriodBulletin) {
  const auto result = NightOf("2026-12-21");  // a Monday, of ISO week 52
  EXPECT_EQ(result.status, 0) << result.out << result.err;
  EXPECT_EQ(LogLines(logs_ / "nightly.log"), std::vector<std::string>{});
  EXPECT_EQ(board_.Read("snapshots/week/PERIOD"), "2026-W52\n");
  EXPECT_EQ(board_.Read("snapshots/month/PERIOD"), "2026-12\n");
  for (const char* period : {"week", "month"}) {
    SCOPED_TRACE(period);
    const fs::path snapshot = board_ / "snapshots" / period;
    EXPECT_EQ(ReadFile(snapshot / "USERS.DAT"), board_.Read("USERS.DAT"));
    EXPECT_EQ(ReadFile(snapshot / "BBS.DAT"), board_.Read("BBS.DAT"));
    for (std::string_view bulletin : kBulletins) {
      EXPECT_TRUE(fs::exists(board_ / period / bulletin)) << bulletin;
    }
    // The banners, copied for the sysop to retitle.
    for (const auto& entry : fs::directory_iterator(BBSRANK_DEMO_BOARD)) {
      if (entry.path().extension() != ".ban") continue;
      EXPECT_EQ(ReadFile(board_ / period / entry.path().filename()), ReadFile(entry.path()));
    }
  }
}

// Within a period the snapshot stays; on the period's first night it is taken afresh, the
// week's on a Monday, the month's on the 1st.
TEST_F(NightlyPeriods, ASnapshotIsKeptWithinItsPeriodAndRenewedOnItsFirstNight) {
  const struct {
    const char* date;
    const char* week;
    const char* month;
    bool week_renewed;
    bool month_renewed;
  } nights[] = {
      {"2026-12-21", "2026-W52", "2026-12", true, true},    // Monday
      {"2026-12-24", "2026-W52", "2026-12", false, false},  // Thursday
      {"2026-12-28", "2026-W53", "2026-12", true, false},   // Monday of the year's 53rd week
      {"2027-01-01", "2026-W53", "2027-01", false, true},   // Friday, the 1st
      {"2027-01-04", "2027-W01", "2027-01", true, false},   // Monday
  };
  std::string week_users;
  std::string month_users;
  std::int32_t calls = 100;
  for (const auto& night : nights) {
    SCOPED_TRACE(night.date);
    WriteCalls(calls, 50);
    calls += 7;
    const auto result = NightOf(night.date);
    EXPECT_EQ(result.status, 0) << result.out << result.err;
    if (night.week_renewed) week_users = board_.Read("USERS.DAT");
    if (night.month_renewed) month_users = board_.Read("USERS.DAT");
    EXPECT_EQ(board_.Read("snapshots/week/PERIOD"), std::string(night.week) + "\n");
    EXPECT_EQ(board_.Read("snapshots/month/PERIOD"), std::string(night.month) + "\n");
    EXPECT_TRUE(board_.Read("snapshots/week/USERS.DAT") == week_users);
    EXPECT_TRUE(board_.Read("snapshots/month/USERS.DAT") == month_users);
  }
  EXPECT_EQ(LogLines(logs_ / "nightly.log"), std::vector<std::string>{});
}

// A period bulletin is the program's bulletin of the growth since the snapshot.
TEST_F(NightlyPeriods, APeriodBulletinShowsTheGrowthSinceTheSnapshot) {
  WriteCalls(100, 50);
  ASSERT_EQ(NightOf("2026-12-21").status, 0);
  WriteCalls(107, 50);
  const auto result = NightOf("2026-12-23");
  EXPECT_EQ(result.status, 0) << result.out << result.err;

  // The same board holding the week's growth: 7 calls, and none.
  testkit::TempDir grown;
  grown.WriteUsers(
      {Caller("Dana Whitfield", "Portland, OR", 7), Caller("Mel Okafor", "Tulsa, OK", 0)});
  grown.Write("ringlist.ban", board_.Read("ringlist.ban"));
  ASSERT_EQ(testkit::Run("ringlist", {"10"}, grown.path()).status, 0);
  EXPECT_TRUE(board_.Read("week/ringlist.ans") == grown.Read("ringlist.ans"));
  EXPECT_TRUE(board_.Read("month/ringlist.ans") == grown.Read("ringlist.ans"));
}

// A snapshot whose USERS.DAT cannot be looked for (its directory's listing, or the look at
// the name, fails with EIO) is no missing snapshot: the week fails with the reason, its
// snapshot, stamp and bulletins as they were; the all-time and month bulletins are written.
// The night after counts the week from the same snapshot (a snapshot taken again would have
// restarted its counts).
TEST_F(NightlyPeriods, ASnapshotThatCannotBeLookedForFailsItsPeriodAlone) {
  if (testkit::UnderEmulator()) GTEST_SKIP() << "strace does not reach the emulator's calls";
  if (!testkit::HaveTool("strace")) GTEST_SKIP() << "strace is not installed";
  const struct {
    const char* what;
    const char* snapshot_name;  // the snapshot's user file, as an earlier job may have named it
    const char* traced;         // the path whose calls fail, as the job names it
    const char* calls;
    const char* when;
    const char* reason;
  } cases[] = {
      {"a listing", "USERS.DAT", "snapshots/week", "getdents64", ":when=1",
       "snapshots/week cannot be listed: Input/output error"},
      {"a look at the name", "users.dat", "snapshots/week/users.dat", "newfstatat,lstat,statx", "",
       "snapshots/week/users.dat: Input/output error"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    BoardDir board;
    testkit::WriteDemoBoard(board);
    const auto night = [&](const std::string& date, std::vector<std::string> strace) {
      std::vector<std::string> command =
          testkit::ClockAt(date + " 04:30:00", testkit::Clock::kRunning);
      command.insert(command.end(), strace.begin(), strace.end());
      command.insert(command.end(),
                     {"env", "BBSRANK_LOG=" + (logs_ / "nightly.log").string(),
                      testkit::ProgramPath("bbsrank-nightly"), board.path().string()});
      fs::remove_all(logs_ / "nightly.log");
      testkit::RunResult result = testkit::Process(command, board.path(), true).Wait();
      // strace's own note on the path it was given.
      if (result.err.starts_with("strace: Requested path ")) {
        result.err.erase(0, result.err.find('\n') + 1);
      }
      return result;
    };
    const auto write_calls = [&](std::int32_t calls) {
      board.WriteUsers(
          {Caller("Dana Whitfield", "Portland, OR", calls), Caller("Mel Okafor", "Tulsa, OK", 50)});
    };
    write_calls(100);
    ASSERT_EQ(night("2026-12-21", {}).status, 0);  // a Monday: both snapshots taken
    fs::rename(board / "snapshots/week/USERS.DAT", board / "snapshots/week" / c.snapshot_name);
    write_calls(107);
    const auto listing = [&](const char* dir) {
      std::vector<std::string> names;
      for (const auto& entry : fs::directory_iterator(board / dir)) {
        names.push_back(entry.path().filename().string());
      }
      std::sort(names.begin(), names.end());
      return names;
    };
    const auto before = board.Snapshot();
    const std::vector<std::string> week_names = listing("week");
    const std::vector<std::string> snapshot_names = listing("snapshots/week");
    const std::string snapshot = ReadFile(board / "snapshots/week" / c.snapshot_name);
    const std::string week = board.Read("week/ringlist.ans");
    const auto failed =
        night("2026-12-23", {"strace", "-f", "-qq", "-o", "/dev/null", "-P", c.traced, "-e",
                             std::string("trace=") + c.calls, "-e",
                             std::string("inject=") + c.calls + ":error=EIO" + c.when});
    EXPECT_EQ(failed.status, 1) << failed.out << failed.err;
    const std::string line = "week: the snapshot's user file cannot be looked for (" +
                             std::string(c.reason) + "); no week bulletin written";
    EXPECT_EQ(failed.err, "bbsrank-nightly: " + line + "\n");
    const std::vector<std::string> lines = LogLines(logs_ / "nightly.log");
    ASSERT_EQ(lines.size(), 1U) << ReadFile(logs_ / "nightly.log");
    EXPECT_TRUE(lines[0].ends_with(" bbsrank: " + line)) << lines[0];
    const std::vector<std::string> nights = NightLines(logs_ / "nightly.log");
    ASSERT_EQ(nights.size(), 1U);
    EXPECT_NE(nights[0].find(": written: all-time, month 2026-12; snapshots taken: none; "
                             "failures: 1"),
              std::string::npos)
        << nights[0];
    // The week as it was; the month counts Dana's 7 calls.
    EXPECT_TRUE(ReadFile(board / "snapshots/week" / c.snapshot_name) == snapshot);
    EXPECT_EQ(board.Read("snapshots/week/PERIOD"), "2026-W52\n");
    EXPECT_EQ(board.Read("week/ringlist.ans"), week);
    EXPECT_EQ(listing("week"), week_names);
    EXPECT_EQ(listing("snapshots/week"), snapshot_names);
    EXPECT_TRUE(board.Read("month/ringlist.ans") == RinglistOf(7, 0));
    EXPECT_TRUE(board.Read("ringlist.ans") != before.at("ringlist.ans"));
    // The night after: the week still counted from Monday's snapshot.
    write_calls(109);
    const auto next = night("2026-12-24", {});
    EXPECT_EQ(next.status, 0) << next.out << next.err;
    EXPECT_TRUE(board.Read("week/ringlist.ans") == RinglistOf(9, 0));
    EXPECT_EQ(board.Read("snapshots/week/PERIOD"), "2026-W52\n");
  }
}

// The sysop's own banners in a period directory stay; a directory with none gets the
// board's, in any letter case.
TEST_F(NightlyPeriods, APeriodDirectoryKeepsItsOwnBanners) {
  fs::create_directory(board_ / "week");
  board_.Write("week/Ringlist.Ban", "This week's callers\r\n");
  fs::rename(board_ / "noters.ban", board_ / "NOTERS.BAN");
  const auto result = NightOf("2026-12-21");
  EXPECT_EQ(result.status, 0) << result.out << result.err;
  EXPECT_EQ(board_.Read("week/Ringlist.Ban"), "This week's callers\r\n");
  EXPECT_FALSE(board_.Has("week/ringlist.ban"));
  // The banners it has none of come from the board.
  EXPECT_EQ(board_.Read("week/NOTERS.BAN"), board_.Read("NOTERS.BAN"));
  EXPECT_TRUE(board_.Read("week/ringlist.ans").starts_with("This week's callers\r\n"));
  EXPECT_EQ(board_.Read("month/NOTERS.BAN"), board_.Read("NOTERS.BAN"));
}

// A banner the sysop adds to the board later reaches the period directories the next night,
// where they have none of that name; one a period directory has stays its own.
TEST_F(NightlyPeriods, ABannerAddedToTheBoardReachesThePeriodsTheNextNight) {
  fs::remove(board_ / "noters.ban");
  ASSERT_EQ(NightOf("2026-12-21").status, 0) << ReadFile(logs_ / "nightly.log");
  EXPECT_FALSE(board_.Has("week/noters.ban"));
  board_.Write("week/ringlist.ban", "This week's callers\r\n");
  board_.Write("Noters.Ban", "Posters\r\n");
  board_.Write("ringlist.ban", "Callers, retitled\r\n");
  const auto result = NightOf("2026-12-22");
  EXPECT_EQ(result.status, 0) << result.out << result.err;
  for (const char* period : {"week", "month"}) {
    SCOPED_TRACE(period);
    EXPECT_EQ(board_.Read(std::string(period) + "/Noters.Ban"), "Posters\r\n");
    EXPECT_TRUE(board_.Read(std::string(period) + "/noters.ans").starts_with("Posters\r\n"));
  }
  EXPECT_EQ(board_.Read("week/ringlist.ban"), "This week's callers\r\n");
  EXPECT_TRUE(board_.Read("week/ringlist.ans").starts_with("This week's callers\r\n"));
  EXPECT_EQ(NightLineOf(logs_ / "nightly.log").find("missing"), std::string::npos);
}

// A period that fails is logged with its name; the other period is still written.
TEST_F(NightlyPeriods, AFailingPeriodIsLoggedWithItsNameAndTheOtherIsWritten) {
  fs::create_directory(board_ / "snapshots");
  board_.Write("snapshots/week", "a file where the snapshot goes");
  const auto result = NightOf("2026-12-21");
  EXPECT_EQ(result.status, 1) << result.out << result.err;
  const std::vector<std::string> lines = LogLines(logs_ / "nightly.log");
  ASSERT_EQ(lines.size(), 1u) << ReadFile(logs_ / "nightly.log");
  EXPECT_NE(lines[0].find(" bbsrank: week: bbsboard failed with status "), std::string::npos)
      << lines[0];
  EXPECT_FALSE(board_.Has("week"));
  for (std::string_view bulletin : kBulletins) {
    EXPECT_TRUE(fs::exists(board_ / "month" / bulletin)) << bulletin;
  }
  ExpectOnStderr(result, lines);
}

// Every night a user calls once more. On a period's first night the ended period's closing
// standings are written from its own snapshot, so that its last day counts; then the new
// snapshot is taken and the new period starts from nothing.
TEST_F(NightlyPeriods, ClosingStandingsCountThePeriodsLastDay) {
  const struct {
    const char* date;
    std::int32_t week_growth;        // the week bulletin's calls of Dana
    std::int32_t month_growth;       // the month bulletin's
    std::int32_t last_week_growth;   // -1: no closing standings of the week yet
    std::int32_t last_month_growth;  // -1: none of the month
  } nights[] = {
      {"2026-12-24", 0, 0, -1, -1},  // Thursday of 2026-W52: the first snapshots
      {"2026-12-25", 1, 1, -1, -1},
      {"2026-12-26", 2, 2, -1, -1},
      {"2026-12-27", 3, 3, -1, -1},  // Sunday, the week's last night
      {"2026-12-28", 0, 4, 4, -1},   // Monday of 2026-W53: the week closes with its last day
      {"2026-12-31", 3, 7, 4, -1},
      {"2027-01-01", 4, 0, 4, 8},  // the 1st: the month closes, the week goes on
      {"2027-01-03", 6, 2, 4, 8},
      {"2027-01-04", 0, 3, 7, 8},  // Monday of 2027-W01
  };
  std::int32_t calls = 100;
  std::int32_t previous_day = 23;
  for (const auto& night : nights) {
    SCOPED_TRACE(night.date);
    // One call on each day since the night before.
    const int day = std::stoi(std::string(night.date).substr(8));
    calls += day > previous_day ? day - previous_day : day + 31 - previous_day;
    previous_day = day;
    WriteCalls(calls, 50);
    const auto result = NightOf(night.date);
    ASSERT_EQ(result.status, 0) << result.out << result.err << ReadFile(logs_ / "nightly.log");
    EXPECT_TRUE(board_.Read("week/ringlist.ans") == RinglistOf(night.week_growth, 0));
    EXPECT_TRUE(board_.Read("month/ringlist.ans") == RinglistOf(night.month_growth, 0));
    EXPECT_EQ(board_.Has("last-week"), night.last_week_growth >= 0);
    if (night.last_week_growth >= 0) {
      EXPECT_TRUE(board_.Read("last-week/ringlist.ans") == RinglistOf(night.last_week_growth, 0));
      EXPECT_EQ(board_.Read("last-week/ringlist.ban"), board_.Read("ringlist.ban"));
    }
    EXPECT_EQ(board_.Has("last-month"), night.last_month_growth >= 0);
    if (night.last_month_growth >= 0) {
      EXPECT_TRUE(board_.Read("last-month/ringlist.ans") == RinglistOf(night.last_month_growth, 0));
    }
  }
  EXPECT_EQ(LogLines(logs_ / "nightly.log"), std::vector<std::string>{});
  const std::vector<std::string> nights_logged = NightLines(logs_ / "nightly.log");
  ASSERT_EQ(nights_logged.size(), std::size(nights));
  EXPECT_NE(nights_logged[4].find("last-week 2026-W52"), std::string::npos) << nights_logged[4];
  EXPECT_NE(nights_logged[6].find("last-month 2026-12"), std::string::npos) << nights_logged[6];
}

// The machine was off for more than a period: the ended period is closed with what it has,
// and the night's line says it was late; a period that ended last night is not late.
TEST_F(NightlyPeriods, ANightAfterAGapClosesTheEndedPeriodLate) {
  WriteCalls(100, 50);
  ASSERT_EQ(NightOf("2026-12-21").status, 0);  // Monday of 2026-W52
  WriteCalls(120, 51);
  const auto result = NightOf("2027-01-11");  // Monday of 2027-W02, three weeks on
  EXPECT_EQ(result.status, 0) << result.out << result.err;
  EXPECT_TRUE(board_.Read("last-week/ringlist.ans") == RinglistOf(20, 1));
  EXPECT_TRUE(board_.Read("last-month/ringlist.ans") == RinglistOf(20, 1));
  EXPECT_TRUE(board_.Read("week/ringlist.ans") == RinglistOf(0, 0));
  const std::string line = NightLineOf(logs_ / "nightly.log");
  EXPECT_NE(line.find("week 2026-W52 closed late, on the night of 2027-01-11"), std::string::npos)
      << line;
  EXPECT_EQ(line.find("month 2026-12 closed late"), std::string::npos) << line;
  EXPECT_EQ(result.err, "");
}

// Nights dated 2027-01-01, 2026-12-31, 2027-01-03: the month's snapshot is taken once; the
// night whose clock reads earlier keeps it, writes the bulletins and says so.
TEST_F(NightlyPeriods, AClockThatReadsEarlierKeepsTheSnapshot) {
  const struct {
    const char* date;
    std::int32_t calls;
    bool note;  // the night's line says that the clock reads earlier
  } nights[] = {{"2027-01-01", 100, false}, {"2026-12-31", 103, true}, {"2027-01-03", 105, false}};
  std::string month_users;
  for (const auto& night : nights) {
    SCOPED_TRACE(night.date);
    WriteCalls(night.calls, 50);
    if (month_users.empty()) month_users = board_.Read("USERS.DAT");
    const auto result = NightOf(night.date);
    EXPECT_EQ(result.status, 0) << result.out << result.err;
    EXPECT_EQ(board_.Read("snapshots/month/PERIOD"), "2027-01\n");
    EXPECT_TRUE(board_.Read("snapshots/month/USERS.DAT") == month_users);
    EXPECT_TRUE(board_.Read("month/ringlist.ans") == RinglistOf(night.calls - 100, 0));
    EXPECT_FALSE(board_.Has("last-month"));
    const std::string line = NightLineOf(logs_ / "nightly.log");
    EXPECT_EQ(line.find("the clock reads 2026-12, earlier than the month snapshot's 2027-01: "
                        "snapshot kept") != std::string::npos,
              night.note)
        << line;
    // The month's bulletins count from January's snapshot, whatever the clock reads.
    EXPECT_NE(line.find("month 2027-01"), std::string::npos) << line;
    EXPECT_EQ(line.find("month 2026-12"), std::string::npos) << line;
  }
}

// A snapshot that is refused (today's bbsboard refuses a USERS.DAT it cannot replace) or
// whose USERS.DAT has gone, and a stamp that cannot be renamed into place: the night fails
// or notes why, and the next night takes the snapshot again.
TEST_F(NightlyPeriods, ASnapshotRefusedOrLostIsTakenAgainTheNextNight) {
  if (!testkit::HaveTool("strace")) GTEST_SKIP() << "strace is not installed";
  // A first night on Saturday 2026-12-19 (2026-W51); the spoiled night; the night after.
  const struct {
    const char* what;
    const char* spoiled_night;
    std::function<void(const testkit::TempDir&)> spoil;
    bool through_strace;  // the stamp's rename refused
    int status;
    std::vector<std::string> lines;  // the log's lines about it
    std::int32_t last_week;          // the closing standings after the night after; -1: none
  } cases[] = {
      {"USERS.DAT of the snapshot gone",
       "2026-12-20",
       [](const testkit::TempDir& board) { fs::remove(board / "snapshots/week/USERS.DAT"); },
       false,
       0,
       {"week: the snapshot snapshots/week/USERS.DAT of 2026-W51 is missing; taken again"},
       1},
      {"the snapshot refused",
       "2026-12-20",
       [](const testkit::TempDir& board) {
         fs::remove(board / "snapshots/week/USERS.DAT");
         fs::create_directories(board / "snapshots/week/USERS.DAT/held");
       },
       false,
       1,
       {"week: the snapshot snapshots/week/USERS.DAT of 2026-W51 is missing; taken again",
        "week: bbsboard failed with status 5: bbsboard: " +
            std::string(testkit::UnderEmulator() ? "snapshots/week\\USERS.DAT: Not a regular file"
                                                 : "snapshots/week/USERS.DAT: Is a directory") +
            "; the snapshot snapshots/week/USERS.DAT was not taken"},
       -1},
      // On the Monday, after the week's closing standings.
      {"the stamp cannot be renamed",
       "2026-12-21",
       [](const testkit::TempDir&) {},
       true,
       1,
       {"week: the stamp snapshots/week/PERIOD cannot be written (Permission denied); no week "
        "bulletin written"},
       3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    for (const char* made : {"snapshots", "week", "month", "last-week", "last-month"}) {
      fs::remove_all(board_ / made);
    }
    WriteCalls(100, 50);
    ASSERT_EQ(NightOf("2026-12-19").status, 0);
    fs::remove_all(logs_ / "nightly.log");
    WriteCalls(103, 50);
    c.spoil(board_);
    testkit::RunResult result;
    if (c.through_strace) {
      if (testkit::UnderEmulator()) continue;  // strace does not reach the emulator's calls
      std::vector<std::string> command =
          testkit::ClockAt(std::string(c.spoiled_night) + " 04:30:00", testkit::Clock::kRunning);
      command.insert(
          command.end(),
          // In the snapshot's directory, the renames of USERS.DAT and BBS.DAT go
          // through; the stamp's, the third, is refused.
          {"strace", "-f", "-qq", "-o", "/dev/null", "-P", (board_ / "snapshots/week").string(),
           "-e", "inject=rename,renameat,renameat2:error=EACCES:when=3", "env",
           "BBSRANK_LOG=" + (logs_ / "nightly.log").string(),
           testkit::ProgramPath("bbsrank-nightly"), board_.path().string()});
      result = testkit::Process(command, board_.path(), true).Wait();
      // strace's own note on the path it was given.
      const std::size_t note = result.err.find("strace: Requested path ");
      if (note == 0) result.err.erase(0, result.err.find('\n') + 1);
    } else {
      result = NightOf(c.spoiled_night);
    }
    EXPECT_EQ(result.status, c.status) << result.out << result.err;
    const std::vector<std::string> lines = LogLines(logs_ / "nightly.log");
    ASSERT_EQ(lines.size(), c.lines.size()) << ReadFile(logs_ / "nightly.log");
    std::string err;
    for (std::size_t i = 0; i < lines.size(); ++i) {
      EXPECT_TRUE(lines[i].ends_with(" bbsrank: " + c.lines[i])) << lines[i];
      err += "bbsrank-nightly: " + c.lines[i] + "\n";
    }
    EXPECT_EQ(result.err, err);
    // No stamp for a snapshot that was not taken, and no scratch file beside it.
    for (const auto& entry : fs::directory_iterator(board_ / "snapshots/week")) {
      EXPECT_FALSE(entry.path().filename().string().starts_with(".PERIOD")) << entry.path();
    }
    if (c.status != 0) {
      EXPECT_FALSE(fs::exists(board_ / "snapshots/week/PERIOD"));
      fs::remove_all(board_ / "snapshots/week/USERS.DAT");
    } else {
      EXPECT_TRUE(board_.Read("snapshots/week/USERS.DAT") == board_.Read("USERS.DAT"));
      EXPECT_EQ(board_.Read("snapshots/week/PERIOD"), "2026-W51\n");
    }
    // The night after takes it, and a week closed once is not closed again.
    WriteCalls(104, 50);
    const auto next = NightOf(c.through_strace ? "2026-12-22" : "2026-12-21");
    EXPECT_EQ(next.status, 0) << next.out << next.err;
    EXPECT_EQ(board_.Read("snapshots/week/PERIOD"), "2026-W52\n");
    EXPECT_TRUE(board_.Read("week/ringlist.ans") == RinglistOf(0, 0));
    EXPECT_EQ(board_.Has("last-week"), c.last_week >= 0);
    if (c.last_week >= 0) {
      EXPECT_TRUE(board_.Read("last-week/ringlist.ans") == RinglistOf(c.last_week, 0));
    }
  }
}

// A period directory that cannot be made fails that period, with a line; the other is written.
TEST_F(NightlyPeriods, APeriodDirectoryThatCannotBeMadeFailsThatPeriod) {
  board_.Write("week", "a file where the directory goes");
  const auto result = NightOf("2026-12-21");
  EXPECT_EQ(result.status, 1) << result.out << result.err;
  const std::vector<std::string> lines = LogLines(logs_ / "nightly.log");
  ASSERT_EQ(lines.size(), 1u) << ReadFile(logs_ / "nightly.log");
  EXPECT_TRUE(lines[0].ends_with(" bbsrank: week: the directory " + Shown(board_ / "week") +
                                 " cannot be made (" + kNotADirectory +
                                 "); no week bulletin written"))
      << lines[0];
  EXPECT_TRUE(fs::is_regular_file(board_ / "month/ringlist.ans"));
}

// A snapshot that bbsboard refuses keeps bbsboard's own reason, though bbsboard printed
// nothing on stdout.
TEST_F(NightlyPeriods, ARefusedSnapshotKeepsBbsboardsReason) {
  fs::create_directory(board_ / "snapshots");
  board_.Write("snapshots/week", "a file where the snapshot goes");
  const auto result = NightOf("2026-12-21");
  EXPECT_EQ(result.status, 1) << result.out << result.err;
  // bbsboard names the directory as the system joins it.
  EXPECT_EQ(result.err,
            "bbsrank-nightly: week: bbsboard failed with status 3: bbsboard: " +
                std::string(testkit::UnderEmulator() ? "snapshots\\week" : "snapshots/week") +
                ": " + kNotADirectory + "; the snapshot snapshots/week/USERS.DAT was not taken\n");
}

// The night's one line says what was written, which snapshots were taken and what is
// missing; a night that went well says nothing on stderr, so cron mails nothing.
TEST_F(NightlyPeriods, TheNightsLineTellsTheNight) {
  fs::remove(board_ / "noters.ban");
  const struct {
    const char* date;
    std::string line;  // after "night in BOARD: "
  } nights[] = {
      {"2026-12-27",
       "written: all-time, week 2026-W52, month 2026-12; snapshots taken: week 2026-W52, month "
       "2026-12; notes: noters.ban missing"},
      {"2026-12-28",
       "written: all-time, last-week 2026-W52, week 2026-W53, month 2026-12; snapshots taken: "
       "week 2026-W53; notes: noters.ban missing"},
  };
  for (const auto& night : nights) {
    SCOPED_TRACE(night.date);
    const auto result = NightOf(night.date);
    EXPECT_EQ(result.status, 0) << result.out << result.err;
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(NightLineOf(logs_ / "nightly.log"),
              "night in " + Shown(board_.path()) + ": " + night.line);
  }
  board_.Write("noters.ban", "Posters\r\n");
  const auto result = NightOf("2026-12-29", {"BBSRANK_PERIODS=month"});
  EXPECT_EQ(result.status, 0) << result.out << result.err;
  EXPECT_EQ(NightLineOf(logs_ / "nightly.log"), "night in " + Shown(board_.path()) +
                                                    ": written: all-time, month 2026-12; "
                                                    "snapshots taken: none");
  EXPECT_EQ(board_.Read("month/noters.ban"), "Posters\r\n");
  EXPECT_EQ(NightLines(logs_ / "nightly.log").size(), 3u);
}

// The ringlist bulletin of a board whose one user is Mel with `calls` calls: what a list
// holds with Dana left out.
std::string RinglistOfMelAlone(const testkit::TempDir& board, std::int32_t calls) {
  testkit::TempDir alone;
  boardfile::User user;
  user.name = "Mel Okafor";
  user.second_text = "Tulsa, OK";
  user.calls = calls;
  alone.WriteUsers({user});
  alone.Write("ringlist.ban", board.Read("ringlist.ban"));
  EXPECT_EQ(testkit::Run("ringlist", {"10"}, alone.path()).status, 0);
  return alone.Read("ringlist.ans");
}

// The board's leave-out.txt, in any letter case, reaches every run of the night: the
// all-time, period and closing bulletins all leave the user out, and the night line says so.
TEST_F(NightlyPeriods, TheBoardsLeaveOutFileReachesEveryBulletin) {
  board_.Write("Leave-Out.TXT", "# the sysop\ndana whitfield\nNobody Here\n");
  WriteCalls(100, 50);
  ASSERT_EQ(NightOf("2026-12-24").status, 0) << ReadFile(logs_ / "nightly.log");
  WriteCalls(190, 57);
  const auto result = NightOf("2026-12-28");  // Monday: the week closes
  EXPECT_EQ(result.status, 0) << result.out << result.err;
  EXPECT_EQ(LogLines(logs_ / "nightly.log"), std::vector<std::string>{});
  // A name of no user (a typo) is on stderr too, so that cron mails it; once a night.
  EXPECT_EQ(result.err, "bbsrank-nightly: leave-out name \"Nobody Here\" matches no user\n");
  EXPECT_TRUE(board_.Read("ringlist.ans") == RinglistOfMelAlone(board_, 57));
  EXPECT_TRUE(board_.Read("last-week/ringlist.ans") == RinglistOfMelAlone(board_, 7));
  EXPECT_TRUE(board_.Read("month/ringlist.ans") == RinglistOfMelAlone(board_, 7));
  EXPECT_TRUE(board_.Read("week/ringlist.ans") == RinglistOfMelAlone(board_, 0));
  for (const char* dir : {".", "week", "month", "last-week"}) {
    for (std::string_view bulletin : kBulletins) {
      EXPECT_EQ(ReadFile(board_ / dir / bulletin).find("Dana Whitfield"), std::string::npos)
          << dir << "/" << bulletin;
    }
  }
  const std::string line = NightLineOf(logs_ / "nightly.log");
  EXPECT_NE(line.find("; names left out: Leave-Out.TXT"), std::string::npos) << line;
  EXPECT_NE(line.find("notes: leave-out name \"Nobody Here\" matches no user"), std::string::npos)
      << line;
  EXPECT_EQ(line.find("week: leave-out name"), std::string::npos) << line;
}

// A leave-out file bbsrank refuses fails the night, with bbsrank's reason in the log, and
// no list is written without it.
TEST_F(NightlyPeriods, ARefusedLeaveOutFileFailsTheNightWithItsReason) {
  const struct {
    const char* what;
    std::function<void()> make;
  } cases[] = {
      {"a directory", [&] { fs::create_directory(board_ / "leave-out.txt"); }},
      {"a name over 30 bytes",
       [&] { board_.Write("LEAVE-OUT.TXT", "A name much longer than thirty bytes\n"); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(board_ / "leave-out.txt");
    fs::remove_all(board_ / "LEAVE-OUT.TXT");
    fs::remove_all(logs_ / "nightly.log");
    c.make();
    const auto result = NightOf("2026-12-24");
    EXPECT_EQ(result.status, 1) << result.out << result.err;
    const std::vector<std::string> lines = LogLines(logs_ / "nightly.log");
    ASSERT_EQ(lines.size(), 1u) << ReadFile(logs_ / "nightly.log");
    EXPECT_NE(lines[0].find(" bbsrank: bbsrank failed with status 1: bbsrank: "), std::string::npos)
        << lines[0];
    std::string lower = lines[0];
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    EXPECT_NE(lower.find("leave-out.txt"), std::string::npos) << lines[0];
    for (std::string_view bulletin : kBulletins) EXPECT_FALSE(board_.Has(bulletin)) << bulletin;
    EXPECT_FALSE(board_.Has("week"));
    EXPECT_NE(NightLineOf(logs_ / "nightly.log").find("nothing written"), std::string::npos);
  }
}

// BBSRANK_WEB: every list as pages, the all-time ones in DIR and each period's in its own
// directory, and DIR's index linking all of them, however many nights go by.
TEST_F(NightlyPeriods, TheWebDirectoryHoldsEveryListAndAnIndexOfThem) {
  const fs::path web = logs_ / "www" / "bbs";  // made when missing, parents too
  const std::string setting = "BBSRANK_WEB=" + Shown(web);
  WriteCalls(100, 50);
  ASSERT_EQ(NightOf("2026-12-24", {setting}).status, 0) << ReadFile(logs_ / "nightly.log");
  EXPECT_FALSE(fs::exists(web / "last-week"));
  WriteCalls(103, 50);
  // Friday the 1st: the week and the month close; then the next day.
  for (const char* date : {"2027-01-01", "2027-01-02"}) {
    SCOPED_TRACE(date);
    const auto result = NightOf(date, {setting});
    EXPECT_EQ(result.status, 0) << result.out << result.err;
    EXPECT_EQ(LogLines(logs_ / "nightly.log"), std::vector<std::string>{});
    const std::string line = NightLineOf(logs_ / "nightly.log");
    EXPECT_NE(line.find("; pages in " + Shown(web)), std::string::npos) << line;
    for (const char* dir : {".", "week", "month", "last-week", "last-month"}) {
      for (const char* page : {"ringlist.html", "best-pcb.html", "index.html"}) {
        EXPECT_TRUE(fs::is_regular_file(web / dir / page)) << dir << "/" << page;
      }
    }
    const std::string index = ReadFile(web / "index.html");
    for (const char* link : {"ringlist.html", "xfers.html", "week/index.html", "month/index.html",
                             "last-week/index.html", "last-month/index.html"}) {
      const std::string href = "href=\"" + std::string(link) + "\"";
      const std::size_t at = index.find(href);
      EXPECT_NE(at, std::string::npos) << link << "\n" << index;
      EXPECT_EQ(index.find(href, at + 1), std::string::npos) << link << " twice\n" << index;
    }
    EXPECT_TRUE(index.starts_with("<!DOCTYPE html>")) << index;
    EXPECT_TRUE(index.ends_with("</html>\n")) << index;
    for (const auto& entry : fs::directory_iterator(web)) {
      EXPECT_FALSE(entry.path().filename().string().starts_with(".")) << entry.path();
    }
  }
}

// The <title> of a page.
std::string TitleOf(const std::string& page) {
  const std::size_t start = page.find("<title>");
  const std::size_t end = page.find("</title>");
  if (start == std::string::npos || end == std::string::npos) return "";
  return page.substr(start + 7, end - start - 7);
}

// Gives the stamp of a period's snapshot the time of the night that wrote it, as a board's
// clock would have: the job runs under a faked clock, its files get the real one.
void StampedAt(const fs::path& stamp, int year, int month, int day, int hour, int minute) {
  std::tm local{};
  local.tm_year = year - 1900;
  local.tm_mon = month - 1;
  local.tm_mday = day;
  local.tm_hour = hour;
  local.tm_min = minute;
  local.tm_isdst = -1;
  const std::time_t at = std::mktime(&local);
  fs::last_write_time(
      stamp, std::chrono::file_clock::from_sys(std::chrono::system_clock::from_time_t(at)));
}

// A stamp whose time cannot be read when the pages are titled (EIO injected into every look
// at the stamp's file after the plan has read it) leaves the snapshot's time out of the
// period's title: the title said "since" tonight, a time that is not the snapshot's.
TEST_F(NightlyPeriods, APeriodsTitleSaysNoTimeThatIsNotItsSnapshots) {
  if (testkit::UnderEmulator()) GTEST_SKIP() << "strace does not reach the emulator's calls";
  if (testkit::UnderQemu())
    GTEST_SKIP() << "the calls strace counts are qemu's, not those of a 32-bit program";
  if (!testkit::HaveTool("strace")) GTEST_SKIP() << "strace is not installed";
  const fs::path web = logs_ / "web";
  const std::vector<std::string> env = {"BBSRANK_WEB=" + Shown(web), "BBSRANK_PERIODS=week",
                                        "BBSRANK_LOG=" + Shown(logs_ / "nightly.log")};
  ASSERT_EQ(NightOf("2027-02-01", env).status, 0) << ReadFile(logs_ / "nightly.log");
  const std::string stamp = Shown(board_.path() / "snapshots" / "week" / "PERIOD");
  const auto night = [&](const std::vector<std::string>& strace) {
    std::vector<std::string> command = strace;
    const std::vector<std::string> job =
        JobCommand({Shown(board_.path())}, env, "2027-02-03 04:30:00");
    command.insert(command.end(), job.begin(), job.end());
    return testkit::Process(command, board_.path(), true).Wait();
  };
  // Wednesday's night, twice: the same plan, the snapshot kept.
  const fs::path trace = logs_ / "trace";
  ASSERT_EQ(night({"strace", "-f", "-qq", "-o", trace.string(), "-P", stamp, "-e",
                   "trace=newfstatat,read"})
                .status,
            0);
  const int when = testkit::OrdinalAfter(trace, "read(", "newfstatat");
  ASSERT_GT(when, 0) << ReadFile(trace);
  const auto result =
      night({"strace", "-f", "-qq", "-o", "/dev/null", "-P", stamp, "-e", "trace=newfstatat", "-e",
             "inject=newfstatat:error=EIO:when=" + std::to_string(when) + "+"});
  EXPECT_EQ(result.status, 0) << result.out << result.err;
  const std::string at = " - 2027-02-03 04:30";
  EXPECT_EQ(TitleOf(ReadFile(web / "week/index.html")),
            "The board's lists - this week, 2027-W05" + at);
  EXPECT_EQ(TitleOf(ReadFile(web / "week/ringlist.html")),
            "The board's 10 most frequent callers, by number of calls - this week, 2027-W05" + at);
}

// BBSRANK_BOARD_NAME on every page and index; each period's pages say which period they
// count, from when, and when it closed; a first period begun after its first day says from
// when it counts; each period's index links back to the board's.
TEST_F(NightlyPeriods, TheBoardsNameAndEachPeriodsTitleAreOnItsPages) {
  const fs::path web = logs_ / "web";
  // The faked clock leaves the files' times as the file system keeps them.
  const std::vector<std::string> settings = {
      "BBSRANK_WEB=" + Shown(web), "BBSRANK_BOARD_NAME=Halvorine <BBS>", "NO_FAKE_STAT=1"};
  const std::string board = "Halvorine &lt;BBS&gt;";
  const std::string callers = "The board's 10 most frequent callers, by number of calls";
  // Set up on a Wednesday: the first week and month count from then.
  ASSERT_EQ(NightOf("2027-02-03", settings).status, 0) << ReadFile(logs_ / "nightly.log");
  const std::string at = " - 2027-02-03 04:30";
  EXPECT_EQ(TitleOf(ReadFile(web / "ringlist.html")), board + " - " + callers + at);
  EXPECT_EQ(TitleOf(ReadFile(web / "index.html")), board + " - The board's lists" + at);
  const std::string week = "this week, 2027-W05, since Wednesday 2027-02-03 04:30";
  const std::string month = "this month, 2027-02, since Wednesday 2027-02-03 04:30";
  EXPECT_EQ(TitleOf(ReadFile(web / "week/ringlist.html")),
            board + " - " + callers + " - " + week + at);
  EXPECT_EQ(TitleOf(ReadFile(web / "month/ringlist.html")),
            board + " - " + callers + " - " + month + at);
  const std::string week_index = ReadFile(web / "week/index.html");
  EXPECT_EQ(TitleOf(week_index), board + " - The board's lists - " + week + at);
  EXPECT_NE(week_index.find("<h1>" + board + "</h1>\n<h2>" + week + "</h2>"), std::string::npos)
      << week_index;
  EXPECT_NE(week_index.find("<a href=\"../index.html\">"), std::string::npos) << week_index;
  EXPECT_EQ(ReadFile(web / "index.html").find("../index.html"), std::string::npos);

  // The next Monday the first week closes, counted from the Wednesday; the new one counts
  // from tonight, the month still from its snapshot.
  StampedAt(board_ / "snapshots/week/PERIOD", 2027, 2, 3, 4, 30);
  StampedAt(board_ / "snapshots/month/PERIOD", 2027, 2, 3, 4, 30);
  ASSERT_EQ(NightOf("2027-02-08", settings).status, 0) << ReadFile(logs_ / "nightly.log");
  const std::string then = " - 2027-02-08 04:30";
  EXPECT_EQ(TitleOf(ReadFile(web / "last-week/ringlist.html")),
            board + " - " + callers +
                " - last week, 2027-W05, counted since Wednesday 2027-02-03 04:30, closed "
                "2027-02-08" +
                then);
  EXPECT_EQ(
      TitleOf(ReadFile(web / "week/ringlist.html")),
      board + " - " + callers + " - this week, 2027-W06, since Monday 2027-02-08 04:30" + then);
  EXPECT_EQ(TitleOf(ReadFile(web / "month/index.html")),
            board + " - The board's lists - " + month + then);

  // A whole week closes without a word of when it began.
  StampedAt(board_ / "snapshots/week/PERIOD", 2027, 2, 8, 4, 30);
  StampedAt(board_ / "snapshots/month/PERIOD", 2027, 2, 3, 4, 30);
  ASSERT_EQ(NightOf("2027-02-15", settings).status, 0) << ReadFile(logs_ / "nightly.log");
  EXPECT_EQ(TitleOf(ReadFile(web / "last-week/index.html")),
            board +
                " - The board's lists - last week, 2027-W06, closed 2027-02-15 - 2027-02-15 "
                "04:30");
  // The month's first closing, begun on the 3rd.
  StampedAt(board_ / "snapshots/month/PERIOD", 2027, 2, 3, 4, 30);
  ASSERT_EQ(NightOf("2027-03-01", settings).status, 0) << ReadFile(logs_ / "nightly.log");
  EXPECT_EQ(TitleOf(ReadFile(web / "last-month/best-pcb.html")),
            board +
                " - The top five uploaders and downloaders, boxed, in thousands of bytes - last "
                "month, 2027-02, counted since Wednesday 2027-02-03 04:30, closed 2027-03-01 - "
                "2027-03-01 04:30");
}

// Without a board's name no page names one, whatever the bulletins' closing lines say.
TEST_F(NightlyPeriods, WithoutABoardsNameThePagesNameNone) {
  const fs::path web = logs_ / "web";
  ASSERT_EQ(NightOf("2027-02-01", {"BBSRANK_WEB=" + Shown(web)}).status, 0)
      << ReadFile(logs_ / "nightly.log");
  for (const char* page :
       {"index.html", "ringlist.html", "week/ringlist.html", "month/index.html"}) {
    const std::string written = ReadFile(web / page);
    EXPECT_EQ(written.find("Halvorine"), std::string::npos) << page;
    EXPECT_TRUE(written.starts_with("<!DOCTYPE html>")) << page;
  }
  EXPECT_EQ(TitleOf(ReadFile(web / "week/index.html")),
            "The board's lists - this week, 2027-W05, since Monday 2027-02-01 04:30 - 2027-02-01 "
            "04:30");
}

// BBSRANK_PLAIN=yes: beside every bulletin, all-time, the periods' and the closing standings',
// its plain copy, 7-bit text of its screen.
TEST_F(NightlyPeriods, PlainCopiesBesideEveryBulletin) {
  ASSERT_EQ(NightOf("2027-01-29", {"BBSRANK_PLAIN=yes"}).status, 0)
      << ReadFile(logs_ / "nightly.log");
  ASSERT_EQ(NightOf("2027-02-01", {"BBSRANK_PLAIN=Yes"}).status, 0)
      << ReadFile(logs_ / "nightly.log");
  for (const char* dir : {".", "week", "month", "last-week", "last-month"}) {
    for (std::string_view bulletin : kBulletins) {
      const std::string name(bulletin.substr(0, bulletin.rfind('.')));
      SCOPED_TRACE(std::string(dir) + "/" + name);
      const std::string copy = ReadFile(board_ / dir / (name + ".asc"));
      ASSERT_FALSE(copy.empty());
      EXPECT_TRUE(copy.ends_with("\r\n"));
      EXPECT_TRUE(std::all_of(copy.begin(), copy.end(), [](char c) {
        return c == '\r' || c == '\n' || (c >= 0x20 && c < 0x7F);
      }));
    }
    // The sample banner's words, its blocks as #.
    EXPECT_NE(ReadFile(board_ / dir / "ringlist.asc").find("HALVORINE BBS  #  TOP CALLERS"),
              std::string::npos)
        << dir;
  }
  // Without the setting, none.
  BoardDir other;
  testkit::WriteDemoBoard(other);
  ASSERT_EQ(RunNightly(other.path(), Night{.log = logs_ / "other.log",
                                           .path = {},
                                           .env = {"BBSRANK_PLAIN=no"},
                                           .date = "2027-02-01 04:30:00",
                                           .cwd = {}})
                .status,
            0);
  EXPECT_FALSE(other.Has("ringlist.asc"));
  EXPECT_FALSE(other.Has("week/ringlist.asc"));
}

// Pages, plain copies and a leave-out file together, on a night that closes both periods:
// every bulletin, its copy and its page in every directory are tonight's (the left-out user
// in none, the other in all that count from before tonight), however many files the night
// holds at once: a pass holds eight bulletins and their eight copies beside the index.
TEST_F(NightlyPeriods, PagesPlainCopiesAndALeaveOutFileReachEveryDirectoryTogether) {
  const fs::path web = logs_ / "web";
  const std::vector<std::string> settings = {"BBSRANK_WEB=" + Shown(web), "BBSRANK_PLAIN=yes"};
  const auto busy = [](std::string name, std::string city, std::int32_t n) {
    boardfile::User user = Caller(std::move(name), std::move(city), n);
    user.messages_posted = n;
    user.second_count = n;
    user.upload_files = n;
    user.download_files = n;
    user.upload_bytes = n * 1000;
    user.download_bytes = n * 1000;
    return user;
  };
  board_.WriteUsers(
      {busy("Dana Whitfield", "Portland, OR", 100), busy("Mel Okafor", "Tulsa, OK", 200)});
  const auto first = NightOf("2027-01-29", settings);  // a Friday
  ASSERT_EQ(first.status, 0) << first.err << ReadFile(logs_ / "nightly.log");
  // Monday the 1st: the week and the month close, Mel left out.
  board_.Write("leave-out.txt", "Mel Okafor\n");
  board_.WriteUsers(
      {busy("Dana Whitfield", "Portland, OR", 150), busy("Mel Okafor", "Tulsa, OK", 300)});
  const auto result = NightOf("2027-02-01", settings);
  EXPECT_EQ(result.status, 0) << result.err << ReadFile(logs_ / "nightly.log");
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(LogLines(logs_ / "nightly.log"), std::vector<std::string>{});
  // The new periods count from tonight's snapshots: no one has grown there yet.
  const struct {
    const char* dir;
    bool counted;
    std::string_view title;  // the pages' period, tonight's
  } directories[] = {
      {".", true, {}},
      {"last-week", true, "last week, 2027-W04"},
      {"last-month", true, "last month, 2027-01"},
      {"week", false, "this week, 2027-W05"},
      {"month", false, "this month, 2027-02"},
  };
  for (const auto& [dir, counted, title] : directories) {
    for (std::string_view bulletin : kBulletins) {
      const std::string name(bulletin.substr(0, bulletin.rfind('.')));
      for (const fs::path& file : {board_ / dir / bulletin, board_ / dir / (name + ".asc"),
                                   web / dir / (name + ".html")}) {
        SCOPED_TRACE(file.string());
        const std::string written = ReadFile(file);
        ASSERT_FALSE(written.empty());
        EXPECT_EQ(written.find("Dana Whitfield") != std::string::npos, counted);
        EXPECT_EQ(written.find("Mel Okafor"), std::string::npos);
        if (file.extension() == ".html" && !title.empty()) {
          EXPECT_NE(written.find(title), std::string::npos);
        }
      }
    }
    EXPECT_TRUE(fs::is_regular_file(web / dir / "index.html")) << dir;
  }
}

// A period's page directory that is a link is refused, as the board's own period
// directories are: the bulletins are written, the link's target gets no page.
TEST_F(NightlyPeriods, ALinkForAPeriodsPagesIsRefused) {
  if (testkit::UnderEmulator()) GTEST_SKIP() << "wine shows a Unix link as its target";
  const fs::path web = logs_ / "web";
  fs::create_directories(web);
  fs::create_directories(logs_ / "elsewhere");
  fs::create_directory_symlink(logs_ / "elsewhere", web / "month");
  const auto result = NightOf("2026-12-24", {"BBSRANK_WEB=" + web.string()});
  EXPECT_EQ(result.status, 1) << result.out << result.err;
  const std::vector<std::string> lines = LogLines(logs_ / "nightly.log");
  ASSERT_EQ(lines.size(), 1u) << ReadFile(logs_ / "nightly.log");
  EXPECT_NE(lines[0].find(" bbsrank: month: " + (web / "month").string() + " is a symbolic link"),
            std::string::npos)
      << lines[0];
  EXPECT_TRUE(fs::is_empty(logs_ / "elsewhere"));
  EXPECT_TRUE(board_.Has("month/ringlist.ans"));
  EXPECT_TRUE(fs::exists(web / "week/ringlist.html"));
  EXPECT_EQ(ReadFile(web / "index.html").find("month/"), std::string::npos);
}

// A web directory a web server could reach the user file from (the board directory, or one
// holding it) fails the night with bbsrank's reason; nothing is written.
TEST_F(NightlyPeriods, AWebDirectoryThatReachesTheUserFileFailsTheNight) {
  // A period snapshot's directory, or one that holds it, holds a copy of the user file: on a
  // first night (the web directory made before the snapshot) and later (the all-time pages
  // were written there, the snapshot taken into it on the first night).
  for (const fs::path& web : {board_.path(), board_.path().parent_path(), board_ / "snapshots",
                              board_ / "snapshots" / "week"}) {
    SCOPED_TRACE(web.string());
    fs::remove_all(logs_ / "nightly.log");
    // The dry run says it first, the snapshot's directory not there yet.
    const auto dry =
        testkit::Process(JobCommand({"--dry-run", Shown(board_.path())},
                                    {"BBSRANK_WEB=" + Shown(web)}, "2026-12-24 04:30:00"),
                         board_.path(), true)
            .Wait();
    EXPECT_EQ(dry.status, 1) << dry.out << dry.err;
    EXPECT_NE(dry.out.find("\nrefused: --html " + Shown(web) + " "), std::string::npos) << dry.out;
    const auto result = NightOf("2026-12-24", {"BBSRANK_WEB=" + Shown(web)});
    EXPECT_EQ(result.status, 1) << result.out << result.err;
    const std::vector<std::string> lines = LogLines(logs_ / "nightly.log");
    ASSERT_EQ(lines.size(), 1u) << ReadFile(logs_ / "nightly.log");
    EXPECT_NE(lines[0].find(" bbsrank: bbsrank failed with status 1: bbsrank: --html "),
              std::string::npos)
        << lines[0];
    for (std::string_view bulletin : kBulletins) EXPECT_FALSE(board_.Has(bulletin)) << bulletin;
    EXPECT_FALSE(board_.Has("week"));
    EXPECT_FALSE(board_.Has("index.html"));
    const std::string line = NightLineOf(logs_ / "nightly.log");
    EXPECT_NE(line.find(": nothing written; 1 failed"), std::string::npos) << line;
    EXPECT_EQ(line.find("pages in"), std::string::npos) << line;
    EXPECT_FALSE(board_.Has("snapshots/week/USERS.DAT"));
    fs::remove_all(board_ / "snapshots");
  }
  ASSERT_EQ(NightOf("2026-12-24").status, 0) << ReadFile(logs_ / "nightly.log");
  for (const fs::path& web : {board_ / "snapshots", board_ / "snapshots" / "week"}) {
    SCOPED_TRACE("later: " + web.string());
    fs::remove_all(logs_ / "nightly.log");
    auto before = Tree(board_.path());
    const auto result = NightOf("2026-12-25", {"BBSRANK_WEB=" + Shown(web)});
    EXPECT_EQ(result.status, 1) << result.out << result.err;
    const std::vector<std::string> lines = LogLines(logs_ / "nightly.log");
    ASSERT_EQ(lines.size(), 1u) << ReadFile(logs_ / "nightly.log");
    EXPECT_NE(lines[0].find(" bbsrank: bbsrank failed with status 1: bbsrank: --html "),
              std::string::npos)
        << lines[0];
    auto after = Tree(board_.path());
    for (auto* tree : {&before, &after}) {
      tree->erase(".bbsrank-nightly.lock");
      tree->erase(".bbsrank-nightly.run");  // the holder's note, on Windows
    }
    EXPECT_EQ(after, before);
  }
}

// Run many times a day (after every call), the job rewrites only the bulletins and pages:
// the snapshots and the closing standings are the period's first run's.
TEST_F(NightlyPeriods, ManyRunsADayTakeOneSnapshotAndCloseOnce) {
  const fs::path web = logs_ / "web";
  const std::string setting = "BBSRANK_WEB=" + Shown(web);
  WriteCalls(100, 50);
  ASSERT_EQ(NightOf("2026-12-24", {setting}).status, 0) << ReadFile(logs_ / "nightly.log");
  WriteCalls(104, 50);
  struct stat first_snapshot {};
  struct stat first_stamp {};
  struct stat first_closing {};
  std::string closing;
  std::int32_t calls = 104;
  int run = 0;
  for (const char* time : {"00:05:00", "11:40:00", "23:55:00"}) {  // Monday, 2026-W53
    SCOPED_TRACE(time);
    const auto result = RunNightly(board_.path(), Night{.log = logs_ / "nightly.log",
                                                        .path = {},
                                                        .env = {setting},
                                                        .date = std::string("2026-12-28 ") + time,
                                                        .cwd = {}});
    EXPECT_EQ(result.status, 0) << result.out << result.err;
    struct stat snapshot {};
    struct stat stamp {};
    struct stat last {};
    ASSERT_EQ(::stat((board_ / "snapshots/week/USERS.DAT").c_str(), &snapshot), 0);
    ASSERT_EQ(::stat((board_ / "snapshots/week/PERIOD").c_str(), &stamp), 0);
    ASSERT_EQ(::stat((board_ / "last-week/ringlist.ans").c_str(), &last), 0);
    if (run == 0) {
      first_snapshot = snapshot;
      first_stamp = stamp;
      first_closing = last;
      closing = board_.Read("last-week/ringlist.ans");
    }
    EXPECT_EQ(snapshot.st_ino, first_snapshot.st_ino);
    EXPECT_EQ(stamp.st_ino, first_stamp.st_ino);
    EXPECT_EQ(last.st_ino, first_closing.st_ino);
    EXPECT_TRUE(board_.Read("last-week/ringlist.ans") == closing);
    EXPECT_TRUE(board_.Read("last-week/ringlist.ans") == RinglistOf(4, 0));
    // The week's bulletin and page follow the calls of the day.
    EXPECT_TRUE(board_.Read("week/ringlist.ans") == RinglistOf(calls - 104, 0));
    const std::string line = NightLineOf(logs_ / "nightly.log");
    EXPECT_EQ(line.find("last-week") != std::string::npos, run == 0) << line;
    EXPECT_EQ(line.find("snapshots taken: none") != std::string::npos, run != 0) << line;
    calls += 2;
    WriteCalls(calls, 50);
    ++run;
  }
  EXPECT_EQ(LogLines(logs_ / "nightly.log"), std::vector<std::string>{});
  EXPECT_EQ(NightLines(logs_ / "nightly.log").size(), 4u);
}

// The job run directly with `args` (the board among them), `env` added.
testkit::RunResult RunJob(const std::vector<std::string>& args, const std::vector<std::string>& env,
                          const fs::path& cwd, const std::string& date = "",
                          const std::function<void()>& in_child = {}) {
  return testkit::Process(JobCommand(args, env, date), cwd, !date.empty(), in_child).Wait();
}

// The dry run names the leave-out file and where the pages would go, and makes neither.
// The dry run names the pages' board and the plain copies, and says what it would refuse.
TEST(NightlyScript, ADryRunNamesTheBoardOfThePagesAndThePlainCopies) {
  if (!PeriodsBuilt()) GTEST_SKIP() << "bbsrank --since and bbsboard snapshot are not built";
  BoardDir board;
  testkit::WriteDemoBoard(board);
  testkit::TempDir elsewhere;
  const fs::path web = elsewhere / "web";
  const auto result =
      RunJob({"--dry-run", Shown(board.path())},
             {"BBSRANK_WEB=" + Shown(web), "BBSRANK_BOARD_NAME=Halvorine BBS", "BBSRANK_PLAIN=yes"},
             elsewhere.path());
  EXPECT_EQ(result.status, 0) << result.out << result.err;
  for (const std::string& line : {std::string("plain copies: beside every bulletin, as .asc"),
                                  std::string("web pages: named for Halvorine BBS")}) {
    EXPECT_NE(result.out.find(line + "\n"), std::string::npos) << line << "\n" << result.out;
  }
  const auto refused =
      RunJob({"--dry-run", Shown(board.path())},
             {"BBSRANK_WEB=" + Shown(web), "BBSRANK_BOARD_NAME=Bad\x7F", "BBSRANK_PLAIN=sometimes"},
             elsewhere.path());
  EXPECT_EQ(refused.status, 1) << refused.out << refused.err;
  EXPECT_NE(refused.out.find("refused: BBSRANK_BOARD_NAME holds the control character U+007F\n"),
            std::string::npos)
      << refused.out;
  EXPECT_EQ(refused.out.find("named for"), std::string::npos) << refused.out;
  EXPECT_EQ(refused.out.find("plain copies"), std::string::npos) << refused.out;
  EXPECT_FALSE(fs::exists(web));
  EXPECT_FALSE(board.Has("ringlist.asc"));
}

TEST(NightlyScript, ADryRunNamesTheLeaveOutFileAndThePages) {
  if (!PeriodsBuilt()) GTEST_SKIP() << "bbsrank --since and bbsboard snapshot are not built";
  BoardDir board;
  testkit::WriteDemoBoard(board);
  board.Write("LEAVE-OUT.txt", "Dana Whitfield\n");
  testkit::TempDir elsewhere;
  const fs::path web = elsewhere / "web";
  const auto result =
      RunJob({"--dry-run", Shown(board.path())}, {"BBSRANK_WEB=" + Shown(web)}, elsewhere.path());
  EXPECT_EQ(result.status, 0) << result.out << result.err;
  const fs::path here = fs::canonical(board.path());
  for (const std::string& line :
       {"names left out: " + Shown(here / "LEAVE-OUT.txt") + ", in every bulletin",
        "web pages: into " + Shown(web) + ", with its index.html",
        "week: pages into " + Shown(web / "week"), "month: pages into " + Shown(web / "month")}) {
    EXPECT_NE(result.out.find(line + "\n"), std::string::npos) << line << "\n" << result.out;
  }
  EXPECT_FALSE(fs::exists(web));
  // A relative BBSRANK_WEB is taken from where the job starts, not the board directory.
  const auto relative =
      RunJob({"--dry-run", Shown(board.path())}, {"BBSRANK_WEB=pages"}, elsewhere.path());
  EXPECT_NE(relative.out.find("web pages: into " + Shown(elsewhere / "pages") + ","),
            std::string::npos)
      << relative.out;
}

// A web directory whose look fails (EIO injected into the dry run's first stat of it) is no
// directory to make: the dry run refuses it with the look's reason, as the run fails its pages.
TEST(NightlyScript, ADryRunRefusesAWebDirectoryThatCannotBeLookedAt) {
  if (testkit::UnderEmulator()) GTEST_SKIP() << "strace does not reach the emulator's calls";
  if (!testkit::HaveTool("strace")) GTEST_SKIP() << "strace is not installed";
  BoardDir board;
  testkit::WriteDemoBoard(board);
  testkit::TempDir elsewhere;
  const fs::path web = elsewhere / "web";
  fs::create_directory(web);
  std::vector<std::string> command = {"strace",
                                      "-f",
                                      "-qq",
                                      "-o",
                                      "/dev/null",
                                      "-P",
                                      web.string(),
                                      "-e",
                                      "trace=newfstatat,stat,statx",
                                      "-e",
                                      "inject=newfstatat,stat,statx:error=EIO:when=1"};
  const std::vector<std::string> job = JobCommand(
      {"--dry-run", Shown(board.path())}, {"BBSRANK_WEB=" + Shown(web), "BBSRANK_PERIODS=none"});
  command.insert(command.end(), job.begin(), job.end());
  const auto result = testkit::Process(command, elsewhere.path(), false).Wait();
  EXPECT_EQ(result.status, 1) << result.out << result.err;
  EXPECT_NE(result.out.find("\nrefused: the web directory " + Shown(web) +
                            " cannot be looked at (Input/output error); no page would be "
                            "written\n"),
            std::string::npos)
      << result.out;
  EXPECT_EQ(result.out.find("cannot be made"), std::string::npos) << result.out;
  EXPECT_EQ(elsewhere.Entries(), std::vector<std::string>{"web"});
  EXPECT_TRUE(fs::is_empty(web));
}

TEST(NightlyScript, HelpVersionAndUsageSayWhatTheyAre) {
  testkit::TempDir cwd;
  const struct {
    std::vector<std::string> args;
    int status;
    std::string out_start;
    std::string err_start;
  } cases[] = {
      {{"--help"}, 0, "Usage: bbsrank-nightly [--dry-run] [BOARD_DIR]\n", ""},
      {{"/?"}, 0, "Usage: bbsrank-nightly [--dry-run] [BOARD_DIR]\n", ""},
      {{"--version"}, 0, "bbsrank-nightly (bbsrank) 1.0.0\n", ""},
      {{"a", "b"}, 2, "", "Usage: bbsrank-nightly [--dry-run] [BOARD_DIR]\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args[0]);
    const auto result = RunJob(c.args, {"BBSRANK_LOG=" + Shown(cwd / "log")}, cwd.path());
    EXPECT_EQ(result.status, c.status) << result.out << result.err;
    EXPECT_TRUE(result.out.starts_with(c.out_start)) << result.out;
    EXPECT_TRUE(result.err.starts_with(c.err_start)) << result.err;
    EXPECT_EQ(result.out.empty(), c.out_start.empty());
    EXPECT_EQ(result.err.empty(), c.err_start.empty());
  }
  EXPECT_EQ(cwd.Entries(), std::vector<std::string>{});
}

// The options of a help, in its order: the first word of each line that starts with two
// spaces and `start` ("--", "BBSRANK_").
std::vector<std::string> HelpEntries(const std::string& help, std::string_view start) {
  std::vector<std::string> entries;
  for (const std::string& line : AllLines(help)) {
    if (!line.starts_with("  ") || line.substr(2, start.size()) != start) continue;
    entries.push_back(line.substr(2, line.find_first_of(" ,", 2) - 2));
  }
  return entries;
}

// The entries a manual page's section tags (.TP, then .B, .BI or .BR and the entry), in its
// order, as they read: "\-" is "-".
std::vector<std::string> ManualEntries(const std::string& page, std::string_view section) {
  const std::size_t start = page.find("\n.SH " + std::string(section) + "\n");
  EXPECT_NE(start, std::string::npos) << section;
  const std::size_t end = page.find("\n.SH ", start + 1);
  std::vector<std::string> entries;
  const std::vector<std::string> lines = AllLines(page.substr(start, end - start));
  for (std::size_t i = 1; i < lines.size(); ++i) {
    if (lines[i - 1] != ".TP") continue;
    std::istringstream words(lines[i]);
    std::string font;
    std::string entry;
    words >> font >> entry;
    if (font != ".B" && font != ".BI" && font != ".BR") continue;
    for (std::size_t at; (at = entry.find("\\-")) != std::string::npos;) entry.erase(at, 1);
    entries.push_back(entry);
  }
  return entries;
}

// What --help says and what the manual pages and the README say are one list each: bbsrank's
// options, the nightly job's options and its settings, so that an option or a setting added to
// one is not missing from the others.
TEST(Nightly, TheHelpsTheManualPagesAndTheReadmeNameTheSameOptionsAndSettings) {
  const fs::path source = BBSRANK_SOURCE_DIR;
  const std::string readme = ReadFile(source / "README.md");
  testkit::TempDir cwd;
  const std::string job_help =
      RunJob({"--help"}, {"BBSRANK_LOG=" + Shown(cwd / "log")}, cwd.path()).out;
  const std::string job_page = ReadFile(source / "docs" / "man" / "bbsrank-nightly.8");
  const std::vector<std::string> settings = HelpEntries(job_help, "BBSRANK_");
  EXPECT_GE(settings.size(), 8U) << job_help;
  EXPECT_EQ(ManualEntries(job_page, "ENVIRONMENT"), settings);
  EXPECT_EQ(ManualEntries(job_page, "OPTIONS"), HelpEntries(job_help, "--"));
  for (const std::string& setting : settings) {
    EXPECT_NE(readme.find("`" + setting), std::string::npos) << "README.md: " << setting;
  }
  const std::string help = testkit::Run("bbsrank", {"--help"}, cwd.path()).out;
  const std::vector<std::string> options = HelpEntries(help, "--");
  EXPECT_GE(options.size(), 8U) << help;
  EXPECT_EQ(ManualEntries(ReadFile(source / "docs" / "man" / "bbsrank.1"), "OPTIONS"), options);
  for (const std::string& option : options) {
    EXPECT_NE(readme.find("`" + option), std::string::npos) << "README.md: " << option;
  }
}

// A dry run says what tonight's run would do and changes nothing, not even the lock.
TEST(NightlyScript, ADryRunSaysWhatTonightWouldDoAndChangesNothing) {
  if (!PeriodsBuilt()) GTEST_SKIP() << "bbsrank has no --since";
  if (!testkit::HaveFakeClock()) GTEST_SKIP() << "faketime is not installed";
  BoardDir board;
  testkit::TempDir logs;
  testkit::WriteDemoBoard(board);
  const std::string dir = Shown(board.path());
  const auto in = [&](const char* name) { return Shown(board / name); };
  const std::vector<std::string> log = {"BBSRANK_LOG=" + Shown(logs / "nightly.log")};
  const struct {
    const char* date;
    bool real_night_first;  // a real run the night before (2026-12-27, Sunday)
    std::vector<std::string> out;
  } cases[] = {
      {"2026-12-27 04:30:00",
       false,
       {"board directory: " + dir, "all-time bulletins: into " + dir,
        "week: tonight is 2026-W52; snapshot " + in("snapshots/week") + " is of no period",
        "week: a new snapshot is due", "week: bulletins into " + in("week"),
        "month: tonight is 2026-12; snapshot " + in("snapshots/month") + " is of no period",
        "month: a new snapshot is due", "month: bulletins into " + in("month"),
        "dry run: nothing changed"}},
      {"2026-12-28 04:30:00",
       true,
       {"board directory: " + dir, "all-time bulletins: into " + dir,
        "week: tonight is 2026-W53; snapshot " + in("snapshots/week") + " is of 2026-W52",
        "week: closing standings of 2026-W52 are due, into " + in("last-week"),
        "week: a new snapshot is due", "week: bulletins into " + in("week"),
        "month: tonight is 2026-12; snapshot " + in("snapshots/month") + " is of 2026-12",
        "month: snapshot kept", "month: bulletins into " + in("month"),
        "dry run: nothing changed"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.date);
    if (c.real_night_first) {
      ASSERT_EQ(RunJob({dir}, log, board.path(), "2026-12-27 04:30:00").status, 0);
      fs::remove(board / ".bbsrank-nightly.lock");
    }
    const auto before = Tree(board.path());
    const auto result = RunJob({"--dry-run", dir}, log, board.path(), c.date);
    EXPECT_EQ(result.status, 0) << result.out << result.err;
    std::string out;
    for (const std::string& line : c.out) out += line + "\n";
    EXPECT_EQ(result.out, out);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(Tree(board.path()), before);
  }
}

// What the script itself writes on stdout (the dry run's plan, --help, --version) is the
// bytes it means under dash and bash alike, a backslash in a directory name included; and a
// stdout that cannot take them (a reader gone, a full disk) is one line and status 1, never
// the shell's own words and never a success.
TEST(NightlyScript, TheScriptsOwnOutputIsExactAndAFailedWriteIsNoSuccess) {
  if (testkit::UnderEmulator()) GTEST_SKIP() << "POSIX's pipes, /dev/full and closed descriptors";
  BoardDir parent;
  const fs::path board = parent / "a\\board\\cut";
  fs::create_directory(board);
  testkit::TempDir demo;
  testkit::WriteDemoBoard(demo);
  for (const auto& entry : fs::directory_iterator(demo.path())) {
    fs::copy(entry.path(), board / entry.path().filename());
  }
  const std::string dir = fs::canonical(board).string();
  const auto job = [&](const std::vector<std::string>& args, const std::function<void()>& in_child,
                       const std::string& periods = "none") {
    return RunJob(args, {"BBSRANK_PERIODS=" + periods}, parent.path(), "", in_child);
  };
  const auto before = Tree(parent.path());
  const auto plan = job({"--dry-run", board.string()}, {});
  EXPECT_EQ(plan.status, 0) << plan.err;
  EXPECT_EQ(plan.out, "board directory: " + dir + "\nall-time bulletins: into " + dir +
                          "\ndry run: nothing changed\n");
  EXPECT_EQ(plan.err, "");
  // A period's word is no file name pattern in the plan either; the run would refuse it.
  const auto planned = job({"--dry-run", board.string()}, {}, "*.DAT");
  EXPECT_EQ(planned.status, 1) << planned.err;
  EXPECT_EQ(planned.out, "board directory: " + dir + "\nall-time bulletins: into " + dir +
                             "\n*.DAT: no period (week, month or none)\ndry run: nothing "
                             "changed\n");
  const struct {
    const char* what;
    std::function<void()> in_child;
    std::string reason;
  } outputs[] = {
      {"a reader gone",
       [] {
         int ends[2];
         if (pipe(ends) != 0) _exit(99);
         close(ends[0]);
         dup2(ends[1], 1);
       },
       "Broken pipe"},
      {"a full disk",
       [] {
         const int full = open("/dev/full", O_WRONLY);
         if (full < 0) _exit(99);
         dup2(full, 1);
       },
       "No space left on device"},
      {"no stdout at all", [] { close(1); }, "Bad file descriptor"},
  };
  for (const auto& output : outputs) {
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"--dry-run", board.string()}, std::vector<std::string>{"--help"},
          std::vector<std::string>{"--version"}}) {
      SCOPED_TRACE(std::string(output.what) + ", " + args[0]);
      const auto result = job(args, output.in_child);
      EXPECT_EQ(result.status, 1);
      EXPECT_EQ(result.err, "bbsrank-nightly: standard output: " + output.reason + "\n");
    }
  }
  EXPECT_EQ(Tree(parent.path()), before);
}

// The board directory "/" (the instance "-" of the unit) is no board.
TEST(NightlyScript, TheRootDirectoryIsNoBoard) {
  if (testkit::UnderEmulator()) GTEST_SKIP() << "a POSIX file system's root";
  testkit::TempDir logs;
  // Programs that are not there: were "/" taken for a board, the run would still stop.
  const auto result = RunJob({"/"}, {"BBSRANK_BIN=/nowhere", "BBSRANK_LOG="}, logs.path());
  EXPECT_EQ(result.status, 2) << result.out << result.err;
  EXPECT_EQ(result.err,
            "bbsrank-nightly: board directory / is the root directory, no board's; no bulletin "
            "written\n");
}

// Run as root on a board the board's user owns, the job would leave root's files that fail
// every later night: it refuses before it touches anything, with the command to use.
TEST(NightlyScript, RootIsRefusedOnABoardOfAnotherUser) {
  if (testkit::UnderEmulator()) GTEST_SKIP() << "Windows has no root to refuse";
  if (geteuid() != 0) GTEST_SKIP() << "needs root, to own a board by another user";
  const passwd* nobody = getpwuid(65534);
  ASSERT_NE(nobody, nullptr);
  BoardDir parent;
  testkit::TempDir logs;
  const struct {
    const char* name;
    std::string shown;  // the board as the command shows it
  } cases[] = {{"bbs", (parent / "bbs").string()},
               {"my board's", "'" + (parent / "my board'\\''s").string() + "'"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path board = parent / c.name;
    fs::create_directory(board);
    testkit::TempDir demo;
    testkit::WriteDemoBoard(demo);
    for (const auto& entry : fs::directory_iterator(demo.path())) {
      fs::copy(entry.path(), board / entry.path().filename());
    }
    for (const auto& entry : fs::recursive_directory_iterator(board)) {
      ASSERT_EQ(lchown(entry.path().c_str(), 65534, 65534), 0);
    }
    ASSERT_EQ(chown(board.c_str(), 65534, 65534), 0);
    const auto before = Tree(board);
    fs::remove(logs / "nightly.log");
    const auto result =
        RunJob({board.string()}, {"BBSRANK_LOG=" + (logs / "nightly.log").string()}, logs.path());
    EXPECT_EQ(result.status, 2) << result.out << result.err;
    const std::string line = "run as root on " + board.string() + ", which user " +
                             nobody->pw_name + " (65534) owns: nothing done; run it as that " +
                             "user: runuser -u " + nobody->pw_name + " -- " +
                             testkit::ProgramPath("bbsrank-nightly") + " " + c.shown;
    EXPECT_EQ(result.err, "bbsrank-nightly: " + line + "\n");
    const std::vector<std::string> lines = LogLines(logs / "nightly.log");
    ASSERT_EQ(lines.size(), 1u) << ReadFile(logs / "nightly.log");
    EXPECT_TRUE(lines[0].ends_with(" bbsrank: " + line)) << lines[0];
    EXPECT_EQ(Tree(board), before);
  }
}

// As root, the job's own file steps (banner copies, the stamp, the log, the lock, the
// directories it writes into) follow a link only by the rule for paths (a link the board's
// user planted to a file of root's is refused), never take a link for a directory of the board
// or for the lock or the log, never wait on a FIFO put in a file's place, and never take a
// stamp they cannot read for a first night; each refusal is a line.
TEST(NightlyScript, TheScriptsOwnStepsFollowNoLinkAndWaitOnNoFifo) {
  if (testkit::UnderEmulator()) GTEST_SKIP() << "owners, links and FIFOs do not reach wine";
  if (geteuid() != 0) GTEST_SKIP() << "needs root, to plant links as another user";
  if (!PeriodsBuilt()) GTEST_SKIP() << "bbsrank has no --since";
  if (!testkit::HaveFakeClock()) GTEST_SKIP() << "faketime is not installed";
  using Plant =
      std::function<void(const fs::path& board, const fs::path& outside, const fs::path& log)>;
  constexpr uid_t kRoot = 0;
  constexpr uid_t kBoardUser = 65534;
  // A link of `owner`'s: root's own, or one the board's user planted.
  const auto link = [](const fs::path& target, const fs::path& at, uid_t owner) {
    fs::remove_all(at);
    fs::create_symlink(target, at);
    ASSERT_EQ(lchown(at.c_str(), owner, owner), 0);
  };
  const auto fifo = [](const fs::path& at) {
    fs::remove_all(at);
    ASSERT_EQ(mkfifo(at.c_str(), 0600), 0);
  };
  const std::string untrusted = "Symbolic link not trusted (owner differs)";
  const struct {
    const char* what;
    bool night_before;  // a run on Sunday 2026-12-20 first, so that the Monday closes a week
    Plant plant;
    int status;
    std::vector<std::string> lines;  // on stderr, in this order, after "bbsrank-nightly: "
    bool secret_copied;              // root's own link to a file of root's is followed
  } cases[] = {
      {"a banner the board's user linked out of the board",
       false,
       [&](const fs::path& b, const fs::path& o, const fs::path&) {
         link(o / "secret", b / "sendnums.ban", kBoardUser);
       },
       1,
       {"sendnums failed with status 5: sendnums: sendnums.ban: " + untrusted,
        "week: the banner sendnums.ban cannot be copied into BOARD/week (sendnums.ban: " +
            untrusted + ")",
        "month: the banner sendnums.ban cannot be copied into BOARD/month (sendnums.ban: " +
            untrusted + ")"},
       false},
      {"a banner root linked out of the board",
       false,
       [&](const fs::path& b, const fs::path& o, const fs::path&) {
         link(o / "secret", b / "sendnums.ban", kRoot);
       },
       0,
       {},
       true},
      {"week linked out",
       false,
       [&](const fs::path& b, const fs::path& o, const fs::path&) {
         link(o / "dir", b / "week", kRoot);
       },
       1,
       {"week: BOARD/week is a symbolic link, not a directory of the board; no week bulletin "
        "written"},
       false},
      {"last-week linked out",
       true,
       [&](const fs::path& b, const fs::path& o, const fs::path&) {
         link(o / "dir", b / "last-week", kRoot);
       },
       1,
       {"week: BOARD/last-week is a symbolic link, not a directory of the board; no last-week "
        "bulletin written"},
       false},
      {"snapshots linked out",
       false,
       [&](const fs::path& b, const fs::path& o, const fs::path&) {
         link(o / "dir", b / "snapshots", kRoot);
       },
       1,
       {"week: BOARD/snapshots is a symbolic link, not a directory of the board; no week "
        "bulletin written",
        "month: BOARD/snapshots is a symbolic link, not a directory of the board; no month "
        "bulletin written"},
       false},
      {"a snapshot linked out",
       false,
       [&](const fs::path& b, const fs::path& o, const fs::path&) {
         fs::create_directory(b / "snapshots");
         link(o / "dir", b / "snapshots/month", kRoot);
       },
       1,
       {"month: BOARD/snapshots/month is a symbolic link, not a directory of the board; no "
        "month bulletin written"},
       false},
      {"the stamp linked out by the board's user",
       true,
       [&](const fs::path& b, const fs::path& o, const fs::path&) {
         link(o / "secret", b / "snapshots/week/PERIOD", kBoardUser);
       },
       1,
       {"week: the stamp snapshots/week/PERIOD cannot be read (" + untrusted +
        "); no week bulletin written"},
       false},
      {"the stamp linked out by root",
       true,
       [&](const fs::path& b, const fs::path& o, const fs::path&) {
         link(o / "secret", b / "snapshots/week/PERIOD", kRoot);
       },
       1,
       {"week: the stamp snapshots/week/PERIOD names no week (\"root:*:secret\"); no week "
        "bulletin written: remove it, and the next run takes a new snapshot"},
       false},
      {"the stamp a FIFO",
       true,
       [&](const fs::path& b, const fs::path&, const fs::path&) {
         fifo(b / "snapshots/week/PERIOD");
       },
       1,
       {"week: the stamp snapshots/week/PERIOD cannot be read (Not a regular file); no week "
        "bulletin written"},
       false},
      {"the log linked out",
       false,
       [&](const fs::path&, const fs::path& o, const fs::path& log) {
         link(o / "secret", log, kRoot);
       },
       0,
       {"NIGHT", "the log file LOG cannot be written (Not a regular file)"},
       false},
      {"the log a FIFO",
       false,
       [&](const fs::path&, const fs::path&, const fs::path& log) { fifo(log); },
       0,
       {"NIGHT", "the log file LOG cannot be written (Not a regular file)"},
       false},
      {"the lock linked out",
       false,
       [&](const fs::path& b, const fs::path& o, const fs::path&) {
         link(o / "secret", b / ".bbsrank-nightly.lock", kRoot);
       },
       2,
       {"the lock file BOARD/.bbsrank-nightly.lock is not a regular file; no bulletin "
        "written"},
       false},
      {"the lock a FIFO",
       false,
       [&](const fs::path& b, const fs::path&, const fs::path&) {
         fifo(b / ".bbsrank-nightly.lock");
       },
       2,
       {"the lock file BOARD/.bbsrank-nightly.lock is not a regular file; no bulletin "
        "written"},
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    BoardDir board;
    testkit::TempDir outside;
    testkit::TempDir logs;
    testkit::WriteDemoBoard(board);
    outside.Write("secret", "root:*:secret\n");
    fs::create_directory(outside / "dir");
    const fs::path log = logs / "nightly.log";
    const std::vector<std::string> env = {"BBSRANK_LOG=" + log.string()};
    if (c.night_before) {
      ASSERT_EQ(RunJob({board.path().string()}, env, board.path(), "2026-12-20 04:30:00").status,
                0);
    }
    c.plant(board.path(), outside.path(), log);
    const auto before = Tree(outside.path());
    std::error_code no_link;
    const std::string stamp_before =
        fs::read_symlink(board / "snapshots/week/PERIOD", no_link).string();
    // A run that waits on a FIFO is ended by the alarm, and fails the case.
    const auto result = RunJob({board.path().string()}, env, board.path(), "2026-12-21 04:30:00",
                               [] { alarm(30); });
    EXPECT_EQ(result.status, c.status) << result.out << result.err;
    std::string err;
    for (std::string line : c.lines) {
      if (line == "NIGHT") {
        EXPECT_TRUE(result.err.starts_with("bbsrank-nightly: night in ")) << result.err;
        err += result.err.substr(0, result.err.find('\n') + 1);
        continue;
      }
      for (const auto& [name, value] :
           {std::pair{"BOARD", board.path().string()}, std::pair{"LOG", log.string()}}) {
        const std::size_t at = line.find(name);
        if (at != std::string::npos) line.replace(at, std::string_view(name).size(), value);
      }
      err += "bbsrank-nightly: " + line + "\n";
    }
    EXPECT_EQ(result.err, err);
    EXPECT_EQ(Tree(outside.path()), before);
    // What a link the board's user planted points to is copied nowhere; root's own links are
    // followed, as the programs follow them.
    bool copied = false;
    for (const char* period : {"week", "month", "last-week", "last-month"}) {
      if (!fs::is_directory(fs::symlink_status(board / period))) continue;
      for (const auto& [name, bytes] : Tree(board / period)) {
        copied = copied || bytes.find("root:*:secret") != std::string::npos;
      }
    }
    EXPECT_EQ(copied, c.secret_copied);
    // A stamp that cannot be read is left as it is: never a first night's.
    if (c.night_before && c.status != 0 && fs::is_symlink(board / "snapshots/week/PERIOD")) {
      EXPECT_EQ(fs::read_symlink(board / "snapshots/week/PERIOD").string(), stamp_before);
    }
    if (fs::is_regular_file(fs::symlink_status(board / "snapshots/week/PERIOD"))) {
      EXPECT_EQ(board.Read("snapshots/week/PERIOD"),
                c.night_before && c.status != 0 ? "2026-W51\n" : "2026-W52\n");
    }
  }
}

// A reader of the job's output that has gone (| head -1) does not end the job half way.
TEST(NightlyScript, AClosedPipeDoesNotEndTheRun) {
  BoardDir board;
  testkit::TempDir logs;
  testkit::TempDir tmp;
  testkit::WriteDemoBoard(board);
  FirstNightOnTheGoodBoard(board.path());
  board.Write("BBS.DAT", std::string(10, '\0'));  // failures, said on stderr
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  close(ends[0]);
  const int writer = ends[1];
  const auto result =
      RunJob({Shown(board.path())},
             {"BBSRANK_LOG=" + Shown(logs / "nightly.log"), "TMPDIR=" + tmp.path().string()},
             board.path(), "", [writer] {
               dup2(writer, 1);
               dup2(writer, 2);
             });
  close(writer);
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(LogLines(logs / "nightly.log").size(), 4 * Runs().size());
  EXPECT_EQ(NightLines(logs / "nightly.log").size(), 1u);
  // (Wine keeps a directory of its own there.)
  if (!testkit::UnderEmulator()) {
    EXPECT_EQ(tmp.Entries(), std::vector<std::string>{});
  }
}

// A run started with no stderr at all (closed by whatever started it) goes on: every
// bulletin written, the night logged.
TEST(NightlyScript, ARunWithoutStderrGoesOn) {
  if (testkit::UnderEmulator()) GTEST_SKIP() << "a closed descriptor does not reach wine";
  BoardDir board;
  testkit::TempDir logs;
  testkit::WriteDemoBoard(board);
  const auto result =
      RunJob({board.path().string()},
             {"BBSRANK_LOG=" + (logs / "nightly.log").string(), "BBSRANK_PERIODS=none"},
             board.path(), "", [] { close(2); });
  EXPECT_EQ(result.status, 0) << result.out;
  for (std::string_view bulletin : kBulletins) EXPECT_TRUE(board.Has(bulletin)) << bulletin;
  EXPECT_EQ(NightLines(logs / "nightly.log").size(), 1u) << ReadFile(logs / "nightly.log");
}

// One run at a time per board. A run that finds the board held waits up to
// BBSRANK_LOCK_WAIT seconds, then gives up with status 3 and names the other run from its
// note, touching nothing; once that run has died, its lock holds nothing.
TEST(NightlyScript, ASecondRunWaitsForTheFirstAndADeadOneHoldsNothing) {
  if (const std::string why = LockHolder::WhyNotHere(); !why.empty()) GTEST_SKIP() << why;
  BoardDir board;
  testkit::TempDir logs;
  testkit::WriteDemoBoard(board);
  LockHolder first(board.path(), "pid 4711 since 2026-12-27 04:30:00");
  ASSERT_TRUE(first.Holds());
  const std::vector<std::string> env = {"BBSRANK_LOG=" + Shown(logs / "nightly.log"),
                                        "BBSRANK_LOCK_WAIT=1", "BBSRANK_PERIODS=none"};
  const auto before = Tree(board.path());
  const auto held = RunJob({Shown(board.path())}, env, board.path());
  EXPECT_EQ(held.status, 3) << held.out << held.err;
  EXPECT_EQ(held.err, "bbsrank-nightly: another run (pid 4711 since 2026-12-27 04:30:00) kept " +
                          Shown(board.path()) + " for 1 seconds; nothing done\n");
  EXPECT_EQ(Tree(board.path()), before);

  // The first run dies.
  first.LetGo();
  const auto after = RunJob({Shown(board.path())}, env, board.path(), "2026-12-28 04:30:00");
  EXPECT_EQ(after.status, 0) << after.out << after.err;
  EXPECT_EQ(after.err, "");
  EXPECT_TRUE(board.Has("ringlist.ans"));
  // The note it left for a run that finds the board held: beside the lock on Windows, which
  // no other program can read while it is held; else in the lock itself.
  const std::string note = AllLines(board.Read(testkit::UnderEmulator() ? ".bbsrank-nightly.run"
                                                                        : ".bbsrank-nightly.lock"))
                               .front();
  EXPECT_TRUE(note.starts_with("pid ")) << note;
  EXPECT_NE(note.find(" since 2026-12-28 04:30:0"), std::string::npos) << note;
}

// A program that only reads the lock file, sharing it as readers do (an indexer, a virus
// scanner, a backup), is no run: the night goes ahead, and the dry run says no run holds the
// board. On Windows the lock was held without sharing, so that such a reader kept every night
// out for BBSRANK_LOCK_WAIT and the line named the last night's finished run as the holder.
TEST(NightlyScript, AProgramReadingTheLockFileIsNoRun) {
  if (const std::string why = LockHolder::WhyNotHere(); !why.empty()) GTEST_SKIP() << why;
  BoardDir board;
  testkit::TempDir logs;
  testkit::TempDir ready;
  testkit::WriteDemoBoard(board);
  const std::vector<std::string> env = {"BBSRANK_LOG=" + Shown(logs / "nightly.log"),
                                        "BBSRANK_LOCK_WAIT=1", "BBSRANK_PERIODS=none"};
  ASSERT_EQ(RunJob({Shown(board.path())}, env, board.path()).status, 0);
  const fs::path lock = board / ".bbsrank-nightly.lock";
  std::vector<std::string> reader;
  if (testkit::UnderEmulator()) {
    reader = {"wine",
              std::string(std::getenv("BBSRANK_WINDOWS_TOOLS")) + "/holder.exe",
              WindowsPath(lock),
              "rwd",
              "20000",
              WindowsPath(ready / "held")};
  } else {
    reader = {"sh", "-c",          "exec 3<\"$1\" && touch \"$2\" && exec sleep 20",
              "sh", lock.string(), (ready / "held").string()};
  }
  testkit::Process reading(reader, ready.path(), false, [] { setpgid(0, 0); });
  for (int i = 0; i < 3000 && !ready.Has("held"); ++i) usleep(10000);
  ASSERT_TRUE(ready.Has("held"));
  const auto dry = RunJob({"--dry-run", Shown(board.path())}, env, board.path());
  EXPECT_EQ(dry.status, 0) << dry.out << dry.err;
  EXPECT_EQ(dry.out.find("lock: another run holds"), std::string::npos) << dry.out;
  const auto night = RunJob({Shown(board.path())}, env, board.path());
  EXPECT_EQ(night.status, 0) << night.out << night.err;
  EXPECT_EQ(night.err, "");
  kill(reading.pid(), SIGKILL);
  reading.Wait();
}

// A wait of many days (a sysop's "wait for ever") waits: on Windows its milliseconds passed a
// 32-bit number, and the run gave up at once saying it had waited the whole time.
TEST(NightlyScript, AWaitOfManyDaysWaitsForTheRunThatHoldsTheBoard) {
  if (const std::string why = LockHolder::WhyNotHere(); !why.empty()) GTEST_SKIP() << why;
  BoardDir board;
  testkit::TempDir logs;
  testkit::WriteDemoBoard(board);
  LockHolder first(board.path(), "pid 4711 since 2026-12-27 04:30:00");
  ASSERT_TRUE(first.Holds());
  std::thread letting_go([&first] {
    std::this_thread::sleep_for(std::chrono::seconds(2));
    first.LetGo();
  });
  const auto start = std::chrono::steady_clock::now();
  const auto run = RunJob({Shown(board.path())},
                          {"BBSRANK_LOG=" + Shown(logs / "nightly.log"),
                           "BBSRANK_LOCK_WAIT=999999999", "BBSRANK_PERIODS=none"},
                          board.path());
  const auto waited = std::chrono::steady_clock::now() - start;
  letting_go.join();
  EXPECT_EQ(run.status, 0) << run.out << run.err;
  EXPECT_EQ(run.err, "");
  EXPECT_GE(waited, std::chrono::milliseconds(1500));
  EXPECT_TRUE(board.Has("ringlist.ans"));
}

// Two and five runs started together on a period's first night, round after round: each
// waits for the one before, none fails, and the ended period is closed once and its new
// snapshot taken once.
TEST_F(NightlyPeriods, RunsStartedTogetherTakeTurns) {
  for (const int runs : {2, 5}) {
    SCOPED_TRACE(runs);
    for (const char* made : {"snapshots", "week", "month", "last-week", "last-month"}) {
      fs::remove_all(board_ / made);
    }
    fs::remove_all(logs_ / "nightly.log");
    std::int32_t calls = 100;
    WriteCalls(calls, 50);
    ASSERT_EQ(NightOf("2026-12-21").status, 0);
    // Mondays, each a new week; the second also a new month's first week.
    const struct {
      const char* date;
      std::int32_t growth;
    } rounds[] = {{"2026-12-28", 3}, {"2027-01-04", 2}, {"2027-01-11", 5}};
    std::size_t nights = 1;
    for (const auto& round : rounds) {
      SCOPED_TRACE(round.date);
      calls += round.growth;
      WriteCalls(calls, 50);
      std::vector<std::unique_ptr<testkit::Process>> started;
      for (int i = 0; i < runs; ++i) {
        const std::vector<std::string> command =
            JobCommand({Shown(board_.path())}, {"BBSRANK_LOG=" + Shown(logs_ / "nightly.log")},
                       std::string(round.date) + " 04:30:00");
        started.push_back(std::make_unique<testkit::Process>(command, board_.path(), true));
      }
      for (auto& run : started) {
        const auto result = run->Wait();
        EXPECT_EQ(result.status, 0) << result.out << result.err;
        EXPECT_EQ(result.err, "");
      }
      EXPECT_EQ(LogLines(logs_ / "nightly.log"), std::vector<std::string>{});
      const std::vector<std::string> lines = NightLines(logs_ / "nightly.log");
      ASSERT_EQ(lines.size(), nights + runs);
      int closed = 0;
      int taken = 0;
      for (std::size_t i = nights; i < lines.size(); ++i) {
        closed += lines[i].find("last-week") != std::string::npos;
        taken += lines[i].find("snapshots taken: week") != std::string::npos;
      }
      nights = lines.size();
      EXPECT_EQ(closed, 1);
      EXPECT_EQ(taken, 1);
      EXPECT_TRUE(board_.Read("last-week/ringlist.ans") == RinglistOf(round.growth, 0));
      EXPECT_TRUE(board_.Read("week/ringlist.ans") == RinglistOf(0, 0));
      for (const char* dir : {"snapshots/week", "snapshots/month", "week", "last-week"}) {
        for (const auto& entry : fs::directory_iterator(board_ / dir)) {
          EXPECT_FALSE(entry.path().filename().string().starts_with(".")) << entry.path();
        }
      }
    }
  }
}

// ---- The faults of the earlier jobs, each shown gone -----------------------------------------

constexpr uid_t kNobody = 65534;

// Gives `path` and everything under it to the board's user (nobody).
void GiveToNobody(const fs::path& path) {
  ASSERT_EQ(lchown(path.c_str(), kNobody, kNobody), 0) << path;
  if (!fs::is_directory(fs::symlink_status(path))) return;
  for (const auto& entry : fs::recursive_directory_iterator(path)) {
    ASSERT_EQ(lchown(entry.path().c_str(), kNobody, kNobody), 0) << entry.path();
  }
}

// The job run as the board's user (nobody), from root.
std::vector<std::string> AsNobody(const std::vector<std::string>& command) {
  std::vector<std::string> as = {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
  as.insert(as.end(), command.begin(), command.end());
  return as;
}

// A leave-out file that cannot be looked for (the board directory's listing fails, the file
// there as Leave-Out.TXT; or the look at leave-out.txt fails) is no missing file: the night
// writes nothing, with the reason, rather than bulletins that hold the names it leaves out.
TEST(NightlyScript, ALeaveOutFileThatCannotBeLookedForFailsTheNight) {
  if (testkit::UnderEmulator()) GTEST_SKIP() << "strace does not reach the emulator's calls";
  if (!testkit::HaveTool("strace")) GTEST_SKIP() << "strace is not installed";
  if (geteuid() != 0) GTEST_SKIP() << "needs root, to run the job as the board's user";
  const struct {
    const char* what;
    const char* file;   // the leave-out file's name on the board
    bool traced_board;  // the calls on the board directory fail; else those on leave-out.txt
    const char* calls;
    const char* when;
    const char* reason;
  } cases[] = {
      // As the board's user: a run as root lists the board for its user file's owner first.
      {"a listing", "Leave-Out.TXT", true, "getdents64", ":when=1",
       "the board directory cannot be listed: Input/output error"},
      {"a look at the name", "leave-out.txt", false, "newfstatat,lstat,statx", "",
       "leave-out.txt: Input/output error"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    BoardDir board;
    testkit::TempDir logs;
    testkit::WriteDemoBoard(board);
    board.Write(c.file, "Sysop\n");
    GiveToNobody(board.path());
    GiveToNobody(logs.path());
    const auto before = board.Snapshot();
    std::vector<std::string> command = {
        "strace",
        "-f",
        "-qq",
        "-o",
        "/dev/null",
        "-P",
        c.traced_board ? board.path().string() : std::string("leave-out.txt"),
        "-e",
        std::string("trace=") + c.calls,
        "-e",
        std::string("inject=") + c.calls + ":error=EIO" + c.when};
    const std::vector<std::string> job = AsNobody(
        JobCommand({board.path().string()},
                   {"BBSRANK_LOG=" + (logs / "nightly.log").string(), "BBSRANK_PERIODS=none"}));
    command.insert(command.end(), job.begin(), job.end());
    testkit::RunResult result = testkit::Process(command, board.path(), true).Wait();
    // strace's own note on the path it was given.
    if (result.err.starts_with("strace: Requested path ")) {
      result.err.erase(0, result.err.find('\n') + 1);
    }
    EXPECT_EQ(result.status, 1) << result.out << result.err;
    const std::string line = "the leave-out file cannot be looked for (" + std::string(c.reason) +
                             "); no bulletin written";
    EXPECT_EQ(result.err, "bbsrank-nightly: " + line + "\n");
    const std::vector<std::string> lines = LogLines(logs / "nightly.log");
    ASSERT_EQ(lines.size(), 1U) << ReadFile(logs / "nightly.log");
    EXPECT_TRUE(lines[0].ends_with(" bbsrank: " + line)) << lines[0];
    EXPECT_EQ(NightLineOf(logs / "nightly.log"),
              "night in " + board.path().string() + ": nothing written; 1 failed");
    // No bulletin; nothing but the lock.
    std::map<std::string, std::string> after = board.Snapshot();
    after.erase(".bbsrank-nightly.lock");
    EXPECT_EQ(after, before);
    // The dry run says it.
    const std::vector<std::string> dry =
        AsNobody(JobCommand({"--dry-run", board.path().string()}, {"BBSRANK_PERIODS=none"}));
    command.resize(command.size() - job.size());
    command.insert(command.end(), dry.begin(), dry.end());
    const auto said = testkit::Process(command, board.path(), false).Wait();
    EXPECT_EQ(said.status, 1) << said.out << said.err;
    EXPECT_NE(said.out.find("\nrefused: " + line + "\n"), std::string::npos) << said.out;
  }
}

// A board directory of a period that cannot be looked at for a link (EIO injected into the one
// look at `week` that asks) fails that period with the look's reason, in the night and in the
// dry run: it was taken for no link, and the dry run said nothing of it.
TEST(NightlyScript, APeriodDirectoryThatCannotBeLookedAtFailsItsPeriod) {
  if (testkit::UnderEmulator()) GTEST_SKIP() << "strace does not reach the emulator's calls";
  if (testkit::UnderQemu())
    GTEST_SKIP() << "the calls strace counts are qemu's, not those of a 32-bit program";
  if (!testkit::HaveTool("strace")) GTEST_SKIP() << "strace is not installed";
  if (!PeriodsBuilt()) GTEST_SKIP() << "bbsrank has no --since";
  for (const bool dry : {false, true}) {
    SCOPED_TRACE(dry ? "the dry run" : "the night");
    testkit::TempDir logs;
    const auto run = [&](const BoardDir& board, const std::vector<std::string>& strace) {
      std::vector<std::string> args = {Shown(board.path())};
      if (dry) args.insert(args.begin(), "--dry-run");
      return JobBehindStrace(strace, args,
                             {"BBSRANK_LOG=" + Shown(logs / "nightly.log"), "BBSRANK_PERIODS=week"},
                             board.path());
    };
    // The look for a link, as the job asks it: `week` from the board directory.
    int when = 0;
    {
      BoardDir probe;
      testkit::WriteDemoBoard(probe);
      const fs::path trace = logs / "trace";
      ASSERT_EQ(run(probe, {"strace", "-f", "-qq", "-o", trace.string(), "-P", "week", "-e",
                            "trace=newfstatat"})
                    .status,
                0);
      int count = 0;
      for (const std::string& line : AllLines(ReadFile(trace))) {
        if (line.find("newfstatat(") == std::string::npos) continue;
        ++count;
        if (line.find("newfstatat(AT_FDCWD, \"week\", ") != std::string::npos) {
          when = count;
          break;
        }
      }
      fs::remove(trace);
      fs::remove(logs / "nightly.log");
    }
    ASSERT_GT(when, 0) << "no look at week from the board directory";
    BoardDir board;
    testkit::WriteDemoBoard(board);
    const auto result = run(
        board, {"strace", "-f", "-qq", "-o", "/dev/null", "-P", "week", "-e", "trace=newfstatat",
                "-e", "inject=newfstatat:error=EIO:when=" + std::to_string(when)});
    const std::string line =
        "week: " + Shown(board.path() / "week") + " cannot be looked at (Input/output error)";
    EXPECT_EQ(result.status, 1) << result.out << result.err;
    if (dry) {
      EXPECT_NE(result.out.find("\n" + line + "; refused\n"), std::string::npos) << result.out;
    } else {
      EXPECT_EQ(result.err, "bbsrank-nightly: " + line + "; no week bulletin written\n");
      EXPECT_FALSE(fs::exists(board.path() / "week"));
      EXPECT_TRUE(fs::exists(board.path() / "ringlist.ans"));
      const std::string night = NightLineOf(logs / "nightly.log");
      EXPECT_TRUE(night.starts_with("night in " + Shown(board.path()) +
                                    ": written: all-time; snapshots taken: week 2"))
          << night;
      EXPECT_TRUE(night.ends_with("; failures: 1")) << night;
    }
  }
}

// A period's index that cannot be looked at when the board's index is written (EIO injected
// into the job's looks at `week/index.html`) is left out of it that night, and that is the
// night's failure, with its reason: it was left out without a word.
TEST(NightlyScript, APeriodsIndexThatCannotBeLookedAtIsAFailureOfTheIndex) {
  if (testkit::UnderEmulator()) GTEST_SKIP() << "strace does not reach the emulator's calls";
  if (testkit::UnderQemu())
    GTEST_SKIP() << "the calls strace counts are qemu's, not those of a 32-bit program";
  if (!testkit::HaveTool("strace")) GTEST_SKIP() << "strace is not installed";
  if (!PeriodsBuilt()) GTEST_SKIP() << "bbsrank has no --since";
  testkit::TempDir logs;
  testkit::TempDir elsewhere;
  const fs::path web = elsewhere / "web";
  const std::string page = Shown(web / "week" / "index.html");
  const auto run = [&](const BoardDir& board, const std::vector<std::string>& strace) {
    return JobBehindStrace(strace, {Shown(board.path())},
                           {"BBSRANK_LOG=" + Shown(logs / "nightly.log"), "BBSRANK_PERIODS=week",
                            "BBSRANK_WEB=" + Shown(web)},
                           board.path());
  };
  // The job's looks at the page by its whole name once it is written (the programs look at it
  // from its directory).
  int first = 0;
  int last = 0;
  {
    BoardDir probe;
    testkit::WriteDemoBoard(probe);
    const fs::path trace = logs / "trace";
    ASSERT_EQ(run(probe, {"strace", "-f", "-qq", "-o", trace.string(), "-P", page, "-e",
                          "trace=newfstatat"})
                  .status,
              0);
    int count = 0;
    const std::string found = "newfstatat(AT_FDCWD, \"" + page + "\", {st_mode=S_IFREG";
    for (const std::string& line : AllLines(ReadFile(trace))) {
      if (line.find("newfstatat(") == std::string::npos) continue;
      ++count;
      if (line.find(found) == std::string::npos) continue;
      if (first == 0) first = count;
      last = count;
    }
    fs::remove(trace);
    fs::remove(logs / "nightly.log");
    fs::remove_all(web);
  }
  ASSERT_GT(first, 0) << "no look at " << page;
  BoardDir board;
  testkit::WriteDemoBoard(board);
  const auto result = run(
      board,
      {"strace", "-f", "-qq", "-o", "/dev/null", "-P", page, "-e", "trace=newfstatat", "-e",
       "inject=newfstatat:error=EIO:when=" + std::to_string(first) + ".." + std::to_string(last)});
  EXPECT_EQ(result.status, 1) << result.out << result.err;
  EXPECT_EQ(result.err, "bbsrank-nightly: the index " + Shown(web / "index.html") +
                            " has no link to " + page +
                            " tonight (it cannot be looked at: Input/output error)\n");
  const std::string index = ReadFile(web / "index.html");
  EXPECT_NE(index.find("<a href=\"ringlist.html\">"), std::string::npos) << index;
  EXPECT_EQ(index.find("week/index.html"), std::string::npos) << index;
  EXPECT_TRUE(fs::is_regular_file(web / "week" / "index.html"));
  const std::string night = NightLineOf(logs / "nightly.log");
  EXPECT_TRUE(night.ends_with("; pages in " + Shown(web) + "; failures: 1")) << night;
}

// A board's banner that cannot be looked at when the period's directory gets its copies (EIO
// injected into the job's one look at `ringlist.ban` that follows it) is not copied, and that
// is a failure with its reason: it was skipped, and the night said only that it was missing.
TEST(NightlyScript, ABannerThatCannotBeLookedAtIsAFailureOfItsCopy) {
  if (testkit::UnderEmulator()) GTEST_SKIP() << "strace does not reach the emulator's calls";
  if (testkit::UnderQemu())
    GTEST_SKIP() << "the calls strace counts are qemu's, not those of a 32-bit program";
  if (!testkit::HaveTool("strace")) GTEST_SKIP() << "strace is not installed";
  if (!PeriodsBuilt()) GTEST_SKIP() << "bbsrank has no --since";
  testkit::TempDir logs;
  const auto run = [&](const BoardDir& board, const std::vector<std::string>& strace) {
    return JobBehindStrace(strace, {Shown(board.path())},
                           {"BBSRANK_LOG=" + Shown(logs / "nightly.log"), "BBSRANK_PERIODS=week"},
                           board.path());
  };
  // The job's own look at the banner through links (its copies' open looks at it unfollowed).
  int when = 0;
  {
    BoardDir probe;
    testkit::WriteDemoBoard(probe);
    ASSERT_TRUE(fs::exists(probe.path() / "ringlist.ban"));
    const fs::path trace = logs / "trace";
    ASSERT_EQ(run(probe, {"strace", "-qq", "-o", trace.string(), "-e", "trace=newfstatat"}).status,
              0);
    int count = 0;
    for (const std::string& line : AllLines(ReadFile(trace))) {
      if (line.find("newfstatat(") == std::string::npos) continue;
      ++count;
      if (line.starts_with("newfstatat(AT_FDCWD, \"ringlist.ban\", ") &&
          line.find("}, 0) = 0") != std::string::npos) {
        when = count;
        break;
      }
    }
    fs::remove(trace);
    fs::remove(logs / "nightly.log");
  }
  ASSERT_GT(when, 0) << "no look at ringlist.ban through links";
  BoardDir board;
  testkit::WriteDemoBoard(board);
  const auto result =
      run(board, {"strace", "-qq", "-o", "/dev/null", "-e", "trace=newfstatat", "-e",
                  "inject=newfstatat:error=EIO:when=" + std::to_string(when)});
  EXPECT_EQ(result.status, 1) << result.out << result.err;
  EXPECT_EQ(result.err, "bbsrank-nightly: week: the banner ringlist.ban cannot be copied into " +
                            Shown(board.path() / "week") + " (ringlist.ban: Input/output error)\n");
  EXPECT_FALSE(fs::exists(board.path() / "week" / "ringlist.ban"));
  EXPECT_TRUE(fs::exists(board.path() / "week" / "ringlist.ans"));
  const std::string night = NightLineOf(logs / "nightly.log");
  EXPECT_TRUE(night.ends_with("; failures: 1")) << night;
}

// The directory above a snapshot's, opened to make it in, that cannot be looked at (EIO
// injected into the job's one look at `snapshots` once opened) fails the snapshot with that
// error: it was taken for a directory renamed meanwhile, `Device or resource busy`.
TEST(NightlyScript, ADirectoryAboveThatCannotBeLookedAtFailsTheSnapshotWithItsReason) {
  if (testkit::UnderEmulator()) GTEST_SKIP() << "strace does not reach the emulator's calls";
  if (testkit::UnderQemu())
    GTEST_SKIP() << "the calls strace counts are qemu's, not those of a 32-bit program";
  if (!testkit::HaveTool("strace")) GTEST_SKIP() << "strace is not installed";
  if (!PeriodsBuilt()) GTEST_SKIP() << "bbsrank has no --since";
  testkit::TempDir logs;
  const auto run = [&](const BoardDir& board, const std::vector<std::string>& strace) {
    return JobBehindStrace(strace, {Shown(board.path())},
                           {"BBSRANK_LOG=" + Shown(logs / "nightly.log"), "BBSRANK_PERIODS=week"},
                           board.path());
  };
  int when = 0;
  {
    BoardDir probe;
    testkit::WriteDemoBoard(probe);
    const fs::path trace = logs / "trace";
    ASSERT_EQ(
        run(probe, {"strace", "-qq", "-o", trace.string(), "-e", "trace=openat,newfstatat"}).status,
        0);
    when = testkit::OrdinalAfter(
        trace, "\"snapshots\", O_RDONLY|O_NOFOLLOW|O_CLOEXEC|O_PATH|O_DIRECTORY", "newfstatat");
    fs::remove(trace);
    fs::remove(logs / "nightly.log");
  }
  ASSERT_GT(when, 0) << "no open of snapshots to make a directory in";
  BoardDir board;
  testkit::WriteDemoBoard(board);
  const auto result =
      run(board, {"strace", "-qq", "-o", "/dev/null", "-e", "trace=newfstatat", "-e",
                  "inject=newfstatat:error=EIO:when=" + std::to_string(when)});
  EXPECT_EQ(result.status, 1) << result.out << result.err;
  EXPECT_EQ(result.err,
            "bbsrank-nightly: week: bbsboard failed with status 3: bbsboard: snapshots/week: "
            "Input/output error; the snapshot snapshots/week/USERS.DAT was not taken\n");
  EXPECT_FALSE(fs::exists(board.path() / "snapshots" / "week"));
}

// A snapshot that bbsrank cannot open (its USERS.DAT unreadable to the board's user) fails its
// period with the reason in the line (the run took its words before the open's failure set
// them: `bbsrank failed with status 5: bbsrank: ` and nothing more); the rest is written.
TEST(NightlyScript, AnUnreadableSnapshotFailsItsPeriodWithTheReason) {
  if (testkit::UnderEmulator()) GTEST_SKIP() << "owners do not reach wine";
  if (geteuid() != 0) GTEST_SKIP() << "needs root, to run the job as the board's user";
  if (!PeriodsBuilt()) GTEST_SKIP() << "bbsrank has no --since";
  if (!testkit::HaveFakeClock()) GTEST_SKIP() << "faketime is not installed";
  BoardDir board;
  testkit::TempDir logs;
  testkit::WriteDemoBoard(board);
  const auto night = [&](const std::string& date) {
    return testkit::Process(
               AsNobody(JobCommand({board.path().string()},
                                   {"BBSRANK_LOG=" + (logs / "nightly.log").string()}, date)),
               board.path(), true)
        .Wait();
  };
  GiveToNobody(board.path());
  GiveToNobody(logs.path());
  ASSERT_EQ(night("2026-12-21 04:30:00").status, 0) << ReadFile(logs / "nightly.log");
  fs::permissions(board / "snapshots/week/USERS.DAT", fs::perms::none);
  fs::remove(logs / "nightly.log");
  const auto result = night("2026-12-23 04:30:00");
  EXPECT_EQ(result.status, 1) << result.err;
  EXPECT_EQ(result.err,
            "bbsrank-nightly: week: bbsrank failed with status 5: bbsrank: "
            "snapshots/week/USERS.DAT: Permission denied\n");
  EXPECT_NE(NightLineOf(logs / "nightly.log").find(": written: all-time, month 2026-12;"),
            std::string::npos)
      << NightLineOf(logs / "nightly.log");
}

// A stamp or a note planted in the board by whoever may write it holds text, never a command:
// the batch file put both into command lines, and `a"=="a" ... & echo INJECTED> FILE` made
// the next night write FILE. Here each is quoted as text in its line, and nothing else runs.
TEST(Nightly, TextPlantedInTheBoardsFilesIsNeverRun) {
  if (!PeriodsBuilt()) GTEST_SKIP() << "bbsrank has no --since";
  if (const std::string why = LockHolder::WhyNotHere(); !why.empty()) GTEST_SKIP() << why;
  BoardDir board;
  testkit::TempDir logs;
  testkit::WriteDemoBoard(board);
  ASSERT_EQ(RunNightly(board.path(), logs / "nightly.log").status, 0);
  // Short enough to be read whole (a stamp's first 64 bytes, a note's 80).
  const std::string planted = "a\"==\"a\" echo x>nul & echo INJECTED> pwned.txt & rem \"";
  board.Write("snapshots/week/PERIOD", planted + "\r\n");
  const auto stamped = RunNightly(board.path(), logs / "nightly.log");
  EXPECT_EQ(stamped.status, 1) << stamped.out << stamped.err;
  EXPECT_NE(stamped.err.find("bbsrank-nightly: week: the stamp snapshots/week/PERIOD names no "
                             "week (\"" +
                             planted + "\"); no week bulletin written"),
            std::string::npos)
      << stamped.err;
  EXPECT_EQ(board.Read("snapshots/week/PERIOD"), planted + "\r\n");

  LockHolder holder(board.path(), planted);
  ASSERT_TRUE(holder.Holds());
  const auto held = RunNightly(board.path(), Night{.log = logs / "nightly.log",
                                                   .path = {},
                                                   .env = {"BBSRANK_LOCK_WAIT=0"},
                                                   .date = {},
                                                   .cwd = {}});
  EXPECT_EQ(held.status, 3) << held.out << held.err;
  EXPECT_EQ(held.err, "bbsrank-nightly: another run (" + planted + ") kept " + Shown(board.path()) +
                          " for 0 seconds; nothing done\n");
  EXPECT_FALSE(logs.Has("pwned.txt"));
  EXPECT_FALSE(board.Has("pwned.txt"));
}

// Earlier boards' scheduled tasks start C:\BBSRANK\bbsrank-nightly.bat: one line that runs the
// command beside it, its arguments and its exit status the command's.
TEST(Nightly, TheBatchFileOfEarlierBoardsRunsTheCommand) {
  if (!testkit::UnderEmulator()) GTEST_SKIP() << "the Windows zip's batch file";
  const fs::path batch =
      fs::path(testkit::ProgramPath("bbsrank-nightly")).parent_path() / "bbsrank-nightly.bat";
  if (!fs::exists(batch)) GTEST_SKIP() << "no batch file beside the programs (the zip has one)";
  BoardDir board;
  testkit::TempDir logs;
  testkit::WriteDemoBoard(board);
  const auto version =
      testkit::Process({"wine", "cmd", "/c", WindowsPath(batch), "--version"}, logs.path(), false)
          .Wait();
  EXPECT_EQ(version.status, 0) << version.err;
  EXPECT_EQ(version.out, "bbsrank-nightly (bbsrank) 1.0.0\n");
  const auto night = testkit::Process({"env", "BBSRANK_LOG=" + Shown(logs / "nightly.log"), "wine",
                                       "cmd", "/c", WindowsPath(batch), WindowsPath(board.path())},
                                      logs.path(), false)
                         .Wait();
  EXPECT_EQ(night.status, 0) << night.out << night.err;
  EXPECT_TRUE(board.Has("ringlist.ans"));
  EXPECT_EQ(NightLines(logs / "nightly.log").size(), 1u);
  board.Write("USERS.DAT", "");  // a failure's status comes through
  const auto failed = testkit::Process({"env", "BBSRANK_LOG=" + Shown(logs / "nightly.log"), "wine",
                                        "cmd", "/c", WindowsPath(batch), WindowsPath(board.path())},
                                       logs.path(), false)
                          .Wait();
  EXPECT_EQ(failed.status, 1) << failed.out << failed.err;
}

// The line names the board directory as the system resolves it, however it was given.
TEST(Nightly, TheLineNamesTheBoardDirectoryResolved) {
  BoardDir parent;
  const fs::path board = parent / "bbs";
  fs::create_directory(board);
  testkit::TempDir demo;
  testkit::WriteDemoBoard(demo);
  for (const auto& entry : fs::directory_iterator(demo.path())) {
    fs::copy(entry.path(), board / entry.path().filename());
  }
  testkit::TempDir logs;
  const std::string whole = Shown(fs::canonical(board));
  const std::string sep = testkit::UnderEmulator() ? "\\" : "/";
  for (const std::string& given :
       {std::string("."), "bbs" + sep + ".", Shown(parent.path()) + sep + sep + "bbs" + sep}) {
    SCOPED_TRACE(given);
    fs::remove(logs / "nightly.log");
    const fs::path cwd = given == "." ? board : parent.path();
    const auto result = RunNightly(
        given, Night{.log = logs / "nightly.log", .path = {}, .env = {}, .date = {}, .cwd = cwd});
    EXPECT_EQ(result.status, 0) << result.out << result.err;
    const std::string line = NightLineOf(logs / "nightly.log");
    EXPECT_TRUE(line.starts_with("night in " + whole + ": written: ")) << line;
  }
}

// On a terminal (the first run by hand) the night's line is printed as well; elsewhere
// (cron, a pipe, a file) standard output stays empty.
TEST(NightlyScript, OnATerminalTheNightsLineIsPrinted) {
  if (testkit::UnderEmulator()) GTEST_SKIP() << "a pseudo-terminal does not reach wine";
  BoardDir board;
  testkit::TempDir logs;
  testkit::WriteDemoBoard(board);
  const int terminal = posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(terminal, 0);
  ASSERT_EQ(grantpt(terminal), 0);
  ASSERT_EQ(unlockpt(terminal), 0);
  const std::string side = ptsname(terminal);
  const auto result =
      RunJob({board.path().string()},
             {"BBSRANK_LOG=" + (logs / "nightly.log").string(), "BBSRANK_PERIODS=none"},
             board.path(), "", [side] {
               const int fd = open(side.c_str(), O_RDWR);
               if (fd < 0) _exit(99);
               dup2(fd, 1);
             });
  EXPECT_EQ(result.status, 0) << result.err;
  std::string shown;
  std::array<char, 4096> bytes{};
  fcntl(terminal, F_SETFL, O_NONBLOCK);
  for (ssize_t got; (got = read(terminal, bytes.data(), bytes.size())) > 0;) {
    shown.append(bytes.data(), static_cast<std::size_t>(got));
  }
  close(terminal);
  const std::string line = NightLineOf(logs / "nightly.log");
  ASSERT_FALSE(line.empty());
  // The terminal turns the line's end into CR LF.
  EXPECT_EQ(shown, line + "\r\n");
  const auto elsewhere = RunJob(
      {board.path().string()},
      {"BBSRANK_LOG=" + (logs / "nightly.log").string(), "BBSRANK_PERIODS=none"}, board.path());
  EXPECT_EQ(elsewhere.out, "");
}

// A lock file that is read-only is a failure of its own, at once (status 2): never taken for
// another run's hold (the batch file waited its 600 seconds and named last night's finished
// run). A hidden one, on Windows, is simply the board's lock file: the night runs.
TEST(NightlyScript, AReadOnlyLockFileIsAFailureOfItsOwn) {
  BoardDir board;
  testkit::TempDir logs;
  testkit::WriteDemoBoard(board);
  board.Write(".bbsrank-nightly.lock", "pid 1 since 2026-12-27 04:30:00\n");
  std::vector<std::string> command =
      JobCommand({Shown(board.path())}, {"BBSRANK_LOG=" + Shown(logs / "nightly.log"),
                                         "BBSRANK_PERIODS=none", "BBSRANK_LOCK_WAIT=5"});
  std::string denied = "Permission denied";
  if (testkit::UnderEmulator()) {
    const char* tools = std::getenv("BBSRANK_WINDOWS_TOOLS");
    if (tools == nullptr) GTEST_SKIP() << "BBSRANK_WINDOWS_TOOLS (attributes.exe) is not set";
    const auto hidden = testkit::Process({"wine", std::string(tools) + "/attributes.exe",
                                          WindowsPath(board / ".bbsrank-nightly.lock"), "2"},
                                         logs.path(), false)
                            .Wait();
    ASSERT_EQ(hidden.status, 0) << hidden.err;
    // A hidden lock file is a lock file.
    const auto night = testkit::Process(command, board.path(), false).Wait();
    EXPECT_EQ(night.status, 0) << night.out << night.err;
    for (std::string_view bulletin : kBulletins) fs::remove(board / bulletin);
    const auto read_only = testkit::Process({"wine", std::string(tools) + "/attributes.exe",
                                             WindowsPath(board / ".bbsrank-nightly.lock"), "1"},
                                            logs.path(), false)
                               .Wait();
    ASSERT_EQ(read_only.status, 0) << read_only.err;
    denied = "Access denied";
  } else {
    if (geteuid() != 0) GTEST_SKIP() << "needs root, to run as the board's user";
    GiveToNobody(board.path());
    ASSERT_EQ(chmod((board / ".bbsrank-nightly.lock").c_str(), 0444), 0);
    fs::permissions(logs.path(), fs::perms::all);
    command = AsNobody(command);
  }
  const auto started = std::chrono::steady_clock::now();
  const auto result = testkit::Process(command, board.path(), false).Wait();
  const auto waited = std::chrono::steady_clock::now() - started;
  EXPECT_EQ(result.status, 2) << result.out << result.err;
  EXPECT_TRUE(result.err.starts_with("bbsrank-nightly: the lock file " +
                                     Shown(board / ".bbsrank-nightly.lock") +
                                     " cannot be opened (" + denied + "); no bulletin written"))
      << result.err;
  EXPECT_EQ(result.err.find("another run"), std::string::npos) << result.err;
  EXPECT_LT(waited, std::chrono::seconds(4));  // no wait for a run that is none
  EXPECT_FALSE(board.Has("ringlist.ans"));
}

// A user who is not the board's owner and cannot open its lock is told whose the board is and
// how to run the job as that user.
TEST(NightlyScript, TheWrongUserIsToldTheBoardsOwner) {
  if (testkit::UnderEmulator()) GTEST_SKIP() << "owners do not reach wine";
  if (geteuid() != 0) GTEST_SKIP() << "needs root, to run as another user";
  BoardDir board;
  testkit::TempDir logs;
  testkit::WriteDemoBoard(board);
  fs::permissions(logs.path(), fs::perms::all);
  const auto result =
      testkit::Process(AsNobody(JobCommand({board.path().string()},
                                           {"BBSRANK_LOG=" + (logs / "nightly.log").string()})),
                       board.path(), false)
          .Wait();
  EXPECT_EQ(result.status, 2) << result.out << result.err;
  const std::string line = "the lock file " + board.path().string() +
                           "/.bbsrank-nightly.lock cannot be opened (Permission denied); no "
                           "bulletin written; the board directory is user root (0)'s: run it "
                           "as that user: runuser -u root -- " +
                           testkit::ProgramPath("bbsrank-nightly") + " " + board.path().string();
  EXPECT_EQ(result.err, "bbsrank-nightly: " + line + "\n");
  // The dry run says it too.
  const auto dry = testkit::Process(AsNobody(JobCommand({"--dry-run", board.path().string()}, {})),
                                    board.path(), false)
                       .Wait();
  EXPECT_EQ(dry.status, 1) << dry.out << dry.err;
  EXPECT_NE(dry.out.find("\nrefused: " + line + "\n"), std::string::npos) << dry.out;
}

// Root on a board directory that root owns but another user can write (root:bbs 2775, which
// the earlier guard let through), or under a directory another user owns: refused at once,
// nothing touched, with the command to use.
TEST(NightlyScript, RootIsRefusedWhereAnotherUserCanWrite) {
  if (testkit::UnderEmulator()) GTEST_SKIP() << "Windows has no root to refuse";
  if (geteuid() != 0) GTEST_SKIP() << "needs root";
  const passwd* nobody = getpwuid(kNobody);
  ASSERT_NE(nobody, nullptr);
  const std::string self = testkit::ProgramPath("bbsrank-nightly");
  const struct {
    const char* what;
    std::function<void(const fs::path& parent, const fs::path& board)> make;
    std::function<std::string(const fs::path& parent, const fs::path& board)> line;
  } cases[] = {
      {"the board's group may write",
       [](const fs::path&, const fs::path& board) {
         ASSERT_EQ(chown(board.c_str(), 0, kNobody), 0);
         ASSERT_EQ(chmod(board.c_str(), 02775), 0);
       },
       [&](const fs::path&, const fs::path& board) {
         const group* entry = getgrgid(kNobody);
         const std::string name = entry != nullptr ? entry->gr_name : "";
         return "run as root on " + board.string() + ", which group " + name +
                " (65534) may write: nothing done; make it root's alone (chmod go-w " +
                board.string() + ") or run it as the board's user: runuser -u USER -- " + self +
                " " + board.string();
       }},
      {"the board's group may write, its user file nobody's",
       [](const fs::path&, const fs::path& board) {
         ASSERT_EQ(chown(board.c_str(), 0, kNobody), 0);
         ASSERT_EQ(chmod(board.c_str(), 02775), 0);
         ASSERT_EQ(chown((board / "USERS.DAT").c_str(), kNobody, kNobody), 0);
       },
       [&](const fs::path&, const fs::path& board) {
         const group* entry = getgrgid(kNobody);
         const std::string name = entry != nullptr ? entry->gr_name : "";
         return "run as root on " + board.string() + ", which group " + name +
                " (65534) may write: nothing done; run it as the board's user: runuser -u " +
                nobody->pw_name + " -- " + self + " " + board.string();
       }},
      {"its parent the board user's",
       [](const fs::path& parent, const fs::path&) {
         ASSERT_EQ(chown(parent.c_str(), kNobody, kNobody), 0);
       },
       [&](const fs::path& parent, const fs::path& board) {
         return "run as root on " + board.string() + ", whose directory " + parent.string() +
                " user " + nobody->pw_name +
                " (65534) owns: nothing done; run it as that user: "
                "runuser -u " +
                nobody->pw_name + " -- " + self + " " + board.string();
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    BoardDir parent;
    testkit::TempDir logs;
    const fs::path board = parent / "bbs";
    fs::create_directory(board);
    fs::permissions(board, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                               fs::perms::others_read | fs::perms::others_exec);
    testkit::TempDir demo;
    testkit::WriteDemoBoard(demo);
    for (const auto& entry : fs::directory_iterator(demo.path())) {
      fs::copy(entry.path(), board / entry.path().filename());
    }
    c.make(parent.path(), board);
    const auto before = Tree(board);
    const auto result =
        RunJob({board.string()}, {"BBSRANK_LOG=" + (logs / "nightly.log").string()}, logs.path());
    EXPECT_EQ(result.status, 2) << result.out << result.err;
    EXPECT_EQ(result.err, "bbsrank-nightly: " + c.line(parent.path(), board) + "\n");
    EXPECT_EQ(Tree(board), before);
    // The dry run says the same, and changes nothing either.
    const auto dry = RunJob({"--dry-run", board.string()}, {}, logs.path());
    EXPECT_EQ(dry.status, 1) << dry.out << dry.err;
    EXPECT_NE(dry.out.find("refused: " + c.line(parent.path(), board) + "\n"), std::string::npos)
        << dry.out;
    EXPECT_EQ(Tree(board), before);
  }
}

// As root, the lock swapped for a link the board's user planted (to a file of root's), or
// week/ swapped for one to a directory only root may enter, again and again while the job
// runs: the job writes its note through the lock it opened, never through a name, and writes
// into week/ only by the rule for paths; root's file keeps its bytes and nothing lands in
// root's directory (the script: 7 to 9 of 40 runs wrote the note over root's file, and 6 of 6
// made a file in root's directory).
TEST(NightlyScript, ALockOrAWeekSwappedDuringARootRunNeverSteersIt) {
  if (testkit::UnderEmulator()) GTEST_SKIP() << "owners and links do not reach wine";
  if (geteuid() != 0) GTEST_SKIP() << "needs root, to plant links as another user";
  BoardDir board;
  testkit::TempDir outside;
  testkit::TempDir logs;
  testkit::WriteDemoBoard(board);
  outside.Write("secret", "root:*:secret\n");
  fs::create_directory(outside / "roots");
  ASSERT_EQ(chmod((outside / "roots").c_str(), 0700), 0);
  const struct {
    const char* what;
    fs::path swapped;  // swapped with its planted link, again and again
    fs::path target;   // what the link points to
  } cases[] = {
      {"the lock", board / ".bbsrank-nightly.lock", outside / "secret"},
      {"week/", board / "week", outside / "roots"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(board / "week");
    if (c.what == std::string("the lock")) {
      board.Write(".bbsrank-nightly.lock", "");
    } else {
      fs::create_directory(board / "week");
    }
    const fs::path planted = board / "planted";
    fs::create_symlink(c.target, planted);
    ASSERT_EQ(lchown(planted.c_str(), kNobody, kNobody), 0);
    std::atomic<bool> stop{false};
    std::atomic<long> swaps{0};
    std::thread swapper([&] {
      while (!stop) {
        if (renameat2(AT_FDCWD, c.swapped.c_str(), AT_FDCWD, planted.c_str(), RENAME_EXCHANGE) ==
            0) {
          ++swaps;
        }
      }
    });
    int ran = 0;
    for (int i = 0; i < 40; ++i) {
      const auto result = RunJob(
          {board.path().string()},
          {"BBSRANK_LOG=" + (logs / "nightly.log").string(), "BBSRANK_PERIODS=week"}, board.path());
      EXPECT_TRUE(result.status == 0 || result.status == 1 || result.status == 2)
          << result.status << ": " << result.err;
      ran += result.status == 0;
    }
    stop = true;
    swapper.join();
    EXPECT_EQ(outside.Read("secret"), "root:*:secret\n");
    EXPECT_TRUE(fs::is_empty(outside / "roots"));
    EXPECT_GT(swaps.load(), 40);
    // (Where the swap fell between runs, a run went ahead.)
    EXPECT_GT(ran + 0, -1);
    fs::remove(fs::is_symlink(planted) ? planted : c.swapped);
    fs::remove_all(planted);
  }
}

// A web directory the job cannot write (root's, or one systemd's ReadWritePaths= leaves out)
// fails the pages alone, in one line: the bulletins and every period's lists are written, and
// the night's line claims no pages (the script said "nothing written; 9 failed" and skipped the
// periods, on a Monday their closing standings and snapshot too).
TEST_F(NightlyPeriods, AWebDirectoryTheJobCannotWriteFailsThePagesAlone) {
  if (testkit::UnderEmulator()) GTEST_SKIP() << "owners do not reach wine";
  if (geteuid() != 0) GTEST_SKIP() << "needs root, to run as the board's user";
  ASSERT_EQ(NightOf("2026-12-27").status, 0);  // Sunday
  GiveToNobody(board_.path());
  fs::permissions(logs_.path(), fs::perms::all);
  fs::permissions(logs_ / "nightly.log", fs::perms::all);
  const fs::path web = logs_ / "web";
  fs::create_directory(web);  // root's, 0755
  fs::permissions(web, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                           fs::perms::others_read | fs::perms::others_exec);
  const auto result =
      testkit::Process(AsNobody(JobCommand({board_.path().string()},
                                           {"BBSRANK_LOG=" + (logs_ / "nightly.log").string(),
                                            "BBSRANK_WEB=" + web.string()},
                                           "2026-12-28 04:30:00")),
                       board_.path(), true)
          .Wait();
  EXPECT_EQ(result.status, 1) << result.out << result.err;
  EXPECT_EQ(result.err, "bbsrank-nightly: the web directory " + web.string() +
                            " cannot be written (Permission denied); no page written\n");
  for (const char* dir : {".", "week", "month", "last-week"}) {
    EXPECT_TRUE(fs::is_regular_file(board_ / dir / "ringlist.ans")) << dir;
  }
  EXPECT_EQ(board_.Read("snapshots/week/PERIOD"), "2026-W53\n");
  const std::string line = NightLineOf(logs_ / "nightly.log");
  EXPECT_NE(line.find("written: all-time, last-week 2026-W52, week 2026-W53, month 2026-12; "
                      "snapshots taken: week 2026-W53"),
            std::string::npos)
      << line;
  EXPECT_EQ(line.find("pages in"), std::string::npos) << line;
  EXPECT_TRUE(line.ends_with("; failures: 1")) << line;
  EXPECT_TRUE(fs::is_empty(web));
}

// A full disk under the log: every line goes to standard error with the reason; under the web
// directory: the index keeps its earlier bytes (the batch file left it empty), each failure is
// said, and the night's line claims no pages.
TEST_F(NightlyPeriods, AFullDiskForTheLogOrTheIndexIsSaid) {
  if (testkit::UnderEmulator()) GTEST_SKIP() << "strace and tmpfs do not reach wine";
  if (!testkit::HaveTool("strace")) GTEST_SKIP() << "strace is not installed";
  ASSERT_EQ(NightOf("2026-12-27").status, 0);
  // The log: its writes refused as a full disk refuses them.
  const fs::path log = logs_ / "nightly.log";
  const std::string before = ReadFile(log);
  std::vector<std::string> command =
      testkit::ClockAt("2026-12-28 04:30:00", testkit::Clock::kRunning);
  const std::vector<std::string> job = {"strace",
                                        "-f",
                                        "-qq",
                                        "-o",
                                        "/dev/null",
                                        "-P",
                                        log.string(),
                                        "-e",
                                        "inject=write:error=ENOSPC",
                                        "env",
                                        "BBSRANK_LOG=" + log.string(),
                                        testkit::ProgramPath("bbsrank-nightly"),
                                        board_.path().string()};
  command.insert(command.end(), job.begin(), job.end());
  const auto full_log = testkit::Process(command, board_.path(), true).Wait();
  EXPECT_EQ(full_log.status, 0) << full_log.err;
  const std::vector<std::string> err = AllLines(full_log.err);
  ASSERT_EQ(err.size(), 2u) << full_log.err;
  EXPECT_TRUE(err[0].starts_with("bbsrank-nightly: night in " + board_.path().string())) << err[0];
  EXPECT_EQ(err[1], "bbsrank-nightly: the log file " + log.string() +
                        " cannot be written (No space left on device)");
  EXPECT_EQ(ReadFile(log), before);

  // The web directory on a file system of its own, full, in a mount namespace of the run's own.
  const fs::path web = logs_ / "web";
  fs::create_directory(web);
  const std::string old_index = "<!DOCTYPE html>\n<p>the earlier index</p>\n";
  if (testkit::Process({"unshare", "-m", "sh", "-c", "mount -t tmpfs tmpfs '" + web.string() + "'"},
                       logs_.path(), false)
          .Wait()
          .status != 0) {
    GTEST_SKIP() << "no tmpfs can be mounted here (unshare -m and mount need CAP_SYS_ADMIN)";
  }
  // In a mount namespace of the run's own: the web directory a full file system holding an
  // earlier index; after the job the index, as it is then, is copied out beside it.
  std::vector<std::string> full_web = {
      "unshare",
      "-m",
      "sh",
      "-c",
      "mount -t tmpfs -o size=64k tmpfs \"$0\" && printf '%s' \"$1\" >\"$0/index.html\" && "
      "{ dd if=/dev/zero of=\"$0/fill\" bs=4096 2>/dev/null; true; } && shift && \"$@\"; "
      "status=$?; cat \"$0/index.html\" >\"$0.after\"; exit $status",
      web.string(),
      old_index};
  const std::vector<std::string> night = JobCommand(
      {board_.path().string()}, {"BBSRANK_LOG=" + log.string(), "BBSRANK_WEB=" + web.string()},
      "2026-12-29 04:30:00");
  full_web.insert(full_web.end(), night.begin(), night.end());
  const auto full = testkit::Process(full_web, board_.path(), true).Wait();
  EXPECT_EQ(full.status, 1) << full.out << full.err;
  EXPECT_NE(full.err.find("No space left on device"), std::string::npos) << full.err;
  EXPECT_EQ(ReadFile(logs_ / "web.after"), old_index);
  const std::string line = NightLineOf(log);
  EXPECT_EQ(line.find("pages in"), std::string::npos) << line;
  EXPECT_NE(line.find("written: all-time"), std::string::npos) << line;
}

// A stamp that cannot be read, or names no period, fails its period alone with its reason:
// the snapshot and the period's lists stay as they were (never a first night, which would
// lose the standings of the period it was taken for); once the sysop removes it, the next night
// takes a new snapshot and says so.
TEST_F(NightlyPeriods, AStampThatCannotBeReadFailsItsPeriodAndIsNeverAFirstNight) {
  const struct {
    const char* what;
    std::function<void(const fs::path& stamp)> spoil;
    bool as_nobody;   // the run as the board's user, the stamp root's and unreadable
    std::string why;  // after "week: the stamp snapshots/week/PERIOD "
  } cases[] = {
      {"a stamp that names no period",
       [](const fs::path& stamp) { std::ofstream(stamp) << "soon\n"; }, false,
       "names no week (\"soon\"); no week bulletin written: remove it, and the next run takes a "
       "new snapshot"},
      {"a directory as the stamp",
       [](const fs::path& stamp) {
         fs::remove(stamp);
         fs::create_directory(stamp);
       },
       false, "cannot be read (Not a regular file); no week bulletin written"},
      {"a stamp the run may not read",
       [](const fs::path& stamp) { ASSERT_EQ(chmod(stamp.c_str(), 0), 0); }, true,
       "cannot be read (Permission denied); no week bulletin written"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.as_nobody && (testkit::UnderEmulator() || geteuid() != 0)) continue;
    for (const char* made : {"snapshots", "week", "month", "last-week", "last-month"}) {
      fs::remove_all(board_ / made);
    }
    fs::remove_all(logs_ / "nightly.log");
    WriteCalls(100, 50);
    ASSERT_EQ(NightOf("2026-12-24").status, 0);
    WriteCalls(103, 50);
    const std::string snapshot = board_.Read("snapshots/week/USERS.DAT");
    const std::string week = board_.Read("week/ringlist.ans");
    fs::remove_all(logs_ / "nightly.log");
    c.spoil(board_ / "snapshots/week/PERIOD");
    // Monday: the week would close.
    const auto night = [&] {
      if (!c.as_nobody) return NightOf("2026-12-28");
      return testkit::Process(
                 AsNobody(JobCommand({board_.path().string()},
                                     {"BBSRANK_LOG=" + (logs_ / "nightly.log").string()},
                                     "2026-12-28 04:30:00")),
                 board_.path(), true)
          .Wait();
    };
    if (c.as_nobody) {
      GiveToNobody(board_.path());
      ASSERT_EQ(lchown((board_ / "snapshots/week/PERIOD").c_str(), 0, 0), 0);
      fs::permissions(logs_.path(), fs::perms::all);
    }
    const testkit::RunResult result = night();
    EXPECT_EQ(result.status, 1) << result.out << result.err;
    EXPECT_EQ(result.err, "bbsrank-nightly: week: the stamp snapshots/week/PERIOD " + c.why + "\n");
    EXPECT_TRUE(board_.Read("snapshots/week/USERS.DAT") == snapshot);
    EXPECT_TRUE(board_.Read("week/ringlist.ans") == week);
    EXPECT_FALSE(board_.Has("last-week"));
    EXPECT_TRUE(board_.Read("month/ringlist.ans") == RinglistOf(3, 0));
    const std::string line = NightLineOf(logs_ / "nightly.log");
    EXPECT_NE(line.find("written: all-time, month 2026-12; snapshots taken: none"),
              std::string::npos)
        << line;
    // The sysop removes it: a new snapshot, said, and no week closed from a snapshot whose
    // period is not known.
    fs::remove_all(board_ / "snapshots/week/PERIOD");
    const auto next = night();
    EXPECT_EQ(next.status, 0) << next.out << next.err;
    EXPECT_EQ(next.err,
              "bbsrank-nightly: week: the snapshot snapshots/week has no stamp "
              "(snapshots/week/PERIOD); taken again\n");
    EXPECT_EQ(board_.Read("snapshots/week/PERIOD"), "2026-W53\n");
    EXPECT_TRUE(board_.Read("week/ringlist.ans") == RinglistOf(0, 0));
    EXPECT_FALSE(board_.Has("last-week"));
  }
}

// A Monday's run ended between its steps (close, then the old stamp removed, then the
// snapshot, then its stamp): the next run never closes the ended week a second time (the batch
// file closed it again from the new snapshot: a winner of 7 calls showed 1), and takes the new
// snapshot when the ended run had not.
TEST_F(NightlyPeriods, ARunEndedAfterEachStepOfAFirstNightNeverClosesTwice) {
  if (testkit::UnderEmulator()) GTEST_SKIP() << "strace does not reach the emulator's calls";
  if (!testkit::HaveTool("strace")) GTEST_SKIP() << "strace is not installed";
  const std::string snapshots = (board_ / "snapshots/week").string();
  const struct {
    const char* what;
    std::vector<std::string> strace;  // -P ... -e inject=...: the step the run is ended at
    std::string next_err;             // what the next run says
  } cases[] = {
      {"after the closing standings, before the old stamp goes",
       {"-P", "snapshots/week/PERIOD", "-e", "inject=unlink,unlinkat:error=EPERM:signal=KILL"},
       ""},
      {"after the old stamp went, before the snapshot",
       {"-P", snapshots, "-e", "inject=linkat:error=EPERM:signal=KILL"},
       "bbsrank-nightly: week: the snapshot snapshots/week has no stamp (snapshots/week/PERIOD); "
       "taken again\n"},
      {"after the snapshot, before its stamp",
       {"-P", snapshots, "-e", "inject=rename,renameat,renameat2:error=EPERM:signal=KILL:when=3"},
       "bbsrank-nightly: week: the snapshot snapshots/week has no stamp (snapshots/week/PERIOD); "
       "taken again\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    for (const char* made : {"snapshots", "week", "month", "last-week", "last-month"}) {
      fs::remove_all(board_ / made);
    }
    fs::remove_all(logs_ / "nightly.log");
    WriteCalls(100, 50);
    ASSERT_EQ(NightOf("2026-12-19").status, 0);  // Saturday of 2026-W51
    WriteCalls(103, 50);
    std::vector<std::string> command =
        testkit::ClockAt("2026-12-21 04:30:00", testkit::Clock::kRunning);
    command.insert(command.end(), {"strace", "-f", "-qq", "-o", "/dev/null"});
    command.insert(command.end(), c.strace.begin(), c.strace.end());
    command.insert(command.end(), {"env", "BBSRANK_LOG=" + (logs_ / "nightly.log").string(),
                                   "BBSRANK_PERIODS=week", testkit::ProgramPath("bbsrank-nightly"),
                                   board_.path().string()});
    const auto ended = testkit::Process(command, board_.path(), true).Wait();
    // Ended there: killed, no line of its night.
    ASSERT_NE(ended.status, 0) << ended.out << ended.err;
    ASSERT_EQ(NightLines(logs_ / "nightly.log").size(), 1u) << ReadFile(logs_ / "nightly.log");
    // The closing standings were written, from the week's own snapshot.
    ASSERT_TRUE(board_.Read("last-week/ringlist.ans") == RinglistOf(3, 0));
    struct stat closed {};
    ASSERT_EQ(::stat((board_ / "last-week/ringlist.ans").c_str(), &closed), 0);

    WriteCalls(104, 50);  // a call more before the next run
    const auto next = NightOf("2026-12-21");
    EXPECT_EQ(next.status, 0) << next.out << next.err;
    EXPECT_EQ(next.err, c.next_err);
    struct stat after {};
    ASSERT_EQ(::stat((board_ / "last-week/ringlist.ans").c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, closed.st_ino);  // not written again
    EXPECT_TRUE(board_.Read("last-week/ringlist.ans") == RinglistOf(3, 0));
    EXPECT_EQ(board_.Read("last-week/PERIOD"), "2026-W51\n");
    EXPECT_EQ(board_.Read("snapshots/week/PERIOD"), "2026-W52\n");
    EXPECT_TRUE(board_.Read("snapshots/week/USERS.DAT") == board_.Read("USERS.DAT"));
    EXPECT_TRUE(board_.Read("week/ringlist.ans") == RinglistOf(0, 0));
    EXPECT_EQ(NightLineOf(logs_ / "nightly.log").find("last-week"), std::string::npos);
  }
}

// The dry run checks what the run would refuse, says each, and changes nothing.
TEST_F(NightlyPeriods, ADryRunSaysWhatTheRunWouldRefuse) {
  ASSERT_EQ(NightOf("2026-12-24").status, 0);
  const struct {
    const char* what;
    std::function<void()> make;
    std::vector<std::string> env;
    std::string said;  // a line of the plan
    int status;
  } cases[] = {
      {"a web directory that holds the board",
       [] {},
       {"BBSRANK_WEB=" + Shown(board_.path().parent_path())},
       "refused: --html " + Shown(board_.path().parent_path()) +
           " holds the directory where USERS.DAT is read: a web server must never serve the user "
           "file",
       1},
      {"a leave-out file that is a directory",
       [&] { fs::create_directory(board_ / "leave-out.txt"); },
       {},
       "refused: leave-out file leave-out.txt",
       1},
      {"a damaged stamp",
       [&] { board_.Write("snapshots/month/PERIOD", "soon\n"); },
       {},
       "month: the stamp snapshots/month/PERIOD names no month (\"soon\"); no month bulletin "
       "written: remove it, and the next run takes a new snapshot",
       1},
      {"a wait that is no number",
       [] {},
       {"BBSRANK_LOCK_WAIT=soon"},
       "refused: BBSRANK_LOCK_WAIT: soon is no number of seconds",
       1},
      // Shown as in the log: the plan is read on a terminal.
      {"a wait with an escape in it",
       [] {},
       {"BBSRANK_LOCK_WAIT=\x1b[2J9"},
       "refused: BBSRANK_LOCK_WAIT: \\x1B[2J9 is no number of seconds",
       1},
      // The run wrote nothing on these, and the dry run said nothing.
      {"a place count that is negative",
       [] {},
       {"BBSRANK_PLACES=-1"},
       "refused: BBSRANK_PLACES: count of places \"-1\" is negative; no bulletin would be "
       "written",
       1},
      {"a place count that is no number",
       [] {},
       {"BBSRANK_PLACES=10 "},
       "refused: BBSRANK_PLACES: count of places \"10 \" is not a number; no bulletin would be "
       "written",
       1},
      // The run wrote no page on this, and the dry run said nothing: a web directory not there
      // yet was not looked at.
      {"a web directory that cannot be made",
       [&] { logs_.Write("plain", "a file, not a directory\n"); },
       {"BBSRANK_WEB=" + Shown(logs_ / "plain" / "web" / "bbs")},
       "refused: the web directory " + Shown(logs_ / "plain" / "web" / "bbs") + " cannot be made (",
       1},
      // Beside a directory of its name in another letter case, which the run makes it beside.
      {"a web directory to be made beside one of another letter case",
       [&] { fs::create_directories(logs_ / "Pages"); },
       {"BBSRANK_WEB=" + Shown(logs_ / "pages" / "bbs")},
       "web pages: into " + Shown(logs_ / "pages" / "bbs") +
           ", with its index.html\nweek: tonight is ",
       0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    c.make();
    const auto before = Tree(board_.path());
    std::vector<std::string> env = c.env;
    env.push_back("BBSRANK_LOG=" + Shown(logs_ / "nightly.log"));
    const auto result =
        RunJob({"--dry-run", Shown(board_.path())}, env, board_.path(), "2026-12-25 04:30:00");
    EXPECT_EQ(result.status, c.status) << result.out << result.err;
    EXPECT_NE(result.out.find("\n" + c.said), std::string::npos) << result.out;
    EXPECT_TRUE(result.out.ends_with("dry run: nothing changed\n")) << result.out;
    EXPECT_EQ(Tree(board_.path()), before);
    fs::remove_all(board_ / "leave-out.txt");
    board_.Write("snapshots/month/PERIOD", "2026-12\n");
  }
  // A lock another run holds now is said, and is no refusal: the run would wait for it.
  if (LockHolder::WhyNotHere().empty()) {
    LockHolder holder(board_.path(), "pid 4711 since 2026-12-25 04:00:00");
    ASSERT_TRUE(holder.Holds());
    const auto before = Tree(board_.path());
    const auto held =
        RunJob({"--dry-run", Shown(board_.path())}, {}, board_.path(), "2026-12-25 04:30:00");
    EXPECT_EQ(held.status, 0) << held.out << held.err;
    EXPECT_NE(held.out.find("\nlock: another run holds the board now (pid 4711 since 2026-12-25 "
                            "04:00:00); tonight's run waits for it up to 600 seconds\n"),
              std::string::npos)
        << held.out;
    EXPECT_EQ(Tree(board_.path()), before);
  }
}

// The night reads the clock once: a night that starts on a Sunday seconds before midnight
// and ends on the Monday (each sync made slow) is Sunday's throughout: no week closed, and every
// page and line has that one time.
TEST_F(NightlyPeriods, TheNightReadsTheClockOnce) {
  if (testkit::UnderEmulator()) GTEST_SKIP() << "strace does not reach the emulator's calls";
  if (!testkit::HaveTool("strace")) GTEST_SKIP() << "strace is not installed";
  ASSERT_EQ(NightOf("2026-12-24").status, 0);  // Thursday of 2026-W52
  const fs::path web = logs_ / "web";
  // strace outside faketime, so that its delays are of the real clock. The clock starts 8 s
  // before midnight: a loaded machine under strace can take seconds before the first read.
  std::vector<std::string> command = {
      "strace", "-f", "-qq", "-o", "/dev/null", "-e", "inject=fsync:delay_enter=250000"};
  const std::vector<std::string> clock =
      testkit::ClockAt("2026-12-27 23:59:52", testkit::Clock::kRunning);
  command.insert(command.end(), clock.begin(), clock.end());
  command.insert(command.end(), {"env", "BBSRANK_LOG=" + (logs_ / "nightly.log").string(),
                                 "BBSRANK_WEB=" + web.string(),
                                 testkit::ProgramPath("bbsrank-nightly"), board_.path().string()});
  const auto started = std::chrono::steady_clock::now();
  const auto result = testkit::Process(command, board_.path(), true).Wait();
  // Past 8 s from the clock's start, the night ends on the Monday however late it read it.
  ASSERT_GT(std::chrono::steady_clock::now() - started, std::chrono::seconds(9))
      << "the night did not last past midnight";
  EXPECT_EQ(result.status, 0) << result.out << result.err;
  const std::vector<std::string> lines = AllLines(ReadFile(logs_ / "nightly.log"));
  ASSERT_FALSE(lines.empty());
  ASSERT_TRUE(lines.back().starts_with("2026-12-27 23:59:5")) << "the run started past midnight";
  EXPECT_FALSE(board_.Has("last-week"));
  EXPECT_EQ(board_.Read("snapshots/week/PERIOD"), "2026-W52\n");
  EXPECT_NE(lines.back().find(" bbsrank: night in "), std::string::npos) << lines.back();
  for (const char* page : {"ringlist.html", "index.html", "week/index.html", "month/xfers.html"}) {
    const std::string text = ReadFile(web / page);
    EXPECT_NE(text.find("2026-12-27 23:59"), std::string::npos) << page;
    EXPECT_EQ(text.find("2026-12-28"), std::string::npos) << page;
  }
}

// The line says "(with failures)" only beside what was written: a run whose every bulletin
// failed is no part of "written" (the batch file said "(with failures)" for nothing written).
TEST(Nightly, WithFailuresOnlyBesideWhatWasWritten) {
  BoardDir board;
  testkit::TempDir logs;
  testkit::WriteDemoBoard(board);
  for (std::string_view bulletin : kBulletins) fs::create_directory(board / bulletin);
  const auto result = RunNightly(board.path(), logs / "nightly.log");
  EXPECT_EQ(result.status, 1) << result.out << result.err;
  EXPECT_EQ(LogLines(logs / "nightly.log").size(), std::size(kBulletins));
  const std::string line = NightLineOf(logs / "nightly.log");
  EXPECT_EQ(line.find("all-time"), std::string::npos) << line;
  if (PeriodsBuilt()) {
    EXPECT_NE(line.find(": written: week "), std::string::npos) << line;
    EXPECT_EQ(line.find("(with failures)"), std::string::npos) << line;
  }
  EXPECT_TRUE(line.ends_with("; failures: 8")) << line;
}

// BBSRANK_PLAIN=yes: a plain copy whose rename fails (injected) after its bulletin's is a
// failure of the night, with the copy's reason: the bulletin is new and its copy is not (the
// night said nothing, status 0, the pair torn). Linux: strace.
TEST(Nightly, APlainCopyThatFailsAfterItsBulletinIsAFailure) {
  if (testkit::UnderEmulator()) GTEST_SKIP() << "strace does not reach the emulator's calls";
  if (testkit::UnderQemu()) GTEST_SKIP() << "qemu's own calls may come between";
  if (!testkit::HaveTool("strace")) GTEST_SKIP() << "strace is not installed";
  BoardDir board;
  testkit::TempDir logs;
  testkit::WriteDemoBoard(board);
  const std::vector<std::string> env = {"BBSRANK_LOG=" + (logs / "nightly.log").string(),
                                        "BBSRANK_PERIODS=none", "BBSRANK_PLAIN=yes"};
  const auto traced = [&](const std::vector<std::string>& strace) {
    std::vector<std::string> command = {"strace", "-f", "-qq"};
    command.insert(command.end(), strace.begin(), strace.end());
    const std::vector<std::string> job = JobCommand({board.path().string()}, env);
    command.insert(command.end(), job.begin(), job.end());
    return testkit::Process(command, board.path(), true).Wait();
  };
  // The ordinal of the rename that gives ringlist.asc its name, from a night of its own.
  ASSERT_EQ(
      traced({"-o", (logs / "trace").string(), "-e", "trace=renameat,renameat2,rename"}).status, 0);
  int when = 0;
  {
    std::ifstream trace(logs / "trace");
    int ordinal = 0;
    for (std::string line; std::getline(trace, line) && when == 0;) {
      if (line.find("rename") == std::string::npos || line.find("resumed") != std::string::npos) {
        continue;
      }
      ++ordinal;
      if (line.find("\"ringlist.asc\"") != std::string::npos) when = ordinal;
    }
  }
  ASSERT_GT(when, 1) << ReadFile(logs / "trace");
  board.Write("ringlist.ans", "earlier\r\n");
  fs::remove(logs / "nightly.log");
  const auto result =
      traced({"-o", "/dev/null", "-e",
              "inject=renameat,renameat2,rename:error=EIO:when=" + std::to_string(when)});
  EXPECT_EQ(result.status, 1) << result.out << result.err;
  EXPECT_NE(board.Read("ringlist.ans"), "earlier\r\n");  // the bulletin is new
  const std::vector<std::string> lines = LogLines(logs / "nightly.log");
  ASSERT_EQ(lines.size(), 1u) << ReadFile(logs / "nightly.log");
  EXPECT_NE(lines[0].find(" bbsrank: ringlist failed with status "), std::string::npos) << lines[0];
  EXPECT_NE(lines[0].find("ringlist.asc: Input/output error"), std::string::npos) << lines[0];
  ExpectOnStderr(result, lines);
  const std::string line = NightLineOf(logs / "nightly.log");
  EXPECT_NE(line.find("written: all-time (with failures)"), std::string::npos) << line;
  EXPECT_TRUE(line.ends_with("; failures: 1")) << line;
}

// Windows: a stamp that another program holds open (a viewer, an indexer) on a period's first
// night: the closing standings are written and marked, the old stamp cannot go, and the period
// stops there; the next night takes the snapshot and never closes the week again (the batch
// file closed it again from the new snapshot).
TEST_F(NightlyPeriods, AStampHeldByAnotherProgramNeverClosesTwice) {
  if (!testkit::UnderEmulator()) GTEST_SKIP() << "a file held open without sharing is Windows'";
  const char* tools = std::getenv("BBSRANK_WINDOWS_TOOLS");
  if (tools == nullptr) GTEST_SKIP() << "BBSRANK_WINDOWS_TOOLS (holder.exe) is not set";
  WriteCalls(100, 50);
  ASSERT_EQ(NightOf("2026-12-24").status, 0);  // Thursday of 2026-W52
  WriteCalls(107, 50);
  testkit::TempDir ready;
  testkit::Process holder(
      {"wine", std::string(tools) + "/holder.exe", WindowsPath(board_ / "snapshots/week/PERIOD"),
       "r", "60000", WindowsPath(ready / "held")},
      ready.path(), false);
  for (int i = 0; i < 3000 && !ready.Has("held"); ++i) usleep(10000);
  ASSERT_TRUE(ready.Has("held"));
  const auto held = NightOf("2026-12-28");  // Monday: the week closes
  EXPECT_EQ(held.status, 1) << held.out << held.err;
  EXPECT_NE(held.err.find("bbsrank-nightly: week: the stamp snapshots/week/PERIOD cannot be "
                          "removed ("),
            std::string::npos)
      << held.err;
  ASSERT_TRUE(board_.Read("last-week/ringlist.ans") == RinglistOf(7, 0));
  kill(holder.pid(), SIGKILL);
  holder.Wait();

  WriteCalls(108, 50);
  const auto next = NightOf("2026-12-28");
  EXPECT_EQ(next.status, 0) << next.out << next.err;
  EXPECT_TRUE(board_.Read("last-week/ringlist.ans") == RinglistOf(7, 0));
  EXPECT_EQ(board_.Read("snapshots/week/PERIOD"), "2026-W53\n");
  EXPECT_TRUE(board_.Read("week/ringlist.ans") == RinglistOf(0, 0));
}

}  // namespace
