#include "testkit.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>

#include "boardtext.h"

namespace testkit {
namespace fs = std::filesystem;

namespace {

std::string Slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

std::string EnvOr(const char* name, std::string fallback) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0' ? std::string(value) : fallback;
}

// faketime keeps a semaphore and shared memory in /dev/shm named by its process ID, and leaves
// them behind when it is killed: a later faketime given the same ID then fails ("sem_open: File
// exists"). The process about to become faketime holds that ID now, so whatever bears its
// names was left by a faketime that is gone; removing the names cannot disturb a live run.
// Runs between fork and exec: no allocation.
void ClearWhatADeadFaketimeLeft() {
  char name[64];
  const long pid = static_cast<long>(getpid());
  std::snprintf(name, sizeof name, "/dev/shm/sem.faketime_sem_%ld", pid);
  unlink(name);
  std::snprintf(name, sizeof name, "/dev/shm/faketime_shm_%ld", pid);
  unlink(name);
}

// The same for every faketime that is gone: behind a prefix that forks (strace -f), faketime
// gets another ID than the process started, which may be one a killed faketime left names
// under. A name whose process is not alive is a leftover; a faketime that takes that ID later
// could not have made its own beside it, so removing it disturbs no live run.
void ClearWhatDeadFaketimesLeft() {
  std::error_code error;
  for (const fs::directory_entry& entry : fs::directory_iterator("/dev/shm", error)) {
    const std::string name = entry.path().filename().string();
    std::string_view id;
    for (std::string_view prefix : {"sem.faketime_sem_", "faketime_shm_"}) {
      if (name.starts_with(prefix)) id = std::string_view(name).substr(prefix.size());
    }
    if (id.empty() || id.find_first_not_of("0123456789") != std::string_view::npos) continue;
    const long pid = std::strtol(std::string(id).c_str(), nullptr, 10);
    if (pid > 0 && kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH) {
      fs::remove(entry.path(), error);
    }
  }
}

// Waits until `pid` ends or `until` passes; false when it is still running then. A
// descriptor of the process (Linux 5.3 on, qemu-user too) wakes the wait at its end; without
// one the wait looks every 10 ms.
bool WaitUntil(pid_t pid, std::chrono::steady_clock::time_point until, int& wait_status) {
  const int watched = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
  bool ended = false;
  for (;;) {
    const pid_t got = waitpid(pid, &wait_status, WNOHANG);
    if (got == pid || (got < 0 && errno != EINTR)) {
      ended = true;
      break;
    }
    const auto left =
        std::chrono::ceil<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    pollfd end{watched, POLLIN, 0};
    const long long most = watched >= 0 ? INT_MAX : 10;
    poll(&end, watched >= 0 ? 1 : 0, static_cast<int>(std::min<long long>(left.count(), most)));
  }
  if (watched >= 0) close(watched);
  return ended;
}

// Kills the process group that `pid` leads, and `pid` itself should it have none yet, and
// waits for `pid`'s end.
void KillAndReap(pid_t pid, int& wait_status) {
  kill(-pid, SIGKILL);
  kill(pid, SIGKILL);
  while (waitpid(pid, &wait_status, 0) < 0 && errno == EINTR) {
  }
}

std::string Joined(const std::vector<std::string>& words) {
  std::string text;
  for (const std::string& word : words) text += (text.empty() ? "" : " ") + word;
  return text;
}

}  // namespace

TempDir::TempDir() {
  std::string pattern = (fs::temp_directory_path() / "bbsrank-test-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
  // Others (the unprivileged test user) must be able to work in it.
  fs::permissions(path_, fs::perms::all);
}

TempDir::~TempDir() {
  std::error_code ignored;
  // Read-only entries made by a test must not keep the directory from going.
  for (const auto& entry : fs::recursive_directory_iterator(path_, ignored)) {
    fs::permissions(entry.path(), fs::perms::owner_all, fs::perm_options::add, ignored);
  }
  fs::remove_all(path_, ignored);
}

void TempDir::Write(std::string_view name, std::string_view bytes) const {
  std::ofstream out(path_ / name, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out.flush()) throw std::runtime_error("cannot write " + std::string(name));
}

std::string TempDir::Read(std::string_view name) const {
  return Slurp(path_ / name);
}

bool TempDir::Has(std::string_view name) const {
  std::error_code ignored;
  return fs::symlink_status(path_ / name, ignored).type() != fs::file_type::not_found;
}

std::vector<std::string> TempDir::Entries() const {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(path_)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

std::map<std::string, std::string> TempDir::Snapshot() const {
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::directory_iterator(path_)) {
    if (entry.is_regular_file()) files[entry.path().filename().string()] = Slurp(entry.path());
  }
  return files;
}

void TempDir::WriteUsers(const std::vector<boardfile::User>& users, std::string_view name) const {
  Write(name, boardfile::EncodeUsers(users));
}

InDir::InDir(const fs::path& dir) : previous_(fs::current_path()) {
  fs::current_path(dir);
}

InDir::~InDir() {
  fs::current_path(previous_);
}

std::string ProgramPath(std::string_view program) {
  return EnvOr("BBSRANK_BIN_DIR", BBSRANK_BIN_DIR) + "/" + std::string(program) +
         EnvOr("BBSRANK_EXE_SUFFIX", "");
}

bool UnderEmulator() {
  return !EnvOr("BBSRANK_RUNNER", "").empty();
}

bool UnderQemu() {
  return !EnvOr("BBSRANK_QEMU", "").empty();
}

std::vector<std::string> Preloading(const std::string& library) {
  if (UnderQemu()) return {"env", "QEMU_SET_ENV=LD_PRELOAD=" + library};
  return {"sh", "-c", "LD_PRELOAD=\"${LD_PRELOAD:+$LD_PRELOAD:}$0\" exec \"$@\"", library};
}

std::string WindowsPath(const std::filesystem::path& path) {
  std::string text = "Z:" + std::filesystem::absolute(path).string();
  for (char& c : text) {
    if (c == '/') c = '\\';
  }
  return text;
}

std::vector<std::string> CommandFor(std::string_view program, const std::vector<std::string>& args,
                                    const RunOptions& options) {
  std::vector<std::string> command = options.prefix;
  // Privileges are dropped last, right before the program: a prefix such as strace then still
  // runs as root, and can reach a build tree that only root may enter. A faked clock is dropped
  // with the program: faketime makes its semaphore for its own user alone, and a program of
  // another user, refused it, makes one named by its own process ID instead, which fails
  // whenever a faketime killed earlier left root's under that ID (about one run in five on a
  // machine whose /dev/shm holds thousands of them).
  if (options.drop_privileges) {
    const std::vector<std::string> drop = {"setpriv", "--reuid=65534", "--regid=65534",
                                           "--clear-groups"};
    const bool fake_clock = std::find(command.begin(), command.end(), "faketime") != command.end();
    command.insert(fake_clock ? command.begin() : command.end(), drop.begin(), drop.end());
  }
  const std::string runner = EnvOr("BBSRANK_RUNNER", "");
  if (!runner.empty()) command.push_back(runner);
  command.push_back(ProgramPath(program));
  command.insert(command.end(), args.begin(), args.end());
  return command;
}

RunResult Run(std::string_view program, const std::vector<std::string>& args, const fs::path& dir,
              const RunOptions& options) {
  const std::vector<std::string> command = CommandFor(program, args, options);
  RunResult result = Process(command, dir, !options.prefix.empty()).Wait(options.deadline);
  // Under load, wine now and then ends a program with status 1 and not a byte of output (once
  // in a Windows run of the whole suite, and now and then before). No program of the suite
  // fails without its line, so such a run is the emulator's: it is made once more.
  if (UnderEmulator() && result.status == 1 && result.out.empty() && result.err.empty()) {
    result = Process(command, dir, !options.prefix.empty()).Wait(options.deadline);
  }
  return result;
}

void WriteDemoBoard(const TempDir& dir) {
  const boardtext::Board files = boardtext::Make(Slurp(fs::path(BBSRANK_DEMO_BOARD) / "board.txt"));
  dir.Write("USERS.DAT", files.users.value());
  dir.Write("BBS.DAT", files.system.value());
  for (const auto& entry : fs::directory_iterator(BBSRANK_DEMO_BOARD)) {
    if (entry.path().extension() == ".ban") {
      dir.Write(entry.path().filename().string(), Slurp(entry.path()));
    }
  }
}

RunResult RunBuildTool(std::string_view tool, const std::vector<std::string>& args,
                       const fs::path& dir) {
  std::vector<std::string> command{std::string(BBSRANK_BIN_DIR) + "/" + std::string(tool)};
  command.insert(command.end(), args.begin(), args.end());
  return Process(std::move(command), dir, false).Wait();
}

Process::Process(std::vector<std::string> command, const fs::path& dir, bool under_prefix,
                 const std::function<void()>& in_child)
    : command_(command), started_(std::chrono::steady_clock::now()) {
  const fs::path out_path = capture_ / "out";
  const fs::path err_path = capture_ / "err";
  std::vector<char*> argv;
  for (std::string& word : command) argv.push_back(word.data());
  argv.push_back(nullptr);

  const bool fake_clock = std::find(command.begin(), command.end(), "faketime") != command.end();
  if (fake_clock) ClearWhatDeadFaketimesLeft();
  pid_ = fork();
  if (pid_ < 0) throw std::runtime_error("fork failed");
  if (pid_ == 0) {
    // A group of its own, which a run past its deadline is killed with.
    setpgid(0, 0);
    const int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
    const int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
    if (out < 0 || err < 0 || chdir(dir.c_str()) != 0) _exit(126);
    dup2(out, 1);
    dup2(err, 2);
    close(out);
    close(err);
    // LeakSanitizer stops the process with ptrace at exit, which fails under a tracer such
    // as strace; and a preloading prefix such as faketime comes before the ASan runtime.
    if (under_prefix) {
      std::string asan = EnvOr("ASAN_OPTIONS", "");
      asan += (asan.empty() ? "" : ":") + std::string("detect_leaks=0:verify_asan_link_order=0");
      setenv("ASAN_OPTIONS", asan.c_str(), 1);
    }
    if (in_child) in_child();
    if (fake_clock) ClearWhatADeadFaketimeLeft();
    execvp(argv[0], argv.data());
    _exit(127);
  }
  // Made on both sides, so that the group is there whichever runs first.
  setpgid(pid_, pid_);
}

Process::~Process() {
  if (pid_ > 0) {
    int wait_status = 0;
    KillAndReap(pid_, wait_status);
  }
}

RunResult Process::Wait(std::chrono::seconds deadline) {
  RunResult result;
  if (pid_ <= 0) return result;
  int wait_status = 0;
  if (!WaitUntil(pid_, started_ + deadline, wait_status)) {
    KillAndReap(pid_, wait_status);
    result.past_deadline = true;
    ADD_FAILURE() << "`" << Joined(command_) << "` ran past its deadline of " << deadline.count()
                  << " s: killed with its process group";
  }
  pid_ = -1;
  result.status = WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : 128 + WTERMSIG(wait_status);
  result.signal = WIFSIGNALED(wait_status) ? WTERMSIG(wait_status) : 0;
  result.out = capture_.Read("out");
  result.err = capture_.Read("err");
  return result;
}

bool MakesUnnamedFiles(const fs::path& dir) {
  const int fd = open(dir.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  close(fd);
  return true;
}

int OrdinalAfter(const fs::path& trace, std::string_view marker, std::string_view syscall) {
  std::ifstream in(trace);
  const std::string call = std::string(syscall) + "(";
  int ordinal = 0;
  bool after = false;
  for (std::string line; std::getline(in, line);) {
    // With -f each line starts with the process id.
    const std::size_t start = line.find_first_not_of("0123456789 ");
    const bool is_call = start != std::string::npos && line.compare(start, call.size(), call) == 0;
    if (is_call) ++ordinal;
    if (is_call && after) return ordinal;
    after = after || line.find(marker) != std::string::npos;
  }
  return 0;
}

bool HaveTool(std::string_view tool) {
  const std::string path = EnvOr("PATH", "/usr/bin:/bin");
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t end = path.find(':', start);
    if (end == std::string::npos) end = path.size();
    const fs::path candidate = fs::path(path.substr(start, end - start)) / tool;
    if (access(candidate.c_str(), X_OK) == 0) return true;
    start = end + 1;
  }
  return false;
}

std::string Clock64Library() {
#ifdef BBSRANK_CLOCK64
  return BBSRANK_CLOCK64;
#else
  return "";
#endif
}

std::vector<std::string> ClockAt(std::string_view moment, Clock clock) {
  std::vector<std::string> command;
  // An empty preload, which a Preloading prefix after this one can still replace.
  if (UnderQemu()) {
    command = {"env", "QEMU_SET_ENV=LD_PRELOAD=", "QEMU_UNSET_ENV=FAKETIME_SHARED"};
  } else if (const std::string library = Clock64Library(); !library.empty()) {
    command = Preloading(library);  // faketime puts its own library before it
  }
  command.push_back("faketime");
  if (clock == Clock::kStopped) command.push_back("-f");
  command.emplace_back(moment);
  return command;
}

bool HaveFakeClock() {
  return HaveTool("faketime");
}

std::string Lines(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\r\n";
  return text;
}

}  // namespace testkit
