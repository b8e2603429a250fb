// Preloaded into a program, refuses every allocation of a mebibyte or more, as a system
// out of memory refuses the first large one: a test sees how the program ends then.
#include <cerrno>
#include <cstddef>

extern "C" {

void* __libc_malloc(std::size_t size);
void* __libc_calloc(std::size_t count, std::size_t size);
void* __libc_realloc(void* old, std::size_t size);

namespace {

constexpr std::size_t kRefusedFrom = std::size_t{1} << 20;

bool Refused(std::size_t size) {
  if (size < kRefusedFrom) return false;
  errno = ENOMEM;
  return true;
}

}  // namespace

void* malloc(std::size_t size) {
  return Refused(size) ? nullptr : __libc_malloc(size);
}

void* calloc(std::size_t count, std::size_t size) {
  // A product that overflows is as large as any.
  const bool large = size != 0 && count > kRefusedFrom / size;
  return Refused(large ? kRefusedFrom : count * size) ? nullptr : __libc_calloc(count, size);
}

void* realloc(void* old, std::size_t size) {
  return Refused(size) ? nullptr : __libc_realloc(old, size);
}

}  // extern "C"
