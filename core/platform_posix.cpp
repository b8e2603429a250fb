#include <dirent.h>
#include <fcntl.h>
#include <langinfo.h>
#include <signal.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <clocale>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "platform.h"

namespace bbsrank {
namespace {

struct ErrnoToDos {
  int error;
  int dos_number;
};

// The DOS numbers that the board's tools report for what a disk really does.
constexpr std::array kDosNumbers{
    ErrnoToDos{ENOENT, 2},  ErrnoToDos{ENOTDIR, 3},  ErrnoToDos{ENAMETOOLONG, 3},
    ErrnoToDos{ELOOP, 3},   ErrnoToDos{EMFILE, 4},   ErrnoToDos{ENFILE, 4},
    ErrnoToDos{EACCES, 5},  ErrnoToDos{EPERM, 5},    ErrnoToDos{EROFS, 5},
    ErrnoToDos{EISDIR, 5},  ErrnoToDos{ETXTBSY, 5},  ErrnoToDos{EBUSY, 5},
    ErrnoToDos{EEXIST, 5},  ErrnoToDos{ENOSPC, 101}, ErrnoToDos{EDQUOT, 101},
    ErrnoToDos{EFBIG, 101},
};

bool SameIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto lower = [](unsigned char c) { return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c; };
    if (lower(static_cast<unsigned char>(a[i])) != lower(static_cast<unsigned char>(b[i]))) {
      return false;
    }
  }
  return true;
}

// The kernel's limit on links followed in one lookup.
constexpr int kMaxLinkHops = 40;

// Where an open for writing would create `path` when nothing is there: the name itself, or
// the end of the chain of dangling symbolic links it starts.
SysError WhereToCreate(std::string path, std::string& where) {
  for (int hops = 0; hops <= kMaxLinkHops; ++hops) {
    struct stat info;
    if (lstat(path.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) {
      where = std::move(path);
      return {};
    }
    std::array<char, 4096> link{};
    const ssize_t length = readlink(path.c_str(), link.data(), link.size() - 1);
    if (length <= 0) return SysError{length < 0 ? errno : ENOENT};
    std::string next(link.data(), static_cast<std::size_t>(length));
    const std::size_t slash = path.rfind('/');
    if (next.front() != '/' && slash != std::string::npos) next = path.substr(0, slash + 1) + next;
    path = std::move(next);
  }
  return SysError{ELOOP};
}

// The path of the file open on `fd`, as the kernel resolved it; empty when /proc is not
// there to tell.
std::string PathOfDescriptor(int fd) {
  const std::string link = "/proc/self/fd/" + std::to_string(fd);
  std::array<char, 4096> path{};
  const ssize_t length = readlink(link.c_str(), path.data(), path.size() - 1);
  if (length <= 0 || path[0] != '/') return {};
  return std::string(path.data(), static_cast<std::size_t>(length));
}

bool SameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// The temporary name that the run holds, if any. It is the one piece of state outside a
// ReplacementFile, because the signal handler can reach nothing else; a run replaces one
// file at a time.
struct TemporaryName {
  volatile sig_atomic_t held = 0;
  int directory = -1;
  char name[16] = {};
};

TemporaryName& HeldName() {
  static TemporaryName held;
  return held;
}

void HoldName(int directory, const char (&name)[16]) {
  TemporaryName& held = HeldName();
  held.directory = directory;
  std::memcpy(held.name, name, sizeof held.name);
  std::atomic_signal_fence(std::memory_order_seq_cst);  // the name is whole before it counts
  held.held = 1;
}

bool NameHeld() {
  return HeldName().held != 0;
}

// Async-signal-safe: the signal handler calls it.
void UnlinkHeldName() {
  TemporaryName& held = HeldName();
  if (held.held == 0) return;
  held.held = 0;
  unlinkat(held.directory, held.name, 0);
}

void ForgetHeldName() {
  HeldName().held = 0;
}

constexpr int kInterruptSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

// Removes the temporary name, then lets the signal end the run as it would have: the
// default action is back (SA_RESETHAND) and the signal is not blocked (SA_NODEFER).
extern "C" void EndOnInterrupt(int signal_number) {
  UnlinkHeldName();
  raise(signal_number);
}

// For each interrupt the caller has not ignored. A blocked one stays blocked: whoever
// blocked it decides when it ends the run.
void CatchInterrupts() {
  static bool caught = false;
  if (caught) return;
  caught = true;
  for (int signal_number : kInterruptSignals) {
    struct sigaction current {};
    if (sigaction(signal_number, nullptr, &current) != 0 || current.sa_handler == SIG_IGN) {
      continue;
    }
    struct sigaction action {};
    action.sa_handler = EndOnInterrupt;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESETHAND | SA_NODEFER;
    sigaction(signal_number, &action, nullptr);
  }
}

// A short name, so that it fits wherever the target's own name does: ".bbs" and six
// letters or digits.
void MakeTemporaryName(char (&name)[16]) {
  static unsigned counter = 0;
  struct timespec now {};
  clock_gettime(CLOCK_REALTIME, &now);
  std::uint64_t seed = static_cast<std::uint64_t>(now.tv_nsec) ^
                       (static_cast<std::uint64_t>(getpid()) << 32) ^ (++counter * 7919u);
  constexpr std::string_view kLetters = "abcdefghijklmnopqrstuvwxyz0123456789";
  std::memcpy(name, ".bbs", 4);
  for (int i = 4; i < 10; ++i) {
    seed = seed * 6364136223846793005u + 1442695040888963407u;
    name[i] = kLetters[(seed >> 33) % kLetters.size()];
  }
  name[10] = '\0';
}

}  // namespace

int MappedDosNumber(SysError error) {
  if (error.code == kNotRegularFile.code || error.code == kFileInUse.code ||
      error.code == kUnsafeLink.code) {
    return 5;
  }
  for (const ErrnoToDos& entry : kDosNumbers) {
    if (entry.error == error.code) return entry.dos_number;
  }
  return 0;
}

std::string SysErrorText(SysError error) {
  if (error.code == kNotRegularFile.code) return "Not a regular file";
  if (error.code == kFileInUse.code) return "In use by another program";
  if (error.code == kUnsafeLink.code) return "Symbolic link not trusted (owner differs)";
  return std::strerror(error.code);
}

void WriteStdout(std::string_view bytes) {
  std::fwrite(bytes.data(), 1, bytes.size(), stdout);
}

void WriteStderr(std::string_view bytes) {
  std::fwrite(bytes.data(), 1, bytes.size(), stderr);
}

SysError FlushStdout() {
  errno = 0;
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    // A write that failed before this flush found nothing left to write.
    const SysError error{errno != 0 ? errno : EIO};
    // What could not be written is dropped; the next write starts afresh.
    std::clearerr(stdout);
    return error;
  }
  return {};
}

bool StdoutIsUtf8Terminal() {
  if (isatty(STDOUT_FILENO) != 1) return false;
  // The environment's character set, asked for and given back, so nothing else changes.
  const char* current = std::setlocale(LC_CTYPE, nullptr);
  const std::string saved = current != nullptr ? current : "C";
  const bool utf8 =
      std::setlocale(LC_CTYPE, "") != nullptr && std::string_view(nl_langinfo(CODESET)) == "UTF-8";
  std::setlocale(LC_CTYPE, saved.c_str());
  return utf8;
}

std::string FindInCurrentDir(std::string_view name) {
  std::string exact(name);
  struct stat info;
  if (exact.empty() || lstat(exact.c_str(), &info) == 0 || errno != ENOENT) return exact;
  DIR* directory = opendir(".");
  if (directory == nullptr) return exact;
  std::string best;
  while (const dirent* entry = readdir(directory)) {
    const std::string_view candidate(entry->d_name);
    if (SameIgnoringCase(candidate, name) && (best.empty() || candidate < best)) {
      best = candidate;
    }
  }
  closedir(directory);
  return best.empty() ? exact : best;
}

InputFile::~InputFile() {
  if (fd_ >= 0) close(fd_);
}

SysError InputFile::Open(const std::string& path) {
  // Non-blocking, so that a FIFO or device under a board file's name cannot hang the run.
  fd_ = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd_ < 0) return SysError{errno};
  const int flags = fcntl(fd_, F_GETFL);
  if (flags >= 0) fcntl(fd_, F_SETFL, flags & ~O_NONBLOCK);
  return {};
}

bool InputFile::IsRegularFile() const {
  struct stat info;
  return fd_ >= 0 && fstat(fd_, &info) == 0 && S_ISREG(info.st_mode);
}

SysError InputFile::ReadFull(std::span<unsigned char> buffer, std::size_t& got) {
  got = 0;
  while (got < buffer.size()) {
    const ssize_t n = read(fd_, buffer.data() + got, buffer.size() - got);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      return SysError{errno};
    }
    got += static_cast<std::size_t>(n);
  }
  return {};
}

ReplacementFile::ReplacementFile() = default;

ReplacementFile::~ReplacementFile() {
  Abort();
}

SysError ReplacementFile::Check(const std::string& target, bool& changed) {
  changed = false;
  // The kernel judges the target as it would judge an open for writing: permissions,
  // protected symbolic links, link loops. Nothing is created or truncated.
  std::string path;
  replaces_ = false;
  const int probe = open(target.c_str(), O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (probe >= 0) {
    const bool regular = fstat(probe, &checked_) == 0 && S_ISREG(checked_.st_mode);
    path = PathOfDescriptor(probe);
    close(probe);
    if (!regular) return kNotRegularFile;
    if (path.empty() && WhereToCreate(target, path)) path = target;
    replaces_ = true;
  } else if (errno == ENXIO) {
    return kNotRegularFile;  // a FIFO without a reader, a socket, a device without a driver
  } else if (errno != ENOENT) {
    return SysError{errno};
  } else if (SysError error = WhereToCreate(target, path)) {
    return error;
  }

  const std::size_t slash = path.rfind('/');
  const std::string directory = slash == std::string::npos ? "." : path.substr(0, slash + 1);
  name_ = slash == std::string::npos ? path : path.substr(slash + 1);
  directory_ = open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (directory_ < 0) return SysError{errno};
  // The checked file must be the one under that name in that directory.
  struct stat named;
  if (replaces_ && (fstatat(directory_, name_.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0 ||
                    !SameFile(named, checked_))) {
    close(directory_);
    directory_ = -1;
    changed = true;
  }
  return {};
}

SysError ReplacementFile::Begin(const std::string& target) {
  Abort();
  CatchInterrupts();

  // Another run may replace the target between the check and the look at its name.
  bool changed = true;
  for (int attempt = 0; attempt < 10 && changed; ++attempt) {
    if (SysError error = Check(target, changed)) {
      Abort();
      return error;
    }
  }
  if (changed) return SysError{EBUSY};

  fd_ = openat(directory_, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
  if (fd_ < 0 && (errno == EOPNOTSUPP || errno == EISDIR)) {
    // This file system cannot make a file without a name: it gets its temporary name now.
    // The name is held before it exists, so that no signal can come between the two.
    char name[16];
    for (int attempt = 0; attempt < 100 && fd_ < 0; ++attempt) {
      MakeTemporaryName(name);
      HoldName(directory_, name);
      fd_ = openat(directory_, name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
      if (fd_ < 0) {
        const int error = errno;
        ForgetHeldName();
        errno = error;
        if (error != EEXIST) break;
      }
    }
  }
  if (fd_ < 0) {
    const SysError error{errno};
    Abort();
    return error;
  }

  mode_t mode = 0;
  if (replaces_) {
    // The board's own user must still read what a privileged run replaces: owner and group
    // stay where the run may set them.
    if (checked_.st_uid != geteuid() || checked_.st_gid != getegid()) {
      if (fchown(fd_, checked_.st_uid, checked_.st_gid) != 0) {
        [[maybe_unused]] const int ignored = fchown(fd_, static_cast<uid_t>(-1), checked_.st_gid);
      }
    }
    mode = checked_.st_mode & 07777;
  } else {
    const mode_t mask = umask(0);
    umask(mask);
    mode = 0666 & ~mask;
  }
  if (fchmod(fd_, mode) != 0) {
    const SysError error{errno};
    Abort();
    return error;
  }
  return {};
}

SysError ReplacementFile::Write(const void* bytes, std::size_t size) {
  const auto* next = static_cast<const char*>(bytes);
  while (size > 0) {
    const ssize_t n = write(fd_, next, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return SysError{errno};
    }
    if (n == 0) return SysError{EIO};
    next += n;
    size -= static_cast<std::size_t>(n);
  }
  return {};
}

SysError ReplacementFile::Commit(FileStep& step) {
  step = FileStep::Sync;
  if (fsync(fd_) != 0) return SysError{errno};
  step = FileStep::Rename;
  if (!NameHeld()) {
    // The unnamed file gets a short temporary name, to be renamed over the target.
    char name[16];
    const std::string by_proc = "/proc/self/fd/" + std::to_string(fd_);
    int linked = -1;
    for (int attempt = 0; attempt < 100 && linked != 0; ++attempt) {
      MakeTemporaryName(name);
      HoldName(directory_, name);
      linked = linkat(fd_, "", directory_, name, AT_EMPTY_PATH);
      if (linked != 0 && errno == ENOENT) {
        // Older kernels let only privileged runs link by descriptor.
        linked = linkat(AT_FDCWD, by_proc.c_str(), directory_, name, AT_SYMLINK_FOLLOW);
      }
      if (linked != 0) {
        const int error = errno;
        ForgetHeldName();
        if (error != EEXIST) return SysError{error};
      }
    }
    if (linked != 0) return SysError{EEXIST};
  }
  step = FileStep::Close;
  const int fd = fd_;
  fd_ = -1;
  if (close(fd) != 0) return SysError{errno};

  // Whatever is under the name now is what the rename replaces: the checked file, or one
  // that another run has put there meanwhile, but never a link, device or directory.
  step = FileStep::Rename;
  struct stat named;
  if (fstatat(directory_, name_.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
      !S_ISREG(named.st_mode)) {
    return kNotRegularFile;
  }
  if (renameat(directory_, HeldName().name, directory_, name_.c_str()) != 0) {
    return SysError{errno};
  }
  ForgetHeldName();
  // Make the rename itself durable; a failure here no longer endangers either file.
  fsync(directory_);
  close(directory_);
  directory_ = -1;
  return {};
}

void ReplacementFile::Abort() {
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
  if (directory_ < 0) return;
  UnlinkHeldName();
  close(directory_);
  directory_ = -1;
}

void PrepareProcess() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) >= 0 || errno != EBADF) continue;
    const int null = open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
    if (null >= 0 && null != fd) {
      dup2(null, fd);
      close(null);
    }
  }
  signal(SIGPIPE, SIG_IGN);
  signal(SIGXFSZ, SIG_IGN);
}

void RemoveTemporaryFile() {
  UnlinkHeldName();
}

}  // namespace bbsrank
