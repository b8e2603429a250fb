// The Windows build in a Windows board's surroundings, under wine: other programs holding a
// bulletin, the user file or a banner open; runs ended in the middle of writing; many runs
// at once; a directory in a bulletin's place; a board deeper than 260 characters. The
// Windows test tools (holder, killer) come from BBSRANK_WINDOWS_TOOLS.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "suite.h"
#include "testkit.h"

namespace {

namespace fs = std::filesystem;
using testkit::TempDir;

const suite::Program& Ringlist() {
  return suite::kSuite[0];
}

// A path as wine's programs see it: the Unix root is drive Z.
std::string WindowsPath(const fs::path& path) {
  std::string text = "Z:" + fs::absolute(path).string();
  for (char& c : text) {
    if (c == '/') c = '\\';
  }
  return text;
}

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
  bool writing = false;
  for (int waited = 0; waited < 30000 && !writing; waited += 1) {
    for (const std::string& name : dir.Entries()) {
      std::error_code unknown;
      writing |= name.starts_with(".") && fs::file_size(dir / name, unknown) > 0 && !unknown;
    }
    if (!writing) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_TRUE(writing) << "the run made no new file";
  kill(run.pid(), SIGKILL);
  run.Wait();
  // The emulator's server closes the killed process's handles a moment later.
  for (int waited = 0; waited < 5000 && dir.Entries() != entries; waited += 10) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(dir.Entries(), entries);
  EXPECT_EQ(Fingerprint(dir), before);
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
  if (!testkit::HaveTool("faketime")) GTEST_SKIP() << "faketime is not installed";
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

}  // namespace
