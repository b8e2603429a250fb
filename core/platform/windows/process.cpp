// What every run does first, and its command line.
#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/windows/support.h"

// After windows.h (support.h), which it needs.
#include <shellapi.h>

namespace bbsrank {

// Windows has neither SIGPIPE nor file size signals, and its runtime gives a program
// closed standard handles of its own.
void PrepareProcess() {}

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

}  // namespace bbsrank
