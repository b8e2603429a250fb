// The local clock's reading at a given second, in the time zones the test sets for itself.
#include "board/clock.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

namespace bbsrank {
namespace {

// The process's time zone for the test's length.
class InTimeZone {
 public:
  explicit InTimeZone(const char* zone) {
    if (const char* now = std::getenv("TZ")) earlier_ = now;
    setenv("TZ", zone, 1);
    tzset();
  }
  ~InTimeZone() {
    if (earlier_) {
      setenv("TZ", earlier_->c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }

 private:
  std::optional<std::string> earlier_;
};

std::string Shown(const ClockReading& c) {
  char text[48];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d day %d %02d:%02d:%02d", c.year, c.month, c.day,
                c.weekday, c.hour, c.minute, c.second);
  return text;
}

TEST(LocalClockAt, TheSecondAsTheLocalClockReadsIt) {
  const struct {
    const char* zone;
    std::int64_t seconds;
    std::string reading;
  } cases[] = {
      {"UTC0", 1801456200, "2027-02-01 day 1 04:30:00"},
      {"XST-2", 1801456200, "2027-02-01 day 1 06:30:00"},
      {"UTC0", 1798761599, "2026-12-31 day 4 23:59:59"},
      // Two hours east of UTC the year has turned.
      {"XST-2", 1798761599, "2027-01-01 day 5 01:59:59"},
      {"XST+5", 0, "1969-12-31 day 3 19:00:00"},
  };
  for (const auto& c : cases) {
    const InTimeZone zone(c.zone);
    EXPECT_EQ(Shown(LocalClockAt(c.seconds)), c.reading) << c.zone << " " << c.seconds;
  }
}

}  // namespace
}  // namespace bbsrank
