// The dotted columns of the transfer board: names led out with dots, figures led in.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace bbsrank::xfers {

// The widest field that DotPadRight fills.
inline constexpr int kMaxDottedWidth = 40;

// A figure with at most two thousands separators behind a leader of dots and a space,
// 14 characters in all while the figure has at most 13; a longer figure has no leader.
// A negative value is its magnitude, grouped so, with a minus sign in front.
std::string DottedFigure(std::int64_t value);

// The text left-aligned in `width` columns (at most 40), filled with dots; a longer
// text keeps its first characters.
std::string DotPadRight(std::string_view text, int width);

}  // namespace bbsrank::xfers
