// The board's night: the all-time bulletins, then each period's (its closing standings and new
// snapshot on its first night), the web pages and their index, one line that tells the
// night; or, for --dry-run, what tonight would do and what it would refuse.
#pragma once

#include <span>
#include <string>

#include "base/failure.h"

namespace bbsrank::nightly {

// The exit statuses, the same on every system.
inline constexpr int kAllWritten = 0;
inline constexpr int kFailed = 1;      // a failure (logged); the rest was written
inline constexpr int kNothingRan = 2;  // the board cannot be used: nothing was touched
inline constexpr int kBoardKept = 3;   // another run kept the board past the wait

// The whole command: its arguments (the program's name first) as CommandLineArguments gives
// them; `stdout_missing` the error of a standard output the run was started without. Returns
// the exit status (128 and a signal's number when a stop was asked for).
int RunNight(std::span<const std::string> arguments, SysError stdout_missing);

}  // namespace bbsrank::nightly
