#include "run/run.h"

#include <algorithm>
#include <filesystem>
#include <new>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/console.h"
#include "board/board_files.h"
#include "bulletin/banner.h"
#include "bulletin/plain_copy.h"
#include "period/period_snapshot.h"
#include "platform/platform.h"
#include "rank/leave_out.h"
#include "run/scan_plan.h"
#include "web/web_pages.h"

namespace bbsrank {
namespace {

// Holds and writes the bulletin, in `directory` with its banners; a failure drops its new
// file at once.
void WriteBulletin(const BulletinDefinition& definition, const Ranking& ranking,
                   SystemAndClock& system_and_clock, std::string_view directory,
                   Bulletin& bulletin) {
  if (bulletin.Hold(directory, definition.bulletin)) return;
  if (!definition.banner.empty()) {
    const std::string_view banners[] = {definition.banner, definition.shared_banner};
    const std::size_t tried = definition.shared_banner.empty() ? 1 : 2;
    if (Failure failure = CopyBanner(bulletin, std::span(banners, tried), directory)) {
      return bulletin.Fail(std::move(failure));
    }
  }
  if (Failure failure = definition.write(bulletin, ranking, system_and_clock)) {
    bulletin.Fail(failure);
  }
}

// A failure that ends the run before any bulletin is held: reported when the run is shown,
// its words kept in `ended`; the exit status.
int EndedBy(std::string_view program, const Failure& failure, bool shown, std::string& ended) {
  ended = failure.file + ": " + failure.detail;
  return shown ? ReportFailure(program, failure) : failure.dos_number;
}

// The same for an input the run refuses.
int RefusedBy(std::string_view program, const Refusal& refusal, bool shown, std::string& ended) {
  ended = refusal.reason;
  return shown ? ReportRefusal(program, refusal) : 1;
}

void ShowClosingLines(const ClosingLines& closing) {
  if (closing.blank_first) ConsoleLine("");
  ConsoleLine(closing.thanks);
  if (closing.support) ConsoleLine(kSupportLine);
}

// The user file must be there and be a regular file that can be read; it stays open for
// the scan, so that the file checked is the file read. Nothing is read yet. Why it cannot be
// used goes into `ended`.
RunEnd OpenUserFile(std::string_view program, InputFile& users, bool shown, std::string& ended) {
  const Failure opened = OpenBoardFile(users, kUserFileName, FileRole::UserFile);
  if (IsMissing(opened)) {
    ended = UsersMissingText();
    return shown ? ReportUsersMissing(program) : kFileNotFound;
  }
  if (opened) return EndedBy(program, opened, shown, ended);
  return std::nullopt;
}

// The plain copy of the bulletin whose bytes `screen` drew, held and written beside it.
void WritePlainCopy(const BulletinDefinition& definition, ScreenReader& screen,
                    std::string_view directory, Bulletin& copy) {
  if (copy.Hold(directory, PlainCopyFileOf(definition.bulletin))) return;
  copy.Write(PlainCopy(screen.Finish()));
}

// A bulletin's failure, or its plain copy's where the bulletin was only left as it was because
// its copy failed.
const Failure& FailureOfPair(const Failure& bulletin, const Failure& copy) {
  const bool left_for_copy = bulletin && copy && bulletin.detail == SysErrorText(kNotCommitted);
  return left_for_copy ? copy : bulletin;
}

// What a run holds while it writes: each bulletin, the screen it draws (for its page and its
// plain copy) and its plain copy.
struct HeldBulletins {
  std::vector<Bulletin> held;
  std::vector<ScreenReader> screens;
  std::vector<Bulletin> copies;
};

// The bulletins `first` to `last` (held and written) committed, each with its plain copy
// (--plain): a bulletin and its copy stand or fall together, the bulletin renamed first. Their
// failures go to `outcome`.
void CommitRound(const Request& request, std::size_t first, std::size_t last,
                 std::string_view directory, HeldBulletins& run, RunOutcome& outcome) {
  std::vector<Bulletin*> written;
  std::vector<std::size_t> sets;
  for (std::size_t i = first; i < last; ++i) {
    written.push_back(&run.held[i]);
    const bool copied = request.plain && !run.held[i].failure();
    if (copied) {
      WritePlainCopy(*request.bulletins[i], run.screens[i], directory, run.copies[i]);
      written.push_back(&run.copies[i]);
    }
    sets.push_back(copied ? 2 : 1);
  }
  const std::vector<Failure> committed = CommitSets(written, sets);
  std::size_t next = 0;
  for (std::size_t i = first; i < last; ++i) {
    const Failure& bulletin = committed[next++];
    const Failure copy = sets[i - first] == 2 ? committed[next++] : Failure{};
    outcome.bulletins.push_back(FailureOfPair(bulletin, copy));
    if (request.plain) outcome.copies.push_back(copy);
  }
}

// The pages of the bulletins `first` to `last`, once they are committed; the index after the
// last round. Their failures go to `outcome`, the index's last.
void WriteRoundPages(const Command& command, const Request& request, int place_count,
                     std::size_t first, std::size_t last, HeldBulletins& run,
                     const RunOptions& options, SystemAndClock& system_and_clock,
                     RunOutcome& outcome) {
  const bool last_round = last == request.bulletins.size();
  const std::size_t count = last - first;
  std::vector<Failure> pages =
      WritePages(PagesToWrite{.web = *request.html,
                              .known = command.bulletins,
                              .bulletins = std::span(request.bulletins).subspan(first, count),
                              .places = place_count,
                              .screens = std::span(run.screens).subspan(first, count),
                              .committed = std::span(outcome.bulletins).subspan(first, count),
                              .board_name = request.board_name.value_or(""),
                              .period = request.period_title.value_or(""),
                              .board_index = request.board_index.value_or(""),
                              .index = options.index && last_round},
                 system_and_clock);
  // The index's failure (none but after the last round) goes last, once.
  const Failure index = pages.back();
  pages.pop_back();
  outcome.pages.insert(outcome.pages.end(), pages.begin(), pages.end());
  if (last_round) outcome.pages.push_back(index);
}

// Each bulletin in turn with its console notes and its closing lines or its failure, then its
// copy's and its page's failures; the index's last. The status of the first failure, or 0.
void ReportRun(const Command& command, const Request& request, const HeldBulletins& run,
               const RunOptions& options, RunOutcome& outcome) {
  const std::vector<const BulletinDefinition*>& bulletins = request.bulletins;
  const std::vector<Failure>& failures = outcome.bulletins;
  const std::vector<Failure> page_failures =
      request.html ? outcome.pages : std::vector<Failure>(bulletins.size() + 1);
  int& status = outcome.status;
  const auto report = [&](std::string_view program, const Failure& failure) {
    const int reported = options.shown ? ReportFailure(program, failure) : failure.dos_number;
    if (status == 0) status = reported;
  };
  for (std::size_t i = 0; i < bulletins.size(); ++i) {
    outcome.missing_banners.push_back(run.held[i].missing_banner());
    if (options.shown) {
      for (const std::string& note : run.held[i].notes()) ConsoleLine(note);
    }
    if (failures[i]) {
      report(bulletins[i]->program, failures[i]);
    } else {
      if (options.shown) ShowClosingLines(bulletins[i]->closing);
      // A copy that failed after its bulletin was renamed.
      if (request.plain && outcome.copies[i]) report(bulletins[i]->program, outcome.copies[i]);
      if (page_failures[i]) report(bulletins[i]->program, page_failures[i]);
    }
  }
  if (page_failures.back()) report(command.name, page_failures.back());
}

// Every bulletin held and written, then all committed together, each with its plain copy
// (--plain), then their pages; then each in turn reported. More than kBulletinsAtOnce go in
// rounds of that many, each round's pages after its bulletins, the index after the last.
RunOutcome WriteBulletins(const Command& command, const Request& request, int place_count,
                          const Period* period, const ScanResult& scanned,
                          const RunOptions& options) {
  static_assert(2 * kBulletinsAtOnce <= ReplacementFile::kMaxHeldFiles,
                "a round's bulletins and their plain copies are held at once");
  static_assert(kBulletinsAtOnce + 1 <= ReplacementFile::kMaxHeldFiles,
                "a round's pages and the index are held at once");
  const std::vector<const BulletinDefinition*>& bulletins = request.bulletins;
  const std::string_view directory = request.into.value_or("");
  SystemAndClock system_and_clock(period, options.clock);
  const bool drawn = request.html || request.plain;
  HeldBulletins run{.held = std::vector<Bulletin>(bulletins.size()),
                    .screens = std::vector<ScreenReader>(drawn ? bulletins.size() : 0),
                    .copies = std::vector<Bulletin>(request.plain ? bulletins.size() : 0)};
  RunOutcome outcome;
  // One round at least: with no bulletin left (a count of 0), the index alone.
  for (std::size_t first = 0; first == 0 || first < bulletins.size(); first += kBulletinsAtOnce) {
    const std::size_t last = std::min(bulletins.size(), first + kBulletinsAtOnce);
    for (std::size_t i = first; i < last; ++i) {
      if (drawn) run.held[i].DrawOn(&run.screens[i]);
      WriteBulletin(*bulletins[i], scanned.rankings[i], system_and_clock, directory, run.held[i]);
    }
    CommitRound(request, first, last, directory, run, outcome);
    if (request.html) {
      WriteRoundPages(command, request, place_count, first, last, run, options, system_and_clock,
                      outcome);
    }
  }
  ReportRun(command, request, run, options, outcome);
  return outcome;
}

// The leave-out file read and the web directory checked, before anything is written: what
// is wrong gets its stderr line and ends the run with status 1.
RunEnd TakeExtras(const Command& command, const Request& request, LeaveOut& leave_out, bool shown,
                  std::string& ended) {
  if (request.leave_out) {
    if (const Refusal refused = ReadLeaveOut(*request.leave_out, leave_out)) {
      return RefusedBy(command.name, refused, shown, ended);
    }
  }
  if (request.html) {
    const std::string_view read_from[] = {"", request.since.value_or("")};
    if (const Refusal refused =
            CheckWebDirectory(*request.html, std::span(read_from, request.since ? 2 : 1))) {
      return RefusedBy(command.name, refused, shown, ended);
    }
  }
  return std::nullopt;
}

// An outcome with the status of a step that ended the run before any bulletin was held, and
// why.
RunOutcome Ended(int status, std::string why) {
  return RunOutcome{.status = status,
                    .bulletins = {},
                    .copies = {},
                    .pages = {},
                    .ended = std::move(why),
                    .missing_banners = {},
                    .unmatched = {}};
}

}  // namespace

RunOutcome RunRequest(const Command& command, Request request, const RunOptions& options) {
  const bool shown = options.shown;
  std::string why;
  LeaveOut leave_out;
  if (const RunEnd ended = TakeExtras(command, request, leave_out, shown, why)) {
    return Ended(*ended, why);
  }
  // The user file is looked for before the place count is read.
  InputFile users;
  if (const RunEnd ended = OpenUserFile(command.name, users, shown, why)) return Ended(*ended, why);
  Period period;
  if (request.since) {
    if (Failure failure = period.Open(*request.since, users)) {
      const int status = EndedBy(command.name, failure, shown, why);
      return Ended(status, why);
    }
  }
  if (shown) {
    if (const RunEnd ended = TakePlaceCount(command, request)) return Ended(*ended, why);
  } else if (const Refusal wrong = ReadPlaceCount(request)) {
    return Ended(1, wrong.reason);
  } else if (request.places == 0 && request.bulletins.empty()) {
    return Ended(0, why);
  }
  // One scan for every bulletin; its failure touches none of them.
  ScanResult scanned;
  if (Failure failure = ScanForPlan(users, PlanScan(request.bulletins, request.places),
                                    request.since ? &period.users : nullptr,
                                    request.leave_out ? &leave_out : nullptr, scanned)) {
    // Its words are set before they are taken: the order of a call's arguments is the
    // compiler's.
    const int status = EndedBy(command.name, failure, shown, why);
    return Ended(status, why);
  }
  // A name that matched no one is no failure, but a typo should show: one line each, written
  // at once.
  std::vector<std::string> unmatched_names;
  std::string unmatched;
  for (const std::string& name : leave_out.Unmatched()) {
    unmatched_names.push_back(PlainText(Cp437ToUtf8(name)));
    unmatched += std::string(command.name) + ": leave-out name \"" + unmatched_names.back() +
                 "\" matches no user\n";
  }
  if (shown && !unmatched.empty()) {
    FlushConsole(command.name);
    WriteStderr(unmatched);
  }
  RunOutcome outcome = WriteBulletins(command, request, request.places,
                                      request.since ? &period : nullptr, scanned, options);
  outcome.unmatched = std::move(unmatched_names);
  return outcome;
}

int RunCommand(const Command& command, int argc, char* argv[]) {
  PrepareProcess();
  std::vector<std::string> arguments = CommandLineArguments(argc, argv);
  std::vector<char*> names;
  for (std::string& argument : arguments) names.push_back(argument.data());
  names.push_back(nullptr);
  int status = 0;
  try {
    Request request;
    if (const RunEnd ended =
            ReadCommandLine(command, static_cast<int>(arguments.size()), names.data(), request)) {
      status = *ended;
    } else {
      status = RunRequest(command, std::move(request)).status;
    }
  } catch (const std::bad_alloc&) {
    // Memory that ran out ends the run as any failure does: a report line and one plain
    // line, every file it held dropped as the stack unwound, no bulletin touched.
    const Failure failure{.dos_number = kHeapOverflow,
                          .role = FileRole::UserFile,
                          .step = FileStep::Read,
                          .file = {},
                          .detail = {}};
    ConsoleLine(RuntimeErrorLine(failure));
    ErrorLine(command.name, "not enough memory");
    status = failure.dos_number;
  }
  // The console cannot change the run's status: a console that failed only gets its line.
  return FinishConsole(command.name, status);
}

int RunProgram(const BulletinDefinition& bulletin, int argc, char* argv[]) {
  const BulletinDefinition* const bulletins[] = {&bulletin};
  return RunCommand(Command{.name = bulletin.program,
                            .usage = bulletin.usage,
                            .help = {},
                            .bulletins = bulletins,
                            .names_bulletins = false},
                    argc, argv);
}

}  // namespace bbsrank
