// The board's lock: flock on the open lock file, which the kernel lets go with the file.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>

#include "platform/platform.h"
#include "platform/posix/links.h"

namespace bbsrank {
namespace {

// Opens the lock file in the current directory: never through a link at its name, never
// waiting on a FIFO, and only a regular file of one link (or of root's) is taken.
int OpenLockFile(const std::string& name, int flags, SysError& error) {
  const int fd = open(name.c_str(), flags | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666);
  if (fd < 0) {
    // A link (ELOOP) or a directory (EISDIR) under the name is no lock file.
    error = errno == ELOOP || errno == EISDIR || errno == ENXIO ? kNotRegularFile : SysError{errno};
    return -1;
  }
  struct stat info;
  if (fstat(fd, &info) != 0) {
    error = SysError{errno};
  } else if (!S_ISREG(info.st_mode)) {
    error = kNotRegularFile;
  } else if (posix::HardLinkedByAnother(info)) {
    error = kHardLinked;
  } else {
    error = {};
    return fd;
  }
  close(fd);
  return -1;
}

// The first line of what `fd` holds from its start, without the blanks that pad it.
std::string FirstLine(int fd) {
  std::array<char, 80> bytes{};
  const ssize_t got = pread(fd, bytes.data(), bytes.size(), 0);
  if (got <= 0) return {};
  std::string line(bytes.data(), static_cast<std::size_t>(got));
  line = line.substr(0, line.find('\n'));
  while (!line.empty() && (line.back() == ' ' || line.back() == '\r')) line.pop_back();
  return line;
}

}  // namespace

struct BoardLock::State {
  posix::Descriptor file;
};

BoardLock::BoardLock() : state_(std::make_unique<State>()) {}
BoardLock::~BoardLock() = default;

BoardLock::Outcome BoardLock::TryLock(const std::string& name, SysError& error) {
  posix::Descriptor& file = state_->file;
  if (file.fd < 0) {
    file.Reset(OpenLockFile(name, O_RDWR | O_CREAT, error));
    if (file.fd < 0) return Outcome::Failed;
  }
  for (;;) {
    if (flock(file.fd, LOCK_EX | LOCK_NB) == 0) return Outcome::Locked;
    if (errno == EINTR) continue;
    if (errno == EWOULDBLOCK) return Outcome::HeldByAnother;
    error = SysError{errno};
    return Outcome::Failed;
  }
}

// Written over the file's first bytes through the held file, as the earlier job wrote it:
// never by its name, which another could have changed.
void BoardLock::WriteNote(std::string_view note) {
  std::string line(note);
  if (line.size() < 72) line.resize(72, ' ');
  line += '\n';
  [[maybe_unused]] const ssize_t ignored = pwrite(state_->file.fd, line.data(), line.size(), 0);
}

std::string BoardLock::HolderNote(const std::string&) {
  return state_->file.fd < 0 ? std::string() : FirstLine(state_->file.fd);
}

std::optional<std::string> BoardLock::HeldNow(const std::string& name) {
  SysError error;
  const posix::Descriptor file(OpenLockFile(name, O_RDONLY, error));
  if (file.fd < 0) return std::nullopt;
  // A shared lock is refused only while another run holds it; it is let go with the file.
  if (flock(file.fd, LOCK_SH | LOCK_NB) == 0 || errno != EWOULDBLOCK) return std::nullopt;
  return FirstLine(file.fd);
}

SysError BoardLock::WouldOpen(const std::string& name) {
  SysError error;
  const posix::Descriptor file(OpenLockFile(name, O_RDWR, error));
  if (file.fd >= 0) return {};
  // Not there: the directory must take a new file.
  if (error.code == ENOENT) return access(".", W_OK | X_OK) == 0 ? SysError{} : SysError{errno};
  return error;
}

}  // namespace bbsrank
