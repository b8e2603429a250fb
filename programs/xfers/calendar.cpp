#include "calendar.h"

#include "bulletin/columns.h"

namespace bbsrank::xfers {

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
