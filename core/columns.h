// Turning figures into text and setting texts into fixed columns.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace bbsrank {

// Column widths are capped here; a result is always exactly that wide.
inline constexpr int kMaxColumnWidth = 30;

// Decimal, a minus sign in front of a negative value, no fill.
std::string IntToText(std::int64_t value);

// Right-aligned, filled with spaces on the left; a longer text keeps its first characters.
std::string PadLeft(std::string_view text, int width);

// Left-aligned, filled with spaces on the right; a longer text keeps its first characters.
std::string PadRight(std::string_view text, int width);

// Right-aligned, filled with dots on the left; a longer text keeps its first characters.
std::string DotPadLeft(std::string_view text, int width);

}  // namespace bbsrank
