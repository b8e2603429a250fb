#include "run.h"

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "banner.h"
#include "board_files.h"
#include "console.h"
#include "period.h"
#include "platform.h"
#include "scan_plan.h"

namespace bbsrank {
namespace {

// Holds and writes the bulletin, in `directory` with its banners; a failure drops its new
// file at once.
void WriteBulletin(const BulletinDefinition& definition, const Ranking& ranking,
                   BoardReadings& board, std::string_view directory, Bulletin& bulletin) {
  if (bulletin.Hold(directory, definition.bulletin)) return;
  if (!definition.banner.empty()) {
    const std::string_view banners[] = {definition.banner, definition.shared_banner};
    const std::size_t tried = definition.shared_banner.empty() ? 1 : 2;
    if (Failure failure = CopyBanner(bulletin, std::span(banners, tried), directory)) {
      return bulletin.Fail(std::move(failure));
    }
  }
  if (Failure failure = definition.write(bulletin, ranking, board)) bulletin.Fail(failure);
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

// Every bulletin held and written, then all committed together; then each in turn with its
// console notes and its closing lines or its failure. The status of the first failure, or 0.
int WriteBulletins(const Request& request, const ScanResult& scanned) {
  const std::vector<const BulletinDefinition*>& bulletins = request.bulletins;
  BoardReadings board(request.since.value_or(""));
  std::vector<Bulletin> held(bulletins.size());
  std::vector<Bulletin*> written;
  for (std::size_t i = 0; i < bulletins.size(); ++i) {
    WriteBulletin(*bulletins[i], scanned.rankings[i], board, request.into.value_or(""), held[i]);
    written.push_back(&held[i]);
  }
  const std::vector<Failure> failures = CommitTogether(written);
  int status = 0;
  for (std::size_t i = 0; i < bulletins.size(); ++i) {
    for (const std::string& note : held[i].notes()) ConsoleLine(note);
    if (failures[i]) {
      const int reported = ReportFailure(bulletins[i]->program, failures[i]);
      if (status == 0) status = reported;
    } else {
      ShowClosingLines(bulletins[i]->closing);
    }
  }
  return status;
}

int Run(const Command& command, int argc, char* argv[]) {
  Request request;
  if (const RunEnd ended = ReadCommandLine(command, argc, argv, request)) return *ended;
  // The user file is looked for before the place count is read.
  InputFile users;
  if (const RunEnd ended = OpenUserFile(command.name, users)) return *ended;
  PeriodGrowth period;
  if (request.since) {
    if (Failure failure = period.Open(*request.since)) {
      return ReportFailure(command.name, failure);
    }
  }
  if (const RunEnd ended = TakePlaceCount(command, request)) return *ended;
  // One scan for every bulletin; its failure touches none of them.
  ScanResult scanned;
  if (Failure failure = ScanForBulletins(users, request.bulletins, request.places,
                                         request.since ? &period : nullptr, scanned)) {
    return ReportFailure(command.name, failure);
  }
  return WriteBulletins(request, scanned);
}

}  // namespace

int RunCommand(const Command& command, int argc, char* argv[]) {
  PrepareProcess();
  // The console cannot change the run's status: a console that failed only gets its line.
  return FinishConsole(command.name, Run(command, argc, argv));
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
