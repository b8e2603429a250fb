// Preloaded into a program, writes at most 100 bytes a call, as a network or FUSE file
// system, or a signal during a large write, may: a write loop that takes a short write for a
// whole one, or goes on from the wrong byte, then writes a wrong file.
//
// Both entry points of a positioned write are defined, the one with the system's off_t and
// the 64-bit one that a 32-bit program built with 64-bit offsets calls: the build's
// _FILE_OFFSET_BITS would make the first a second definition of the other.
#undef _FILE_OFFSET_BITS
#undef _TIME_BITS
#include <dlfcn.h>
#include <sys/types.h>
#include <unistd.h>

#include <cstddef>

namespace {

constexpr std::size_t kMostBytes = 100;

std::size_t Cut(std::size_t count) {
  return count < kMostBytes ? count : kMostBytes;
}

// The C library's own function of that name: it passes a 64-bit offset to the kernel as each
// system wants it (a 32-bit ARM one in an aligned pair of registers).
template <typename Function>
Function Next(const char* name) {
  return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

}  // namespace

extern "C" {

ssize_t write(int fd, const void* bytes, std::size_t count) {
  static const auto next = Next<ssize_t (*)(int, const void*, std::size_t)>("write");
  return next(fd, bytes, Cut(count));
}

ssize_t pwrite(int fd, const void* bytes, std::size_t count, off_t offset) {
  static const auto next = Next<ssize_t (*)(int, const void*, std::size_t, off_t)>("pwrite");
  return next(fd, bytes, Cut(count), offset);
}

ssize_t pwrite64(int fd, const void* bytes, std::size_t count, off64_t offset) {
  static const auto next = Next<ssize_t (*)(int, const void*, std::size_t, off64_t)>("pwrite64");
  return next(fd, bytes, Cut(count), offset);
}

}  // extern "C"
