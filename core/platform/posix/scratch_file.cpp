// The scratch file: unnamed from the start where the file system allows (O_TMPFILE), else
// unlinked as soon as it is made.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "platform/platform.h"
#include "platform/posix/held_files.h"
#include "platform/posix/read_write.h"

namespace bbsrank {
namespace {

// A file system that makes no file without a name: a short name, on the list of names that a
// signal removes for the moment between the file's making and its unlinking, so that a run
// ended then leaves nothing in the directory. -1 with the error.
int MakeUnlinked(const std::string& directory, int& error) {
  const int slot = posix::ClaimHeldSlot();
  if (slot < 0) {
    error = kTooManyHeld.code;
    return -1;
  }
  const int held = open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  int fd = -1;
  error = held < 0 ? errno : EEXIST;
  for (int attempt = 0; held >= 0 && fd < 0 && error == EEXIST && attempt < 100; ++attempt) {
    posix::TemporaryName name;
    posix::MakeTemporaryName(name);
    posix::NameHeldSlot(slot, held, name);
    fd = openat(held, name, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
      error = errno;
      posix::UnnameHeldSlot(slot);
    }
  }
  if (fd >= 0) {
    if (unlinkat(held, posix::HeldSlotName(slot), 0) == 0) {
      posix::UnnameHeldSlot(slot);
    } else {
      error = errno;
      close(fd);
      fd = -1;
      posix::UnlinkHeldSlot(slot);  // tried once more; the run fails either way
    }
  }
  posix::ReleaseHeldSlot(slot);
  if (held >= 0) close(held);
  return fd;
}

}  // namespace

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
  int error = errno;
  if (fd < 0 && (error == EOPNOTSUPP || error == EISDIR || error == EINVAL)) {
    fd = MakeUnlinked(directory, error);
  }
  if (fd < 0) return SysError{error};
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
