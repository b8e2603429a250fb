// What the Windows platform files share: names as the wide APIs take them, and the wait for
// a file that another program holds open.
#pragma once

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <string>
#include <string_view>

#include "platform/errors.h"

namespace bbsrank {

inline SysError LastError() {
  return SysError{static_cast<int>(GetLastError())};
}

// Names reach the platform as UTF-8, as the run reads its command line (CommandLineArguments)
// from the wide one, so that a name in any letter reaches the system whole; the wide APIs
// take them converted back.
std::wstring Widen(std::string_view text);

// Wide text (a name, the system's words) as the UTF-8 that the run's lines hold.
std::string Narrow(std::wstring_view text);

// A name as the wide APIs take it: converted from UTF-8, and made a full `\\?\` path when it is too
// long for the plain APIs, so that a board deeper than 260 characters works on every Windows,
// whatever the system's long path setting.
std::wstring WidePath(std::string_view path);

// True for the errors that another program's open handle gives (Windows also says "access
// denied" for a file that is open or whose deletion is pending).
bool MayBeInUse(SysError error);

// Makes a console event that would end the run (Ctrl-C, Ctrl-Break, the console's close, when
// no handler of the run keeps it) wait while the files of a set are renamed (DeferredEnding).
// Called once, before any other handler is set, so that the system's own is the only one
// called after it.
void AwaitSetsOnConsoleEvents();

// Runs `attempt` until it succeeds or fails for another reason than the file being in use,
// waiting longer each time, for about ten seconds in all; the last attempt's error.
// `keep_trying(error)` may end the wait early (e.g. when the name is not a plain file).
template <typename Attempt, typename KeepTrying>
SysError RetryWhileInUse(Attempt attempt, KeepTrying keep_trying) {
  // 1, 2, 4 ... 512 ms, then a second at a time: 10.2 s of waiting at most.
  constexpr DWORD kLongestDelay = 1000;
  constexpr DWORD kTotalDelay = 10000;
  DWORD delay = 1;
  DWORD waited = 0;
  for (;;) {
    const SysError error = attempt();
    if (!MayBeInUse(error) || waited >= kTotalDelay || !keep_trying(error)) return error;
    Sleep(delay);
    waited += delay;
    delay = delay * 2 > kLongestDelay ? kLongestDelay : delay * 2;
  }
}

}  // namespace bbsrank
