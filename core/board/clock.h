// The local clock, read once for what a run stamps.
#pragma once

#include <cstdint>

namespace bbsrank {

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

// The local clock's reading at `seconds` since 1970-01-01 00:00 UTC (a file's time).
ClockReading LocalClockAt(std::int64_t seconds);

}  // namespace bbsrank
