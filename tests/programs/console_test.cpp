// The console cannot change what happens to the bulletin: a full device or a closed pipe on
// stdout leaves one stderr line and the bulletin's exit status. On a UTF-8 terminal the
// console's code page 437 bytes are shown as UTF-8; files and pipes get the exact bytes.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "suite.h"
#include "testkit.h"

namespace {

namespace fs = std::filesystem;
using suite::Program;
using testkit::TempDir;

struct Ended {
  int status = -1;
  std::string err;
};

// Runs `command` in `dir` with stdout on `out` and stderr collected, the environment's LC_ALL
// set to `locale`, and SIGPIPE as a fresh process has it (default), whatever this test has.
// A terminal given as `terminal_name` becomes the program's controlling terminal, in raw mode
// so that its bytes pass unchanged.
pid_t Start(std::vector<std::string> command, const fs::path& dir, int out,
            const fs::path& err_path, const std::string& locale, const char* terminal_name) {
  std::vector<char*> argv;
  for (std::string& word : command) argv.push_back(word.data());
  argv.push_back(nullptr);
  const pid_t pid = fork();
  if (pid != 0) return pid;
  if (terminal_name != nullptr) {
    setsid();
    out = open(terminal_name, O_RDWR);
    termios mode;
    if (out < 0 || tcgetattr(out, &mode) != 0) _exit(126);
    cfmakeraw(&mode);
    tcsetattr(out, TCSANOW, &mode);
  }
  const int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
  if (out < 0 || err < 0 || chdir(dir.c_str()) != 0) _exit(126);
  dup2(out, 1);
  dup2(err, 2);
  signal(SIGPIPE, SIG_DFL);
  setenv("LC_ALL", locale.c_str(), 1);
  execvp(argv[0], argv.data());
  _exit(127);
}

Ended Wait(pid_t pid, const fs::path& err_path) {
  int wait_status = 0;
  while (waitpid(pid, &wait_status, 0) < 0 && errno == EINTR) {
  }
  Ended ended;
  ended.status = WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : 128 + WTERMSIG(wait_status);
  std::FILE* file = std::fopen(err_path.c_str(), "rb");
  if (file != nullptr) {
    char chunk[4096];
    std::size_t got = 0;
    while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0) ended.err.append(chunk, got);
    std::fclose(file);
  }
  return ended;
}

class Console : public ::testing::TestWithParam<Program> {
 protected:
  void SetUp() override {
    if (testkit::UnderEmulator()) GTEST_SKIP() << "the emulator owns the program's console";
  }

  const Program& program() const { return GetParam(); }

  std::vector<std::string> Command() const { return suite::Command(program(), {}); }

  void PrepareBoard(const TempDir& dir) const {
    suite::WriteBoard(dir, program(), {.users = 30, .banner_bytes = 2000});
  }

  // The bulletin and the exact console bytes of an undisturbed run.
  void Clean(std::string& bulletin, std::string& out) const {
    TempDir dir;
    PrepareBoard(dir);
    const auto run = testkit::Run(program().name, suite::Arguments(program()), dir.path());
    ASSERT_EQ(run.status, 0) << run.out << run.err;
    bulletin = dir.Read(program().bulletin);
    out = run.out;
  }

  std::string StdoutFailure(const std::string& words) const {
    return std::string(program().name) + ": standard output: " + words + "\n";
  }

  // xfers stamps its bulletin with the time of the run.
  bool Stamped() const { return program().name == "xfers"; }
};

TEST_P(Console, FullDeviceLeavesOneLineAndTheStatus) {
  std::string bulletin;
  std::string out;
  Clean(bulletin, out);

  TempDir dir;
  TempDir logs;
  PrepareBoard(dir);
  const int full = open("/dev/full", O_WRONLY);
  ASSERT_GE(full, 0);
  const Ended ended =
      Wait(Start(Command(), dir.path(), full, logs / "err", "C", nullptr), logs / "err");
  close(full);
  EXPECT_EQ(ended.status, 0);
  EXPECT_EQ(ended.err, StdoutFailure("No space left on device"));
  if (!Stamped()) {
    EXPECT_EQ(dir.Read(program().bulletin), bulletin);
  }
  EXPECT_TRUE(dir.Has(program().bulletin));

  // A failed run keeps its own status.
  TempDir broken;
  PrepareBoard(broken);
  broken.Write("USERS.DAT", std::string(10, 'x'));
  const int again = open("/dev/full", O_WRONLY);
  const Ended failed =
      Wait(Start(Command(), broken.path(), again, logs / "err", "C", nullptr), logs / "err");
  close(again);
  EXPECT_EQ(failed.status, 100);
  EXPECT_EQ(failed.err, StdoutFailure("No space left on device") + std::string(program().name) +
                            ": USERS.DAT: incomplete record at byte 0 (10 of 364 bytes)\n");
}

// --help and --version write nothing but their text: when it cannot be written, the run
// fails (101, a write error) with the one line, for each program and for bbsrank.
TEST_P(Console, HelpAndVersionThatCannotBeWrittenFail) {
  if (testkit::UnderEmulator()) GTEST_SKIP() << "the emulator owns the program's console";
  TempDir dir;
  TempDir logs;
  for (const std::string& name : {std::string(program().name), std::string("bbsrank")}) {
    for (const char* word : {"--help", "--version"}) {
      SCOPED_TRACE(name + " " + word);
      const int full = open("/dev/full", O_WRONLY);
      ASSERT_GE(full, 0);
      const Ended ended = Wait(
          Start(testkit::CommandFor(name, {word}), dir.path(), full, logs / "err", "C", nullptr),
          logs / "err");
      close(full);
      EXPECT_EQ(ended.status, 101);
      EXPECT_EQ(ended.err, name + ": standard output: No space left on device\n");
    }
  }
  EXPECT_EQ(dir.Entries(), std::vector<std::string>{});
}

// bbsrank, writing every bulletin, keeps its status and leaves its one line the same way.
TEST(BbsrankConsole, FullDeviceLeavesOneLineAndTheStatus) {
  if (testkit::UnderEmulator()) GTEST_SKIP() << "the emulator owns the program's console";
  TempDir dir;
  TempDir logs;
  suite::WriteBoard(dir, suite::kSuite[0], {.users = 30, .banner_bytes = 2000});
  const int full = open("/dev/full", O_WRONLY);
  ASSERT_GE(full, 0);
  const Ended ended =
      Wait(Start(testkit::CommandFor("bbsrank", {}), dir.path(), full, logs / "err", "C", nullptr),
           logs / "err");
  close(full);
  EXPECT_EQ(ended.status, 0);
  EXPECT_EQ(ended.err, "bbsrank: standard output: No space left on device\n");
  for (const Program& program : suite::kSuite) EXPECT_TRUE(dir.Has(program.bulletin));
}

// A write to a pipe whose reader has gone fails with EPIPE, here made to happen by strace.
TEST_P(Console, BrokenPipeLeavesOneLineAndTheStatus) {
  if (!testkit::HaveTool("strace")) GTEST_SKIP() << "strace is not installed";
  std::string bulletin;
  std::string out;
  Clean(bulletin, out);

  TempDir logs;
  // Which write is the console's: the one to the capture file "out".
  TempDir traced;
  PrepareBoard(traced);
  const auto discovery = testkit::Run(program().name, suite::Arguments(program()), traced.path(),
                                      {.prefix = {"strace", "-f", "-qq", "-y", "-e", "trace=write",
                                                  "-o", (logs / "trace").string()},
                                       .drop_privileges = false});
  ASSERT_EQ(discovery.status, 0);
  int console_write = 0;
  for (const suite::Call& call : suite::ParseTrace(logs / "trace")) {
    if (call.syscall == "write" && call.file == "out") console_write = call.ordinal;
  }
  ASSERT_GT(console_write, 0);

  TempDir dir;
  PrepareBoard(dir);
  const auto run =
      testkit::Run(program().name, suite::Arguments(program()), dir.path(),
                   {.prefix = {"strace", "-f", "-qq", "-o", "/dev/null", "-e", "trace=write", "-e",
                               "inject=write:error=EPIPE:when=" + std::to_string(console_write)},
                    .drop_privileges = false});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, StdoutFailure("Broken pipe"));
  if (!Stamped()) {
    EXPECT_EQ(dir.Read(program().bulletin), bulletin);
  }
}

// A real pipe whose reader has gone: SIGPIPE may not end the run.
TEST_P(Console, ClosedPipeDoesNotKillTheRun) {
  std::string bulletin;
  std::string out;
  Clean(bulletin, out);

  TempDir dir;
  TempDir logs;
  PrepareBoard(dir);
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  close(ends[0]);
  const Ended ended =
      Wait(Start(Command(), dir.path(), ends[1], logs / "err", "C", nullptr), logs / "err");
  close(ends[1]);
  EXPECT_EQ(ended.status, 0) << ended.err;
  EXPECT_EQ(ended.err, StdoutFailure("Broken pipe"));
  if (!Stamped()) {
    EXPECT_EQ(dir.Read(program().bulletin), bulletin);
  }
}

// What the program shows on a terminal in `locale`.
std::string OnTerminal(const std::vector<std::string>& command, const TempDir& dir,
                       const std::string& locale, Ended& ended) {
  const int master = posix_openpt(O_RDWR | O_NOCTTY);
  EXPECT_GE(master, 0);
  EXPECT_EQ(grantpt(master), 0);
  EXPECT_EQ(unlockpt(master), 0);
  const std::string name = ptsname(master);
  TempDir logs;
  const pid_t pid = Start(command, dir.path(), -1, logs / "err", locale, name.c_str());
  std::string shown;
  for (;;) {
    pollfd ready{.fd = master, .events = POLLIN, .revents = 0};
    if (poll(&ready, 1, 10000) <= 0) break;
    char chunk[4096];
    const ssize_t got = read(master, chunk, sizeof chunk);
    if (got <= 0) break;  // EIO once the program has closed the terminal
    shown.append(chunk, static_cast<std::size_t>(got));
  }
  ended = Wait(pid, logs / "err");
  close(master);
  return shown;
}

std::string WithSharpS(std::string text) {
  std::string out;
  for (char c : text) {
    if (c == '\xE1') {
      out += "\xC3\x9F";  // U+00DF
    } else {
      out += c;
    }
  }
  return out;
}

TEST_P(Console, Utf8TerminalShowsCodePage437AsUtf8) {
  std::string bulletin;
  std::string exact;
  Clean(bulletin, exact);
  // Every closing message has the sharp s of its version.
  ASSERT_NE(exact.find('\xE1'), std::string::npos) << exact;

  struct Case {
    const char* locale;
    bool utf8;
  };
  for (const Case c : {Case{"C.UTF-8", true}, Case{"C", false}}) {
    SCOPED_TRACE(c.locale);
    TempDir dir;
    PrepareBoard(dir);
    Ended ended;
    const std::string shown = OnTerminal(Command(), dir, c.locale, ended);
    EXPECT_EQ(ended.status, 0) << ended.err;
    EXPECT_EQ(shown, c.utf8 ? WithSharpS(exact) : exact);
    // The bulletin is code page 437 whatever the terminal.
    if (!Stamped()) {
      EXPECT_EQ(dir.Read(program().bulletin), bulletin);
    }
  }

  // A file gets the exact bytes, in a UTF-8 locale too.
  TempDir dir;
  TempDir logs;
  PrepareBoard(dir);
  const int file = open((logs / "out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
  const Ended ended =
      Wait(Start(Command(), dir.path(), file, logs / "err", "C.UTF-8", nullptr), logs / "err");
  close(file);
  EXPECT_EQ(ended.status, 0);
  EXPECT_EQ(logs.Read("out"), exact);
}

INSTANTIATE_TEST_SUITE_P(Suite, Console, ::testing::ValuesIn(suite::kSuite),
                         [](const auto& info) { return suite::ProgramName(info.param); });

}  // namespace
