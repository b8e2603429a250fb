// The weekday, date and time that stamp the transfer board.
#pragma once

#include <array>
#include <string>
#include <string_view>

namespace bbsrank::xfers {

// One reading of the local clock. The stamp is built from a single reading, so its
// weekday, date and time always belong to the same moment.
struct ClockReading {
  int year = 1970;  // full year, such as 1994
  int month = 1;    // 1 to 12
  int day = 1;      // 1 to 31
  int weekday = 4;  // 0 = Sunday
  int hour = 0;     // 0 to 23
  int minute = 0;   // 0 to 59
  int second = 0;   // 0 to 59 (60 in a leap second)
};

ClockReading ReadLocalClock();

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
