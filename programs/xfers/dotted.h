// The dotted figures of the transfer board.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace bbsrank::xfers {

// A figure with at most two thousands separators behind a leader of dots and a space,
// 14 characters in all while the figure has at most 13; a longer figure has no leader.
// A negative value is its magnitude, grouped so, with a minus sign in front.
std::string DottedFigure(std::int64_t value);

}  // namespace bbsrank::xfers
