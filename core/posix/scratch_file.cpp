// The scratch file: unnamed from the start where the file system allows (O_TMPFILE), else
// unlinked as soon as it is made.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

#include "platform.h"
#include "read_write.h"

namespace bbsrank {

struct ScratchFile::State {
  int fd = -1;
  std::string shown;

  ~State() {
    if (fd >= 0) close(fd);
  }
};

ScratchFile::ScratchFile() : state_(std::make_unique<State>()) {}

ScratchFile::~ScratchFile() = default;

SysError ScratchFile::Open() {
  const char* tmpdir = std::getenv("TMPDIR");
  const std::string directory = tmpdir != nullptr && tmpdir[0] == '/' ? tmpdir : "/tmp";
  state_->shown = "a temporary file in " + directory;
  // O_EXCL: the file can never be given a name later.
  int fd = open(directory.c_str(), O_TMPFILE | O_RDWR | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0 && (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL)) {
    std::string name = directory + "/bbsrank-XXXXXX";
    std::vector<char> path(name.begin(), name.end());
    path.push_back('\0');
    fd = mkostemp(path.data(), O_CLOEXEC);
    if (fd >= 0 && unlink(path.data()) != 0) {
      const int error = errno;
      close(fd);
      return SysError{error};
    }
  }
  if (fd < 0) return SysError{errno};
  state_->fd = fd;
  return {};
}

bool ScratchFile::IsOpen() const {
  return state_->fd >= 0;
}

const std::string& ScratchFile::Shown() const {
  return state_->shown;
}

SysError ScratchFile::WriteAt(std::uint64_t offset, std::span<const unsigned char> bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = pwrite(state_->fd, bytes.data() + done, bytes.size() - done,
                             static_cast<off_t>(offset + done));
    if (n < 0) {
      if (errno == EINTR) continue;
      return SysError{errno};
    }
    if (n == 0) return SysError{ENOSPC};
    done += static_cast<std::size_t>(n);
  }
  return {};
}

SysError ScratchFile::ReadAt(std::uint64_t offset, std::span<unsigned char> buffer,
                             std::size_t& got) {
  return posix::ReadFullAt(state_->fd, offset, buffer, got);
}

}  // namespace bbsrank
