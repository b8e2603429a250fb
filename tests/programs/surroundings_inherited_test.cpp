// What a run inherits from its caller: a file size limit, a console that is a closed pipe,
// interrupts ignored or blocked, and closed standard descriptors. None of them makes a run
// leave anything behind, and only the limit and the pipe's failure make it fail.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "suite.h"
#include "surroundings.h"
#include "testkit.h"

namespace surroundings {
namespace {

namespace fs = std::filesystem;
using suite::Program;
using testkit::TempDir;

// ---- A file size limit ------------------------------------------------------------------

// A big banner: the limit falls in the first of many writes. A small one: the whole bulletin
// goes in one write at commit, the last, which the limit cuts short; the rest of it must
// still be written, and fail.
struct SizeLimitParam {
  Program program;
  std::size_t banner_bytes;
};

void PrintTo(const SizeLimitParam& param, std::ostream* out) {
  *out << param.program.name << " with a banner of " << param.banner_bytes << " bytes";
}

class SizeLimit : public ::testing::TestWithParam<SizeLimitParam> {};

TEST_P(SizeLimit, IsReportedAsAWriteFailure) {
  const Program& program = GetParam().program;
  if (testkit::UnderEmulator()) GTEST_SKIP() << "ulimit does not reach the emulator";
  TempDir dir;
  suite::WriteBoard(dir, program, {.users = 300, .banner_bytes = GetParam().banner_bytes});
  dir.Write(program.bulletin, kEarlier);
  const auto entries = dir.Entries();
  const auto before = dir.Snapshot();
  // One block of 512 bytes: room for the console lines, not for any bulletin.
  std::vector<std::string> prefix = {"sh", "-c", "ulimit -f 1 && exec \"$@\"", "sh"};
  const auto clock = ClockFor(program);
  prefix.insert(prefix.end(), clock.begin(), clock.end());
  const auto run = RunIn(program, dir, {}, prefix);
  EXPECT_EQ(run.status, 101) << run.out << run.err;
  EXPECT_TRUE(run.out.ends_with(ReportLine(101, 4, 4))) << run.out;
  EXPECT_EQ(run.err, std::string(program.name) + ": " + std::string(program.bulletin) +
                         ": File too large\n");
  EXPECT_EQ(dir.Snapshot(), before);
  EXPECT_EQ(dir.Entries(), entries);
}

std::vector<SizeLimitParam> SizeLimitParams() {
  std::vector<SizeLimitParam> params;
  for (const Program& program : suite::kSuite) {
    params.push_back({program, 150 * 1024});
    if (!program.banner.empty()) params.push_back({program, 100});
  }
  return params;
}

INSTANTIATE_TEST_SUITE_P(Surroundings, SizeLimit, ::testing::ValuesIn(SizeLimitParams()),
                         [](const ::testing::TestParamInfo<SizeLimitParam>& info) {
                           return suite::ProgramName(info.param.program) +
                                  (info.param.banner_bytes < 1024 ? "_OneLastWrite" : "");
                         });

// ---- A console that is a closed pipe -----------------------------------------------------

// Makes `fd` a pipe that nobody reads.
void BreakPipe(int fd) {
  int ends[2];
  if (pipe(ends) != 0) _exit(126);
  close(ends[0]);
  dup2(ends[1], fd);
  close(ends[1]);
}

struct PipeCase {
  std::string_view what;
  int broken_fd;
  bool named;  // the file system makes no file without a name
};

const PipeCase kPipeCases[] = {
    {"stdout", 1, false},
    {"stderr", 2, false},
    {"stdout with a temporary name", 1, true},
    {"stderr with a temporary name", 2, true},
};

class ClosedPipe : public ::testing::TestWithParam<PipeCase> {
 protected:
  void SetUp() override {
    if (testkit::UnderEmulator()) GTEST_SKIP() << "pipes do not reach the emulator";
    if (!testkit::HaveTool("strace")) GTEST_SKIP() << "strace is not installed";
  }
};

// A BBS.DAT shorter than its record fails the run while the new bulletin is held: the
// temporary name must be gone before the report is printed, and the report must not kill
// the run.
TEST_P(ClosedPipe, AFailureIsReportedAndLeavesNothingBehind) {
  const PipeCase& param = GetParam();
  const Program& program = suite::kSuite[2];  // grabnums
  if (!fs::exists(testkit::ProgramPath(program.name))) GTEST_SKIP() << "grabnums is not built";
  const int ordinal = param.named ? UnnamedOpenOrdinal(program, {}) : 0;
  if (param.named && ordinal == 0) GTEST_SKIP() << "this file system makes no file without a name";
  TempDir dir;
  TempDir logs;
  suite::WriteBoard(dir, program, {});
  dir.Write("BBS.DAT", std::string(100, '\0'));
  dir.Write(program.bulletin, kEarlier);
  const auto entries = dir.Entries();
  const auto before = dir.Snapshot();
  std::vector<std::string> prefix = {
      "strace", "-f", "-qq", "-e", "trace=openat,unlinkat,write", "-o", (logs / "trace").string()};
  if (param.named) {
    const auto refuse = RefuseUnnamedFiles(ordinal);
    prefix.insert(prefix.end(), refuse.begin(), refuse.end());
  }
  const int broken = param.broken_fd;
  const auto run = RunIn(
      program, dir, [broken] { BreakPipe(broken); }, prefix);

  EXPECT_EQ(run.status, 100) << run.out << run.err;
  if (broken == 2) {
    EXPECT_EQ(run.out, ReportLine(100, 2, 2));
  } else {
    // The console's own line first (its report line could not be written), then the failure's.
    EXPECT_EQ(run.err,
              "grabnums: standard output: Broken pipe\n"
              "grabnums: BBS.DAT: incomplete record (100 of 241 bytes)\n");
  }
  EXPECT_EQ(dir.Snapshot(), before);
  EXPECT_EQ(dir.Entries(), entries);
  if (param.named) {
    // The name goes before the report's first byte.
    std::ifstream in(logs / "trace");
    int line_number = 0;
    int unlinked = 0;
    int reported = 0;
    for (std::string line; std::getline(in, line);) {
      ++line_number;
      if (unlinked == 0 && line.find("unlinkat(") != std::string::npos &&
          line.find("\".bbs") != std::string::npos) {
        unlinked = line_number;
      }
      if (reported == 0 && line.find("Runtime error") != std::string::npos) {
        reported = line_number;
      }
    }
    EXPECT_GT(unlinked, 0);
    EXPECT_GT(reported, unlinked);
  }
}

INSTANTIATE_TEST_SUITE_P(Surroundings, ClosedPipe, ::testing::ValuesIn(kPipeCases),
                         [](const ::testing::TestParamInfo<PipeCase>& info) {
                           std::string name;
                           for (char c : info.param.what) {
                             name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
                           }
                           return name;
                         });

// ---- Interrupts the caller ignored or blocked ----------------------------------------------

// True once `pid` runs `program` (its exec is done); false after ten seconds.
bool Runs(pid_t pid, const Program& program) {
  std::error_code ignored;
  const fs::path wanted = fs::canonical(testkit::ProgramPath(program.name), ignored);
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (std::chrono::steady_clock::now() < until) {
    if (fs::read_symlink("/proc/" + std::to_string(pid) + "/exe", ignored) == wanted) return true;
    std::this_thread::sleep_for(std::chrono::microseconds(100));
  }
  return false;
}

struct InheritedCase {
  std::string_view what;
  int signal;
  bool blocked;  // else ignored
  bool pending;  // one is pending when the program starts
};

const InheritedCase kInheritedCases[] = {
    {"SIGHUP ignored as under nohup", SIGHUP, false, false},
    {"SIGINT ignored as in a background job", SIGINT, false, false},
    {"SIGTERM ignored", SIGTERM, false, false},
    {"SIGQUIT ignored", SIGQUIT, false, false},
    {"SIGINT blocked and pending", SIGINT, true, true},
    {"SIGHUP blocked", SIGHUP, true, false},
    {"SIGTERM blocked and pending", SIGTERM, true, true},
    {"SIGUSR1 ignored", SIGUSR1, false, false},
    {"SIGALRM blocked and pending", SIGALRM, true, true},
};

class InheritedSignal : public ::testing::TestWithParam<InheritedCase> {
 protected:
  void SetUp() override {
    if (testkit::UnderEmulator()) GTEST_SKIP() << "signals do not reach the emulator";
    if (testkit::UnderQemu())
      GTEST_SKIP() << "the program is told by its /proc/PID/exe, which is qemu's";
  }
};

// The signal comes again and again for the whole run; the run must not notice.
TEST_P(InheritedSignal, NeverFailsARun) {
  const InheritedCase& param = GetParam();
  const suite::BoardShape shape{.users = 300, .banner_bytes = 4 * 1024 * 1024};
  const Clean clean = CleanRun(Ringlist(), shape);
  TempDir dir;
  suite::WriteBoard(dir, Ringlist(), shape);
  dir.Write("ringlist.ans", kEarlier);
  const auto entries = dir.Entries();
  testkit::Process run(suite::Command(Ringlist(), {}), dir.path(), false, [&param] {
    if (param.blocked) {
      sigset_t set;
      sigemptyset(&set);
      sigaddset(&set, param.signal);
      sigprocmask(SIG_BLOCK, &set, nullptr);
      if (param.pending) raise(param.signal);
    } else {
      signal(param.signal, SIG_IGN);
    }
  });
  // Only once the program runs: until then the signal still has the test's own action.
  ASSERT_TRUE(Runs(run.pid(), Ringlist()));
  int sent = 0;
  while (!Ended(run.pid())) {
    kill(run.pid(), param.signal);
    ++sent;
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  const auto result = run.Wait();
  EXPECT_GT(sent, 0);
  EXPECT_EQ(result.status, 0) << result.out << result.err;
  EXPECT_EQ(result.out, clean.run.out);
  EXPECT_TRUE(dir.Read("ringlist.ans") == clean.bulletin) << "not the bulletin a clean run writes";
  EXPECT_EQ(dir.Entries(), entries);
}

INSTANTIATE_TEST_SUITE_P(Surroundings, InheritedSignal, ::testing::ValuesIn(kInheritedCases),
                         [](const ::testing::TestParamInfo<InheritedCase>& info) {
                           std::string name;
                           for (char c : info.param.what) {
                             name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
                           }
                           return name;
                         });

// ---- Closed standard descriptors ---------------------------------------------------------

struct ClosedCase {
  std::string_view what;
  std::vector<int> closed;
};

const ClosedCase kClosedCases[] = {
    {"stdin", {0}},
    {"stdout", {1}},
    {"stderr", {2}},
    {"all three", {0, 1, 2}},
};

struct ClosedParam {
  Program program;
  const ClosedCase* closed;
};

class ClosedDescriptors : public ::testing::TestWithParam<ClosedParam> {};

TEST_P(ClosedDescriptors, NeverBecomeTheRunsFiles) {
  const Program& program = GetParam().program;
  if (testkit::UnderEmulator()) GTEST_SKIP() << "descriptors do not reach the emulator";
  if (program.name == "xfers" && !testkit::HaveFakeClock()) {
    GTEST_SKIP() << "faketime is not installed";
  }
  const Clean clean = CleanRun(program);
  TempDir dir;
  suite::WriteBoard(dir, program, {});
  dir.Write(program.bulletin, kEarlier);
  const auto entries = dir.Entries();
  const std::vector<int>& closed = GetParam().closed->closed;
  // Under strace, which tells the descriptor of every file the program opens (its own log
  // is closed on exec); the clock of xfers would be traced as well, so it runs untraced, and
  // so does every program under qemu, whose own files strace would show.
  TempDir logs;
  const bool traced =
      ClockFor(program).empty() && testkit::HaveTool("strace") && !testkit::UnderQemu();
  std::vector<std::string> prefix;
  if (traced)
    prefix = {"strace", "-qq", "-y", "-e", "trace=openat", "-o", (logs / "trace").string()};
  const auto run = RunIn(
      program, dir,
      [&closed] {
        for (int fd : closed) close(fd);
      },
      prefix);
  EXPECT_EQ(run.status, 0) << run.out << run.err;
  EXPECT_TRUE(dir.Read(program.bulletin) == clean.bulletin)
      << "not the bulletin a clean run writes";
  EXPECT_EQ(dir.Entries(), entries);
  if (traced) {
    // Once the program runs (the loader's libraries aside), descriptors 0 to 2 are the
    // console's or the null device's, never one of its files.
    std::ifstream in(logs / "trace");
    for (std::string line; std::getline(in, line);) {
      const std::size_t result = line.rfind(") = ");
      if (result == std::string::npos || line.find(".so") != std::string::npos) continue;
      const int fd = std::atoi(line.c_str() + result + 4);
      if (fd >= 0 && fd <= 2) {
        EXPECT_NE(line.find("</dev/null>"), std::string::npos) << line;
      }
    }
  }
  if (std::find(closed.begin(), closed.end(), 1) == closed.end()) {
    EXPECT_EQ(run.out, clean.run.out);
  }
}

std::vector<ClosedParam> ClosedParams() {
  std::vector<ClosedParam> params;
  for (const Program& program : suite::kSuite) {
    for (const ClosedCase& closed : kClosedCases) params.push_back({program, &closed});
  }
  return params;
}

INSTANTIATE_TEST_SUITE_P(Surroundings, ClosedDescriptors, ::testing::ValuesIn(ClosedParams()),
                         [](const ::testing::TestParamInfo<ClosedParam>& info) {
                           return ParamName(info.param.program, info.param.closed->what);
                         });

}  // namespace
}  // namespace surroundings
