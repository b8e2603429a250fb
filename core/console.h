// Console lines end with CR LF, as the board's callers' terminals expect.
#pragma once

#include <string_view>

namespace bbsrank {

void ConsoleLine(std::string_view text);

// The empty line and "Program Terminated! USERS.DAT not found!"; returns exit status 0.
int ReportUsersMissing();

// A line holding one space, then the usage line; returns exit status 0.
int ReportUsage(std::string_view usage_line);

// One support line for the whole suite.
inline constexpr std::string_view kSupportLine =
    "Support: Halvorine Systems, voice 555-0142, ask for Mel Okafor.";

}  // namespace bbsrank
