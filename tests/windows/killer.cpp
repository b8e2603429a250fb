// Test tool (Windows): ends a run in the middle of writing, as Task Manager or taskkill /F
// would.
//   killer MS PROGRAM [ARG ...]
// starts PROGRAM in the current directory (which holds no name that starts with a dot),
// waits until a new file of the writer (".*") has its first bytes, waits MS milliseconds more, and
// ends the program with TerminateProcess. Exit status 0 when the program was still running when it
// was ended, 3 when it ended by itself first, 4 when no new file appeared within 60 seconds, 1 when
// PROGRAM cannot be started.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// A name that starts with a dot, as the writer's new files do ("." and ".." aside), with bytes
// in it: the writer is writing. (A run ended in the moment between making its new file and
// marking it for deletion leaves it empty; the next run removes it.)
bool NewFileAppeared() {
  WIN32_FIND_DATAA entry;
  HANDLE search = FindFirstFileA(".*", &entry);
  if (search == INVALID_HANDLE_VALUE) return false;
  bool found = false;
  do {
    const std::string name = entry.cFileName;
    found = name != "." && name != ".." && (entry.nFileSizeLow != 0 || entry.nFileSizeHigh != 0);
  } while (!found && FindNextFileA(search, &entry) != 0);
  FindClose(search);
  return found;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: killer MS PROGRAM [ARG ...]\n");
    return 2;
  }
  std::string command;
  for (int i = 2; i < argc; ++i) command += std::string(i > 2 ? " " : "") + '"' + argv[i] + '"';
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (CreateProcessA(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                     &startup, &process) == 0) {
    std::fprintf(stderr, "killer: cannot start %s: error %lu\n", argv[2], GetLastError());
    return 1;
  }
  int status = 4;
  for (int waited = 0; waited < 60000; ++waited) {
    if (NewFileAppeared()) {
      Sleep(static_cast<DWORD>(std::strtoul(argv[1], nullptr, 10)));
      status = WaitForSingleObject(process.hProcess, 0) == WAIT_TIMEOUT ? 0 : 3;
      break;
    }
    if (WaitForSingleObject(process.hProcess, 1) != WAIT_TIMEOUT) {
      status = 3;
      break;
    }
  }
  TerminateProcess(process.hProcess, 9);
  WaitForSingleObject(process.hProcess, INFINITE);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return status;
}
