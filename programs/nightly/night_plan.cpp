#include "night_plan.h"

#include <algorithm>
#include <cstdio>

namespace bbsrank::nightly {
namespace {

// Whole days, rounded down also before 1970.
long FloorDivide(long a, long b) {
  return (a >= 0 ? a : a - b + 1) / b;
}

std::string TwoDigits(int value) {
  char text[8];
  std::snprintf(text, sizeof text, "%02d", value);
  return text;
}

std::string YearText(int year) {
  char text[16];
  std::snprintf(text, sizeof text, "%04d", year);
  return text;
}

// Monday 0 to Sunday 6; 1970-01-01 was a Thursday.
int IsoWeekday(long days) {
  return static_cast<int>(days + 3 - FloorDivide(days + 3, 7) * 7);
}

struct IsoWeek {
  int year;
  int week;
};

IsoWeek IsoWeekOf(long days) {
  const long thursday = days - IsoWeekday(days) + 3;
  const int year = CivilFromDays(thursday).year;
  const long first = DaysFromCivil({.year = year, .month = 1, .day = 1});
  return {year, static_cast<int>((thursday - first) / 7 + 1)};
}

bool AllDigits(std::string_view text) {
  return !text.empty() &&
         std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

int Number(std::string_view digits) {
  int value = 0;
  for (const char c : digits) value = value * 10 + (c - '0');
  return value;
}

// The plan of a period that nothing is done for tonight.
PeriodPlan Refused(PeriodPlan plan, std::string reason) {
  plan.refused = std::move(reason);
  plan.counted.clear();
  plan.close.clear();
  plan.take = false;
  return plan;
}

// What is wrong with a stamp that cannot be taken for a period's name, or "".
std::string StampFault(PeriodKind kind, const Stamp& stamp, const std::string& where) {
  const std::string word(KindWord(kind));
  if (stamp.state == Stamp::State::Unreadable) {
    return word + ": the stamp " + where + " cannot be read (" + stamp.reason + "); no " + word +
           " bulletin written";
  }
  if (stamp.state == Stamp::State::Read && !IsPeriodName(kind, stamp.text)) {
    return word + ": the stamp " + where + " names no " + word + " (\"" + stamp.text + "\"); no " +
           word + " bulletin written: remove it, and the next run takes a new snapshot";
  }
  return {};
}

}  // namespace

long DaysFromCivil(CivilDate date) {
  const long year = date.month <= 2 ? date.year - 1 : date.year;
  const long era = FloorDivide(year, 400);
  const long year_of_era = year - era * 400;
  const long month = date.month > 2 ? date.month - 3 : date.month + 9;
  const long day_of_year = (153 * month + 2) / 5 + date.day - 1;
  const long day_of_era = year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
  return era * 146097 + day_of_era - 719468;
}

CivilDate CivilFromDays(long days) {
  const long z = days + 719468;
  const long era = FloorDivide(z, 146097);
  const long day_of_era = z - era * 146097;
  const long year_of_era =
      (day_of_era - day_of_era / 1460 + day_of_era / 36524 - day_of_era / 146096) / 365;
  const long day_of_year = day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
  const long month = (5 * day_of_year + 2) / 153;
  const int day = static_cast<int>(day_of_year - (153 * month + 2) / 5 + 1);
  const int civil_month = static_cast<int>(month < 10 ? month + 3 : month - 9);
  const int year = static_cast<int>(year_of_era + era * 400 + (civil_month <= 2 ? 1 : 0));
  return {.year = year, .month = civil_month, .day = day};
}

std::string DateText(CivilDate date) {
  return YearText(date.year) + "-" + TwoDigits(date.month) + "-" + TwoDigits(date.day);
}

std::string_view KindWord(PeriodKind kind) {
  return kind == PeriodKind::Week ? "week" : "month";
}

std::string PeriodName(PeriodKind kind, CivilDate date) {
  if (kind == PeriodKind::Month) return YearText(date.year) + "-" + TwoDigits(date.month);
  const IsoWeek week = IsoWeekOf(DaysFromCivil(date));
  return YearText(week.year) + "-W" + TwoDigits(week.week);
}

std::string PreviousPeriodName(PeriodKind kind, CivilDate date) {
  if (kind == PeriodKind::Week) {
    return PeriodName(kind, CivilFromDays(DaysFromCivil(date) - 7));
  }
  const bool january = date.month == 1;
  return PeriodName(kind, {.year = january ? date.year - 1 : date.year,
                           .month = january ? 12 : date.month - 1,
                           .day = 1});
}

bool IsPeriodName(PeriodKind kind, std::string_view name) {
  if (kind == PeriodKind::Month) {
    if (name.size() != 7 || name[4] != '-') return false;
    const std::string_view year = name.substr(0, 4);
    const std::string_view month = name.substr(5);
    return AllDigits(year) && AllDigits(month) && Number(month) >= 1 && Number(month) <= 12;
  }
  if (name.size() != 8 || name.substr(4, 2) != "-W") return false;
  const std::string_view year = name.substr(0, 4);
  const std::string_view week = name.substr(6);
  if (!AllDigits(year) || !AllDigits(week)) return false;
  // December 28th is always in its year's last week.
  const int last = IsoWeekOf(DaysFromCivil({.year = Number(year), .month = 12, .day = 28})).week;
  return Number(week) >= 1 && Number(week) <= last;
}

std::string StampLine(std::string_view bytes) {
  // The byte order mark an editor may start UTF-8 text with (Notepad) is no part of the line.
  constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
  if (bytes.starts_with(kByteOrderMark)) bytes.remove_prefix(kByteOrderMark.size());
  std::string line(bytes.substr(0, std::min(bytes.size(), kStampBytes)));
  line = line.substr(0, line.find('\n'));
  while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t')) {
    line.pop_back();
  }
  return line;
}

PeriodPlan PlanPeriod(PeriodKind kind, CivilDate tonight, const PeriodOnDisk& disk) {
  const std::string word(KindWord(kind));
  const std::string snapshot = "snapshots/" + word;
  PeriodPlan plan{.kind = kind,
                  .tonight = PeriodName(kind, tonight),
                  .stamp = {},
                  .counted = {},
                  .close = {},
                  .late = false,
                  .take = false,
                  .retake_why = {},
                  .earlier = false,
                  .refused = {}};
  plan.counted = plan.tonight;
  // A stamp that cannot be read or names no period is never taken for a first night: the
  // standings of the period it names would be lost.
  if (std::string fault = StampFault(kind, disk.stamp, snapshot + "/PERIOD"); !fault.empty()) {
    return Refused(plan, std::move(fault));
  }
  // A snapshot that cannot be looked for is never taken for a missing one: a new one would
  // restart the period's counts.
  if (!disk.snapshot_unknown.empty()) {
    return Refused(plan, word + ": the snapshot's user file cannot be looked for (" +
                             disk.snapshot_unknown + "); no " + word + " bulletin written");
  }
  if (disk.stamp.state == Stamp::State::Missing) {
    plan.take = true;
    if (disk.snapshot_users) {
      plan.retake_why = "the snapshot " + snapshot + " has no stamp (" + snapshot + "/PERIOD)";
    }
    return plan;
  }
  plan.stamp = disk.stamp.text;
  if (!disk.snapshot_users) {
    plan.take = true;
    plan.retake_why = "the snapshot " + snapshot + "/USERS.DAT of " + plan.stamp + " is missing";
    return plan;
  }
  if (plan.stamp == plan.tonight) return plan;
  if (plan.tonight < plan.stamp) {
    plan.earlier = true;
    plan.counted = plan.stamp;
    return plan;
  }
  // The snapshot's period has ended: its closing standings, unless last-P already holds
  // them (a run that ended after writing them), then a new snapshot.
  if (std::string fault = StampFault(kind, disk.closed, "last-" + word + "/PERIOD");
      !fault.empty()) {
    return Refused(plan, std::move(fault));
  }
  if (!(disk.closed.state == Stamp::State::Read && disk.closed.text == plan.stamp)) {
    plan.close = plan.stamp;
    plan.late = plan.stamp != PreviousPeriodName(kind, tonight);
  }
  plan.take = true;
  return plan;
}

std::vector<std::string> PeriodWords(std::string_view setting) {
  std::vector<std::string> words;
  std::size_t at = 0;
  while (at < setting.size()) {
    const std::size_t start = setting.find_first_not_of(" \t\n", at);
    if (start == std::string_view::npos) break;
    const std::size_t end = std::min(setting.find_first_of(" \t\n", start), setting.size());
    words.emplace_back(setting.substr(start, end - start));
    at = end;
  }
  return words;
}

NightPlan PlanNight(std::span<const std::string> words, CivilDate tonight, const PeriodOnDisk& week,
                    const PeriodOnDisk& month) {
  NightPlan night;
  bool planned[2] = {false, false};
  for (const std::string& word : words) {
    if (word == "none") continue;
    const bool is_week = word == "week";
    if (!is_week && word != "month") {
      night.unknown_words.push_back(word);
      continue;
    }
    if (planned[is_week ? 0 : 1]) continue;
    planned[is_week ? 0 : 1] = true;
    night.periods.push_back(is_week ? PlanPeriod(PeriodKind::Week, tonight, week)
                                    : PlanPeriod(PeriodKind::Month, tonight, month));
  }
  return night;
}

}  // namespace bbsrank::nightly
