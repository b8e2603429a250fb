// Board files opened for reading.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "links.h"
#include "platform.h"

namespace bbsrank {

InputFile::~InputFile() {
  if (fd_ >= 0) close(fd_);
}

SysError InputFile::Open(const std::string& path) {
  if (fd_ >= 0) close(fd_);
  // Non-blocking, so that a FIFO or device under a board file's name cannot hang the run.
  posix::PathEnd end;
  SysError error;
  fd_ = posix::OpenTrusted(path, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, end, error);
  if (fd_ < 0) return error;
  // What a root run reads ends up in a bulletin the board's user reads: not a file of
  // someone else's that the board's user may have hard-linked under a board file's name.
  if (posix::HardLinkedByAnother(end.info)) {
    close(fd_);
    fd_ = -1;
    return kHardLinked;
  }
  // A regular file's reads never wait, whatever the flag says.
  if (!S_ISREG(end.info.st_mode)) {
    const int flags = fcntl(fd_, F_GETFL);
    if (flags >= 0) fcntl(fd_, F_SETFL, flags & ~O_NONBLOCK);
  }
  return {};
}

bool InputFile::IsRegularFile() const {
  struct stat info;
  return fd_ >= 0 && fstat(fd_, &info) == 0 && S_ISREG(info.st_mode);
}

unsigned InputFile::Permissions() const {
  struct stat info;
  if (fd_ < 0 || fstat(fd_, &info) != 0) return 0;
  return static_cast<unsigned>(info.st_mode & 07777);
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

}  // namespace bbsrank
