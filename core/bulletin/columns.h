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

// The dot-padding family.
// Right-aligned, filled with dots on the left; a longer text keeps its first characters.
std::string DotPadLeft(std::string_view text, int width);

// The widest column of the two below.
inline constexpr int kMaxDottedWidth = 40;

// Left-aligned in `width` columns (at most 40), filled with dots; a longer text keeps its
// first characters.
std::string DotPadRight(std::string_view text, int width);

// The text, a space, dark grey, then dots; the whole cut to `width` bytes (at most 40),
// colour sequence included, so the dark grey stays in force after the column.
std::string GreyDotPadRight(std::string_view text, int width);

// Decimal digits with "," before the last three and before the three ahead of them: at most
// two separators, so that a longer figure keeps the rest of its digits in front.
std::string GroupThousands(std::string_view digits);

}  // namespace bbsrank
