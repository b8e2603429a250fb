#include <dirent.h>
#include <fcntl.h>
#include <langinfo.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <clocale>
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

constexpr int kInterruptSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

sigset_t InterruptSet() {
  sigset_t set;
  sigemptyset(&set);
  for (int signal_number : kInterruptSignals) sigaddset(&set, signal_number);
  return set;
}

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

// Follows symbolic links the way an open for writing would, so that the file they point to
// is replaced and the links stay.
std::string FollowLinks(std::string path) {
  for (int hops = 0; hops < 40; ++hops) {
    struct stat info;
    if (lstat(path.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return path;
    std::array<char, 4096> link{};
    const ssize_t length = readlink(path.c_str(), link.data(), link.size() - 1);
    if (length <= 0) return path;
    std::string next(link.data(), static_cast<std::size_t>(length));
    const std::size_t slash = path.rfind('/');
    if (next.front() != '/' && slash != std::string::npos) next = path.substr(0, slash + 1) + next;
    path = std::move(next);
  }
  return path;
}

std::string DirectoryOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string("./") : path.substr(0, slash + 1);
}

std::string BaseOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

int MappedDosNumber(SysError error) {
  for (const ErrnoToDos& entry : kDosNumbers) {
    if (entry.error == error.code) return entry.dos_number;
  }
  return 0;
}

std::string SysErrorText(SysError error) {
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

ReplacementFile::~ReplacementFile() {
  Abort();
}

SysError ReplacementFile::Begin(const std::string& target) {
  target_ = FollowLinks(target);
  mode_t mode = 0;
  struct stat info;
  if (stat(target_.c_str(), &info) == 0) {
    // A bulletin that may not be written stays protected, as it would from an open for writing.
    if (access(target_.c_str(), W_OK) != 0 && errno != ENOENT) return SysError{errno};
    mode = info.st_mode & 07777;
  } else {
    const mode_t mask = umask(0);
    umask(mask);
    mode = 0666 & ~mask;
  }

  const sigset_t interrupts = InterruptSet();
  sigprocmask(SIG_BLOCK, &interrupts, &saved_mask_);
  signals_held_ = true;

  std::string pattern = DirectoryOf(target_) + "." + BaseOf(target_) + ".XXXXXX";
  fd_ = mkostemp(pattern.data(), O_CLOEXEC);
  if (fd_ < 0) {
    const SysError error{errno};
    ReleaseSignals();
    return error;
  }
  temporary_ = pattern;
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
  step = FileStep::Close;
  const int fd = fd_;
  fd_ = -1;
  if (close(fd) != 0) return SysError{errno};
  if (InterruptPending()) {
    Abort();  // the held-back signal ends the run here, with the earlier file intact
    return SysError{EINTR};
  }
  step = FileStep::Rename;
  if (rename(temporary_.c_str(), target_.c_str()) != 0) return SysError{errno};
  temporary_.clear();
  // Make the rename itself durable; a failure here no longer endangers either file.
  const int directory = open(DirectoryOf(target_).c_str(), O_RDONLY | O_CLOEXEC);
  if (directory >= 0) {
    fsync(directory);
    close(directory);
  }
  ReleaseSignals();
  return {};
}

void ReplacementFile::Abort() {
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
  if (!temporary_.empty()) unlink(temporary_.c_str());
  temporary_.clear();
  ReleaseSignals();
}

bool ReplacementFile::InterruptPending() const {
  sigset_t pending;
  if (sigpending(&pending) != 0) return false;
  for (int signal_number : kInterruptSignals) {
    if (sigismember(&pending, signal_number) == 1) return true;
  }
  return false;
}

void ReplacementFile::ReleaseSignals() {
  if (!signals_held_) return;
  signals_held_ = false;
  sigprocmask(SIG_SETMASK, &saved_mask_, nullptr);
}

}  // namespace bbsrank
