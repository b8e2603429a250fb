// The weekday, date and time that stamp the transfer board.
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "board/clock.h"

namespace bbsrank::xfers {

// By day of the week, 0 = Sunday; each name brings its own leading space.
inline constexpr std::array<std::string_view, 7> DayNames = {
    " Sunday", " Monday", " Tuesday", " Wednesday", " Thursday", " Friday", " Saturday"};

// By month number minus one.
inline constexpr std::array<std::string_view, 12> MonthNames = {
    "Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// A number's decimal text in two characters: the last two of a longer text, a leading
// zero for a single digit; an empty text stays empty.
std::string TwoDigits(std::string_view text);

// "hh:mm:ss".
std::string TimeText(const ClockReading& reading);

// "dd-Mon-yy"; the century is not shown (2000 gives 00).
std::string DateText(const ClockReading& reading);

}  // namespace bbsrank::xfers
