// Tonight's steps, from what the board's stamps say, tonight's date and the periods asked
// for: a pure function, so that every night there can be (a week's or a year's end, a leap
// day, a night weeks late, the clock set back, a stamp missing, unreadable or damaged) is
// tried without a clock or a board.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace bbsrank::nightly {

// A day of the Gregorian calendar, as the local clock reads it.
struct CivilDate {
  int year = 1970;
  int month = 1;  // 1 to 12
  int day = 1;    // 1 to 31
};

// The days from 1970-01-01 to `date` (negative before it).
long DaysFromCivil(CivilDate date);
// The date `days` after 1970-01-01.
CivilDate CivilFromDays(long days);
// "2026-12-28".
std::string DateText(CivilDate date);

enum class PeriodKind { Week, Month };

// "week", "month".
std::string_view KindWord(PeriodKind kind);

// The period that `date` is in: the ISO week ("2026-W53", the week of the year its Thursday
// is in) or the month ("2026-12"). Names of one kind sort as their periods do.
std::string PeriodName(PeriodKind kind, CivilDate date);
// The period before the one `date` is in.
std::string PreviousPeriodName(PeriodKind kind, CivilDate date);
// True for a name that PeriodName gives for some date.
bool IsPeriodName(PeriodKind kind, std::string_view name);

// A stamp as it was read: a file that names the period its directory holds.
struct Stamp {
  enum class State { Missing, Read, Unreadable };
  State state = State::Missing;
  std::string text;    // Read: its first line, without the line end
  std::string reason;  // Unreadable: why, in the system's words
};

// A stamp is read up to this many bytes: a period's name is far shorter.
inline constexpr std::size_t kStampBytes = 64;
// The stamp's text from the bytes of its file: the first line, without its line end (LF or
// CR LF, as the earlier jobs wrote it) and the blanks before it, and without a UTF-8 byte
// order mark before it (a stamp saved by Notepad).
std::string StampLine(std::string_view bytes);

// What the board holds for a period, read under the lock.
struct PeriodOnDisk {
  Stamp stamp;                  // snapshots/P/PERIOD: the period the snapshot was taken for
  bool snapshot_users = false;  // snapshots/P holds its USERS.DAT
  Stamp closed;                 // last-P/PERIOD: the period whose closing standings last-P holds
  // Why the snapshot's USERS.DAT could not be looked for ("": it was): snapshot_users then
  // says nothing, and the snapshot may well be there.
  std::string snapshot_unknown;
};

// What tonight does for one period.
struct PeriodPlan {
  PeriodKind kind = PeriodKind::Week;
  std::string tonight;     // the period tonight is in
  std::string stamp;       // the snapshot's period ("": none)
  std::string counted;     // the period the bulletins count: the snapshot's when the clock
                           // reads earlier, else tonight's
  std::string close;       // the ended period whose closing standings are written ("": none)
  bool late = false;       // that period is not the one before tonight's
  bool take = false;       // a new snapshot, then the stamp of tonight's period
  std::string retake_why;  // why a snapshot there is taken again ("": none was, or no fault)
  bool earlier = false;    // the clock reads a period before the snapshot's
  std::string refused;     // nothing of the period is done, for this reason ("": it runs)
};

// What tonight does: one plan per period asked for, in the order asked, each once; `none`
// asks for nothing. A word that names no period is a plan refused. `disk` is what the board
// holds for the week, then for the month.
struct NightPlan {
  std::vector<PeriodPlan> periods;
  std::vector<std::string> unknown_words;  // words that name no period, in the order given
};
NightPlan PlanNight(std::span<const std::string> words, CivilDate tonight, const PeriodOnDisk& week,
                    const PeriodOnDisk& month);

// One period's plan.
PeriodPlan PlanPeriod(PeriodKind kind, CivilDate tonight, const PeriodOnDisk& disk);

// The words of BBSRANK_PERIODS, split at blanks.
std::vector<std::string> PeriodWords(std::string_view setting);

}  // namespace bbsrank::nightly
