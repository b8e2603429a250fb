#include "board/clock.h"

#include <ctime>

namespace bbsrank {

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

}  // namespace bbsrank
