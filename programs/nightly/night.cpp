#include "night.h"

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/console.h"
#include "board/board_files.h"
#include "board/clock.h"
#include "board_commands.h"
#include "board_steps.h"
#include "bulletin/bulletin.h"
#include "night_log.h"
#include "night_plan.h"
#include "platform/platform.h"
#include "rank/leave_out.h"
#include "root_guard.h"
#include "run/command_line.h"
#include "run/help.h"
#include "run/run.h"
#include "settings.h"
#include "suite_bulletins.h"
#include "web/web_pages.h"

namespace bbsrank::nightly {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kLockFile = ".bbsrank-nightly.lock";
// The board's directories that hold the user file or a period snapshot's copy of it: the web
// directory must be none of them and hold none.
constexpr std::string_view kUserFileDirectories[] = {"", "snapshots", "snapshots/week",
                                                     "snapshots/month"};
// A run that finds the board held tries again this often.
constexpr int kLockRetryMilliseconds = 50;

// The periods' page directories linked from the web directory's index, in its order, with
// their titles.
struct PeriodPages {
  std::string_view directory;
  std::string_view title;
};
constexpr PeriodPages kPeriodPages[] = {
    {"week", "This week's lists"},
    {"month", "This month's lists"},
    {"last-week", "Last week's closing standings"},
    {"last-month", "Last month's closing standings"},
};

std::string UsageText() {
  std::string text =
      "Usage: bbsrank-nightly [--dry-run] [BOARD_DIR]\n"
      "Writes the board's bulletins in BOARD_DIR (default " +
      DefaultBoardDirectory() +
      "): all-time, this week's\n"
      "into week/ and this month's into month/, and on a period's first night the ended\n"
      "period's closing standings into last-week/ and last-month/.\n"
      "  --dry-run   say what tonight's run would do and what it would refuse, and change\n"
      "              nothing\n"
      "  --help      this text\n"
      "  --version   the version\n"
      "Settings:\n";
  for (const Setting& setting : kSettings) {
    std::string name(setting.name);
    name.resize(19, ' ');
    text += "  " + name + std::string(setting.about) + "\n";
  }
  text +=
      "The users named in BOARD_DIR/leave-out.txt are left out of every list.\n"
      "Exit status: 0 all written, 1 a failure (logged), 2 nothing could run, 3 another run\n"
      "kept the board. See bbsrank-nightly(8).\n";
  return text;
}

// Text for standard output (help, version, the dry run's plan): its failure is a line and
// status 1.
int PutOnStdout(std::string_view text, SysError missing) {
  const SysError error = missing ? missing : WriteStdoutAndFlush(text);
  if (!error) return kAllWritten;
  WriteStderr("bbsrank-nightly: standard output: " + SysErrorText(error) + "\n");
  return kFailed;
}

std::string TwoDigits(int value) {
  return std::string(1, static_cast<char>('0' + value / 10 % 10)) +
         static_cast<char>('0' + value % 10);
}

// "2026-12-28 04:30:00".
std::string ClockText(const ClockReading& clock) {
  return DateText({.year = clock.year, .month = clock.month, .day = clock.day}) + " " +
         TwoDigits(clock.hour) + ":" + TwoDigits(clock.minute) + ":" + TwoDigits(clock.second);
}

// A name as given, made whole from where the job started (a relative BBSRANK_WEB or
// BBSRANK_LOG is never the board's).
std::string FromStart(const std::string& start, const std::string& name) {
  if (name.empty() || start.empty()) return name;
  const fs::path path = FileSystemPath(name);
  if (path.is_absolute()) return name;
  const std::u8string whole = (FileSystemPath(start) / path).u8string();
  return std::string(whole.begin(), whole.end());
}

// This program as the command line of another user names it: its whole path where it was
// started by one, else its name as found on the PATH.
std::string SelfShown(const std::string& self, const std::string& start) {
  if (self.find('/') == std::string::npos) return self;
  std::error_code error;
  const fs::path whole = fs::weakly_canonical(FileSystemPath(FromStart(start, self)), error);
  if (error) return self;
  const std::u8string text = whole.u8string();
  return std::string(text.begin(), text.end());
}

// A failure of a bulletin or page: "PROGRAM failed with status N: PROGRAM: FILE: DETAIL".
std::string FailureLine(std::string_view program, const Failure& failure) {
  return std::string(program) + " failed with status " + std::to_string(failure.dos_number) + ": " +
         std::string(program) + ": " + failure.file + ": " + failure.detail;
}

// What the night has done so far, for its line.
struct Told {
  std::vector<std::string> written;
  std::vector<std::string> taken;
  std::vector<std::string> notes;
  std::vector<std::string> missing_banners;  // each once a night
};

std::string Listed(const std::vector<std::string>& items, std::string_view none) {
  if (items.empty()) return std::string(none);
  std::string list;
  for (const std::string& item : items) list += (list.empty() ? "" : ", ") + item;
  return list;
}

// The night, as the command line, the settings and the board give it.
struct Night {
  NightLog log;
  Settings settings;
  ClockReading clock;
  CivilDate date;
  std::string start;           // where the job was started
  std::string given;           // the board directory as given
  std::string board;           // the board directory, resolved
  std::string command;         // this program and the board, as another user would run it
  std::string leave_out;       // the board's file of names to leave out ("": none)
  std::string web;             // the web directory, whole ("": no pages)
  bool pages_written = false;  // a page or the index was written tonight
  Told told;
  // Why the leave-out file could not be looked for ("": it was): the night writes nothing,
  // rather than bulletins that may hold the names it leaves out.
  std::string leave_out_unknown;
};

// The night's one run of the suite's bulletins, with its options.
struct Pass {
  std::string label;  // before each failure's line ("", "week: ", "week: closing 2026-W52: ")
  std::string since;  // the snapshot ("": the all-time bulletins)
  std::string into;   // the directory of the bulletins ("": the board's)
  std::string pages;  // the directory of their pages ("": none)
  bool index = true;  // the pages' index, linking back to the board's
  std::string period_title;  // which period the pages' lists count ("": the all-time lists)
};

struct PassOutcome {
  bool ran = false;     // the bulletins were held: the run did not end as a whole
  bool wrote = false;   // a bulletin was written
  bool failed = false;  // a bulletin or a page failed
};

Command BbsrankCommand() {
  return Command{.name = "bbsrank",
                 .usage = {},
                 .help = {},
                 .bulletins = SuiteBulletins(),
                 .names_bulletins = true};
}

Request RequestOf(const Night& night, const Pass& pass) {
  Request request;
  request.bulletins.assign(SuiteBulletins().begin(), SuiteBulletins().end());
  request.count = night.settings.places;
  if (!pass.since.empty()) request.since = pass.since;
  if (!pass.into.empty()) request.into = pass.into;
  if (!night.leave_out.empty()) request.leave_out = night.leave_out;
  if (!pass.pages.empty()) request.html = pass.pages;
  // A period's index links back to the board's.
  if (!pass.pages.empty() && pass.index) request.board_index = "../index.html";
  if (!pass.pages.empty() && !night.settings.board_name.empty()) {
    request.board_name = night.settings.board_name;
  }
  if (!pass.pages.empty() && !pass.period_title.empty()) request.period_title = pass.period_title;
  request.plain = PlainCopies(night.settings);
  return request;
}

// Runs the bulletins of `pass` in this process; each failure is a line of the night's.
PassOutcome RunPass(Night& night, const Pass& pass) {
  const Command command = BbsrankCommand();
  const RunOptions options{.shown = false, .clock = &night.clock, .index = pass.index};
  RunOutcome outcome;
  try {
    outcome = RunRequest(command, RequestOf(night, pass), options);
  } catch (const std::bad_alloc&) {
    outcome = RunOutcome{.status = kHeapOverflow,
                         .bulletins = {},
                         .copies = {},
                         .pages = {},
                         .ended = "not enough memory",
                         .missing_banners = {},
                         .unmatched = {}};
  }
  if (outcome.bulletins.empty()) {
    if (outcome.status != 0) {
      night.log.Failure(pass.label + "bbsrank failed with status " +
                        std::to_string(outcome.status) + ": bbsrank: " + outcome.ended);
    }
    return {.ran = false, .wrote = false, .failed = outcome.status != 0};
  }
  PassOutcome result{.ran = true, .wrote = false, .failed = false};
  const std::vector<const BulletinDefinition*> bulletins(SuiteBulletins().begin(),
                                                         SuiteBulletins().end());
  // The bulletins in the run, once a place count of 0 left some out.
  Request read = RequestOf(night, pass);
  ReadPlaceCount(read);
  for (std::size_t i = 0; i < outcome.bulletins.size() && i < read.bulletins.size(); ++i) {
    const std::string_view program = read.bulletins[i]->program;
    if (const std::string& banner = outcome.missing_banners[i];
        !banner.empty() &&
        std::find(night.told.missing_banners.begin(), night.told.missing_banners.end(), banner) ==
            night.told.missing_banners.end()) {
      night.told.missing_banners.push_back(banner);
      night.told.notes.push_back(pass.label + banner + " missing");
    }
    result.wrote = result.wrote || !outcome.bulletins[i];
    if (outcome.bulletins[i]) {
      night.log.Failure(pass.label + FailureLine(program, outcome.bulletins[i]));
      result.failed = true;
      continue;
    }
    // A plain copy that failed after its bulletin was renamed: the bulletin is new, its copy
    // is not.
    if (i < outcome.copies.size() && outcome.copies[i]) {
      night.log.Failure(pass.label + FailureLine(program, outcome.copies[i]));
      result.failed = true;
    }
    if (i < outcome.pages.size() && outcome.pages[i]) {
      night.log.Failure(pass.label + FailureLine(program, outcome.pages[i]));
      result.failed = true;
    } else if (i < outcome.pages.size()) {
      night.pages_written = true;
    }
  }
  if (!outcome.pages.empty() && outcome.pages.back()) {
    night.log.Failure(pass.label + FailureLine("bbsrank", outcome.pages.back()));
    result.failed = true;
  }
  // A name that matches no one is no failure, but a typo should show, once a night.
  if (pass.since.empty()) {
    for (const std::string& name : outcome.unmatched) {
      const std::string note = "leave-out name \"" + name + "\" matches no user";
      NightLog::OnStderr(note);
      night.told.notes.push_back(note);
    }
  }
  return result;
}

// Why `path`, one of the run's own directories (shown as `shown`), cannot be used: it is a
// link, or it cannot be looked at. "" when neither.
std::string NotADirectoryOf(const std::string& path, const std::string& shown,
                            std::string_view of) {
  std::string unknown;
  if (IsLink(path, unknown)) {
    return shown + " is a symbolic link, not a directory of " + std::string(of);
  }
  if (!unknown.empty()) return shown + " cannot be looked at (" + unknown + ")";
  return {};
}

// The pages' directory `name` in the web directory, made when missing; a link is refused.
// "" when the period gets no pages tonight.
std::string PagesDirectory(Night& night, std::string_view period, std::string_view name) {
  if (night.web.empty()) return {};
  const std::string pages = Joined(night.web, name);
  const std::string label(period);
  if (const std::string why = NotADirectoryOf(pages, pages, "the pages"); !why.empty()) {
    night.log.Failure(label + ": " + why + "; no " + std::string(name) + " page written");
    return {};
  }
  if (const std::string problem = MakeDirectories(pages); !problem.empty()) {
    night.log.Failure(label + ": the directory " + pages + " cannot be made (" + problem +
                      "); no " + std::string(name) + " page written");
    return {};
  }
  return pages;
}

// The board's directory `name` of a period's bulletins, made when missing (a link is
// refused), with the board's banners it lacks. False when it cannot be used.
bool BulletinDirectory(Night& night, std::string_view period, std::string_view name) {
  const std::string label(period);
  const std::string shown = Joined(night.board, name);
  if (const std::string why = NotADirectoryOf(std::string(name), shown, "the board");
      !why.empty()) {
    night.log.Failure(label + ": " + why + "; no " + std::string(name) + " bulletin written");
    return false;
  }
  if (const std::string problem = MakeDirectories(std::string(name)); !problem.empty()) {
    night.log.Failure(label + ": the directory " + shown + " cannot be made (" + problem +
                      "); no " + std::string(name) + " bulletin written");
    return false;
  }
  for (const BannerNotCopied& banner : CopyMissingBanners(name)) {
    night.log.Failure(label + ": the banner " + banner.banner + " cannot be copied into " + shown +
                      " (" + banner.why + ")");
  }
  return true;
}

// The night's end by a stop asked from outside: logged, its status 128 and the signal's.
int Interrupted(Night& night, int signal_number) {
  night.log.Failure("interrupted by " + StopName(signal_number) + " in " +
                    (night.board.empty() ? night.given : night.board) +
                    "; the bulletins not yet written are as they were");
  return 128 + signal_number;
}

// The words that name a period on its pages: the ended one's closing standings, or the one
// its bulletins count tonight, since its snapshot was taken: tonight, or when its stamp was
// written (not said when that cannot be read).
std::string PeriodTitleOf(const Night& night, const PeriodPlan& plan, bool closing) {
  const std::string stamp = "snapshots/" + std::string(KindWord(plan.kind)) + "/PERIOD";
  const bool taken_tonight = plan.take && !closing;
  return PeriodTitle(
      PeriodShown{.month = plan.kind == PeriodKind::Month,
                  .name = closing ? plan.close : plan.counted,
                  .since = taken_tonight ? std::optional(night.clock) : StampWritten(stamp),
                  .closed = closing,
                  .night = night.clock});
}

// One period of the night: its closing standings and new snapshot when due, then its
// bulletins. A stop asked for ends it between its steps.
void RunPeriod(Night& night, const PeriodPlan& plan) {
  const std::string word(KindWord(plan.kind));
  const std::string snapshot = "snapshots/" + word;
  if (!plan.refused.empty()) {
    night.log.Failure(plan.refused);
    return;
  }
  for (const std::string& part : {std::string("snapshots"), snapshot}) {
    const std::string shown = Joined(night.board, SystemSeparators(part));
    if (const std::string why = NotADirectoryOf(part, shown, "the board"); !why.empty()) {
      night.log.Failure(word + ": " + why + "; no " + word + " bulletin written");
      return;
    }
  }
  if (plan.earlier) {
    night.told.notes.push_back("the clock reads " + plan.tonight + ", earlier than the " + word +
                               " snapshot's " + plan.stamp + ": snapshot kept");
  }
  if (!plan.close.empty()) {
    // The ended period's last day counts: its standings from its own snapshot, before the
    // new one is taken; last-P's stamp then says it is closed, so that a run that ends before
    // the new snapshot never closes it twice.
    const std::string closing = "last-" + word;
    if (plan.late) {
      night.told.notes.push_back(word + " " + plan.close + " closed late, on the night of " +
                                 DateText(night.date));
    }
    if (!BulletinDirectory(night, word, closing)) return;
    const PassOutcome closed =
        RunPass(night, Pass{.label = word + ": closing " + plan.close + ": ",
                            .since = snapshot,
                            .into = closing,
                            .pages = PagesDirectory(night, word, closing),
                            .index = true,
                            .period_title = PeriodTitleOf(night, plan, true)});
    // Closing standings of which nothing was written are tried again the next night, from the
    // snapshot kept.
    if (!closed.wrote) return;
    night.told.written.push_back(closing + " " + plan.close +
                                 (closed.failed ? " (with failures)" : ""));
    if (const std::string problem = WriteStamp(closing, plan.close); !problem.empty()) {
      night.log.Failure(word + ": the stamp " + closing + "/PERIOD cannot be written (" + problem +
                        "); no new snapshot, no " + word + " bulletin written");
      return;
    }
  }
  if (StopRequested() != 0) return;
  if (plan.take) {
    if (!plan.retake_why.empty())
      night.log.Warning(word + ": " + plan.retake_why + "; taken again");
    // The old stamp goes first: a snapshot that fails half way is taken again the next
    // night, never taken for the old period's.
    if (const std::string problem = plan.stamp.empty() ? "" : RemoveStamp(snapshot);
        !problem.empty()) {
      night.log.Failure(word + ": the stamp " + snapshot + "/PERIOD cannot be removed (" + problem +
                        "); no new snapshot, no " + word + " bulletin written");
      return;
    }
    if (const std::optional<boardtool::CommandFailure> failure =
            boardtool::TakeSnapshot(snapshot, ".")) {
      std::string line =
          word + ": bbsboard failed with status " + std::to_string(failure->status) +
          ": bbsboard: " + (failure->subject.empty() ? "" : failure->subject + ": ") +
          failure->what();
      if (!failure->note.empty()) line += " (" + failure->note + ")";
      night.log.Failure(line + "; the snapshot " + snapshot + "/USERS.DAT was not taken");
      return;
    }
    if (const std::string problem = WriteStamp(snapshot, plan.tonight); !problem.empty()) {
      night.log.Failure(word + ": the stamp " + snapshot + "/PERIOD cannot be written (" + problem +
                        "); no " + word + " bulletin written");
      return;
    }
    night.told.taken.push_back(word + " " + plan.tonight);
  }
  if (StopRequested() != 0) return;
  if (!BulletinDirectory(night, word, word)) return;
  const PassOutcome period =
      RunPass(night, Pass{.label = word + ": ",
                          .since = snapshot,
                          .into = word,
                          .pages = PagesDirectory(night, word, word),
                          .index = true,
                          .period_title = PeriodTitleOf(night, plan, false)});
  // "(with failures)" only beside what was written.
  if (period.wrote) {
    night.told.written.push_back(word + " " + plan.counted +
                                 (period.failed ? " (with failures)" : ""));
  }
}

// The web directory's index, held since the night began: the all-time pages there are, then
// each period's index.
void WriteIndex(Night& night, Bulletin& index) {
  Request read = RequestOf(night, Pass{});
  ReadPlaceCount(read);
  const std::vector<IndexedPage> pages = PagesOfIndex(night.web, SuiteBulletins(), read.places);
  std::vector<PageLink> periods;
  std::vector<std::string> files;
  files.reserve(std::size(kPeriodPages));
  for (const PeriodPages& period : kPeriodPages) {
    const std::string directory = Joined(night.web, period.directory);
    const std::string page = Joined(directory, kIndexPage);
    // A period's index that cannot be looked at is left out tonight, and that is a failure.
    std::string unknown;
    std::string unknown_page;
    const bool linked = IsLink(directory, unknown) || IsLink(page, unknown_page);
    std::error_code error;
    const fs::file_status status = fs::symlink_status(FileSystemPath(page), error);
    if (unknown.empty()) unknown = unknown_page;
    if (unknown.empty() && error && status.type() != fs::file_type::not_found) {
      unknown = error.message();
    }
    if (!unknown.empty()) {
      night.log.Failure("the index " + Joined(night.web, kIndexPage) + " has no link to " + page +
                        " tonight (it cannot be looked at: " + unknown + ")");
      continue;
    }
    if (linked || !fs::is_regular_file(status)) continue;
    files.push_back(std::string(period.directory) + "/" + std::string(kIndexPage));
    periods.push_back({files.back(), period.title});
  }
  const std::string run_time = RunTimeText(night.clock);
  index.Write(IndexPage(pages, periods,
                        PageHeading{.board_name = night.settings.board_name,
                                    .title = {},
                                    .run_time = run_time,
                                    .index_file = {},
                                    .period = {},
                                    .board_index = {}}));
  const Failure failure = index.Commit();
  if (failure) {
    night.log.Failure("the index " + Joined(night.web, kIndexPage) + " cannot be written (" +
                      failure.detail + ")");
  } else {
    night.pages_written = true;
  }
}

// What the board holds for `kind`'s period, for the plan.
PeriodOnDisk OnDisk(PeriodKind kind) {
  const std::string word(KindWord(kind));
  std::string unknown;
  const bool users = SnapshotHasUsers("snapshots/" + word, unknown);
  return PeriodOnDisk{.stamp = ReadStamp("snapshots/" + word + "/PERIOD"),
                      .snapshot_users = users,
                      .closed = ReadStamp("last-" + word + "/PERIOD"),
                      .snapshot_unknown = unknown};
}

NightPlan PlanTonight(const Night& night) {
  const std::vector<std::string> words = PeriodWords(night.settings.periods);
  return PlanNight(words, night.date, OnDisk(PeriodKind::Week), OnDisk(PeriodKind::Month));
}

std::optional<int> LockWaitSeconds(const std::string& text) {
  if (text.empty() || text.size() > 9 ||
      text.find_first_not_of("0123456789") != std::string::npos) {
    return std::nullopt;
  }
  return std::stoi(text);
}

// Why the board's lock cannot be taken, for the line: and for the wrong user, who owns the
// board and how to run the job as that user.
std::string LockRefusal(const Night& night, SysError error) {
  const std::string shown = Joined(night.board, kLockFile);
  if (error.code == kNotRegularFile.code) {
    return "the lock file " + shown + " is not a regular file; no bulletin written";
  }
  std::string line = "the lock file " + shown + " cannot be opened (" + SysErrorText(error) +
                     "); no bulletin written";
  const std::vector<DirectoryOwner> owners = CurrentDirectoryAndParents();
  if (!owners.empty()) {
    const std::string hint = OwnerHint(owners.front(), RunUser(), night.command);
    if (!hint.empty()) line += "; " + hint;
  }
  return line;
}

// Why the night writes nothing when the leave-out file could not be looked for.
std::string LeaveOutUnknown(const Night& night) {
  return "the leave-out file cannot be looked for (" + night.leave_out_unknown +
         "); no bulletin written";
}

// Why the web directory `web`, not there yet, could not be made: a new file cannot be made in
// the nearest directory above it that is there. Under a name of its own: a file is held by its
// name in any letter case, where the directory is made by its exact name (beside "Pages",
// "pages" is made).
Failure WebDirectoryUnmakable(const std::string& web) {
  fs::path missing = FileSystemPath(web);
  fs::path above = missing.parent_path();
  std::error_code error;
  while (!above.empty() && above != above.parent_path() && !fs::exists(above, error)) {
    missing = above;
    above = above.parent_path();
  }
  const std::u8string directory = above.empty() ? u8"." : above.u8string();
  Bulletin probe;
  return probe.Hold(std::string(directory.begin(), directory.end()), ".bbsrank-web-check");
}

// Why the web directory `web`, not there yet, would be refused once the run has made it: it
// would be, or hold, a directory of the board's user file or a snapshot's copy of it. "" when
// it would not.
std::string WebDirectoryWouldReachUserFile(const Night& night) {
  std::error_code error;
  const fs::path web = fs::weakly_canonical(FileSystemPath(night.web), error).lexically_normal();
  if (error) return {};
  for (const std::string_view directory : kUserFileDirectories) {
    const fs::path holds =
        fs::weakly_canonical(FileSystemPath(Joined(night.board, SystemSeparators(directory))),
                             error)
            .lexically_normal();
    if (error) continue;
    const fs::path from_web = holds.lexically_relative(web);
    if (from_web.empty() || *from_web.begin() == "..") continue;
    return "--html " + night.web +
           (from_web == "." ? " is where " : " holds the directory where ") +
           std::string(kUserFileShown) + " is read: a web server must never serve the user file";
  }
  return {};
}

// ---- The dry run -------------------------------------------------------------------------

// What tonight would do and what it would refuse, on standard output; nothing is changed, not
// even the lock. Status 1 when the run would refuse something.
int DryRun(Night& night, std::string_view refused_root, SysError stdout_missing) {
  std::string text;
  bool refused = false;
  // A setting's or a path's control bytes as codes, as in the log: the plan is for a terminal.
  const auto say = [&](const std::string& line) { text += PlainText(line) + "\n"; };
  const auto refuse = [&](const std::string& line) {
    say(line);
    refused = true;
  };
  const std::string here = night.board;
  say("board directory: " + here);
  if (!refused_root.empty()) refuse("refused: " + std::string(refused_root));
  if (!LockWaitSeconds(night.settings.lock_wait)) {
    refuse("refused: BBSRANK_LOCK_WAIT: " + night.settings.lock_wait + " is no number of seconds");
  }
  // The count the run would refuse before it writes anything.
  Request counted = RequestOf(night, Pass{});
  if (const Refusal wrong = ReadPlaceCount(counted)) {
    refuse("refused: BBSRANK_PLACES: " + wrong.reason + "; no bulletin would be written");
  }
  if (const std::string problem = PagesSettingsProblem(night.settings); !problem.empty()) {
    refuse("refused: " + problem);
  }
  if (const SysError error = BoardLock::WouldOpen(std::string(kLockFile))) {
    refuse("refused: " + LockRefusal(night, error));
  } else if (const std::optional<std::string> holder = BoardLock::HeldNow(std::string(kLockFile))) {
    say("lock: another run holds the board now (" + (holder->empty() ? "unknown" : *holder) +
        "); tonight's run waits for it up to " + night.settings.lock_wait + " seconds");
  }
  say("all-time bulletins: into " + here);
  if (PlainCopies(night.settings)) say("plain copies: beside every bulletin, as .asc");
  if (!night.leave_out_unknown.empty()) refuse("refused: " + LeaveOutUnknown(night));
  if (!night.leave_out.empty()) {
    say("names left out: " + Joined(here, night.leave_out) + ", in every bulletin");
    LeaveOut leave_out;
    if (const Refusal wrong = ReadLeaveOut(night.leave_out, leave_out)) {
      refuse("refused: " + wrong.reason);
    }
  }
  if (!night.web.empty()) {
    say("web pages: into " + night.web + ", with its index.html");
    if (!night.settings.board_name.empty() && PagesSettingsProblem(night.settings).empty()) {
      say("web pages: named for " + night.settings.board_name);
    }
    // A look that fails is no answer: the run would fail the pages there too.
    std::error_code error;
    const bool there = fs::exists(FileSystemPath(night.web), error);
    if (error) {
      refuse("refused: the web directory " + night.web + " cannot be looked at (" +
             error.message() + "); no page would be written");
    } else if (!there) {
      if (const std::string reached = WebDirectoryWouldReachUserFile(night); !reached.empty()) {
        refuse("refused: " + reached);
      } else if (const Failure failure = WebDirectoryUnmakable(night.web)) {
        refuse("refused: the web directory " + night.web + " cannot be made (" + failure.file +
               ": " + failure.detail + "); no page would be written");
      }
    } else {
      if (const Refusal wrong = CheckWebDirectory(night.web, kUserFileDirectories)) {
        refuse("refused: " + wrong.reason);
      } else {
        Bulletin index;
        if (const Failure failure = index.Hold(night.web, kIndexPage)) {
          refuse("refused: the web directory " + night.web + " cannot be written (" + failure.file +
                 ": " + failure.detail + "); no page would be written");
        }
      }
    }
  }
  const NightPlan plan = PlanTonight(night);
  for (const std::string& word : plan.unknown_words) {
    refuse(word + ": no period (week, month or none)");
  }
  for (const PeriodPlan& period : plan.periods) {
    const std::string word(KindWord(period.kind));
    const std::string snapshot = Joined(Joined(here, "snapshots"), word);
    say(word + ": tonight is " + period.tonight + "; snapshot " + snapshot + " is of " +
        (period.stamp.empty() ? "no period" : period.stamp));
    if (!period.refused.empty()) {
      refuse(period.refused);
      continue;
    }
    for (const std::string& part :
         {std::string("snapshots"), "snapshots/" + word, "last-" + word, word}) {
      const std::string shown = Joined(here, SystemSeparators(part));
      if (const std::string why = NotADirectoryOf(part, shown, "the board"); !why.empty()) {
        refuse(word + ": " + why + "; refused");
      }
    }
    if (!period.close.empty()) {
      say(word + ": closing standings of " + period.close + " are due" +
          (period.late ? ", late" : "") + ", into " + Joined(here, "last-" + word));
      if (!night.web.empty()) {
        say(word + ": closing standings' pages into " + Joined(night.web, "last-" + word));
      }
      say(word + ": a new snapshot is due");
    } else if (period.take) {
      say(word + ": a new snapshot is due" +
          (period.retake_why.empty() ? "" : " (" + period.retake_why + ")"));
    } else if (period.earlier) {
      say(word + ": the clock reads earlier than the snapshot's period; snapshot kept");
    } else {
      say(word + ": snapshot kept");
    }
    say(word + ": bulletins into " + Joined(here, word));
    if (!night.web.empty()) say(word + ": pages into " + Joined(night.web, word));
  }
  say("dry run: nothing changed");
  const int put = PutOnStdout(text, stdout_missing);
  return put != kAllWritten ? put : refused ? kFailed : kAllWritten;
}

// ---- The night -----------------------------------------------------------------------------

// Takes the board's lock, waiting for another run up to the setting's seconds. The status
// that ends the night, or nothing when the lock is held.
std::optional<int> TakeLock(Night& night, BoardLock& lock, int wait_seconds) {
  // In milliseconds, past a 32-bit long (Windows) for a wait of 25 days or more.
  const std::int64_t wait = std::int64_t{wait_seconds} * 1000;
  for (std::int64_t waited = 0;; waited += kLockRetryMilliseconds) {
    SysError error;
    const BoardLock::Outcome outcome = lock.TryLock(std::string(kLockFile), error);
    if (outcome == BoardLock::Outcome::Locked) break;
    if (outcome == BoardLock::Outcome::Failed) {
      night.log.Failure(LockRefusal(night, error));
      return kNothingRan;
    }
    if (const int stop = StopRequested()) return Interrupted(night, stop);
    if (waited >= wait) {
      const std::string holder = lock.HolderNote(std::string(kLockFile));
      night.log.Failure("another run (" + (holder.empty() ? "unknown" : holder) + ") kept " +
                        night.board + " for " + std::to_string(wait_seconds) +
                        " seconds; nothing done");
      return kBoardKept;
    }
    Pause(kLockRetryMilliseconds);
  }
  lock.WriteNote("pid " + std::to_string(ProcessId()) + " since " + ClockText(night.clock));
  return std::nullopt;
}

int RunBoard(Night& night) {
  BoardLock lock;
  const std::optional<int> wait = LockWaitSeconds(night.settings.lock_wait);
  if (const std::optional<int> ended = TakeLock(night, lock, *wait)) return *ended;
  if (!night.leave_out_unknown.empty()) {
    night.log.Failure(LeaveOutUnknown(night));
    night.log.Night("night in " + night.board + ": nothing written; " +
                    std::to_string(night.log.failures) + " failed");
    return kFailed;
  }

  // The web directory, made when missing; its index is held from now on, so that a directory
  // the run cannot write fails the pages alone, once, before any is tried. Beside it a pass
  // holds at most a round of bulletins with their copies, for which the list is sized.
  static_assert(ReplacementFile::kMaxHeldFiles == 2 * kBulletinsAtOnce + 1,
                "the index and a pass's bulletins, each with its plain copy, are held at once");
  Bulletin index;
  if (!night.web.empty()) {
    std::string problem = MakeDirectories(night.web);
    if (problem.empty()) {
      if (const Failure failure = index.Hold(night.web, kIndexPage)) problem = failure.detail;
    }
    if (!problem.empty()) {
      night.log.Failure("the web directory " + night.web + " cannot be written (" + problem +
                        "); no page written");
      night.web.clear();
    }
  }
  const NightPlan plan = PlanTonight(night);
  const std::string left_out =
      night.leave_out.empty() ? "" : "; names left out: " + night.leave_out;
  // Nor may the pages go where a period snapshot's copy of the user file is or will be: the
  // all-time run looks only for the board's.
  if (!night.web.empty()) {
    if (const Refusal wrong = CheckWebDirectory(night.web, kUserFileDirectories)) {
      night.log.Failure("bbsrank failed with status 1: bbsrank: " + wrong.reason);
      night.log.Night("night in " + night.board + ": nothing written; " +
                      std::to_string(night.log.failures) + " failed" + left_out);
      return kFailed;
    }
  }

  // A failure of the whole run (USERS.DAT, the place count, the leave-out file, the web
  // directory's place) would fail each period the same way: then nothing more is done.
  const PassOutcome all_time = RunPass(night, Pass{.label = {},
                                                   .since = {},
                                                   .into = {},
                                                   .pages = night.web,
                                                   .index = false,
                                                   .period_title = {}});
  if (!all_time.ran) {
    night.log.Night("night in " + night.board + ": nothing written; " +
                    std::to_string(night.log.failures) + " failed" + left_out);
    return kFailed;
  }
  if (all_time.wrote) {
    night.told.written.push_back(all_time.failed ? "all-time (with failures)" : "all-time");
  }
  if (const int stop = StopRequested()) return Interrupted(night, stop);

  for (const std::string& word : plan.unknown_words) {
    night.log.Failure("BBSRANK_PERIODS: " + word + " is no period (week, month or none)");
  }
  for (const PeriodPlan& period : plan.periods) {
    RunPeriod(night, period);
    if (const int stop = StopRequested()) return Interrupted(night, stop);
  }
  if (!night.web.empty()) WriteIndex(night, index);

  std::string line = "night in " + night.board +
                     ": written: " + Listed(night.told.written, "nothing") +
                     "; snapshots taken: " + Listed(night.told.taken, "none") + left_out;
  // The pages are claimed only where some were written.
  if (night.pages_written) line += "; pages in " + night.web;
  if (!night.told.notes.empty()) line += "; notes: " + Listed(night.told.notes, "");
  if (night.log.failures > 0) line += "; failures: " + std::to_string(night.log.failures);
  night.log.Night(line);
  return night.log.failures > 0 ? kFailed : kAllWritten;
}

}  // namespace

int RunNight(std::span<const std::string> arguments, SysError stdout_missing) {
  CatchStopRequests();
  std::vector<std::string> rest(arguments.begin() + std::min<std::size_t>(1, arguments.size()),
                                arguments.end());
  bool dry = false;
  if (!rest.empty()) {
    if (IsHelpWord(rest.front())) return PutOnStdout(UsageText(), stdout_missing);
    if (rest.front() == "--version") {
      return PutOnStdout(std::string("bbsrank-nightly (bbsrank) ") + BBSRANK_VERSION + "\n",
                         stdout_missing);
    }
    if (rest.front() == "--dry-run") {
      dry = true;
      rest.erase(rest.begin());
    } else if (rest.front() == "--") {
      rest.erase(rest.begin());
    }
  }
  if (rest.size() > 1) {
    WriteStderr(UsageText());
    return kNothingRan;
  }
  const ClockReading clock = ReadLocalClock();
  Night night{.log = {},
              .settings = ReadSettings(EnvironmentValue, DefaultLogFile()),
              .clock = clock,
              .date = {.year = clock.year, .month = clock.month, .day = clock.day},
              .start = CurrentDirectory(),
              .given = rest.empty() ? DefaultBoardDirectory() : rest.front(),
              .board = {},
              .command = {},
              .leave_out = {},
              .web = {},
              .pages_written = false,
              .told = {},
              .leave_out_unknown = {}};
  // The null device as named, before a relative name is made whole ("NUL" is no file there).
  night.log =
      OpenNightLog(IsNullDevice(night.settings.log) ? night.settings.log
                                                    : FromStart(night.start, night.settings.log),
                   ClockText(clock));
  night.web = FromStart(night.start, night.settings.web);
  const std::string self =
      SelfShown(arguments.empty() ? "bbsrank-nightly" : arguments.front(), night.start);

  if (const SysError error = EnterDirectory(night.given)) {
    const std::string line =
        "board directory " + night.given + " cannot be entered (" + SysErrorText(error) + ")";
    if (dry) {
      NightLog::OnStderr(line);
    } else {
      night.log.Failure(line + "; no bulletin written");
    }
    return kNothingRan;
  }
  night.board = CurrentDirectory();
  if (night.board.empty()) night.board = night.given;
  night.command = ShellWord(self) + " " + ShellWord(night.board);
  if (night.board == "/") {
    night.log.Failure("board directory " + night.given +
                      " is the root directory, no board's; no bulletin written");
    return kNothingRan;
  }
  // Root is steered by whoever may write where it writes.
  std::string refused_root;
  if (RunIsPrivileged()) {
    const std::vector<DirectoryOwner> directories = CurrentDirectoryAndParents();
    const std::string users = FindInCurrentDir(kUserFileName);
    const std::optional<unsigned long> users_owner = FileOwner(users);
    refused_root =
        RootRefusal(BoardOwners{.directories = directories,
                                .users_owner = users_owner,
                                .users_owner_name = users_owner ? UserName(*users_owner) : ""},
                    night.board, night.command);
  }
  night.leave_out = FindLeaveOut(night.leave_out_unknown);
  if (dry) return DryRun(night, refused_root, stdout_missing);
  if (!refused_root.empty()) {
    night.log.Failure(refused_root);
    return kNothingRan;
  }
  if (!LockWaitSeconds(night.settings.lock_wait)) {
    night.log.Failure("BBSRANK_LOCK_WAIT: " + night.settings.lock_wait +
                      " is no number of seconds; no bulletin written");
    return kNothingRan;
  }
  if (const std::string problem = PagesSettingsProblem(night.settings); !problem.empty()) {
    night.log.Failure(problem + "; no bulletin written");
    return kNothingRan;
  }
  return RunBoard(night);
}

}  // namespace bbsrank::nightly
