// Tonight's steps as a function of the stamps, the date and the periods asked for: ISO weeks
// across years of 52 and 53 weeks, month ends, leap days, nights late, the clock set back, and
// every stamp fault.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "night_plan.h"

namespace {

using bbsrank::nightly::CivilDate;
using bbsrank::nightly::NightPlan;
using bbsrank::nightly::PeriodKind;
using bbsrank::nightly::PeriodOnDisk;
using bbsrank::nightly::PeriodPlan;
using bbsrank::nightly::Stamp;
using State = Stamp::State;

CivilDate On(int year, int month, int day) {
  return {.year = year, .month = month, .day = day};
}

TEST(PeriodNames, AreTheIsoWeekAndTheMonthOfTheDate) {
  const struct {
    CivilDate date;
    const char* week;
    const char* month;
  } cases[] = {
      {On(2026, 12, 21), "2026-W52", "2026-12"},  // Monday
      {On(2026, 12, 28), "2026-W53", "2026-12"},  // Monday of a 53rd week
      {On(2027, 1, 1), "2026-W53", "2027-01"},    // a Friday still in the old year's week
      {On(2027, 1, 3), "2026-W53", "2027-01"},    // Sunday, its last day
      {On(2027, 1, 4), "2027-W01", "2027-01"},    // Monday
      {On(2024, 12, 30), "2025-W01", "2024-12"},  // a Monday already in the next year's week
      {On(2021, 1, 3), "2020-W53", "2021-01"},
      {On(2020, 12, 31), "2020-W53", "2020-12"},
      {On(2008, 12, 29), "2009-W01", "2008-12"},
      {On(2024, 2, 29), "2024-W09", "2024-02"},  // leap days
      {On(2000, 2, 29), "2000-W09", "2000-02"},
      {On(2024, 3, 1), "2024-W09", "2024-03"},
      {On(2099, 12, 31), "2099-W53", "2099-12"},
      {On(1999, 1, 1), "1998-W53", "1999-01"},
      {On(2015, 12, 31), "2015-W53", "2015-12"},
      {On(2016, 1, 3), "2015-W53", "2016-01"},
      {On(2016, 1, 4), "2016-W01", "2016-01"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(bbsrank::nightly::DateText(c.date));
    EXPECT_EQ(PeriodName(PeriodKind::Week, c.date), c.week);
    EXPECT_EQ(PeriodName(PeriodKind::Month, c.date), c.month);
    EXPECT_TRUE(IsPeriodName(PeriodKind::Week, c.week));
    EXPECT_TRUE(IsPeriodName(PeriodKind::Month, c.month));
  }
}

TEST(PeriodNames, ThePeriodBeforeIsAWeekOrAMonthEarlier) {
  const struct {
    CivilDate date;
    const char* week;
    const char* month;
  } cases[] = {
      {On(2027, 1, 4), "2026-W53", "2026-12"}, {On(2026, 12, 28), "2026-W52", "2026-11"},
      {On(2027, 1, 1), "2026-W52", "2026-12"}, {On(2026, 3, 31), "2026-W13", "2026-02"},
      {On(2024, 3, 1), "2024-W08", "2024-02"}, {On(2021, 1, 4), "2020-W53", "2020-12"},
      {On(2025, 1, 1), "2024-W52", "2024-12"},  // 2025-W01's Wednesday; 2024 has 52 weeks
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(bbsrank::nightly::DateText(c.date));
    EXPECT_EQ(PreviousPeriodName(PeriodKind::Week, c.date), c.week);
    EXPECT_EQ(PreviousPeriodName(PeriodKind::Month, c.date), c.month);
  }
}

TEST(PeriodNames, DaysCountFromNineteenSeventyBothWays) {
  for (const CivilDate date : {On(1970, 1, 1), On(1969, 12, 31), On(2000, 2, 29), On(2000, 3, 1),
                               On(1900, 3, 1), On(2100, 2, 28), On(2026, 12, 31)}) {
    SCOPED_TRACE(bbsrank::nightly::DateText(date));
    const CivilDate back = bbsrank::nightly::CivilFromDays(bbsrank::nightly::DaysFromCivil(date));
    EXPECT_EQ(back.year, date.year);
    EXPECT_EQ(back.month, date.month);
    EXPECT_EQ(back.day, date.day);
  }
  EXPECT_EQ(bbsrank::nightly::DaysFromCivil(On(1970, 1, 1)), 0);
  EXPECT_EQ(bbsrank::nightly::DaysFromCivil(On(2000, 3, 1)) -
                bbsrank::nightly::DaysFromCivil(On(2000, 2, 28)),
            2);
  EXPECT_EQ(bbsrank::nightly::DaysFromCivil(On(1900, 3, 1)) -
                bbsrank::nightly::DaysFromCivil(On(1900, 2, 28)),
            1);
}

TEST(PeriodNames, OnlyARealPeriodsNameIsOne) {
  const struct {
    PeriodKind kind;
    const char* name;
    bool valid;
  } cases[] = {
      {PeriodKind::Week, "2026-W01", true},  {PeriodKind::Week, "2026-W53", true},
      {PeriodKind::Week, "2027-W53", false},  // 2027 has 52 weeks
      {PeriodKind::Week, "2026-W00", false}, {PeriodKind::Week, "2026-W54", false},
      {PeriodKind::Week, "2026-w01", false}, {PeriodKind::Week, "2026-W1", false},
      {PeriodKind::Week, "26-W01", false},   {PeriodKind::Week, "2026-12", false},
      {PeriodKind::Week, "", false},         {PeriodKind::Week, "2026-W01 ", false},
      {PeriodKind::Month, "2026-12", true},  {PeriodKind::Month, "2026-01", true},
      {PeriodKind::Month, "2026-13", false}, {PeriodKind::Month, "2026-00", false},
      {PeriodKind::Month, "2026-1", false},  {PeriodKind::Month, "2026-W01", false},
      {PeriodKind::Month, "soon", false},    {PeriodKind::Month, "2026/12", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(IsPeriodName(c.kind, c.name), c.valid) << c.name;
  }
}

TEST(PeriodNames, AStampIsItsFirstLineWithoutItsLineEnd) {
  const struct {
    std::string bytes;
    const char* line;
  } cases[] = {
      {"2026-W52\n", "2026-W52"},
      {"2026-W52\r\n", "2026-W52"},  // as the batch file wrote
      {"2026-W52", "2026-W52"},
      {"2026-W52  \n", "2026-W52"},
      {"2026-W52\n2026-W53\n", "2026-W52"},
      // Saved by an editor that starts UTF-8 text with its byte order mark (Notepad).
      {"\xEF\xBB\xBF"
       "2026-W52\r\n",
       "2026-W52"},
      {"\xEF\xBB"
       "2026-W52\n",
       "\xEF\xBB"
       "2026-W52"},
      {"\n2026-W52\n", ""},
      {"", ""},
      {std::string(100, 'x'),
       "xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx"
       "xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(bbsrank::nightly::StampLine(c.bytes), c.line) << c.bytes;
  }
}

Stamp Missing() {
  return {.state = State::Missing, .text = {}, .reason = {}};
}
Stamp Says(std::string text) {
  return {.state = State::Read, .text = std::move(text), .reason = {}};
}
Stamp Unreadable(std::string reason) {
  return {.state = State::Unreadable, .text = {}, .reason = std::move(reason)};
}

// One period's plan: every field that matters, as a line, so that a case names them all.
std::string Shown(const PeriodPlan& plan) {
  if (!plan.refused.empty()) return "refused: " + plan.refused;
  std::string shown = "tonight " + plan.tonight + ", counted " + plan.counted;
  if (!plan.close.empty()) shown += ", close " + plan.close + (plan.late ? " late" : "");
  if (plan.take) shown += ", take";
  if (plan.earlier) shown += ", earlier";
  if (!plan.retake_why.empty()) shown += " (" + plan.retake_why + ")";
  return shown;
}

TEST(PlanPeriod, EveryNightThereCanBe) {
  const struct {
    const char* what;
    PeriodKind kind;
    CivilDate tonight;
    PeriodOnDisk disk;
    std::string plan;
  } cases[] = {
      {"the first night ever",
       PeriodKind::Week,
       On(2026, 12, 21),
       {.stamp = Missing(), .snapshot_users = false, .closed = Missing(), .snapshot_unknown = {}},
       "tonight 2026-W52, counted 2026-W52, take"},
      {"a snapshot without its stamp",
       PeriodKind::Week,
       On(2026, 12, 21),
       {.stamp = Missing(), .snapshot_users = true, .closed = Missing(), .snapshot_unknown = {}},
       "tonight 2026-W52, counted 2026-W52, take (the snapshot snapshots/week has no stamp "
       "(snapshots/week/PERIOD))"},
      {"within the week",
       PeriodKind::Week,
       On(2026, 12, 24),
       {.stamp = Says("2026-W52"),
        .snapshot_users = true,
        .closed = Missing(),
        .snapshot_unknown = {}},
       "tonight 2026-W52, counted 2026-W52"},
      {"a Monday",
       PeriodKind::Week,
       On(2026, 12, 28),
       {.stamp = Says("2026-W52"),
        .snapshot_users = true,
        .closed = Missing(),
        .snapshot_unknown = {}},
       "tonight 2026-W53, counted 2026-W53, close 2026-W52, take"},
      {"the Monday after a 53rd week",
       PeriodKind::Week,
       On(2027, 1, 4),
       {.stamp = Says("2026-W53"),
        .snapshot_users = true,
        .closed = Says("2026-W52"),
        .snapshot_unknown = {}},
       "tonight 2027-W01, counted 2027-W01, close 2026-W53, take"},
      {"a week skipped over a year's end",
       PeriodKind::Week,
       On(2027, 1, 4),
       {.stamp = Says("2026-W52"),
        .snapshot_users = true,
        .closed = Missing(),
        .snapshot_unknown = {}},
       "tonight 2027-W01, counted 2027-W01, close 2026-W52 late, take"},
      {"three weeks off",
       PeriodKind::Week,
       On(2027, 1, 11),
       {.stamp = Says("2026-W52"),
        .snapshot_users = true,
        .closed = Missing(),
        .snapshot_unknown = {}},
       "tonight 2027-W02, counted 2027-W02, close 2026-W52 late, take"},
      {"the Monday after 2020's 53rd week",
       PeriodKind::Week,
       On(2021, 1, 4),
       {.stamp = Says("2020-W53"),
        .snapshot_users = true,
        .closed = Missing(),
        .snapshot_unknown = {}},
       "tonight 2021-W01, counted 2021-W01, close 2020-W53, take"},
      {"a leap day within its week",
       PeriodKind::Week,
       On(2024, 2, 29),
       {.stamp = Says("2024-W09"),
        .snapshot_users = true,
        .closed = Missing(),
        .snapshot_unknown = {}},
       "tonight 2024-W09, counted 2024-W09"},
      {"a leap day in its month",
       PeriodKind::Month,
       On(2024, 2, 29),
       {.stamp = Says("2024-02"),
        .snapshot_users = true,
        .closed = Missing(),
        .snapshot_unknown = {}},
       "tonight 2024-02, counted 2024-02"},
      {"the 1st after a leap day",
       PeriodKind::Month,
       On(2024, 3, 1),
       {.stamp = Says("2024-02"),
        .snapshot_users = true,
        .closed = Says("2024-01"),
        .snapshot_unknown = {}},
       "tonight 2024-03, counted 2024-03, close 2024-02, take"},
      {"the 1st of a year",
       PeriodKind::Month,
       On(2027, 1, 1),
       {.stamp = Says("2026-12"),
        .snapshot_users = true,
        .closed = Missing(),
        .snapshot_unknown = {}},
       "tonight 2027-01, counted 2027-01, close 2026-12, take"},
      {"a month off",
       PeriodKind::Month,
       On(2027, 1, 1),
       {.stamp = Says("2026-11"),
        .snapshot_users = true,
        .closed = Missing(),
        .snapshot_unknown = {}},
       "tonight 2027-01, counted 2027-01, close 2026-11 late, take"},
      {"a month's end on its last night",
       PeriodKind::Month,
       On(2026, 12, 31),
       {.stamp = Says("2026-12"),
        .snapshot_users = true,
        .closed = Missing(),
        .snapshot_unknown = {}},
       "tonight 2026-12, counted 2026-12"},
      {"the clock set back over a year's end",
       PeriodKind::Month,
       On(2026, 12, 31),
       {.stamp = Says("2027-01"),
        .snapshot_users = true,
        .closed = Missing(),
        .snapshot_unknown = {}},
       "tonight 2026-12, counted 2027-01, earlier"},
      {"the clock set back a week",
       PeriodKind::Week,
       On(2026, 12, 27),
       {.stamp = Says("2026-W53"),
        .snapshot_users = true,
        .closed = Missing(),
        .snapshot_unknown = {}},
       "tonight 2026-W52, counted 2026-W53, earlier"},
      {"the snapshot's users gone",
       PeriodKind::Week,
       On(2026, 12, 20),
       {.stamp = Says("2026-W51"),
        .snapshot_users = false,
        .closed = Missing(),
        .snapshot_unknown = {}},
       "tonight 2026-W51, counted 2026-W51, take (the snapshot snapshots/week/USERS.DAT of "
       "2026-W51 is missing)"},
      {"the users gone on a Monday: nothing to close from",
       PeriodKind::Week,
       On(2026, 12, 21),
       {.stamp = Says("2026-W51"),
        .snapshot_users = false,
        .closed = Missing(),
        .snapshot_unknown = {}},
       "tonight 2026-W52, counted 2026-W52, take (the snapshot snapshots/week/USERS.DAT of "
       "2026-W51 is missing)"},
      {"closed already by a run that ended after it",
       PeriodKind::Week,
       On(2026, 12, 28),
       {.stamp = Says("2026-W52"),
        .snapshot_users = true,
        .closed = Says("2026-W52"),
        .snapshot_unknown = {}},
       "tonight 2026-W53, counted 2026-W53, take"},
      {"a closing of an older period",
       PeriodKind::Week,
       On(2026, 12, 28),
       {.stamp = Says("2026-W52"),
        .snapshot_users = true,
        .closed = Says("2026-W51"),
        .snapshot_unknown = {}},
       "tonight 2026-W53, counted 2026-W53, close 2026-W52, take"},
      {"a stamp that cannot be read",
       PeriodKind::Week,
       On(2026, 12, 28),
       {.stamp = Unreadable("Permission denied"),
        .snapshot_users = true,
        .closed = Missing(),
        .snapshot_unknown = {}},
       "refused: week: the stamp snapshots/week/PERIOD cannot be read (Permission denied); no "
       "week bulletin written"},
      {"a stamp that names no period",
       PeriodKind::Month,
       On(2026, 12, 28),
       {.stamp = Says("soon"), .snapshot_users = true, .closed = Missing(), .snapshot_unknown = {}},
       "refused: month: the stamp snapshots/month/PERIOD names no month (\"soon\"); no month "
       "bulletin written: remove it, and the next run takes a new snapshot"},
      {"a week's stamp for the month",
       PeriodKind::Month,
       On(2026, 12, 28),
       {.stamp = Says("2026-W52"),
        .snapshot_users = true,
        .closed = Missing(),
        .snapshot_unknown = {}},
       "refused: month: the stamp snapshots/month/PERIOD names no month (\"2026-W52\"); no month "
       "bulletin written: remove it, and the next run takes a new snapshot"},
      {"a week no year has",
       PeriodKind::Week,
       On(2027, 1, 4),
       {.stamp = Says("2027-W53"),
        .snapshot_users = true,
        .closed = Missing(),
        .snapshot_unknown = {}},
       "refused: week: the stamp snapshots/week/PERIOD names no week (\"2027-W53\"); no week "
       "bulletin written: remove it, and the next run takes a new snapshot"},
      {"an unreadable stamp without a snapshot",
       PeriodKind::Week,
       On(2026, 12, 28),
       {.stamp = Unreadable("Not a regular file"),
        .snapshot_users = false,
        .closed = Missing(),
        .snapshot_unknown = {}},
       "refused: week: the stamp snapshots/week/PERIOD cannot be read (Not a regular file); no "
       "week bulletin written"},
      // A snapshot directory that cannot be listed is no missing snapshot: mid-week, on the
      // closing night, or without a stamp, nothing of the period is done.
      {"the snapshot cannot be looked for mid-week",
       PeriodKind::Week,
       On(2026, 12, 23),
       {.stamp = Says("2026-W52"),
        .snapshot_users = false,
        .closed = Missing(),
        .snapshot_unknown = "snapshots/week cannot be listed: Input/output error"},
       "refused: week: the snapshot's user file cannot be looked for (snapshots/week cannot be "
       "listed: Input/output error); no week bulletin written"},
      {"the snapshot cannot be looked for on its closing night",
       PeriodKind::Month,
       On(2027, 1, 1),
       {.stamp = Says("2026-12"),
        .snapshot_users = false,
        .closed = Says("2026-11"),
        .snapshot_unknown = "snapshots/month/USERS.DAT: Input/output error"},
       "refused: month: the snapshot's user file cannot be looked for "
       "(snapshots/month/USERS.DAT: Input/output error); no month bulletin written"},
      {"the snapshot cannot be looked for and has no stamp",
       PeriodKind::Week,
       On(2026, 12, 23),
       {.stamp = Missing(),
        .snapshot_users = false,
        .closed = Missing(),
        .snapshot_unknown = "snapshots/week cannot be listed: Permission denied"},
       "refused: week: the snapshot's user file cannot be looked for (snapshots/week cannot be "
       "listed: Permission denied); no week bulletin written"},
      {"the closing's stamp cannot be read",
       PeriodKind::Week,
       On(2026, 12, 28),
       {.stamp = Says("2026-W52"),
        .snapshot_users = true,
        .closed = Unreadable("Input/output error"),
        .snapshot_unknown = {}},
       "refused: week: the stamp last-week/PERIOD cannot be read (Input/output error); no week "
       "bulletin written"},
      {"the closing's stamp names no period",
       PeriodKind::Week,
       On(2026, 12, 28),
       {.stamp = Says("2026-W52"),
        .snapshot_users = true,
        .closed = Says("x"),
        .snapshot_unknown = {}},
       "refused: week: the stamp last-week/PERIOD names no week (\"x\"); no week bulletin "
       "written: remove it, and the next run takes a new snapshot"},
      {"the closing's stamp unread while the week goes on",
       PeriodKind::Week,
       On(2026, 12, 24),
       {.stamp = Says("2026-W52"),
        .snapshot_users = true,
        .closed = Unreadable("Input/output error"),
        .snapshot_unknown = {}},
       "tonight 2026-W52, counted 2026-W52"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Shown(PlanPeriod(c.kind, c.tonight, c.disk)), c.plan);
  }
}

TEST(PlanNight, EachPeriodAskedForOnceInItsOrder) {
  const PeriodOnDisk nothing{
      .stamp = Missing(), .snapshot_users = false, .closed = Missing(), .snapshot_unknown = {}};
  const struct {
    const char* setting;
    std::vector<std::string> periods;  // the plans' tonight, in order
    std::vector<std::string> unknown;
  } cases[] = {
      {"week month", {"2026-W53", "2026-12"}, {}},
      {"month week", {"2026-12", "2026-W53"}, {}},
      {"  month\tweek  week ", {"2026-12", "2026-W53"}, {}},
      {"none", {}, {}},
      {"", {}, {}},
      {"week none", {"2026-W53"}, {}},
      {"year week *.DAT", {"2026-W53"}, {"year", "*.DAT"}},
      {"Week", {}, {"Week"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.setting);
    const std::vector<std::string> words = bbsrank::nightly::PeriodWords(c.setting);
    const NightPlan night = PlanNight(words, On(2026, 12, 28), nothing, nothing);
    std::vector<std::string> periods;
    for (const PeriodPlan& plan : night.periods) periods.push_back(plan.tonight);
    EXPECT_EQ(periods, c.periods);
    EXPECT_EQ(night.unknown_words, c.unknown);
  }
  // Each period from its own stamps.
  const PeriodOnDisk week{.stamp = Says("2026-W52"),
                          .snapshot_users = true,
                          .closed = Missing(),
                          .snapshot_unknown = {}};
  const PeriodOnDisk month{.stamp = Says("2026-12"),
                           .snapshot_users = true,
                           .closed = Missing(),
                           .snapshot_unknown = {}};
  const std::vector<std::string> words = {"week", "month"};
  const NightPlan night = PlanNight(words, On(2026, 12, 28), week, month);
  ASSERT_EQ(night.periods.size(), 2u);
  EXPECT_EQ(Shown(night.periods[0]), "tonight 2026-W53, counted 2026-W53, close 2026-W52, take");
  EXPECT_EQ(Shown(night.periods[1]), "tonight 2026-12, counted 2026-12");
}

}  // namespace
