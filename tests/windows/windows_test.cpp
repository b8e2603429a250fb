// The Windows build in a Windows board's surroundings, under wine: other programs holding a
// bulletin, the user file or a banner open; runs ended in the middle of writing; many runs
// at once; a directory in a bulletin's place; a board deeper than 260 characters; a deep or
// missing temporary directory; an output that may not be written. The Windows test tools
// (holder, killer, attributes, readonly_stdout) come from BBSRANK_WINDOWS_TOOLS. The tests
// outside the Windows fixture run on both systems: names in any letter, a directory in an
// input's place, bbsboard's standard input, the console on a full device.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "boardfile.h"
#include "suite.h"
#include "testkit.h"

namespace {

namespace fs = std::filesystem;
using testkit::TempDir;

const suite::Program& Ringlist() {
  return suite::kSuite[0];
}

using testkit::WindowsPath;

std::string Tool(std::string_view name) {
  const char* dir = std::getenv("BBSRANK_WINDOWS_TOOLS");
  return std::string(dir != nullptr ? dir : "") + "/" + std::string(name) + ".exe";
}

// Every entry of `dir` with its size and a hash of its bytes: boards with a large banner are
// compared by these, so that a failure message stays readable.
std::map<std::string, std::pair<std::size_t, std::size_t>> Fingerprint(const TempDir& dir) {
  std::map<std::string, std::pair<std::size_t, std::size_t>> entries;
  for (const std::string& name : dir.Entries()) {
    const std::string bytes = fs::is_regular_file(dir / name) ? dir.Read(name) : "";
    entries[name] = {bytes.size(), std::hash<std::string>{}(bytes)};
  }
  return entries;
}

class Windows : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!testkit::UnderEmulator() || std::getenv("BBSRANK_WINDOWS_TOOLS") == nullptr) {
      GTEST_SKIP() << "only for the Windows build under wine (.ci/windows-e2e)";
    }
  }
};

// Runs ringlist in `dir` with the clock standing still, so that every run writes the same
// bytes.
testkit::RunResult RunRinglist(const fs::path& dir) {
  return testkit::Run("ringlist", suite::Arguments(Ringlist()), dir,
                      {.prefix = suite::FrozenClock()});
}

// What ringlist alone writes on the board of WriteBoard.
std::string AloneBulletin() {
  TempDir alone;
  suite::WriteBoard(alone, Ringlist(), {});
  const auto run = RunRinglist(alone.path());
  EXPECT_EQ(run.status, 0) << run.out << run.err;
  return alone.Read("ringlist.ans");
}

// Another program that holds `file` open with `share` (holder's letters) for `ms`
// milliseconds; returns once the file is held.
class Holder {
 public:
  Holder(const fs::path& file, std::string_view share, int ms)
      : process_({"wine", Tool("holder"), WindowsPath(file), std::string(share), std::to_string(ms),
                  WindowsPath(ready_ / "held")},
                 ready_.path(), false) {
    for (int waited = 0; waited < 30000 && !ready_.Has("held"); waited += 5) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_TRUE(ready_.Has("held")) << "the holder did not get hold of " << file;
  }
  testkit::RunResult Wait() { return process_.Wait(); }

 private:
  TempDir ready_;
  testkit::Process process_;
};

// A bulletin that another program has open, in any share mode, is written once it lets go.
TEST_F(Windows, BulletinHeldForAMomentIsWrittenOnceLetGo) {
  const std::string expected = AloneBulletin();
  for (const char* share : {"none", "r", "rw", "rwd"}) {
    SCOPED_TRACE(share);
    TempDir dir;
    suite::WriteBoard(dir, Ringlist(), {});
    dir.Write("ringlist.ans", "earlier\r\n");
    const auto before = dir.Entries();
    Holder holder(dir / "ringlist.ans", share, 300);
    const auto run = RunRinglist(dir.path());
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(dir.Read("ringlist.ans"), expected);
    EXPECT_EQ(dir.Entries(), before);
    EXPECT_EQ(holder.Wait().status, 0);
  }
}

// Held past the wait: the run gives up in bounded time, names the bulletin as in use, and
// leaves the earlier bulletin and nothing else.
TEST_F(Windows, BulletinHeldOnGivesUpNamingTheBulletin) {
  TempDir dir;
  suite::WriteBoard(dir, Ringlist(), {});
  dir.Write("ringlist.ans", "earlier\r\n");
  const auto before = dir.Snapshot();
  const auto entries = dir.Entries();
  Holder holder(dir / "ringlist.ans", "none", 60000);
  const auto start = std::chrono::steady_clock::now();
  const auto run = testkit::Run("ringlist", suite::Arguments(Ringlist()), dir.path());
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(run.status, 5) << run.out << run.err;
  EXPECT_NE(run.out.find("Runtime error 005 at 0004:0007."), std::string::npos) << run.out;
  EXPECT_EQ(run.err, "ringlist: ringlist.ans: In use by another program\n");
  // About ten seconds of waiting; far less than the minute of the holder.
  EXPECT_GE(took, std::chrono::seconds(5));
  EXPECT_LT(took, std::chrono::seconds(30));
  EXPECT_EQ(dir.Snapshot(), before);
  EXPECT_EQ(dir.Entries(), entries);
}

// The user file and a banner held without sharing for a moment are waited for.
TEST_F(Windows, InputHeldForAMomentIsReadOnceLetGo) {
  const std::string expected = AloneBulletin();
  for (const char* input : {"USERS.DAT", "ringlist.ban"}) {
    SCOPED_TRACE(input);
    TempDir dir;
    suite::WriteBoard(dir, Ringlist(), {});
    Holder holder(dir / input, "none", 300);
    const auto run = RunRinglist(dir.path());
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_EQ(dir.Read("ringlist.ans"), expected);
    EXPECT_EQ(holder.Wait().status, 0);
  }
}

// The user file held on: the in-use message names it, and nothing is written.
TEST_F(Windows, UserFileHeldOnGivesUpNamingIt) {
  TempDir dir;
  suite::WriteBoard(dir, Ringlist(), {});
  const auto before = dir.Snapshot();
  Holder holder(dir / "USERS.DAT", "none", 60000);
  const auto run = testkit::Run("ringlist", suite::Arguments(Ringlist()), dir.path());
  EXPECT_EQ(run.status, 5) << run.out << run.err;
  EXPECT_NE(run.out.find("Runtime error 005 at 0001:0001."), std::string::npos) << run.out;
  EXPECT_EQ(run.err, "ringlist: USERS.DAT: In use by another program\n");
  EXPECT_EQ(dir.Snapshot(), before);
}

// Waits until a new file of the writer (a name that starts with a dot) has its first bytes.
bool WaitUntilWriting(const TempDir& dir) {
  for (int waited = 0; waited < 30000; waited += 1) {
    for (const std::string& name : dir.Entries()) {
      std::error_code unknown;
      if (name.starts_with(".") && fs::file_size(dir / name, unknown) > 0 && !unknown) return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return false;
}

// The emulator's server closes an ended process's handles a moment after its end.
void WaitUntilEntries(const TempDir& dir, const std::vector<std::string>& entries) {
  for (int waited = 0; waited < 5000 && dir.Entries() != entries; waited += 10) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

// How a run is ended: inside Windows by killer (TerminateProcess, as Task Manager does), or
// from outside by a signal to the wine process. Wine turns SIGINT into the program's
// CTRL_C_EVENT, as Ctrl-C in its console would be; an event sent by another Windows program
// (GenerateConsoleCtrlEvent) does not reach a program that wine started outside a terminal.
struct Ending {
  const char* name;
  int signal;  // 0: killer
};
constexpr Ending kEndings[] = {
    {"TerminateProcess", 0},
    {"SIGKILL", SIGKILL},
    {"SIGTERM", SIGTERM},
    {"SIGINT (Ctrl-C)", SIGINT},
};

// Runs `command` (a program and its arguments) in `dir` and ends it `ending`'s way once its
// first new file has had bytes for `ms` milliseconds; then lets the handles close.
void EndRun(const Ending& ending, const TempDir& dir, std::vector<std::string> command, int ms) {
  if (ending.signal == 0) {
    std::vector<std::string> killer = {"wine", Tool("killer"), std::to_string(ms)};
    killer.push_back(WindowsPath(testkit::ProgramPath(command.front())));
    killer.insert(killer.end(), command.begin() + 1, command.end());
    const auto run = testkit::Process(killer, dir.path(), false).Wait();
    // 0: the run was still going when it was ended.
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    return;
  }
  testkit::Process run(testkit::CommandFor(command.front(), {command.begin() + 1, command.end()}),
                       dir.path(), false);
  ASSERT_TRUE(WaitUntilWriting(dir)) << "the run made no new file";
  std::this_thread::sleep_for(std::chrono::milliseconds(ms));
  kill(run.pid(), ending.signal);
  const auto ended = run.Wait();
  // A run that ends by itself says why; wine's exit status after SIGINT is 0.
  EXPECT_EQ(ended.out + ended.err, "") << "the run ended by itself first";
}

// A large banner keeps the run writing long enough to be ended in the middle.
constexpr suite::BoardShape kLargeBanner{.users = 300, .banner_bytes = 64 * 1024 * 1024};

// Ended by TerminateProcess (Task Manager, taskkill /F) while writing: the earlier bulletin
// and nothing else.
TEST_F(Windows, RunEndedMidWriteLeavesNothing) {
  for (int delay_ms : {0, 20, 60}) {
    SCOPED_TRACE(delay_ms);
    TempDir dir;
    suite::WriteBoard(dir, Ringlist(), kLargeBanner);
    dir.Write("ringlist.ans", "earlier\r\n");
    const auto before = Fingerprint(dir);
    std::vector<std::string> command = {"wine", Tool("killer"), std::to_string(delay_ms),
                                        WindowsPath(testkit::ProgramPath("ringlist"))};
    for (const std::string& arg : suite::Arguments(Ringlist())) command.push_back(arg);
    const auto run = testkit::Process(command, dir.path(), false).Wait();
    // 0: the run was still writing when it was ended.
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_EQ(Fingerprint(dir), before);
  }
}

// Killed from outside Windows (SIGKILL of the wine process, as a closed session does).
TEST_F(Windows, RunKilledFromOutsideLeavesNothing) {
  TempDir dir;
  suite::WriteBoard(dir, Ringlist(), kLargeBanner);
  dir.Write("ringlist.ans", "earlier\r\n");
  const auto before = Fingerprint(dir);
  const auto entries = dir.Entries();
  testkit::Process run(suite::Command(Ringlist(), {}), dir.path(), false);
  // Mid-write: the new file has its first bytes. (A run ended in the moment between making
  // its new file and marking it for deletion leaves it empty, and the next run removes it:
  // NewFileOfADeadRunIsRemoved.)
  ASSERT_TRUE(WaitUntilWriting(dir)) << "the run made no new file";
  kill(run.pid(), SIGKILL);
  run.Wait();
  WaitUntilEntries(dir, entries);
  EXPECT_EQ(dir.Entries(), entries);
  EXPECT_EQ(Fingerprint(dir), before);
}

// Ended, each way, while it waits for a bulletin that another program holds (its new file
// complete): the earlier bulletin and nothing else, however long it had waited.
TEST_F(Windows, RunEndedWhileItWaitsLeavesNothing) {
  for (const Ending& ending : kEndings) {
    for (int ms : {300, 3000}) {
      SCOPED_TRACE(std::string(ending.name) + " after " + std::to_string(ms) + " ms");
      TempDir dir;
      suite::WriteBoard(dir, Ringlist(), {});
      dir.Write("ringlist.ans", "earlier\r\n");
      const auto entries = dir.Entries();
      Holder holder(dir / "ringlist.ans", "none", 60000);
      std::vector<std::string> command = {"ringlist"};
      for (const std::string& arg : suite::Arguments(Ringlist())) command.push_back(arg);
      EndRun(ending, dir, command, ms);
      WaitUntilEntries(dir, entries);
      EXPECT_EQ(dir.Entries(), entries);
      EXPECT_EQ(dir.Read("ringlist.ans"), "earlier\r\n");
    }
  }
}

// bbsboard make while another program holds BBS.DAT, the second file of the set: held past
// the wait, or ended during it, both files stay as they were and nothing else is left.
TEST_F(Windows, BoardMadeWhileItsSecondFileIsHeldChangesNeither) {
  boardfile::User earlier;
  earlier.name = "the board's own";
  earlier.calls = 1;
  const std::string users = boardfile::EncodeUsers({earlier});
  const std::string system = boardfile::EncodeSystem({.total_upload_files = 99});
  const std::vector<std::string> make = {"bbsboard", "make", "board.txt"};
  const auto write_board = [&](const TempDir& board) {
    board.Write("USERS.DAT", users);
    board.Write("BBS.DAT", system);
    board.Write("board.txt",
                "[BBS.DAT]\nTotalUploadFiles = 1\n[USERS.DAT]\n"
                "Dana | Portland | 42 | 0 | 0 | 0 | 0 | 0 | 0 | 0\n[END] 1 user\n");
  };
  {
    SCOPED_TRACE("held past the wait");
    TempDir board;
    write_board(board);
    const auto entries = board.Entries();
    Holder holder(board / "BBS.DAT", "none", 60000);
    const auto run = testkit::Run("bbsboard", {"make", "board.txt"}, board.path());
    EXPECT_EQ(run.status, 5) << run.out << run.err;
    EXPECT_NE(run.err.find("bbsboard: BBS.DAT: In use by another program\n"), std::string::npos)
        << run.err;
    EXPECT_EQ(board.Entries(), entries);
    EXPECT_EQ(board.Read("USERS.DAT"), users);
    EXPECT_EQ(board.Read("BBS.DAT"), system);
  }
  for (const Ending& ending : kEndings) {
    SCOPED_TRACE(ending.name);
    TempDir board;
    write_board(board);
    const auto entries = board.Entries();
    Holder holder(board / "BBS.DAT", "none", 60000);
    EndRun(ending, board, make, 2000);
    WaitUntilEntries(board, entries);
    EXPECT_EQ(board.Entries(), entries);
    EXPECT_EQ(board.Read("USERS.DAT"), users);
    EXPECT_EQ(board.Read("BBS.DAT"), system);
  }
}

// A file's attributes as the Windows programs see them, set first to `set` when given.
unsigned long Attributes(const fs::path& file, std::string_view set = {}) {
  std::vector<std::string> command = {"wine", Tool("attributes"), WindowsPath(file)};
  if (!set.empty()) command.emplace_back(set);
  const auto run = testkit::Process(command, file.parent_path(), false).Wait();
  EXPECT_EQ(run.status, 0) << run.out << run.err;
  return std::strtoul(run.out.c_str(), nullptr, 16);
}

// A bulletin that the sysop hid or made a system file keeps that through its replacement;
// the new file's own hidden and temporary attributes do not carry over. (Wine shows every
// plain file as archived: the archive bit is not compared.)
TEST_F(Windows, ReplacedBulletinKeepsHiddenAndSystem) {
  constexpr unsigned long kArchive = 0x20, kHidden = 0x2, kSystem = 0x4, kTemporary = 0x100;
  constexpr unsigned long kCompared = kHidden | kSystem | kTemporary;
  const struct {
    unsigned long earlier;
    unsigned long replaced;  // of kCompared
  } cases[] = {
      {kArchive, 0},
      {kHidden, kHidden},
      {kSystem, kSystem},
      {kArchive | kHidden | kSystem, kHidden | kSystem},
  };
  const std::string expected = AloneBulletin();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.earlier);
    TempDir dir;
    suite::WriteBoard(dir, Ringlist(), {});
    dir.Write("ringlist.ans", "earlier\r\n");
    char set[16];
    std::snprintf(set, sizeof set, "%lx", c.earlier);
    ASSERT_EQ(Attributes(dir / "ringlist.ans", set) & kCompared, c.earlier & kCompared);
    const auto entries = dir.Entries();
    const auto run = RunRinglist(dir.path());
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_EQ(dir.Read("ringlist.ans"), expected);
    EXPECT_EQ(Attributes(dir / "ringlist.ans") & kCompared, c.replaced);
    EXPECT_EQ(dir.Entries(), entries);
  }
  // No bulletin yet: a plain file.
  TempDir fresh;
  suite::WriteBoard(fresh, Ringlist(), {});
  ASSERT_EQ(RunRinglist(fresh.path()).status, 0);
  EXPECT_EQ(Attributes(fresh / "ringlist.ans") & kCompared, 0u);
}

// A named new file that a dead run left (where the file system refused the deletion mark)
// is removed by the next run in the directory; files that merely look alike are kept.
TEST_F(Windows, NewFileOfADeadRunIsRemoved) {
  TempDir dir;
  suite::WriteBoard(dir, Ringlist(), {});
  dir.Write(".ringlist.ans.4000001-01dc7a1b2c3d4e5f-0.bbsnew", "stale");
  for (const char* kept : {".ringlist.ans.4000001-01dc7a1b2c3d4e5f-0.bbsnew.txt",
                           ".ringlist.ans.4000001-01dc7a-0.bbsnew", "ringlist.bbsnew"}) {
    dir.Write(kept, "a sysop's");
  }
  const auto run = testkit::Run("ringlist", suite::Arguments(Ringlist()), dir.path());
  EXPECT_EQ(run.status, 0) << run.out << run.err;
  EXPECT_FALSE(dir.Has(".ringlist.ans.4000001-01dc7a1b2c3d4e5f-0.bbsnew"));
  EXPECT_TRUE(dir.Has(".ringlist.ans.4000001-01dc7a1b2c3d4e5f-0.bbsnew.txt"));
  EXPECT_TRUE(dir.Has(".ringlist.ans.4000001-01dc7a-0.bbsnew"));
  EXPECT_TRUE(dir.Has("ringlist.bbsnew"));
}

// Ten bbsrank runs at once in one board, five rounds: every run succeeds and every bulletin
// is the one a single run writes.
TEST_F(Windows, TenRunsAtOnceAllSucceedWithTheSameBytes) {
  if (!testkit::HaveFakeClock()) GTEST_SKIP() << "faketime is not installed";
  TempDir alone;
  testkit::WriteDemoBoard(alone);
  const auto single =
      testkit::Run("bbsrank", {"10"}, alone.path(), {.prefix = suite::FrozenClock()});
  ASSERT_EQ(single.status, 0) << single.out << single.err;
  const auto expected = alone.Snapshot();

  TempDir dir;
  testkit::WriteDemoBoard(dir);
  for (int round = 0; round < 5; ++round) {
    SCOPED_TRACE(round);
    std::vector<std::unique_ptr<testkit::Process>> runs;
    for (int i = 0; i < 10; ++i) {
      runs.push_back(std::make_unique<testkit::Process>(
          testkit::CommandFor("bbsrank", {"10"}, {.prefix = suite::FrozenClock()}), dir.path(),
          true));
    }
    for (auto& process : runs) {
      const auto run = process->Wait();
      EXPECT_EQ(run.status, 0) << run.out << run.err;
      EXPECT_EQ(run.out, single.out);
    }
    EXPECT_EQ(dir.Snapshot(), expected);
    EXPECT_EQ(dir.Entries(), alone.Entries());
  }
}

// A directory in the bulletin's place fails at the check, before anything is written.
TEST_F(Windows, DirectoryAsBulletinFailsAtTheCheck) {
  TempDir dir;
  suite::WriteBoard(dir, Ringlist(), kLargeBanner);
  fs::create_directory(dir / "ringlist.ans");
  const auto entries = dir.Entries();
  const auto run = testkit::Run("ringlist", suite::Arguments(Ringlist()), dir.path());
  EXPECT_EQ(run.status, 5) << run.out << run.err;
  EXPECT_NE(run.out.find("Runtime error 005 at 0004:0003."), std::string::npos) << run.out;
  EXPECT_EQ(run.err, "ringlist: ringlist.ans: Not a regular file\n");
  EXPECT_TRUE(fs::is_directory(dir / "ringlist.ans"));
  EXPECT_TRUE(fs::is_empty(dir / "ringlist.ans"));
  EXPECT_EQ(dir.Entries(), entries);
}

// A board whose path is just short enough to be the current directory: the names of the
// new files beside its bulletins are longer than 260 characters. (A longer current directory
// needs Windows 10's long path setting, which wine does not offer: wine starts a program in
// such a directory in C:\windows instead.)
TEST_F(Windows, NamesPastTheOldPathLimitWork) {
  TempDir root;
  fs::path board = root.path();
  while (WindowsPath(board).size() < 200) board /= "a-rather-long-folder-name";
  board /= std::string(250 - WindowsPath(board).size() - 1, 'b');
  ASSERT_EQ(WindowsPath(board).size(), 250u);
  fs::create_directories(board);
  TempDir alone;
  testkit::WriteDemoBoard(alone);
  for (const auto& entry : fs::directory_iterator(alone.path())) {
    fs::copy_file(entry.path(), board / entry.path().filename());
  }
  const auto run = testkit::Run("bbsrank", {"10"}, board);
  EXPECT_EQ(run.status, 0) << run.out << run.err;
  for (const char* bulletin : {"ringlist.ans", "xfers.ans", "best-pcb.ans"}) {
    EXPECT_TRUE(fs::is_regular_file(board / bulletin)) << bulletin;
  }
}

// Directories and files named in any letter, given to bbsrank's options and as the current
// directory: each reaches the run whole and its lines name it as given, on either system. A
// Windows program that read its command line through the ANSI code page would get question
// marks for Greek or CJK letters, or another name: "ā" best fitted to "a".
TEST(NamesInAnyLetter, ReachTheRunWholeAndItsLinesNameThemAsGiven) {
  // The letters reach the emulator's command line as UTF-8 whatever the machine's locale.
  const testkit::RunOptions utf8{.prefix = {"env", "LC_ALL=C.UTF-8"}};
  TempDir plain;
  testkit::WriteDemoBoard(plain);
  fs::create_directory(plain / "snap");
  for (const char* file : {"USERS.DAT", "BBS.DAT"}) {
    fs::copy_file(plain / file, plain / "snap" / file);
  }
  const auto alone = testkit::Run("bbsrank", {"--since", "snap", "10", "ringlist"}, plain.path());
  ASSERT_EQ(alone.status, 0) << alone.out << alone.err;
  const std::string expected = plain.Read("ringlist.ans");

  for (const std::string name : {"Zo\xC3\xAB",
                                 "Stra\xC3\x9F"
                                 "e \xE2\x82\xAC",
                                 "\xCE\x95\xCE\xBB", "\xE6\x97\xA5\xE6\x9C\xAC", "\xC4\x81"}) {
    SCOPED_TRACE(name);
    TempDir root;
    testkit::WriteDemoBoard(root);
    // A directory that a best fit of the name would give instead ("a" for "ā").
    fs::create_directory(root / "a");
    fs::create_directories(root / name / "snap");
    fs::create_directory(root / name / "web");
    for (const auto& entry : fs::directory_iterator(root.path())) {
      if (entry.path().extension() == ".ban") {
        fs::copy_file(entry.path(), root / name / entry.path().filename());
      }
    }
    for (const char* file : {"USERS.DAT", "BBS.DAT"}) {
      fs::copy_file(root / file, root / name / "snap" / file);
    }
    const std::string leave_out = name + "/" + name + ".txt";
    root.Write(leave_out, "# nobody\n");
    const auto run = testkit::Run("bbsrank",
                                  {"--into", name, "--since", name + "/snap", "--html",
                                   name + "/web", "--leave-out", leave_out, "10", "ringlist"},
                                  root.path(), utf8);
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(root.Read(name + "/ringlist.ans"), expected);
    EXPECT_TRUE(root.Has(name + "/web/ringlist.html"));
    EXPECT_TRUE(root.Has(name + "/web/index.html"));
    EXPECT_TRUE(fs::is_empty(root / "a"));

    struct Refusal {
      std::vector<std::string> args;
      int status;
      std::string err;
    };
    const Refusal refusals[] = {
        {{"--since", name + "/none"},
         2,
         "bbsrank: " + name + "/none: no such snapshot directory\n"},
        {{"--html", name + "/none"}, 1, "bbsrank: --html " + name + "/none: no such directory\n"},
        {{"--leave-out", name}, 1, "bbsrank: leave-out file " + name + ": not a regular file\n"},
    };
    for (const Refusal& refusal : refusals) {
      std::vector<std::string> args = refusal.args;
      args.push_back("10");
      const auto refused = testkit::Run("bbsrank", args, root.path(), utf8);
      EXPECT_EQ(refused.status, refusal.status) << refusal.args[0];
      EXPECT_EQ(refused.err, refusal.err);
    }

    // The current directory: its bulletins written, and its name in the line that says where
    // USERS.DAT was looked for.
    const auto here = testkit::Run("ringlist", {"10"}, root / name, utf8);
    EXPECT_EQ(here.status, 2) << here.out << here.err;
    EXPECT_TRUE(here.err.ends_with(name + "\n")) << here.err;
    for (const char* file : {"USERS.DAT", "BBS.DAT"}) {
      fs::copy_file(root / file, root / name / file);
    }
    const auto written = testkit::Run("ringlist", {"10"}, root / name, utf8);
    EXPECT_EQ(written.status, 0) << written.out << written.err;
    EXPECT_TRUE(root.Has(name + "/ringlist.ans"));
  }
}

// A directory in the place of a file that the run reads is not a regular file, on either
// system; not "access denied", which would send the sysop to the permissions.
TEST(DirectoryAsInput, IsRefusedAsNotARegularFile) {
  struct Case {
    std::string directory;
    std::string program;
    std::vector<std::string> args;
    int status;
    std::string report;  // on stdout; empty: none
    std::string err;
  };
  const Case cases[] = {
      {"USERS.DAT",
       "ringlist",
       {"10"},
       5,
       "Runtime error 005 at 0001:0001.",
       "ringlist: USERS.DAT: Not a regular file\n"},
      {"ringlist.ban",
       "ringlist",
       {"10"},
       5,
       "Runtime error 005 at 0003:0001.",
       "ringlist: ringlist.ban: Not a regular file\n"},
      {"BBS.DAT",
       "bbsrank",
       {"10", "grabnums"},
       5,
       "Runtime error 005 at 0002:0001.",
       "grabnums: BBS.DAT: Not a regular file\n"},
      {"USERS.DAT",
       "bbsboard",
       {"dump"},
       5,
       "",
       "Runtime error 005 at 0001:0001.\nbbsboard: USERS.DAT: Not a regular file\n"},
      {"text", "bbsboard", {"make", "text"}, 5, "", "bbsboard: text: Not a regular file\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.program + " with " + c.directory);
    TempDir dir;
    testkit::WriteDemoBoard(dir);
    fs::remove(dir / c.directory);
    fs::create_directory(dir / c.directory);
    const auto before = dir.Snapshot();
    const auto entries = dir.Entries();
    const auto run = testkit::Run(c.program, c.args, dir.path());
    EXPECT_EQ(run.status, c.status) << run.out << run.err;
    if (!c.report.empty()) {
      EXPECT_NE(run.out.find(c.report), std::string::npos) << run.out;
    }
    EXPECT_EQ(run.err, c.err);
    EXPECT_EQ(dir.Snapshot(), before);
    EXPECT_EQ(dir.Entries(), entries);
  }
}

// bbsboard make's text from standard input is read as the bytes it is, as from a file: a
// Ctrl-Z byte is a byte of a field, not the end of the input, and CR LF line ends stay CR LF
// to the reader (which takes both), on either system.
TEST(BbsboardStandardInput, IsReadAsTheBytesOfAFile) {
  const std::string text =
      "[USERS.DAT]\r\nDana | Port\x1Aland | 42 | 0 | 0 | 0 | 0 | 0 | 0 | 0\r\n"
      "Ed | Salem | 7 | 0 | 0 | 0 | 0 | 0 | 0 | 0\r\n[END] 2 users\r\n";
  TempDir dir;
  dir.Write("board.txt", text);
  fs::create_directory(dir / "from-file");
  fs::create_directory(dir / "from-input");
  const auto made = testkit::Run("bbsboard", {"make", "board.txt", "from-file"}, dir.path());
  ASSERT_EQ(made.status, 0) << made.err;
  const std::string users = dir.Read("from-file/USERS.DAT");
  ASSERT_EQ(users.size(), 2u * 364u);
  // The name "Dana", the second text "Port", Ctrl-Z, "land".
  EXPECT_NE(users.find("Port\x1Aland"), std::string::npos);

  const std::string input = (dir / "board.txt").string();
  testkit::Process run(testkit::CommandFor("bbsboard", {"make", "-", "from-input"}), dir.path(),
                       false, [&input] {
                         const int fd = open(input.c_str(), O_RDONLY);
                         if (fd >= 0 && fd != 0) {
                           dup2(fd, 0);
                           close(fd);
                         }
                       });
  const auto piped = run.Wait();
  EXPECT_EQ(piped.status, 0) << piped.err;
  EXPECT_EQ(piped.out + piped.err, "");
  EXPECT_EQ(dir.Read("from-input/USERS.DAT"), users);
}

// Standard output on a full device: the stderr line gives the disk's reason, the one that
// lost the bytes, on either system (not a write fault made up after the fact). A program's
// status stays its bulletin's; bbsboard dump, whose output is its work, fails.
TEST(ConsoleOnAFullDevice, IsReportedWithTheDisksReason) {
  if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full on this machine";
  // The system's words for a full disk (wine's, for the Windows build).
  const std::string full = testkit::UnderEmulator() ? "Disk full" : "No space left on device";
  const struct {
    std::string program;
    std::vector<std::string> args;
    int status;
  } cases[] = {
      {"ringlist", {"10"}, 0},
      {"bbsrank", {"10", "ringlist"}, 0},
      {"bbsboard", {"dump"}, 101},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.program);
    TempDir dir;
    testkit::WriteDemoBoard(dir);
    testkit::Process run(testkit::CommandFor(c.program, c.args), dir.path(), false, [] {
      const int fd = open("/dev/full", O_WRONLY);
      if (fd >= 0 && fd != 1) {
        dup2(fd, 1);
        close(fd);
      }
    });
    const auto ended = run.Wait();
    EXPECT_EQ(ended.status, c.status) << ended.err;
    EXPECT_EQ(ended.err, c.program + ": standard output: " + full + "\n");
  }
}

// A board and snapshot of 180,000 users each that share no name: more records left over
// than a run holds in memory, so that bbsrank --since spills to its scratch file.
void WriteBoardsThatSpill(const TempDir& dir) {
  const auto file = [](const std::string& prefix) {
    boardfile::User user;
    user.calls = 1;
    std::string all;
    for (int i = 0; i < 180000; ++i) {
      user.name = prefix + std::to_string(1000000 + i);
      all += boardfile::EncodeUser(user);
    }
    return all;
  };
  dir.Write("USERS.DAT", file("User "));
  dir.Write("BBS.DAT", boardfile::EncodeSystem({}));
  fs::create_directory(dir / "snap");
  dir.Write("snap/USERS.DAT", file("Gone "));
  dir.Write("snap/BBS.DAT", boardfile::EncodeSystem({}));
}

// The scratch file goes into the temporary directory that TEMP and TMP name; its stderr
// line names that directory as the Linux build's names TMPDIR (or says that it is the
// temporary directory when the system cannot give it), never an empty name; a deep one
// works up to the system's limit.
TEST_F(Windows, ScratchFileIsNamedByItsTemporaryDirectory) {
  TempDir board;
  WriteBoardsThatSpill(board);
  const auto before = board.Snapshot();
  TempDir temp;
  fs::path deep = temp.path();
  while (WindowsPath(deep).size() < 200) deep /= "a-rather-long-folder-name";
  fs::create_directories(deep);
  fs::path deepest = deep;
  while (WindowsPath(deepest).size() < 300) deepest /= "a-rather-long-folder-name";
  fs::create_directories(deepest);
  const std::string deeper = WindowsPath(deepest);
  const auto run_in = [&](const std::string& directory) {
    const std::string program = WindowsPath(testkit::ProgramPath("bbsrank"));
    return testkit::Process({"wine", "cmd", "/c",
                             "set TEMP=" + directory + "&& set TMP=" + directory + "&& " + program +
                                 " --since snap 10 ringlist"},
                            board.path(), false)
        .Wait();
  };
  const std::string missing = WindowsPath(temp / "missing");
  const auto refused = run_in(missing);
  EXPECT_EQ(refused.status, 3) << refused.out << refused.err;
  EXPECT_TRUE(refused.err.starts_with("bbsrank: a temporary file in " + missing + ": "))
      << refused.err;
  EXPECT_EQ(board.Snapshot(), before);

  const auto too_deep = run_in(deeper);
  EXPECT_NE(too_deep.status, 0);
  EXPECT_TRUE(too_deep.err.starts_with("bbsrank: a temporary file in the temporary directory: "))
      << too_deep.err;
  EXPECT_EQ(board.Snapshot(), before);

  const auto spilled = run_in(WindowsPath(deep));
  EXPECT_EQ(spilled.status, 0) << spilled.out << spilled.err;
  EXPECT_EQ(spilled.err, "");
  EXPECT_TRUE(board.Has("ringlist.ans"));
  for (const auto& entry : fs::recursive_directory_iterator(deep)) {
    EXPECT_TRUE(entry.is_directory()) << entry.path() << " left behind";
  }
}

// bbsboard dump whose standard output is a handle that may not be written (opened for
// reading only by the parent): the line gives the system's error for it, the one a bulletin
// that may not be written gets, and the status its DOS number; not a C runtime number read
// as a system error. The text is longer than the C runtime's buffer, so that the first
// write fails inside the write, not at the flush.
TEST_F(Windows, DumpToAnOutputThatMayNotBeWrittenSaysSo) {
  TempDir dir;
  std::vector<boardfile::User> users(200);
  for (std::size_t i = 0; i < users.size(); ++i) users[i].name = "Caller " + std::to_string(i);
  dir.WriteUsers(users);
  dir.Write("BBS.DAT", boardfile::EncodeSystem({}));
  // The words for access denied, as the same build gives them for a read-only bulletin.
  dir.Write("ringlist.ans", "earlier\r\n");
  Attributes(dir / "ringlist.ans", "1");
  const auto read_only = testkit::Run("ringlist", {"10"}, dir.path());
  ASSERT_EQ(read_only.status, 5) << read_only.out << read_only.err;
  const std::string prefix = "ringlist: ringlist.ans: ";
  ASSERT_TRUE(read_only.err.starts_with(prefix)) << read_only.err;
  const std::string denied = read_only.err.substr(prefix.size());

  const auto run = testkit::Process({"wine", Tool("readonly_stdout"), "BBS.DAT",
                                     WindowsPath(testkit::ProgramPath("bbsboard")), "dump"},
                                    dir.path(), false)
                       .Wait();
  EXPECT_EQ(run.status, 5) << run.err;
  EXPECT_EQ(run.err, "bbsboard: standard output: " + denied);
}

}  // namespace
