// A run stopped by SIGINT, SIGTERM, SIGQUIT (or SIGHUP, a caller's line dropping), SIGKILL or
// any other signal that ends a process (SIGUSR1, SIGALRM, SIGXCPU, SIGPROF):
// while it writes its bulletin, the earlier bulletin must stay as it was and the new file must go,
// a temporary name included; while it scans
// the user file no temporary file exists yet and nothing may change. strace slows the calls of the
// phase down (from the first call on the file, learnt from an undisturbed trace) so that the signal
// is sure to arrive inside it.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "boardfile.h"
#include "suite.h"
#include "testkit.h"

namespace {

using suite::Program;
using testkit::TempDir;

// Write: the new bulletin has no name until it is committed. WriteNamed: the file system
// refuses files without a name (strace makes that open fail), so it has a temporary name.
enum class Phase { Scan, Write, WriteNamed };

std::string_view PhaseName(Phase phase) {
  switch (phase) {
    case Phase::Scan:
      return "Scan";
    case Phase::Write:
      return "Write";
    case Phase::WriteNamed:
      return "WriteNamed";
  }
  return "";
}

struct Param {
  Program program;
  Phase phase;
  int signal;
};

const std::string kEarlier = "\x1b[0mThe earlier bulletin\r\n\x01";

// A board whose phase takes long: many users for the scan, a big banner for the write.
suite::BoardShape ShapeFor(Phase phase) {
  if (phase == Phase::Scan) return {.users = 3000, .banner_bytes = 4096};
  return {.users = 40, .banner_bytes = 1024 * 1024};
}

bool HoldsOpen(pid_t pid, std::string_view name) {
  std::error_code ignored;
  const std::filesystem::path fds = "/proc/" + std::to_string(pid) + "/fd";
  for (const auto& entry : std::filesystem::directory_iterator(fds, ignored)) {
    const auto target = std::filesystem::read_symlink(entry.path(), ignored);
    if (suite::SameIgnoringCase(target.filename().string(), name)) return true;
  }
  return false;
}

// The run holds its new bulletin open: a file made without a name ("#<inode> (deleted)"),
// or a new entry of the directory.
bool HoldsNewFile(pid_t pid, const TempDir& dir, const std::vector<std::string>& before) {
  if (!suite::NewEntries(dir, before).empty()) return true;
  std::error_code ignored;
  const std::filesystem::path fds = "/proc/" + std::to_string(pid) + "/fd";
  for (const auto& entry : std::filesystem::directory_iterator(fds, ignored)) {
    const auto target = std::filesystem::read_symlink(entry.path(), ignored);
    if (target.parent_path() == dir.path() && target.filename().string().starts_with("#")) {
      return true;
    }
  }
  return false;
}

template <typename Condition>
bool WaitFor(Condition condition, int timeout_ms) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (std::chrono::steady_clock::now() < until) {
    if (condition()) return true;
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  return false;
}

void PrintTo(const Param& param, std::ostream* out) {
  *out << param.program.name << " " << PhaseName(param.phase) << " " << param.signal;
}

class Interrupt : public ::testing::TestWithParam<Param> {
 protected:
  void SetUp() override {
    if (!testkit::HaveTool("strace")) GTEST_SKIP() << "strace is not installed";
    if (testkit::UnderEmulator()) GTEST_SKIP() << "strace cannot reach the emulated program";
  }
  const Program& program() const { return GetParam().program; }
  Phase phase() const { return GetParam().phase; }

  void Prepare(const TempDir& dir) const {
    suite::WriteBoard(dir, program(), ShapeFor(phase()));
    dir.Write(program().bulletin, kEarlier);
  }

  // The first call of the phase, counted over the run as strace counts it; `unnamed_open`
  // is the openat that makes the new bulletin without a name (0 when none does).
  int FirstCallOfPhase(int& unnamed_open) const {
    unnamed_open = 0;
    TempDir dir;
    TempDir logs;
    Prepare(dir);
    const auto run =
        testkit::Run(program().name, suite::Arguments(program()), dir.path(),
                     {.prefix = {"strace", "-f", "-qq", "-y", "-e", "trace=openat,read,write", "-o",
                                 (logs / "trace").string()},
                      .drop_privileges = false});
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    const auto calls = suite::ParseTrace(logs / "trace");
    const std::vector<std::string> temporaries = suite::TemporariesOf(calls);
    for (const suite::Call& call : calls) {
      if (call.creates && call.file.starts_with("#")) unnamed_open = call.ordinal;
    }
    for (const suite::Call& call : calls) {
      if (phase() == Phase::Scan && call.syscall == "read" &&
          suite::SameIgnoringCase(call.file, "users.dat")) {
        return call.ordinal;
      }
      if (phase() != Phase::Scan && call.syscall == "write" &&
          suite::OnTemporary(call, temporaries)) {
        return call.ordinal;
      }
    }
    return 0;
  }
};

TEST_P(Interrupt, LeavesTheEarlierBulletinAndNoTemporaryFile) {
  if (testkit::UnderQemu())
    GTEST_SKIP() << "the program is told by its /proc/PID/exe, which is qemu's";
  int unnamed_open = 0;
  const int first = FirstCallOfPhase(unnamed_open);
  ASSERT_GT(first, 0);
  const std::string syscall = phase() == Phase::Scan ? "read" : "write";
  std::vector<std::string> prefix = {
      "strace",
      "-f",
      "-qq",
      "-o",
      "/dev/null",
      "-e",
      "trace=" + syscall,
      "-e",
      "inject=" + syscall + ":delay_enter=300000:when=" + std::to_string(first) + "+"};
  if (phase() == Phase::WriteNamed) {
    if (unnamed_open == 0) GTEST_SKIP() << "this file system makes no file without a name";
    prefix[6] = "trace=openat," + syscall;
    prefix.insert(prefix.end(),
                  {"-e", "inject=openat:error=EOPNOTSUPP:when=" + std::to_string(unnamed_open)});
  }
  if (GetParam().signal == SIGKILL && unnamed_open == 0) {
    GTEST_SKIP() << "only a file without a name survives SIGKILL, and this file system has none";
  }

  TempDir dir;
  Prepare(dir);
  const auto before = dir.Snapshot();
  const auto entries = dir.Entries();
  // Each call of the phase waits a third of a second before it starts.
  testkit::Process run(suite::Command(program(), prefix), dir.path(), true, [] {
    const rlimit no_core{0, 0};  // SIGQUIT would leave a core file behind
    setrlimit(RLIMIT_CORE, &no_core);
  });
  const pid_t traced = suite::TracedProgram(run.pid(), program(), 10000);
  ASSERT_GT(traced, 0);

  if (phase() != Phase::Scan) {
    ASSERT_TRUE(WaitFor([&] { return HoldsNewFile(traced, dir, entries); }, 20000))
        << "the new bulletin was never made";
  } else {
    ASSERT_TRUE(WaitFor([&] { return HoldsOpen(traced, "users.dat"); }, 20000))
        << "the scan never opened USERS.DAT";
    std::this_thread::sleep_for(std::chrono::milliseconds(50));  // past the existence test
    ASSERT_TRUE(HoldsOpen(traced, "users.dat"));
    EXPECT_EQ(suite::NewEntries(dir, entries), std::vector<std::string>{});
  }
  ASSERT_EQ(kill(traced, GetParam().signal), 0);
  const auto result = run.Wait();

  // Ended by the signal itself, as the caller's shell must see it: not an exit status that
  // merely looks like one.
  EXPECT_EQ(result.signal, GetParam().signal)
      << "status " << result.status << result.out << result.err;
  EXPECT_EQ(result.status, 128 + GetParam().signal) << result.out << result.err;
  EXPECT_EQ(result.out.find("Created"), std::string::npos) << result.out;
  EXPECT_EQ(dir.Snapshot(), before);
  EXPECT_EQ(dir.Entries(), entries);
}

std::string SignalName(int signal) {
  if (signal == SIGRTMIN) return "SIGRTMIN";
  if (signal == SIGRTMAX) return "SIGRTMAX";
  switch (signal) {
    case SIGINT:
      return "SIGINT";
    case SIGTERM:
      return "SIGTERM";
    case SIGHUP:
      return "SIGHUP";
    case SIGQUIT:
      return "SIGQUIT";
    case SIGKILL:
      return "SIGKILL";
    case SIGUSR1:
      return "SIGUSR1";
    case SIGALRM:
      return "SIGALRM";
    case SIGXCPU:
      return "SIGXCPU";
    case SIGPROF:
      return "SIGPROF";
  }
  return std::to_string(signal);
}

std::vector<Param> Params() {
  std::vector<Param> params;
  for (const Program& program : suite::kSuite) {
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) params.push_back({program, Phase::Scan, signal});
    for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGKILL}) {
      params.push_back({program, Phase::Write, signal});
    }
    // SIGKILL leaves a temporary name behind: nothing can remove it. Every other signal
    // whose default action ends the run removes it first.
    // The real-time signals at both ends of their range.
    for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGUSR1, SIGALRM, SIGXCPU, SIGPROF,
                       SIGRTMIN, SIGRTMAX}) {
      params.push_back({program, Phase::WriteNamed, signal});
    }
  }
  return params;
}

INSTANTIATE_TEST_SUITE_P(Suite, Interrupt, ::testing::ValuesIn(Params()),
                         [](const ::testing::TestParamInfo<Param>& info) {
                           return suite::ProgramName(info.param.program) + "_" +
                                  std::string(PhaseName(info.param.phase)) + "_" +
                                  SignalName(info.param.signal);
                         });

// A set of files committed together, held by strace right after the rename of its first
// file (the kernel's rename done, the run stopped before it returns), and sent a signal there:
// the run ends by the signal once the whole set is renamed. The sets before it are new, those
// after it as they were, and no file of the run is left. Blocked across the first rename only,
// or not at all, the signal ends the run between the two and leaves the set torn.
struct SetCase {
  const char* what;
  const char* program;
  std::vector<std::string> args;
  std::vector<std::vector<std::string>> sets;  // the targets, set by set, in their rename order
  std::size_t held_set;                        // the set whose first rename holds the run
  int signal;
};

TEST(InterruptBetweenRenames, EndsTheRunWithTheWholeSetRenamed) {
  if (!testkit::HaveTool("strace")) GTEST_SKIP() << "strace is not installed";
  if (testkit::UnderEmulator()) GTEST_SKIP() << "strace cannot reach the emulated program";
  if (testkit::UnderQemu())
    GTEST_SKIP() << "the program is told by its /proc/PID/exe, which is qemu's";
  const std::vector<std::vector<std::string>> plain_sets = {{"ringlist.ans", "ringlist.asc"},
                                                            {"noters.ans", "noters.asc"}};
  const std::vector<std::string> plain = {"--plain", "5", "ringlist", "noters"};
  const std::vector<SetCase> cases = {
      {"the first of two sets", "bbsrank", plain, plain_sets, 0, SIGTERM},
      {"the first of two sets", "bbsrank", plain, plain_sets, 0, SIGINT},
      {"the first of two sets", "bbsrank", plain, plain_sets, 0, SIGHUP},
      {"the last set", "bbsrank", plain, plain_sets, 1, SIGTERM},
      {"the last set", "bbsrank", plain, plain_sets, 1, SIGHUP},
      {"bbsboard make's pair",
       "bbsboard",
       {"make", "board.txt"},
       {{"USERS.DAT", "BBS.DAT"}},
       0,
       SIGTERM},
      {"bbsboard make's pair",
       "bbsboard",
       {"make", "board.txt"},
       {{"USERS.DAT", "BBS.DAT"}},
       0,
       SIGINT},
      {"bbsboard snapshot's pair",
       "bbsboard",
       {"snapshot", "snap"},
       {{"snap/USERS.DAT", "snap/BBS.DAT"}},
       0,
       SIGHUP},
  };
  // The board, and bbsboard's new one from its text.
  boardfile::User sysop;
  sysop.name = "Sysop";
  sysop.calls = 400;
  const std::string board_users = boardfile::EncodeUsers({sysop});
  const std::string board_system = boardfile::EncodeSystem({.total_upload_files = 99});
  boardfile::User dana;
  dana.name = "Dana";
  dana.second_text = "Portland";
  dana.calls = 42;
  const std::map<std::string, std::string> made = {
      {"USERS.DAT", boardfile::EncodeUsers({dana})},
      {"BBS.DAT", boardfile::EncodeSystem({.total_upload_files = 1})},
      {"snap/USERS.DAT", board_users},
      {"snap/BBS.DAT", board_system}};
  for (const SetCase& c : cases) {
    SCOPED_TRACE(std::string(c.what) + ", " + SignalName(c.signal));
    TempDir dir;
    dir.Write("USERS.DAT", board_users);
    dir.Write("BBS.DAT", board_system);
    std::filesystem::create_directory(dir / "snap");
    dir.Write("board.txt",
              "[BBS.DAT]\nTotalUploadFiles = 1\n[USERS.DAT]\n"
              "Dana | Portland | 42 | 0 | 0 | 0 | 0 | 0 | 0 | 0\n[END] 1 user\n");
    for (const auto& set : c.sets) {
      for (const std::string& name : set) {
        if (!made.contains(name) || name.starts_with("snap/")) dir.Write(name, "earlier " + name);
      }
    }
    // Every entry, those of snap/ included.
    const auto listing = [&] {
      std::vector<std::string> names;
      for (const auto& entry : std::filesystem::recursive_directory_iterator(dir.path())) {
        names.push_back(std::filesystem::relative(entry.path(), dir.path()).string());
      }
      std::sort(names.begin(), names.end());
      return names;
    };
    std::map<std::string, std::string> before;
    for (const auto& set : c.sets) {
      for (const std::string& name : set) before[name] = dir.Read(name);
    }
    const auto entries = listing();
    const auto earlier = [&](const std::string& name) { return dir.Read(name) == before.at(name); };

    // The first rename of the held set is the one held: two seconds after it is done.
    std::size_t held_rename = 1;
    for (std::size_t set = 0; set < c.held_set; ++set) held_rename += c.sets[set].size();
    const std::string renames = "rename,renameat,renameat2";
    testkit::Process run(
        testkit::CommandFor(
            c.program, c.args,
            {.prefix = {"strace", "-f", "-qq", "-o", "/dev/null", "-e", "trace=" + renames, "-e",
                        "inject=" + renames +
                            ":delay_exit=2000000:when=" + std::to_string(held_rename)},
             .drop_privileges = false}),
        dir.path(), true);
    const suite::Program traced_program{c.program, "", "", "", false};
    const pid_t traced = suite::TracedProgram(run.pid(), traced_program, 10000);
    ASSERT_GT(traced, 0);
    const std::vector<std::string>& held = c.sets[c.held_set];
    ASSERT_TRUE(WaitFor([&] { return !earlier(held.front()); }, 20000))
        << held.front() << " was never renamed";
    ASSERT_EQ(kill(traced, c.signal), 0);
    // The signal came between the set's renames.
    ASSERT_TRUE(earlier(held.back())) << "the run was not held after the first rename";
    const auto result = run.Wait();

    EXPECT_EQ(result.signal, c.signal) << "status " << result.status << result.out << result.err;
    EXPECT_EQ(result.status, 128 + c.signal) << result.out << result.err;
    for (std::size_t set = 0; set < c.sets.size(); ++set) {
      for (const std::string& name : c.sets[set]) {
        SCOPED_TRACE(name);
        if (set > c.held_set) {
          EXPECT_TRUE(earlier(name)) << "a set after the signal was renamed";
        } else if (made.contains(name)) {
          EXPECT_TRUE(dir.Read(name) == made.at(name)) << "not the new board";
        } else {
          EXPECT_FALSE(earlier(name)) << "the set is torn, or one before it was not renamed";
          EXPECT_NE(dir.Read(name), "");
        }
      }
    }
    EXPECT_EQ(listing(), entries);
  }
}

}  // namespace
