// Preloaded into a program, writes at most 100 bytes a call, as a network or FUSE file
// system, or a signal during a large write, may: a write loop that takes a short write for a
// whole one, or goes on from the wrong byte, then writes a wrong file.
#include <sys/syscall.h>
#include <sys/types.h>
#include <unistd.h>

#include <cstddef>

extern "C" {

namespace {

constexpr std::size_t kMostBytes = 100;

std::size_t Cut(std::size_t count) {
  return count < kMostBytes ? count : kMostBytes;
}

}  // namespace

ssize_t write(int fd, const void* bytes, std::size_t count) {
  return syscall(SYS_write, fd, bytes, Cut(count));
}

ssize_t pwrite(int fd, const void* bytes, std::size_t count, off_t offset) {
  return syscall(SYS_pwrite64, fd, bytes, Cut(count), offset);
}

ssize_t pwrite64(int fd, const void* bytes, std::size_t count, off64_t offset) {
  return syscall(SYS_pwrite64, fd, bytes, Cut(count), offset);
}

}  // extern "C"
