// The words the pages' headings take from the command line: what is refused, and why.
#include "web/web_pages.h"

#include <gtest/gtest.h>

#include <string>

namespace bbsrank {
namespace {

TEST(PageText, ANameOrTitleMustBeShortPrintableUtf8) {
  const std::string hundred = std::string(98, 'x') + "\xC3\xA9\xE2\x82\xAC";  // 100 characters
  const struct {
    const char* what;
    std::string text;
    std::string problem;
  } cases[] = {
      {"plain words", "Halvorine BBS", ""},
      {"markup is words too", "<b>Caf\xC3\xA9</b> & \"friends\"", ""},
      {"another script", "\xE6\x9D\xB1\xE4\xBA\xAC BBS", ""},
      {"a character of four bytes", "BBS \xF0\x9F\x93\x9E", ""},
      {"a hundred characters", hundred, ""},
      {"a hundred and one", hundred + "x", "is 101 characters long; at most 100"},
      {"code page 437", "Caf\x82", "is not UTF-8 text"},
      {"Latin-1", "Caf\xE9", "is not UTF-8 text"},
      {"a cut character", "Caf\xC3", "is not UTF-8 text"},
      {"an overlong character", "\xC0\xAF", "is not UTF-8 text"},
      {"a surrogate", "\xED\xA0\x80", "is not UTF-8 text"},
      {"an escape", "A\x1B[2J", "holds the control character U+001B"},
      {"a tab", "A\tB", "holds the control character U+0009"},
      {"a line end", "A\r\nB", "holds the control character U+000D"},
      {"DEL", "A\x7F", "holds the control character U+007F"},
      {"a C1 control", "A\xC2\x9B", "holds the control character U+009B"},
      {"a line separator", "A\xE2\x80\xA8", "holds the control character U+2028"},
      {"a right-to-left override",
       "A\xE2\x80\xAE"
       "B",
       "holds the control character U+202E"},
      {"an isolate",
       "A\xE2\x81\xA6"
       "B",
       "holds the control character U+2066"},
      {"the pop of an isolate, the last of them",
       "A\xE2\x81\xA9"
       "B",
       "holds the control character U+2069"},
      {"a left-to-right embedding, the first of the embeddings",
       "A\xE2\x80\xAA"
       "B",
       "holds the control character U+202A"},
      {"narrow no-break space, just past the overrides",
       "A\xE2\x80\xAF"
       "B",
       ""},
      {"no-break space",
       "A\xC2\xA0"
       "B",
       ""},
  };
  for (const auto& c : cases) EXPECT_EQ(PageTextProblem(c.text), c.problem) << c.what;
}

ClockReading At(int year, int month, int day, int weekday, int hour, int minute) {
  return {.year = year,
          .month = month,
          .day = day,
          .weekday = weekday,
          .hour = hour,
          .minute = minute,
          .second = 0};
}

TEST(PeriodTitle, ThePeriodItsStartAndItsClose) {
  const ClockReading monday = At(2027, 2, 1, 1, 4, 30);
  const ClockReading wednesday = At(2027, 2, 3, 3, 16, 12);
  const ClockReading next_monday = At(2027, 2, 8, 1, 4, 30);
  const struct {
    const char* what;
    PeriodShown period;
    std::string title;
  } cases[] = {
      {"this week",
       {false, "2027-W05", monday, false, {}},
       "this week, 2027-W05, since Monday 2027-02-01 04:30"},
      {"this week, begun later",
       {false, "2027-W05", wednesday, false, {}},
       "this week, 2027-W05, since Wednesday 2027-02-03 16:12"},
      {"this month, on a Monday",
       {true, "2027-02", monday, false, {}},
       "this month, 2027-02, since Monday 2027-02-01 04:30"},
      {"last week",
       {false, "2027-W05", monday, true, next_monday},
       "last week, 2027-W05, closed 2027-02-08"},
      {"last week, begun later",
       {false, "2027-W05", wednesday, true, next_monday},
       "last week, 2027-W05, counted since Wednesday 2027-02-03 16:12, closed 2027-02-08"},
      {"last month",
       {true, "2027-01", At(2027, 1, 1, 5, 0, 5), true, monday},
       "last month, 2027-01, closed 2027-02-01"},
      {"last month, begun later, on a Monday",
       {true, "2027-01", At(2027, 1, 25, 1, 9, 0), true, monday},
       "last month, 2027-01, counted since Monday 2027-01-25 09:00, closed 2027-02-01"},
      {"last month, closed late",
       {true, "2027-01", At(2027, 1, 1, 5, 0, 5), true, At(2027, 2, 10, 3, 4, 30)},
       "last month, 2027-01, closed 2027-02-10"},
      {"this week, its snapshot's time unknown",
       {false, "2027-W05", std::nullopt, false, {}},
       "this week, 2027-W05"},
      {"last week, its snapshot's time unknown",
       {false, "2027-W05", std::nullopt, true, next_monday},
       "last week, 2027-W05, closed 2027-02-08"},
      {"a Sunday",
       {false, "2027-W04", At(2027, 1, 31, 0, 23, 59), false, {}},
       "this week, 2027-W04, since Sunday 2027-01-31 23:59"},
      {"a Saturday",
       {false, "2027-W04", At(2027, 1, 30, 6, 0, 0), false, {}},
       "this week, 2027-W04, since Saturday 2027-01-30 00:00"},
  };
  for (const auto& c : cases) EXPECT_EQ(PeriodTitle(c.period), c.title) << c.what;
}

}  // namespace
}  // namespace bbsrank
