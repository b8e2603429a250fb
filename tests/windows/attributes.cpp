// Test tool (Windows): a file's attributes as a program sees them.
//   attributes FILE [HEX]
// prints FILE's attributes as 8 hex digits, or sets them to HEX first. Exit status 0, or 1
// when FILE's attributes cannot be read or set.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
  if (argc != 2 && argc != 3) {
    std::fprintf(stderr, "usage: attributes FILE [HEX]\n");
    return 2;
  }
  if (argc == 3 &&
      SetFileAttributesA(argv[1], static_cast<DWORD>(std::strtoul(argv[2], nullptr, 16))) == 0) {
    std::fprintf(stderr, "attributes: %s: error %lu\n", argv[1], GetLastError());
    return 1;
  }
  const DWORD attributes = GetFileAttributesA(argv[1]);
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    std::fprintf(stderr, "attributes: %s: error %lu\n", argv[1], GetLastError());
    return 1;
  }
  std::printf("%08lx\n", static_cast<unsigned long>(attributes));
  return 0;
}
