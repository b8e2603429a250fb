// Test tool (Windows): runs a program whose standard output is a handle that may not be
// written, as a parent that passes the wrong handle gives it.
//   readonly_stdout FILE PROGRAM [ARG ...]
// opens FILE for reading only, runs PROGRAM with that handle as its standard output (its
// standard error and input this tool's), and exits with PROGRAM's exit status; 125 when
// FILE or PROGRAM cannot be opened or started.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <cstdio>
#include <string>

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: readonly_stdout FILE PROGRAM [ARG ...]\n");
    return 125;
  }
  SECURITY_ATTRIBUTES inherited{sizeof inherited, nullptr, TRUE};
  HANDLE file = CreateFileA(argv[1], GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherited,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    std::fprintf(stderr, "readonly_stdout: %s: error %lu\n", argv[1], GetLastError());
    return 125;
  }
  // The tests' arguments hold no quotes: each is quoted whole.
  std::string command;
  for (int i = 2; i < argc; ++i) {
    if (!command.empty()) command += ' ';
    command += '"' + std::string(argv[i]) + '"';
  }
  STARTUPINFOA start{};
  start.cb = sizeof start;
  start.dwFlags = STARTF_USESTDHANDLES;
  start.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  start.hStdOutput = file;
  start.hStdError = GetStdHandle(STD_ERROR_HANDLE);
  PROCESS_INFORMATION process{};
  if (CreateProcessA(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &start,
                     &process) == 0) {
    std::fprintf(stderr, "readonly_stdout: %s: error %lu\n", argv[2], GetLastError());
    return 125;
  }
  WaitForSingleObject(process.hProcess, INFINITE);
  DWORD status = 125;
  GetExitCodeProcess(process.hProcess, &status);
  return static_cast<int>(status);
}
