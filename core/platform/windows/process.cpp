// What every run does first, and its command line.
#include <csignal>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/windows/support.h"

// After windows.h (support.h), which it needs.
#include <shellapi.h>

namespace bbsrank {

// Windows has neither SIGPIPE nor file size signals, and its runtime gives a program
// closed standard handles of its own.
void PrepareProcess() {
  AwaitSetsOnConsoleEvents();
}

// The C runtime's argv holds the ANSI code page's best fit of each letter (a Greek or CJK
// name becomes question marks, or another name); the wide command line holds every letter.
std::vector<std::string> CommandLineArguments(int argc, char* argv[]) {
  std::vector<std::string> arguments;
  int count = 0;
  LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &count);
  if (wide == nullptr) {
    for (int i = 0; i < argc; ++i) {
      const int size = MultiByteToWideChar(CP_ACP, 0, argv[i], -1, nullptr, 0);
      std::wstring text(static_cast<std::size_t>(size > 0 ? size : 0), L'\0');
      if (size > 0) MultiByteToWideChar(CP_ACP, 0, argv[i], -1, text.data(), size);
      if (!text.empty()) text.pop_back();  // the terminating null
      arguments.push_back(Narrow(text));
    }
    return arguments;
  }
  for (int i = 0; i < count; ++i) arguments.push_back(Narrow(wide[i]));
  LocalFree(wide);
  return arguments;
}

std::optional<std::string> EnvironmentValue(std::string_view name) {
  const wchar_t* value = _wgetenv(Widen(name).c_str());
  if (value == nullptr) return std::nullopt;
  return Narrow(value);
}

std::string DefaultBoardDirectory() {
  return "C:\\BBS";
}

std::string DefaultLogFile() {
  return "C:\\BBSRANK\\NIGHTLY.LOG";
}

unsigned long ProcessId() {
  return GetCurrentProcessId();
}

namespace {

// A console handler runs on a thread of its own, not inside a signal: unlike POSIX's, its
// state needs no place of its own beside the writer's (AwaitSet in replacement_file.cpp).
// The stop asked for, as a signal number.
volatile LONG& AskedToStop() {
  static volatile LONG asked = 0;
  return asked;
}

BOOL WINAPI KeepStopRequest(DWORD event) {
  InterlockedCompareExchange(&AskedToStop(), event == CTRL_C_EVENT ? SIGINT : SIGTERM, 0);
  return TRUE;
}

}  // namespace

void CatchStopRequests() {
  SetConsoleCtrlHandler(KeepStopRequest, TRUE);
}

int StopRequested() {
  return static_cast<int>(AskedToStop());
}

std::string StopName(int signal_number) {
  return signal_number == SIGINT ? "Ctrl-C" : "Ctrl-Break";
}

void Pause(int milliseconds) {
  for (int waited = 0; waited < milliseconds && StopRequested() == 0; waited += 10) Sleep(10);
}

}  // namespace bbsrank
