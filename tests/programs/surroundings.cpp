/*
 * Runs a program in a board's directory and gives the tests what they compare with or disturb.
 * RunIn is the path that the clean run and the tracing run share: it picks the clock, builds the
 * command and waits for the end. UnnamedOpenOrdinal finds one openat in a trace, and
 * RefuseUnnamedFiles turns its number into the options that make that call fail in a second run.
 */
#include "surroundings.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <cstdio>
#include <system_error>
#include <thread>
#include <utility>

namespace surroundings {

namespace fs = std::filesystem;
using suite::Program;
using testkit::TempDir;

std::string ReportLine(int dos, int role, int step) {
  char line[64];
  std::snprintf(line, sizeof line, "Runtime error %03d at %04X:%04X.\r\n", dos, role, step);
  return line;
}

bool IsRoot() {
  return geteuid() == 0;
}

std::vector<std::string> ClockFor(const Program& program) {
  if (program.name == "xfers") return suite::FrozenClock();
  return {};
}

testkit::RunResult RunIn(const Program& program, const TempDir& dir,
                         const std::function<void()>& in_child, std::vector<std::string> prefix) {
  // A caller's own prefix replaces the clock, so one that also needs the clock has to add it to
  // the prefix.
  if (prefix.empty()) prefix = ClockFor(program);
  testkit::Process run(suite::Command(program, prefix), dir.path(), !prefix.empty(), in_child);
  return run.Wait();
}

Clean CleanRun(const Program& program, const suite::BoardShape& shape) {
  TempDir dir;
  suite::WriteBoard(dir, program, shape);
  Clean clean{RunIn(program, dir), ""};
  EXPECT_EQ(clean.run.status, 0) << clean.run.out << clean.run.err;
  clean.bulletin = dir.Read(program.bulletin);
  return clean;
}

fs::file_type TypeOf(const fs::path& path) {
  std::error_code ignored;
  return fs::symlink_status(path, ignored).type();
}

// WNOWAIT leaves the status for a later Wait. With WNOHANG, waitid also returns 0 while the
// process still runs, but si_pid then stays 0, so the id has to be compared.
bool Ended(pid_t pid) {
  siginfo_t info{};
  return waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
         info.si_pid == pid;
}

testkit::RunResult WaitAtMost(testkit::Process& run, int seconds) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (!Ended(run.pid()) && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  // Asks again because the loop also ends at the deadline. The process is not reaped yet, so its
  // id cannot have passed to another when kill uses it.
  if (!Ended(run.pid())) {
    ADD_FAILURE() << "the run hangs; killed after " << seconds << " s";
    kill(run.pid(), SIGKILL);
  }
  return run.Wait();
}

const Program& Ringlist() {
  return suite::kSuite[0];
}

std::string ParamName(const Program& program, std::string_view what) {
  std::string name = suite::ProgramName(program) + "_";
  // gtest takes only letters, digits and underscores in these names: "all three" for xfers becomes
  // "xfers_all_three".
  for (char c : what) name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
  return name;
}

std::string Output(const TempDir& dir, std::vector<std::string> command) {
  const auto run = testkit::Process(std::move(command), dir.path(), false).Wait();
  EXPECT_EQ(run.status, 0) << run.err;
  return run.out;
}

std::string GiveAclAndAttribute(const TempDir& dir, std::string_view user) {
  const auto acl =
      testkit::Process({"setfacl", "-m", "u:" + std::string(user) + ":r", "ringlist.ans"},
                       dir.path(), false)
          .Wait();
  const auto attr =
      testkit::Process({"setfattr", "-n", "user.mirror", "-v", "nightly", "ringlist.ans"},
                       dir.path(), false)
          .Wait();
  if (acl.status == 0 && attr.status == 0) return "";
  return "this file system keeps no ACL or user attributes: " + acl.err + attr.err;
}

bool StartsWith(const std::string& text, std::string_view start) {
  return text.compare(0, start.size(), start) == 0;
}

int UnnamedOpenOrdinal(const Program& program, const suite::BoardShape& shape) {
  TempDir dir;
  TempDir logs;
  suite::WriteBoard(dir, program, shape);
  dir.Write(program.bulletin, kEarlier);
  const auto run =
      RunIn(program, dir, {},
            {"strace", "-f", "-qq", "-y", "-e", "trace=openat", "-o", (logs / "trace").string()});
  EXPECT_EQ(run.status, 0) << run.out << run.err;
  for (const suite::Call& call : suite::ParseTrace(logs / "trace")) {
    if (call.creates && StartsWith(call.file, "#")) return call.ordinal;
  }
  return 0;
}

// Fails the one openat with this number and lets the others through. With 7 and the default error
// the option reads inject=openat:error=EOPNOTSUPP:when=7. Callers must rule out 0, which stands
// for no such call.
std::vector<std::string> RefuseUnnamedFiles(int ordinal, std::string_view error) {
  return {"-e", "inject=openat:error=" + std::string(error) + ":when=" + std::to_string(ordinal)};
}

}  // namespace surroundings
