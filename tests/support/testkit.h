// What the tests share: scratch directories, files as bytes, and running the real programs.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "boardfile.h"

namespace testkit {

// A fresh directory, removed with everything in it when the test ends.
class TempDir {
 public:
  TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  ~TempDir();

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(std::string_view name) const { return path_ / name; }

  void Write(std::string_view name, std::string_view bytes) const;
  std::string Read(std::string_view name) const;
  bool Has(std::string_view name) const;
  // Every entry's name, hidden ones included, sorted.
  std::vector<std::string> Entries() const;
  // Every entry's bytes by name (directories excluded).
  std::map<std::string, std::string> Snapshot() const;

  void WriteUsers(const std::vector<boardfile::User>& users,
                  std::string_view name = "USERS.DAT") const;

 private:
  std::filesystem::path path_;
};

// Makes `dir` the current directory for the scope, for tests of code that opens the board's
// files by their fixed names.
class InDir {
 public:
  explicit InDir(const std::filesystem::path& dir);
  InDir(const InDir&) = delete;
  InDir& operator=(const InDir&) = delete;
  ~InDir();

 private:
  std::filesystem::path previous_;
};

struct RunResult {
  int status = -1;  // the exit status, or 128 + the signal that ended the program
  int signal = 0;   // the signal that ended the program; 0 when it exited, whatever its status
  bool past_deadline = false;  // killed for running past its deadline (the test has failed)
  std::string out;
  std::string err;
};

// How long a program that a test starts may run, from its start, before it is taken for hung:
// far above any run of the suite, under wine, qemu or the sanitizers too, so that a hang
// fails its test in minutes instead of holding the whole run.
inline constexpr std::chrono::seconds kRunDeadline{300};

struct RunOptions {
  std::vector<std::string> prefix;  // a command to run the program under, e.g. strace
  bool drop_privileges = false;     // run as nobody (root ignores permission bits)
  std::chrono::seconds deadline = kRunDeadline;
};

// The path of a built program; BBSRANK_BIN_DIR and BBSRANK_EXE_SUFFIX override where and
// how it is found, BBSRANK_RUNNER names a command to run it under (such as wine).
std::string ProgramPath(std::string_view program);

// True when the programs run under BBSRANK_RUNNER (such as wine running the Windows build),
// where POSIX-only means (strace injection, dropped privileges, symbolic links) do not
// reach the program.
bool UnderEmulator();

// True when the programs run under qemu-user (BBSRANK_QEMU set, as a cross build's tests set
// it): they behave as on their own machine, but what a test watches from outside them, their
// /proc entries, their system calls under strace, their resource limits and the libraries
// the loader preloads, is qemu's.
bool UnderQemu();

// A prefix that preloads `library`, built for the programs' machine, into the program run
// under it, after what the caller preloads; under qemu in place of that, into the program
// alone and not into qemu, whose own loader cannot take it.
std::vector<std::string> Preloading(const std::string& library);

// A path as wine's programs see it: the Unix root is drive Z.
std::string WindowsPath(const std::filesystem::path& path);

// Runs a built program in `dir` with `args` and collects what it printed.
RunResult Run(std::string_view program, const std::vector<std::string>& args,
              const std::filesystem::path& dir, const RunOptions& options = {});

// Writes the sample board of examples/board into `dir`: USERS.DAT and BBS.DAT made from its
// text, and every banner beside them.
void WriteDemoBoard(const TempDir& dir);

// Runs a helper tool of this test build (randboard) natively in `dir`: it makes a test's
// input, it is not under test, and the Windows zip does not ship it.
RunResult RunBuildTool(std::string_view tool, const std::vector<std::string>& args,
                       const std::filesystem::path& dir);

// The whole command line that Run starts for `program`.
std::vector<std::string> CommandFor(std::string_view program, const std::vector<std::string>& args,
                                    const RunOptions& options = {});

// A command started in `dir` in the background, in a process group of its own, its output
// collected; killed with its group if it is still running when it goes out of scope. Under a
// prefix (strace, faketime) LeakSanitizer is off and ASan's link order check relaxed: neither
// works there.
class Process {
 public:
  // `in_child` runs in the new process just before the command starts, its output already
  // going to the collecting files and its process group made: to close descriptors, ignore
  // or block signals.
  Process(std::vector<std::string> command, const std::filesystem::path& dir, bool under_prefix,
          const std::function<void()>& in_child = {});
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;
  ~Process();

  pid_t pid() const { return pid_; }
  // Waits for the end; the status is the exit status, or 128 + the ending signal. A command
  // still running `deadline` after its start is killed with its process group (whatever it
  // started: faketime's child, wine's programs) and fails the test, naming the command.
  RunResult Wait(std::chrono::seconds deadline = kRunDeadline);

 private:
  TempDir capture_;
  std::vector<std::string> command_;
  std::chrono::steady_clock::time_point started_;
  pid_t pid_ = -1;
};

// True when the file system of `dir` can make a file without a name (O_TMPFILE).
bool MakesUnnamedFiles(const std::filesystem::path& dir);

// True when `tool` is found on PATH.
bool HaveTool(std::string_view tool);

// In a trace written by strace -o, the ordinal among the calls of `syscall` (strace's
// when=N) of the first of them after the first line that holds `marker`; 0 when there is
// none. A fault can then be injected into the one call that follows a step of the run.
int OrdinalAfter(const std::filesystem::path& trace, std::string_view marker,
                 std::string_view syscall);

// A prefix that gives the run a made-up clock (faketime): stopped at `moment`
// ("YYYY-MM-DD HH:MM:SS", local time), or starting there and running. A Process started with
// it first clears what a killed faketime of the same process ID left (see testkit.cpp).
// Under qemu, the x86-64 library that faketime preloads into qemu makes up the clock of the
// program too (qemu reads the clock for it), whatever the width of its time calls; the
// program gets no library of its own, which would count the offset twice (or, 32-bit, wait
// forever on the x86-64 library's shared semaphore). Elsewhere a 32-bit build's program gets
// Clock64Library too.
enum class Clock { kStopped, kRunning };
std::vector<std::string> ClockAt(std::string_view moment, Clock clock);

// The library that makes up the 64-bit clock calls of a 32-bit build as FAKETIME says, which
// faketime's own library (0.9.10) does not: ClockAt preloads it beside that one, except under
// qemu (see ClockAt). Empty for a 64-bit build.
std::string Clock64Library();

// True when faketime is found on PATH.
bool HaveFakeClock();

// Console lines end with CR LF.
std::string Lines(const std::vector<std::string>& lines);

}  // namespace testkit
