// The test kit's own promises, where a broken one would fail other tests now and then.
#include "testkit.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace {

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
    const pid_t pid = run.pid();
    const testkit::RunResult result = run.Wait();
    std::filesystem::remove(LeftoverOf(pid));
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out, "2026-03-14 15:09\n");
  }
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

}  // namespace
