#include "run.h"

#include <algorithm>
#include <iterator>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "banner.h"
#include "board_files.h"
#include "console.h"
#include "help.h"
#include "place_count.h"
#include "scan.h"

namespace bbsrank {

Failure BoardReadings::System(SystemRecord& record) {
  if (!system_read_) {
    system_failure_ = ReadSystemRecord(system_);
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
};

const BulletinDefinition* Named(const Command& command, std::string_view name) {
  for (const BulletinDefinition* bulletin : command.bulletins) {
    if (bulletin->program == name) return bulletin;
  }
  return nullptr;
}

// "[N] [PROGRAM ...]": a first argument that names no program is the place count. Fails
// with the name that is no program's.
std::optional<std::string_view> ReadNamedBulletins(const Command& command, int argc, char* argv[],
                                                   Request& request) {
  int next = 1;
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

// One scan fills the tables and sums of every bulletin; each bulletin then finds its own by
// its first table and first sum.
struct Scanned {
  std::vector<RankTable> tables;
  std::vector<RecordSum> sums;
  std::vector<Ranking> rankings;
};

Failure ScanFor(const std::vector<const BulletinDefinition*>& bulletins, int place_count,
                Scanned& scanned) {
  std::vector<std::size_t> first_table;
  std::vector<std::size_t> first_sum;
  for (const BulletinDefinition* bulletin : bulletins) {
    first_table.push_back(scanned.tables.size());
    first_sum.push_back(scanned.sums.size());
    for (const std::optional<RankOptions>& options : bulletin->tables) {
      if (!options) continue;
      RankOptions placed = *options;
      placed.places = PlacesOf(*bulletin, place_count);
      scanned.tables.emplace_back(placed);
    }
    for (const std::optional<Counter>& counter : bulletin->sums) {
      if (counter) scanned.sums.push_back(RecordSum{.counter = *counter, .total = 0});
    }
  }
  std::vector<RankTable*> tables;
  for (RankTable& table : scanned.tables) tables.push_back(&table);
  if (Failure failure = ScanUsers(tables, scanned.sums)) return failure;

  for (std::size_t i = 0; i < bulletins.size(); ++i) {
    Ranking ranking;
    ranking.places = PlacesOf(*bulletins[i], place_count);
    const std::size_t table_end = i + 1 < bulletins.size() ? first_table[i + 1] : tables.size();
    const std::size_t sum_end = i + 1 < bulletins.size() ? first_sum[i + 1] : scanned.sums.size();
    for (std::size_t t = first_table[i]; t < table_end; ++t) {
      ranking.tables[t - first_table[i]] = &scanned.tables[t];
    }
    for (std::size_t s = first_sum[i]; s < sum_end; ++s) {
      ranking.sums[s - first_sum[i]] = scanned.sums[s].total;
    }
    scanned.rankings.push_back(ranking);
  }
  return {};
}

// A bulletin not committed is dropped, and the earlier one stays as it was.
Failure WriteBulletin(const BulletinDefinition& definition, const Ranking& ranking,
                      BoardReadings& board) {
  Bulletin bulletin;
  if (Failure failure = bulletin.Hold(definition.bulletin)) return failure;
  if (!definition.banner.empty()) {
    const std::string_view banners[] = {definition.banner, definition.shared_banner};
    const std::size_t tried = definition.shared_banner.empty() ? 1 : 2;
    if (Failure failure = CopyBanner(bulletin, std::span(banners, tried))) return failure;
  }
  if (Failure failure = definition.write(bulletin, ranking, board)) return failure;
  return bulletin.Commit();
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
  constexpr std::string_view kHelpWords[] = {"--help", "-h", "-?", "/?"};
  if (std::find(std::begin(kHelpWords), std::end(kHelpWords), first) == std::end(kHelpWords)) {
    return std::nullopt;
  }
  if (!command.help.empty()) {
    ShowText(command.help);
  } else if (!command.bulletins.empty()) {
    ShowText(ProgramHelp(*command.bulletins.front()));
  }
  return 0;
}

// The user file must be there and be a regular file that can be read. Nothing is read yet.
std::optional<int> CheckUserFile(std::string_view program) {
  InputFile users;
  const BoardFileOpen opened = OpenBoardFile(users, kUserFileName, FileRole::UserFile);
  if (opened.missing) return ReportUsersMissing(program);
  if (opened.failure) return ReportFailure(program, opened.failure);
  return std::nullopt;
}

int RunSteps(const Command& command, int argc, char* argv[]) {
  if (const std::optional<int> answered = AnswerHelpOrVersion(command, argc, argv)) {
    return *answered;
  }
  Request request;
  if (command.names_bulletins) {
    if (const std::optional<std::string_view> unknown =
            ReadNamedBulletins(command, argc, argv, request)) {
      ReportUsage(command.usage);
      WriteStderr(std::string(command.name) + ": no program named " + std::string(*unknown) + "\n");
      return 1;
    }
  } else {
    request.bulletins.assign(command.bulletins.begin(), command.bulletins.end());
    if (argc > 1) request.count = argv[1];
  }

  if (const std::optional<int> ended = CheckUserFile(command.name)) return *ended;

  int place_count = 0;
  bool counted = false;
  for (const BulletinDefinition* bulletin : request.bulletins) {
    counted = counted || TakesPlaceCount(*bulletin);
  }
  if (counted) {
    const std::optional<int> places =
        request.count ? ParsePlaceCount(*request.count) : std::nullopt;
    if (!places) return ReportUsage(command.usage);
    place_count = *places;
  }
  // A place count of 0: the bulletins that take one are left out, silently.
  if (place_count == 0) {
    std::erase_if(request.bulletins,
                  [](const BulletinDefinition* b) { return TakesPlaceCount(*b); });
    if (request.bulletins.empty()) return 0;
  }

  Scanned scanned;
  if (Failure failure = ScanFor(request.bulletins, place_count, scanned)) {
    return ReportFailure(command.name, failure);
  }

  BoardReadings board;
  int status = 0;
  for (std::size_t i = 0; i < request.bulletins.size(); ++i) {
    const BulletinDefinition& bulletin = *request.bulletins[i];
    if (Failure failure = WriteBulletin(bulletin, scanned.rankings[i], board)) {
      const int reported = ReportFailure(bulletin.program, failure);
      if (status == 0) status = reported;
    } else {
      ShowClosingLines(bulletin.closing);
    }
  }
  return status;
}

}  // namespace

int RunCommand(const Command& command, int argc, char* argv[]) {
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
