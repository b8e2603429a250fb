// The test kit's own promises, where a broken one would fail other tests now and then.
#include "testkit.h"

#include <fcntl.h>
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

namespace {

std::string Joined(const std::vector<std::string>& words) {
  std::string text;
  for (const std::string& word : words) text += (text.empty() ? "" : " ") + word;
  return text;
}

std::string LeftoverOf(pid_t pid) {
  return "/dev/shm/sem.faketime_sem_" + std::to_string(pid);
}

// faketime names its semaphore by its process ID and leaves it when it is killed; a later run
// given that ID must still get its clock.
TEST(TestKit, AFakedClockRunsBesideWhatAKilledFaketimeLeftUnderItsID) {
  if (!testkit::HaveFakeClock()) GTEST_SKIP() << "faketime is not installed";
  testkit::TempDir dir;
  for (const testkit::Clock clock : {testkit::Clock::kStopped, testkit::Clock::kRunning}) {
    std::vector<std::string> command = testkit::ClockAt("2026-03-14 15:09:26", clock);
    command.insert(command.end(), {"date", "+%F %R"});
    testkit::Process run(command, dir.path(), true, [] {
      const int fd = open(LeftoverOf(getpid()).c_str(), O_CREAT | O_WRONLY, 0600);
      if (fd >= 0) close(fd);
    });
    // Nothing is removed after it: faketime removes its own names, and the ID may be another
    // test's faketime's by then.
    const testkit::RunResult result = run.Wait();
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out, "2026-03-14 15:09\n");
  }
}

// Behind a prefix that forks (strace -f), faketime gets an ID of its own, which a killed
// faketime may have left its names under: a faked run first clears what every faketime that
// is gone left, whatever its ID. The ID here is half the range away from those being handed
// out, so that no other test's faketime meets these names meanwhile.
TEST(TestKit, AFakedRunClearsWhatKilledFaketimesLeftUnderAnyID) {
  if (!testkit::HaveFakeClock()) GTEST_SKIP() << "faketime is not installed";
  if (!testkit::HaveTool("strace")) GTEST_SKIP() << "strace is not installed";
  if (testkit::UnderEmulator()) GTEST_SKIP() << "the emulator's IDs are the host's";
  long last = 0;
  long most = 0;
  std::ifstream("/proc/sys/kernel/ns_last_pid") >> last;
  std::ifstream("/proc/sys/kernel/pid_max") >> most;
  ASSERT_GT(most, 2);
  pid_t gone = static_cast<pid_t>((last + most / 2) % most);
  while (gone > 1 && (kill(gone, 0) == 0 || errno != ESRCH)) --gone;
  ASSERT_GT(gone, 1);
  const std::vector<std::string> left = {LeftoverOf(gone),
                                         "/dev/shm/faketime_shm_" + std::to_string(gone)};
  for (const std::string& name : left) {
    const int fd = open(name.c_str(), O_CREAT | O_WRONLY, 0600);
    ASSERT_GE(fd, 0) << name;
    close(fd);
  }
  testkit::TempDir dir;
  std::vector<std::string> command = {"strace", "-f", "-qq", "-o", "/dev/null"};
  for (const std::string& word :
       testkit::ClockAt("2026-03-14 15:09:26", testkit::Clock::kStopped)) {
    command.push_back(word);
  }
  command.insert(command.end(), {"date", "+%F %R"});
  const testkit::RunResult result = testkit::Process(command, dir.path(), true).Wait();
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.out, "2026-03-14 15:09\n");
  for (const std::string& name : left) {
    EXPECT_FALSE(std::filesystem::exists(name)) << name;
    std::filesystem::remove(name);
  }
}

// A program run as nobody under a faked clock opens the semaphore of its faketime, which
// therefore runs as nobody too: one made by root it may not open, and its faketime library
// then makes one of its own under its own process ID, which fails (the run's stderr says
// "sem_open failed") wherever a killed faketime of that ID left one.
TEST(TestKit, AnUnprivilegedRunOpensTheSemaphoreOfItsFaketime) {
  if (!testkit::HaveFakeClock()) GTEST_SKIP() << "faketime is not installed";
  if (!testkit::HaveTool("strace")) GTEST_SKIP() << "strace is not installed";
  if (testkit::UnderEmulator()) GTEST_SKIP() << "privileges cannot be dropped under the emulator";
  testkit::TempDir dir;
  testkit::TempDir logs;
  std::vector<std::string> prefix{"strace", "-f",          "-qq", "-o", (logs / "trace").string(),
                                  "-e",     "trace=openat"};
  for (const std::string& word :
       testkit::ClockAt("2026-03-14 15:09:26", testkit::Clock::kStopped)) {
    prefix.push_back(word);
  }
  const testkit::RunResult run = testkit::Run("ringlist", {"--version"}, dir.path(),
                                              {.prefix = prefix, .drop_privileges = true});
  EXPECT_EQ(run.status, 0) << run.err;
  std::ifstream in(logs / "trace");
  int made = 0;
  std::string seen;
  for (std::string line; std::getline(in, line);) {
    if (line.find("/dev/shm/") == std::string::npos) continue;
    seen += line + "\n";
    EXPECT_EQ(line.find("EACCES"), std::string::npos) << line;
    // Made: an exclusive open that did not fail (a try refused for a name a killed faketime
    // left is no second one).
    made += line.find("faketime_shm_") != std::string::npos &&
                    line.find("O_EXCL") != std::string::npos &&
                    line.find("= -1 ") == std::string::npos
                ? 1
                : 0;
  }
  EXPECT_EQ(made, 1) << "the shared memory of faketime alone:\n" << seen;
}

// A run that the emulator ends silently with status 1 is made once more; a second such end
// stands.
TEST(TestKit, ARunTheEmulatorEndsSilentlyIsMadeOnceMore) {
  testkit::TempDir dir;
  // A runner that fails silently while `fails` holds a count, one less each time.
  dir.Write("runner",
            "#!/bin/sh\n"
            "n=$(cat \"$0.fails\")\n"
            "if [ \"$n\" -gt 0 ]; then echo $((n - 1)) >\"$0.fails\"; exit 1; fi\n"
            "exec \"$@\"\n");
  std::filesystem::permissions(dir / "runner", std::filesystem::perms::owner_all);
  setenv("BBSRANK_RUNNER", (dir / "runner").c_str(), 1);
  for (const auto& [fails, status] : {std::pair{"1", 0}, std::pair{"2", 1}}) {
    dir.Write("runner.fails", fails);
    const testkit::RunResult run = testkit::Run("ringlist", {"--version"}, dir.path());
    EXPECT_EQ(run.status, status) << fails << run.err;
    EXPECT_EQ(run.out.empty(), status != 0) << fails;
  }
  unsetenv("BBSRANK_RUNNER");
}

// True once the process `pid` is gone, or a zombie that no parent of its own reaps (this
// machine's first process may not), within a few seconds.
bool EndsSoon(pid_t pid) {
  for (int i = 0; i < 500; ++i) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line)) return true;
    const std::size_t end = line.rfind(')');
    if (end != std::string::npos && line.compare(end, 4, ") Z ") == 0) return true;
    usleep(10000);
  }
  return false;
}

// A command that outlives its deadline is killed with everything it started, the test is
// failed by a line that names it and the deadline, and the wait ends then: a hung program
// costs one failed test, not the run. So for a run under a runner (wine) too.
TEST(TestKit, ACommandPastItsDeadlineIsKilledWithItsGroupAndFailsTheTest) {
  using std::chrono::seconds;
  testkit::TempDir dir;
  // The command's child, left asleep: it must go with the command.
  const std::string sleeper = "sleep 30 & echo $! >child; wait";
  {
    SCOPED_TRACE("a process");
    const auto start = std::chrono::steady_clock::now();
    testkit::Process run({"sh", "-c", sleeper}, dir.path(), false);
    testkit::RunResult result;
    EXPECT_NONFATAL_FAILURE(result = run.Wait(seconds(1)),
                            "`sh -c " + sleeper + "` ran past its deadline of 1 s");
    EXPECT_LT(std::chrono::steady_clock::now() - start, seconds(10));
    EXPECT_TRUE(result.past_deadline);
    EXPECT_EQ(result.signal, SIGKILL);
    EXPECT_EQ(result.status, 128 + SIGKILL);
    EXPECT_TRUE(EndsSoon(std::stoi(dir.Read("child")))) << "the command's child was left";
  }
  {
    SCOPED_TRACE("a program under a runner");
    std::filesystem::remove(dir / "child");
    dir.Write("runner", "#!/bin/sh\n" + sleeper + "\n");
    std::filesystem::permissions(dir / "runner", std::filesystem::perms::owner_all);
    setenv("BBSRANK_RUNNER", (dir / "runner").c_str(), 1);
    const std::string command = Joined(testkit::CommandFor("ringlist", {"--version"}));
    testkit::RunResult result;
    EXPECT_NONFATAL_FAILURE(
        result = testkit::Run("ringlist", {"--version"}, dir.path(),
                              {.prefix = {}, .drop_privileges = false, .deadline = seconds(2)}),
        "`" + command + "` ran past its deadline of 2 s: killed with its process group");
    unsetenv("BBSRANK_RUNNER");
    EXPECT_TRUE(result.past_deadline);
    EXPECT_TRUE(EndsSoon(std::stoi(dir.Read("child")))) << "the runner's child was left";
  }
  // A command that ends within its deadline stands as it ended.
  testkit::Process quick({"sh", "-c", "exit 3"}, dir.path(), false);
  const testkit::RunResult ended = quick.Wait(seconds(5));
  EXPECT_FALSE(ended.past_deadline);
  EXPECT_EQ(ended.status, 3);
}

}  // namespace
