// The calendar texts and dotted figures of the transfer board.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

#include "calendar.h"
#include "dotted.h"
#include "expected_layout.h"

namespace {

using expected::Dots;

using namespace bbsrank::xfers;
using bbsrank::ClockReading;
using bbsrank::ReadLocalClock;

TEST(TwoDigits, KeepsTwoCharacters) {
  const struct {
    std::string text, two;
  } cases[] = {{"7", "07"}, {"45", "45"}, {"123", "23"}, {"", ""}, {"0", "00"}, {"1994", "94"}};
  for (const auto& c : cases) EXPECT_EQ(TwoDigits(c.text), c.two) << c.text;
}

TEST(Calendar, StampsOfFixedReadings) {
  const struct {
    ClockReading reading;
    std::string day, date, time;
  } cases[] = {
      {{.year = 1994, .month = 3, .day = 6, .weekday = 0, .hour = 9, .minute = 5, .second = 7},
       " Sunday",
       "06-Mar-94",
       "09:05:07"},
      {{.year = 1994, .month = 3, .day = 5, .weekday = 6, .hour = 23, .minute = 59, .second = 59},
       " Saturday",
       "05-Mar-94",
       "23:59:59"},
      {{.year = 2000, .month = 1, .day = 1, .weekday = 6, .hour = 0, .minute = 0, .second = 0},
       " Saturday",
       "01-Jan-00",
       "00:00:00"},
      {{.year = 1999, .month = 12, .day = 31, .weekday = 5, .hour = 12, .minute = 30, .second = 0},
       " Friday",
       "31-Dec-99",
       "12:30:00"},
      {{.year = 1905, .month = 2, .day = 14, .weekday = 2, .hour = 1, .minute = 2, .second = 3},
       " Tuesday",
       "14-Feb-05",
       "01:02:03"},
      {{.year = 2009, .month = 9, .day = 9, .weekday = 3, .hour = 10, .minute = 10, .second = 10},
       " Wednesday",
       "09-Sep-09",
       "10:10:10"},
      {{.year = 2023, .month = 6, .day = 15, .weekday = 4, .hour = 18, .minute = 0, .second = 9},
       " Thursday",
       "15-Jun-23",
       "18:00:09"},
      {{.year = 2107, .month = 11, .day = 22, .weekday = 1, .hour = 7, .minute = 45, .second = 1},
       " Monday",
       "22-Nov-07",
       "07:45:01"},
  };
  for (const auto& c : cases) {
    const ClockReading& r = c.reading;
    EXPECT_EQ(DayNames[static_cast<std::size_t>(r.weekday)], c.day) << c.date;
    EXPECT_EQ(DateText(r), c.date);
    EXPECT_EQ(TimeText(r), c.time) << c.date;
  }
  const ClockReading sunday{
      .year = 1994, .month = 3, .day = 6, .weekday = 0, .hour = 9, .minute = 5, .second = 7};
  EXPECT_EQ("At" + std::string(DayNames[0]) + " " + DateText(sunday) + " " + TimeText(sunday),
            "At Sunday 06-Mar-94 09:05:07");
}

TEST(Calendar, NamesOfDaysAndMonths) {
  EXPECT_EQ(DayNames[0].size(), 7u);
  EXPECT_EQ(DayNames[3], " Wednesday");
  const std::string months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  for (int month = 1; month <= 12; ++month) {
    const ClockReading r{
        .year = 1994, .month = month, .day = 1, .weekday = 0, .hour = 0, .minute = 0, .second = 0};
    EXPECT_EQ(DateText(r), "01-" + months[month - 1] + "-94");
  }
}

TEST(Calendar, TextsKeepTheirWidthsOverEveryReading) {
  for (int year = 1900; year < 2900; year += 7) {
    for (int day = 1; day <= 31; day += 5) {
      const ClockReading r{.year = year,
                           .month = 1 + day % 12,
                           .day = day,
                           .weekday = day % 7,
                           .hour = day % 24,
                           .minute = (day * 7) % 60,
                           .second = 59};
      EXPECT_EQ(DateText(r).size(), 9u) << year;
      EXPECT_EQ(TimeText(r).size(), 8u) << year;
    }
  }
}

TEST(Calendar, ReadsTheClockAsAPlausibleReading) {
  const ClockReading r = ReadLocalClock();
  EXPECT_GE(r.year, 1970);
  EXPECT_GE(r.month, 1);
  EXPECT_LE(r.month, 12);
  EXPECT_GE(r.weekday, 0);
  EXPECT_LE(r.weekday, 6);
}

TEST(DottedFigure, GroupsAndLeadsFigures) {
  constexpr std::int64_t kInt32Max = std::numeric_limits<std::int32_t>::max();
  constexpr std::int64_t kInt64Min = std::numeric_limits<std::int64_t>::min();
  const struct {
    std::int64_t value;
    std::string figure;
  } cases[] = {
      {0, Dots(12) + " 0"},
      {7, Dots(12) + " 7"},
      {999, Dots(10) + " 999"},
      {1000, Dots(8) + " 1,000"},
      {1234, Dots(8) + " 1,234"},
      {999999, Dots(6) + " 999,999"},
      {1000000, Dots(4) + " 1,000,000"},
      {1234567, Dots(4) + " 1,234,567"},
      {12345678, Dots(3) + " 12,345,678"},
      {999999999, Dots(2) + " 999,999,999"},
      {1000000000, Dots(1) + " 1000,000,000"},
      {kInt32Max, Dots(1) + " 2147,483,647"},
      // Beyond 32 bits, still two separators; 13 characters still have their space.
      {kInt32Max + 1, Dots(1) + " 2147,483,648"},
      {4294967296, Dots(1) + " 4294,967,296"},
      {10000000000, " 10000,000,000"},
      {99999999999, " 99999,999,999"},
      {100000000000, "100000,000,000"},
      {std::numeric_limits<std::int64_t>::max(), "9223372036854,775,807"},
      // Negatives: the magnitude grouped, the sign in front, led by its whole length.
      {-1, Dots(11) + " -1"},
      {-123, Dots(9) + " -123"},
      {-1234, Dots(7) + " -1,234"},
      {-123456, Dots(5) + " -123,456"},
      {-2147483648, " -2147,483,648"},
      {-10000000000, "-10000,000,000"},
      {kInt64Min, "-9223372036854,775,808"},
  };
  for (const auto& c : cases) EXPECT_EQ(DottedFigure(c.value), c.figure) << c.value;
}

}  // namespace
