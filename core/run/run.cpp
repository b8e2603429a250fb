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
#include "period/period_snapshot.h"
#include "platform/platform.h"
#include "rank/leave_out.h"
#include "run/scan_plan.h"
#include "web/html_page.h"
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

void ShowClosingLines(const ClosingLines& closing) {
  if (closing.blank_first) ConsoleLine("");
  ConsoleLine(closing.thanks);
  if (closing.support) ConsoleLine(kSupportLine);
}

// The user file must be there and be a regular file that can be read; it stays open for
// the scan, so that the file checked is the file read. Nothing is read yet.
RunEnd OpenUserFile(std::string_view program, InputFile& users) {
  const Failure opened = OpenBoardFile(users, kUserFileName, FileRole::UserFile);
  if (IsMissing(opened)) return ReportUsersMissing(program);
  if (opened) return ReportFailure(program, opened);
  return std::nullopt;
}

// The pages of the bulletins just committed, and the index, written into the web directory
// and committed together, after the bulletins: a page never shows a list its bulletin does
// not. A bulletin that failed gets no page and keeps its earlier one; the index links every
// page there is. One failure per bulletin's page, then the index's.
std::vector<Failure> WritePages(const Command& command, const Request& request, int place_count,
                                std::vector<ScreenReader>& screens,
                                const std::vector<Failure>& committed,
                                SystemAndClock& system_and_clock) {
  const std::string_view web = *request.html;
  const std::vector<const BulletinDefinition*>& bulletins = request.bulletins;
  const std::string run_time = RunTimeText(system_and_clock.Clock());
  std::vector<Bulletin> pages(bulletins.size() + 1);
  std::vector<Bulletin*> held;
  for (std::size_t i = 0; i < bulletins.size(); ++i) {
    if (committed[i]) continue;
    held.push_back(&pages[i]);
    if (pages[i].Hold(web, PageFileOf(bulletins[i]->bulletin))) continue;
    const std::string title = PageTitle(*bulletins[i], place_count);
    pages[i].Write(HtmlPage(screens[i].Finish(), PageHeading{.board_name = kBoardName,
                                                             .title = title,
                                                             .run_time = run_time,
                                                             .index_file = kIndexPage,
                                                             .period = {},
                                                             .board_index = {}}));
  }
  // Every bulletin the command knows, in its order: the page this run writes, or the one an
  // earlier run left.
  std::vector<std::string> files;
  std::vector<std::string> titles;
  for (const BulletinDefinition* bulletin : command.bulletins) {
    const auto in_run = std::find(bulletins.begin(), bulletins.end(), bulletin);
    const std::size_t i = static_cast<std::size_t>(in_run - bulletins.begin());
    const std::string found = FindInDirectory(web, PageFileOf(bulletin->bulletin));
    const bool written = in_run != bulletins.end() && !committed[i] && !pages[i].failure();
    std::error_code error;
    if (!written && !std::filesystem::is_regular_file(FileSystemPath(found), error)) continue;
    files.push_back(FileSystemPath(found).filename().string());
    titles.push_back(PageTitle(*bulletin, place_count));
  }
  std::vector<PageLink> links;
  for (std::size_t i = 0; i < files.size(); ++i) links.push_back({files[i], titles[i]});
  Bulletin& index = pages.back();
  held.push_back(&index);
  if (!index.Hold(web, kIndexPage)) {
    index.Write(HtmlIndex(PageHeading{.board_name = kBoardName,
                                      .title = "The board's lists",
                                      .run_time = run_time,
                                      .index_file = {},
                                      .period = {},
                                      .board_index = {}},
                          links));
  }
  CommitTogether(held);
  std::vector<Failure> failures;
  for (Bulletin& page : pages) failures.push_back(page.failure());
  return failures;
}

// Every bulletin held and written, then all committed together, then their pages; then each
// in turn with its console notes and its closing lines or its failure. The status of the first
// failure, or 0.
int WriteBulletins(const Command& command, const Request& request, int place_count,
                   const Period* period, const ScanResult& scanned) {
  const std::vector<const BulletinDefinition*>& bulletins = request.bulletins;
  SystemAndClock system_and_clock(period);
  std::vector<Bulletin> held(bulletins.size());
  std::vector<ScreenReader> screens(request.html ? bulletins.size() : 0);
  std::vector<Bulletin*> written;
  for (std::size_t i = 0; i < bulletins.size(); ++i) {
    if (request.html) held[i].DrawOn(&screens[i]);
    WriteBulletin(*bulletins[i], scanned.rankings[i], system_and_clock, request.into.value_or(""),
                  held[i]);
    written.push_back(&held[i]);
  }
  const std::vector<Failure> failures = CommitTogether(written);
  const std::vector<Failure> page_failures =
      request.html ? WritePages(command, request, place_count, screens, failures, system_and_clock)
                   : std::vector<Failure>(bulletins.size() + 1);
  int status = 0;
  const auto report = [&](std::string_view program, const Failure& failure) {
    const int reported = ReportFailure(program, failure);
    if (status == 0) status = reported;
  };
  for (std::size_t i = 0; i < bulletins.size(); ++i) {
    for (const std::string& note : held[i].notes()) ConsoleLine(note);
    if (failures[i]) {
      report(bulletins[i]->program, failures[i]);
    } else {
      ShowClosingLines(bulletins[i]->closing);
      if (page_failures[i]) report(bulletins[i]->program, page_failures[i]);
    }
  }
  if (page_failures.back()) report(command.name, page_failures.back());
  return status;
}

// The leave-out file read and the web directory checked, before anything is written: what
// is wrong gets its stderr line and ends the run with status 1.
RunEnd TakeExtras(const Command& command, const Request& request, LeaveOut& leave_out) {
  if (request.leave_out) {
    const std::string problem = ReadLeaveOut(*request.leave_out, leave_out);
    if (!problem.empty()) {
      ErrorLine(command.name, problem);
      return 1;
    }
  }
  if (request.html) {
    const std::string_view read_from[] = {"", request.since.value_or("")};
    const std::string problem =
        CheckWebDirectory(*request.html, std::span(read_from, request.since ? 2 : 1));
    if (!problem.empty()) {
      ErrorLine(command.name, problem);
      return 1;
    }
  }
  return std::nullopt;
}

int Run(const Command& command, int argc, char* argv[]) {
  Request request;
  if (const RunEnd ended = ReadCommandLine(command, argc, argv, request)) return *ended;
  LeaveOut leave_out;
  if (const RunEnd ended = TakeExtras(command, request, leave_out)) return *ended;
  // The user file is looked for before the place count is read.
  InputFile users;
  if (const RunEnd ended = OpenUserFile(command.name, users)) return *ended;
  Period period;
  if (request.since) {
    if (Failure failure = period.Open(*request.since)) {
      return ReportFailure(command.name, failure);
    }
  }
  if (const RunEnd ended = TakePlaceCount(command, request)) return *ended;
  // One scan for every bulletin; its failure touches none of them.
  ScanResult scanned;
  if (Failure failure = ScanForBulletins(users, request.bulletins, request.places,
                                         request.since ? &period.users : nullptr,
                                         request.leave_out ? &leave_out : nullptr, scanned)) {
    return ReportFailure(command.name, failure);
  }
  // A name that matched no one is no failure, but a typo should show: one line each, written
  // at once.
  std::string unmatched;
  for (const std::string& name : leave_out.Unmatched()) {
    unmatched += std::string(command.name) + ": leave-out name \"" + PlainText(Cp437ToUtf8(name)) +
                 "\" matches no user\n";
  }
  if (!unmatched.empty()) {
    FlushConsole(command.name);
    WriteStderr(unmatched);
  }
  return WriteBulletins(command, request, request.places, request.since ? &period : nullptr,
                        scanned);
}

}  // namespace

int RunCommand(const Command& command, int argc, char* argv[]) {
  PrepareProcess();
  std::vector<std::string> arguments = CommandLineArguments(argc, argv);
  std::vector<char*> names;
  for (std::string& argument : arguments) names.push_back(argument.data());
  names.push_back(nullptr);
  int status = 0;
  try {
    status = Run(command, static_cast<int>(arguments.size()), names.data());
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
