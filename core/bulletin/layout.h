// What the bulletins' layouts share: colour sequences by name, the start of a ranked row and
// the credit line.
#pragma once

#include <string>
#include <string_view>

#include "rank/rank_table.h"

namespace bbsrank {

// ANSI colour sequences by name.
inline constexpr std::string_view kReset = "\x1b[0m";
inline constexpr std::string_view kGreen = "\x1b[32m";
inline constexpr std::string_view kYellow = "\x1b[33m";
inline constexpr std::string_view kMagenta = "\x1b[35m";
inline constexpr std::string_view kCyan = "\x1b[36m";
inline constexpr std::string_view kResetYellow = "\x1b[0;33m";

// `lead`, a space, the green place number in two columns, a yellow dot, the name in 20
// columns and the second text in yellow in `second_width` columns. Place 100 gives up
// the space for its third digit, so the row keeps its width.
std::string RankedRowHead(std::string_view lead, int place, const RankedPlace& entry,
                          int second_width);

// `lead`, then the yellow credit name and the version and authors' line after it.
std::string CreditLine(std::string_view lead, std::string_view credit_name);

}  // namespace bbsrank
