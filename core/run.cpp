#include "run.h"

#include <algorithm>
#include <array>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "banner.h"
#include "board_files.h"
#include "console.h"
#include "help.h"
#include "period.h"
#include "place_count.h"
#include "platform.h"
#include "scan.h"

namespace bbsrank {

Failure BoardReadings::System(SystemRecord& record) {
  if (!system_read_) {
    system_failure_ = ReadSystemRecord(system_);
    if (!system_failure_ && !since_.empty()) {
      SystemRecord then;
      system_failure_ = ReadSystemRecord(then, since_);
      if (!system_failure_) GrowSystemRecord(system_, then);
    }
    system_read_ = true;
  }
  record = system_;
  return system_failure_;
}

const ClockReading& BoardReadings::Clock() {
  if (!clock_) clock_ = ReadLocalClock();
  return *clock_;
}

namespace {

// The place count bbsrank takes when its command line gives none.
constexpr std::string_view kDefaultPlaces = "10";

// What the command line asks for.
struct Request {
  std::vector<const BulletinDefinition*> bulletins;
  std::optional<std::string_view> count;  // the place count's text, if one was given
  std::optional<std::string_view> since;  // --since: the period's snapshot
  std::optional<std::string_view> into;   // --into: where the bulletins and banners are
};

const BulletinDefinition* Named(const Command& command, std::string_view name) {
  for (const BulletinDefinition* bulletin : command.bulletins) {
    if (bulletin->program == name) return bulletin;
  }
  return nullptr;
}

// "[--since DIR] [--into DIR]", in either order, each at most once, from argv[next] on.
// Fails with what is wrong.
std::optional<std::string> ReadOptions(int argc, char* argv[], int& next, Request& request) {
  constexpr std::string_view kSince = "--since";
  constexpr std::string_view kInto = "--into";
  while (next < argc && (argv[next] == kSince || argv[next] == kInto)) {
    const std::string_view option = argv[next];
    std::optional<std::string_view>& value = option == kSince ? request.since : request.into;
    if (value) return std::string(option) + " given twice";
    const bool has_directory = next + 1 < argc && *argv[next + 1] != '\0' &&
                               argv[next + 1] != kSince && argv[next + 1] != kInto;
    if (!has_directory) return std::string(option) + " needs a directory";
    value = argv[next + 1];
    next += 2;
  }
  return std::nullopt;
}

// "[N] [PROGRAM ...]" from argv[next] on: a first argument that names no program is the place
// count. Fails with the name that is no program's.
std::optional<std::string_view> ReadNamedBulletins(const Command& command, int argc, char* argv[],
                                                   int next, Request& request) {
  request.count = kDefaultPlaces;
  if (next < argc && Named(command, argv[next]) == nullptr) request.count = argv[next++];
  for (; next < argc; ++next) {
    const BulletinDefinition* bulletin = Named(command, argv[next]);
    if (bulletin == nullptr) return argv[next];
    request.bulletins.push_back(bulletin);
  }
  if (request.bulletins.empty()) {
    request.bulletins.assign(command.bulletins.begin(), command.bulletins.end());
  }
  return std::nullopt;
}

// The places every bulletin ranks: the place count, or its fixed lists.
int PlacesOf(const BulletinDefinition& bulletin, int place_count) {
  return TakesPlaceCount(bulletin) ? place_count : bulletin.fixed_places;
}

// The index of a table in `pool` that serves `wanted` too, after widening it, or a new one.
// Equal keys stand in file order, so a table's first places are those of a shorter table
// of the same key and skip rule; the extra texts and the carried counter are read only by
// the bulletins that asked for them.
std::size_t ShareTable(std::vector<RankOptions>& pool, const RankOptions& wanted) {
  for (std::size_t i = 0; i < pool.size(); ++i) {
    RankOptions& table = pool[i];
    if (table.key != wanted.key || table.honour_skip != wanted.honour_skip) continue;
    if (table.carried && wanted.carried && *table.carried != *wanted.carried) continue;
    table.places = std::max(table.places, wanted.places);
    table.keep_second_text = table.keep_second_text || wanted.keep_second_text;
    if (!table.carried) table.carried = wanted.carried;
    return i;
  }
  pool.push_back(wanted);
  return pool.size() - 1;
}

std::size_t ShareSum(std::vector<RecordSum>& pool, Counter counter) {
  for (std::size_t i = 0; i < pool.size(); ++i) {
    if (pool[i].counter == counter) return i;
  }
  pool.push_back(RecordSum{.counter = counter, .total = 0});
  return pool.size() - 1;
}

// One scan fills the tables and sums of every bulletin, each shared by the bulletins that
// rank or sum the same.
struct Scanned {
  std::vector<RankTable> tables;
  std::vector<RecordSum> sums;
  std::vector<Ranking> rankings;
};

Failure ScanFor(InputFile& users, const std::vector<const BulletinDefinition*>& bulletins,
                int place_count, PeriodGrowth* period, Scanned& scanned) {
  std::vector<RankOptions> options;
  std::vector<std::array<std::size_t, kMaxTables>> table_of(bulletins.size());
  std::vector<std::array<std::size_t, kMaxSums>> sum_of(bulletins.size());
  for (std::size_t b = 0; b < bulletins.size(); ++b) {
    const BulletinDefinition& bulletin = *bulletins[b];
    for (std::size_t t = 0; t < kMaxTables; ++t) {
      if (!bulletin.tables[t]) continue;
      RankOptions placed = *bulletin.tables[t];
      placed.places = PlacesOf(bulletin, place_count);
      table_of[b][t] = ShareTable(options, placed);
    }
    for (std::size_t s = 0; s < kMaxSums; ++s) {
      if (bulletin.sums[s]) sum_of[b][s] = ShareSum(scanned.sums, *bulletin.sums[s]);
    }
  }
  scanned.tables.reserve(options.size());
  for (const RankOptions& table : options) scanned.tables.emplace_back(table);
  std::vector<RankTable*> tables;
  for (RankTable& table : scanned.tables) tables.push_back(&table);
  if (Failure failure = ScanUsers(users, tables, scanned.sums, period)) return failure;

  for (std::size_t b = 0; b < bulletins.size(); ++b) {
    const BulletinDefinition& bulletin = *bulletins[b];
    Ranking ranking;
    ranking.places = PlacesOf(bulletin, place_count);
    for (std::size_t t = 0; t < kMaxTables; ++t) {
      if (bulletin.tables[t]) ranking.tables[t] = &scanned.tables[table_of[b][t]];
    }
    for (std::size_t s = 0; s < kMaxSums; ++s) {
      if (bulletin.sums[s]) ranking.sums[s] = scanned.sums[sum_of[b][s]].total;
    }
    scanned.rankings.push_back(ranking);
  }
  return {};
}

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

// A text of lines split at "\n", each a console line.
void ShowText(std::string_view text) {
  for (std::size_t start = 0; start <= text.size();) {
    const std::size_t end = std::min(text.find('\n', start), text.size());
    ConsoleLine(text.substr(start, end - start));
    start = end + 1;
  }
}

void ShowClosingLines(const ClosingLines& closing) {
  if (closing.blank_first) ConsoleLine("");
  ConsoleLine(closing.thanks);
  if (closing.support) ConsoleLine(kSupportLine);
}

// --help (also -h, -?, /?) or --version as the first argument is answered at once, in any
// directory, touching no file.
std::optional<int> AnswerHelpOrVersion(const Command& command, int argc, char* argv[]) {
  if (argc < 2) return std::nullopt;
  const std::string_view first = argv[1];
  if (first == "--version") {
    ConsoleLine(std::string(command.name) + " (bbsrank) " + BBSRANK_VERSION);
    return 0;
  }
  if (!IsHelpWord(first)) return std::nullopt;
  if (!command.help.empty()) {
    ShowText(command.help);
  } else if (!command.bulletins.empty()) {
    ShowText(ProgramHelp(*command.bulletins.front()));
  }
  return 0;
}

// The command line's own answers (help, version, a name that is no program's) end the run
// with their exit status; else `request` holds what to write.
std::optional<int> ReadCommandLine(const Command& command, int argc, char* argv[],
                                   Request& request) {
  if (const std::optional<int> answered = AnswerHelpOrVersion(command, argc, argv)) {
    return answered;
  }
  if (!command.names_bulletins) {
    request.bulletins.assign(command.bulletins.begin(), command.bulletins.end());
    if (argc > 1) request.count = argv[1];
    return std::nullopt;
  }
  int next = 1;
  if (const std::optional<std::string> wrong = ReadOptions(argc, argv, next, request)) {
    return ReportUsage(command.name, command.usage, *wrong);
  }
  if (const std::optional<std::string_view> unknown =
          ReadNamedBulletins(command, argc, argv, next, request)) {
    return ReportUsage(command.name, command.usage, "no program named " + std::string(*unknown));
  }
  return std::nullopt;
}

// The user file must be there and be a regular file that can be read; it stays open for
// the scan, so that the file checked is the file read. Nothing is read yet.
std::optional<int> OpenUserFile(std::string_view program, InputFile& users) {
  const BoardFileOpen opened = OpenBoardFile(users, kUserFileName, FileRole::UserFile);
  if (opened.missing) return ReportUsersMissing(program);
  if (opened.failure) return ReportFailure(program, opened.failure);
  return std::nullopt;
}

// What is wrong with a place count that is none, for the stderr line.
std::string PlaceCountProblem(std::optional<std::string_view> count) {
  if (!count) return "no count of places given";
  const std::string quoted = "count of places \"" + std::string(*count) + "\"";
  const std::size_t sign = count->find_first_not_of(' ');
  const std::string_view magnitude =
      sign == std::string_view::npos ? std::string_view() : count->substr(sign + 1);
  if (!magnitude.empty() && (*count)[sign] == '-' && magnitude.find_first_of(" +-") != 0 &&
      ParsePlaceCount(magnitude)) {
    return quoted + " is negative";
  }
  return quoted + " is not a number";
}

// The place count, when a bulletin takes one; a count of 0 leaves those bulletins out,
// silently. Ends the run, with its exit status, when there is no count or nothing is left.
std::optional<int> TakePlaceCount(const Command& command, Request& request, int& place_count) {
  place_count = 0;
  if (std::none_of(request.bulletins.begin(), request.bulletins.end(),
                   [](const BulletinDefinition* b) { return TakesPlaceCount(*b); })) {
    return std::nullopt;
  }
  const std::optional<int> places = request.count ? ParsePlaceCount(*request.count) : std::nullopt;
  if (!places) return ReportUsage(command.name, command.usage, PlaceCountProblem(request.count));
  place_count = *places;
  if (place_count == 0) {
    std::erase_if(request.bulletins,
                  [](const BulletinDefinition* b) { return TakesPlaceCount(*b); });
    if (request.bulletins.empty()) return 0;
  }
  return std::nullopt;
}

// Every bulletin held and written, then all committed together; then each in turn with its
// console notes and its closing lines or its failure. The status of the first failure, or 0.
int WriteBulletins(const Request& request, const Scanned& scanned) {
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

int RunSteps(const Command& command, int argc, char* argv[]) {
  Request request;
  if (const std::optional<int> ended = ReadCommandLine(command, argc, argv, request)) {
    return *ended;
  }
  // The user file is looked for before the place count is read.
  InputFile users;
  if (const std::optional<int> ended = OpenUserFile(command.name, users)) return *ended;
  PeriodGrowth period;
  if (request.since) {
    if (Failure failure = period.Open(*request.since)) {
      return ReportFailure(command.name, failure);
    }
  }
  int place_count = 0;
  if (const std::optional<int> ended = TakePlaceCount(command, request, place_count)) {
    return *ended;
  }
  // One scan for every bulletin; its failure touches none of them.
  Scanned scanned;
  if (Failure failure = ScanFor(users, request.bulletins, place_count,
                                request.since ? &period : nullptr, scanned)) {
    return ReportFailure(command.name, failure);
  }
  return WriteBulletins(request, scanned);
}

}  // namespace

int RunCommand(const Command& command, int argc, char* argv[]) {
  PrepareProcess();
  // The console cannot change the run's status: a console that failed only gets its line.
  return FinishConsole(command.name, RunSteps(command, argc, argv));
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
