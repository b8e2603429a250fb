// Board files opened for reading.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/platform.h"
#include "platform/posix/links.h"
#include "platform/posix/read_write.h"

namespace bbsrank {

struct InputFile::State {
  int fd = -1;

  ~State() {
    if (fd >= 0) close(fd);
  }
};

InputFile::InputFile() : state_(std::make_unique<State>()) {}

InputFile::~InputFile() = default;

SysError InputFile::Open(const std::string& path) {
  int& fd = state_->fd;
  if (fd >= 0) close(fd);
  // Non-blocking, so that a FIFO or device under a board file's name cannot hang the run.
  posix::PathEnd end;
  SysError error;
  fd = posix::OpenTrusted(path, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, end, error);
  if (fd < 0) return error;
  // What a root run reads ends up in a bulletin the board's user reads: not a file that
  // the board's user may have hard-linked under a board file's name, root's own included.
  if (posix::HardLinkedInput(end.info)) {
    close(fd);
    fd = -1;
    return kHardLinked;
  }
  // A regular file's reads never wait, whatever the flag says.
  if (!S_ISREG(end.info.st_mode)) {
    const int flags = fcntl(fd, F_GETFL);
    if (flags >= 0) fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  }
  return {};
}

bool InputFile::IsRegularFile() const {
  const int fd = state_->fd;
  struct stat info;
  return fd >= 0 && fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
}

bool InputFile::IsSameFileAs(const InputFile& other) const {
  struct stat mine;
  struct stat theirs;
  return state_->fd >= 0 && other.state_->fd >= 0 && fstat(state_->fd, &mine) == 0 &&
         fstat(other.state_->fd, &theirs) == 0 && posix::SameFile(mine, theirs);
}

unsigned InputFile::Permissions() const {
  const int fd = state_->fd;
  struct stat info;
  if (fd < 0 || fstat(fd, &info) != 0) return 0;
  return static_cast<unsigned>(info.st_mode & 07777);
}

SysError InputFile::Size(std::uint64_t& size) const {
  struct stat info;
  if (fstat(state_->fd, &info) != 0) return SysError{errno};
  size = static_cast<std::uint64_t>(info.st_size);
  return {};
}

SysError InputFile::ModifiedAt(std::int64_t& seconds) const {
  struct stat info;
  if (fstat(state_->fd, &info) != 0) return SysError{errno};
  seconds = static_cast<std::int64_t>(info.st_mtim.tv_sec);
  return {};
}

SysError InputFile::ReadFull(std::span<unsigned char> buffer, std::size_t& got) {
  const int fd = state_->fd;
  got = 0;
  while (got < buffer.size()) {
    const ssize_t n = read(fd, buffer.data() + got, buffer.size() - got);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      return SysError{errno};
    }
    got += static_cast<std::size_t>(n);
  }
  return {};
}

SysError InputFile::ReadAt(std::uint64_t offset, std::span<unsigned char> buffer,
                           std::size_t& got) {
  return posix::ReadFullAt(state_->fd, offset, buffer, got);
}

}  // namespace bbsrank
