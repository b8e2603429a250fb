// Console lines end with CR LF, as the board's callers' terminals expect.
#pragma once

#include <string>
#include <string_view>

// Cp437ToUtf8 and Cp437UpperByte, which the console and its callers use.
#include "base/cp437.h"

namespace bbsrank {

// Writes `text` and CR LF to stdout: the exact bytes to a file or a pipe; on a terminal
// whose locale's character set is UTF-8, code page 437 bytes as UTF-8.
void ConsoleLine(std::string_view text);

// Writes out what is left of the console. A console that could not be written (a full
// device, a closed pipe) gets one line on stderr, when stderr still works; the run's exit
// status stays `status`, the bulletin's.
int FinishConsole(std::string_view program, int status);

// Writes out the console now, before a line on stderr; a failure gets its one line there.
void FlushConsole(std::string_view program);

// `text` for a stderr or log line: each control byte (below 0x20, and 0x7F) as \xNN, and each
// C1 control in UTF-8 (U+0080 to U+009F) as \xC2\xNN, so that a name or path cannot end the
// line early, forge another in a log or drive a terminal. Every other byte stays as it is.
std::string PlainText(std::string_view text);

// The plain error line "<program>: <text>" on stderr, with `text` in its plain form, after what the
// console holds, so that both come out in order where they go to one place.
void ErrorLine(std::string_view program, std::string_view text);

// The empty line and "Program Terminated! USERS.DAT not found!", and on stderr where it was
// looked for (UsersMissingText); returns exit status 2, DOS's "file not found".
int ReportUsersMissing(std::string_view program);
// "USERS.DAT: not found in DIRECTORY", the current directory.
std::string UsersMissingText();

// A line holding one space, then the usage line, and on stderr what was wrong; returns exit
// status 1.
int ReportUsage(std::string_view program, std::string_view usage_line, std::string_view problem);

// One support line for the whole suite.
inline constexpr std::string_view kSupportLine =
    "Support: Halvorine Systems, voice 555-0142, ask for Mel Okafor.";

}  // namespace bbsrank
