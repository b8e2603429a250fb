// Test tool (Windows): holds a file open as another program would (a node showing a
// bulletin, a viewer, an indexer).
//   holder FILE SHARE MS READY
// opens FILE for reading with the share mode SHARE ("none", or any of the letters r, w, d:
// read, write, delete), creates the file READY once it holds FILE, and lets go after MS
// milliseconds. Exit status 0, or 1 when FILE cannot be opened.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: holder FILE SHARE MS READY\n");
    return 2;
  }
  DWORD share = 0;
  for (const char* c = argv[2]; *c != '\0'; ++c) {
    if (*c == 'r') share |= FILE_SHARE_READ;
    if (*c == 'w') share |= FILE_SHARE_WRITE;
    if (*c == 'd') share |= FILE_SHARE_DELETE;
  }
  HANDLE file = CreateFileA(argv[1], GENERIC_READ, share, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    std::fprintf(stderr, "holder: %s: error %lu\n", argv[1], GetLastError());
    return 1;
  }
  HANDLE ready = CreateFileA(argv[4], GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
  if (ready != INVALID_HANDLE_VALUE) CloseHandle(ready);
  Sleep(static_cast<DWORD>(std::strtoul(argv[3], nullptr, 10)));
  CloseHandle(file);
  return 0;
}
