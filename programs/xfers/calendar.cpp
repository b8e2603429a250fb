#include "calendar.h"

#include <ctime>

#include "columns.h"

namespace bbsrank::xfers {

ClockReading ReadLocalClock() {
  const std::time_t now = std::time(nullptr);
  const std::tm* local = std::localtime(&now);
  // A clock that cannot be read stands at the start of its epoch.
  if (local == nullptr) return ClockReading{};
  return ClockReading{.year = local->tm_year + 1900,
                      .month = local->tm_mon + 1,
                      .day = local->tm_mday,
                      .weekday = local->tm_wday,
                      .hour = local->tm_hour,
                      .minute = local->tm_min,
                      .second = local->tm_sec};
}

std::string TwoDigits(std::string_view text) {
  if (text.size() > 2) return std::string(text.substr(text.size() - 2));
  if (text.size() == 1) return "0" + std::string(text);
  return std::string(text);
}

std::string TimeText(const ClockReading& reading) {
  return TwoDigits(IntToText(reading.hour)) + ":" + TwoDigits(IntToText(reading.minute)) + ":" +
         TwoDigits(IntToText(reading.second));
}

std::string DateText(const ClockReading& reading) {
  // The year field holds three characters: 2000 to 2899 become 100 to 999, whose last
  // two digits are the year's own.
  const std::string year = IntToText(reading.year - 1900).substr(0, 3);
  return TwoDigits(IntToText(reading.day)) + "-" +
         std::string(MonthNames[static_cast<std::size_t>(reading.month - 1)]) + "-" +
         TwoDigits(year);
}

}  // namespace bbsrank::xfers
