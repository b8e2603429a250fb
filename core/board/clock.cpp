#include "board/clock.h"

#include <ctime>

namespace bbsrank {

// A 32-bit time_t ends in January 2038 (the build asks a 32-bit Linux for 64 bits).
static_assert(sizeof(std::time_t) == 8, "time_t must be 64 bits: build with -D_TIME_BITS=64");

ClockReading ReadLocalClock() {
  const std::time_t now = std::time(nullptr);
  // A clock that cannot be read stands at the start of its epoch: a time of -1 is no
  // reading, whatever localtime would make of it.
  if (now == static_cast<std::time_t>(-1)) return ClockReading{};
  return LocalClockAt(now);
}

ClockReading LocalClockAt(std::int64_t seconds) {
  const auto time = static_cast<std::time_t>(seconds);
  const std::tm* local = std::localtime(&time);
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
