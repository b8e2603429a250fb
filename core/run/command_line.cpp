#include "run/command_line.h"

#include <algorithm>
#include <string>

#include "base/console.h"
#include "run/help.h"
#include "run/place_count.h"
#include "web/web_pages.h"

namespace bbsrank {
namespace {

const BulletinDefinition* FindBulletin(const Command& command, std::string_view name) {
  for (const BulletinDefinition* bulletin : command.bulletins) {
    if (bulletin->program == name) return bulletin;
  }
  return nullptr;
}

const Option* FindOption(std::string_view argument) {
  for (const Option& option : kOptions) {
    if (option.name == argument) return &option;
  }
  return nullptr;
}

// The options, in any order, each at most once, from arguments[next] on.
Refusal ReadOptions(std::span<const std::string_view> arguments, std::size_t& next,
                    Request& request) {
  while (next < arguments.size()) {
    const Option* option = FindOption(arguments[next]);
    if (option == nullptr) break;
    if (option->on != nullptr) {
      if (request.*(option->on)) return {std::string(option->name) + " given twice"};
      request.*(option->on) = true;
      next += 1;
      continue;
    }
    std::optional<std::string_view>& value = request.*(option->field);
    if (value) return {std::string(option->name) + " given twice"};
    const bool has_value = next + 1 < arguments.size() && !arguments[next + 1].empty() &&
                           FindOption(arguments[next + 1]) == nullptr;
    if (!has_value) return {std::string(option->name) + " needs " + std::string(option->value)};
    value = arguments[next + 1];
    next += 2;
  }
  return {};
}

// The words the pages take from the command line: only with pages, and each as a page may
// show it.
Refusal CheckPageWords(const Request& request) {
  const struct {
    std::string_view option;
    const std::optional<std::string_view>& text;
  } words[] = {
      {"--board-name", request.board_name},
      {"--period-title", request.period_title},
      {"--board-index", request.board_index},
  };
  for (const auto& [option, text] : words) {
    if (!text) continue;
    if (!request.html) return {std::string(option) + " names nothing without --html"};
    const std::string problem = PageTextProblem(*text);
    if (!problem.empty()) return {std::string(option) + " " + problem};
  }
  if (request.board_index && request.board_index->find_first_of(":\\") != std::string_view::npos) {
    return {"--board-index " + std::string(*request.board_index) +
            ": an address from the web directory, such as ../index.html, has no : or \\"};
  }
  // A network-path reference: another server's, reached by the page's own scheme.
  if (request.board_index && request.board_index->starts_with("//")) {
    return {"--board-index " + std::string(*request.board_index) +
            ": an address from the web directory, such as ../index.html, starts with no //"};
  }
  return {};
}

// "[N] [PROGRAM ...]" from arguments[next] on: a first argument that names no program is the
// place count. A later name that is no program's is refused.
Refusal ReadNamedBulletins(const Command& command, std::span<const std::string_view> arguments,
                           std::size_t next, Request& request) {
  request.count = kDefaultPlaces;
  if (next < arguments.size() && FindBulletin(command, arguments[next]) == nullptr) {
    request.count = arguments[next++];
  }
  for (; next < arguments.size(); ++next) {
    const BulletinDefinition* bulletin = FindBulletin(command, arguments[next]);
    if (bulletin == nullptr && FindOption(arguments[next]) != nullptr) {
      return {std::string(arguments[next]) + " goes before the count of places and the programs"};
    }
    if (bulletin == nullptr) return {"no program named " + std::string(arguments[next])};
    request.bulletins.push_back(bulletin);
  }
  if (request.bulletins.empty()) {
    request.bulletins.assign(command.bulletins.begin(), command.bulletins.end());
  }
  return {};
}

// A text of lines split at "\n", each a console line.
void ShowText(std::string_view text) {
  for (std::size_t start = 0; start <= text.size();) {
    const std::size_t end = std::min(text.find('\n', start), text.size());
    ConsoleLine(text.substr(start, end - start));
    start = end + 1;
  }
}

// The text is all that --help and --version write: a run that could not write it failed.
int Answered(const Command& command) {
  if (const SysError error = FlushStdout()) {
    ErrorLine(command.name, "standard output: " + SysErrorText(error));
    return kDiskWriteError;
  }
  return 0;
}

// --help (also -h, -?, /?) or --version as the first argument is answered at once, in any
// directory, touching no file.
RunEnd AnswerHelpOrVersion(const Command& command, int argc, char* argv[]) {
  if (argc < 2) return std::nullopt;
  const std::string_view first = argv[1];
  if (first == "--version") {
    ConsoleLine(std::string(command.name) + " (bbsrank) " + BBSRANK_VERSION);
    return Answered(command);
  }
  if (!IsHelpWord(first)) return std::nullopt;
  if (!command.help.empty()) {
    ShowText(command.help);
  } else if (!command.bulletins.empty()) {
    ShowText(ProgramHelp(*command.bulletins.front()));
  }
  return Answered(command);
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

}  // namespace

Refusal ReadArguments(const Command& command, std::span<const std::string_view> arguments,
                      Request& request) {
  if (!command.names_bulletins) {
    request.bulletins.assign(command.bulletins.begin(), command.bulletins.end());
    if (!arguments.empty()) request.count = arguments.front();
    return {};
  }
  std::size_t next = 0;
  if (Refusal wrong = ReadOptions(arguments, next, request)) return wrong;
  if (Refusal wrong = CheckPageWords(request)) return wrong;
  return ReadNamedBulletins(command, arguments, next, request);
}

Refusal ReadPlaceCount(Request& request) {
  request.places = 0;
  if (std::none_of(request.bulletins.begin(), request.bulletins.end(),
                   [](const BulletinDefinition* b) { return TakesPlaceCount(*b); })) {
    return {};
  }
  const std::optional<int> places = request.count ? ParsePlaceCount(*request.count) : std::nullopt;
  if (!places) return {PlaceCountProblem(request.count)};
  request.places = *places;
  if (request.places == 0) {
    std::erase_if(request.bulletins,
                  [](const BulletinDefinition* b) { return TakesPlaceCount(*b); });
  }
  return {};
}

RunEnd ReadCommandLine(const Command& command, int argc, char* argv[], Request& request) {
  if (const RunEnd answered = AnswerHelpOrVersion(command, argc, argv)) return answered;
  const std::vector<std::string_view> arguments(argv + std::min(argc, 1), argv + argc);
  if (const Refusal wrong = ReadArguments(command, arguments, request)) {
    return ReportUsage(command.name, command.usage, wrong.reason);
  }
  return std::nullopt;
}

RunEnd TakePlaceCount(const Command& command, Request& request) {
  if (const Refusal wrong = ReadPlaceCount(request)) {
    return ReportUsage(command.name, command.usage, wrong.reason);
  }
  if (request.places == 0 && request.bulletins.empty()) return 0;
  return std::nullopt;
}

}  // namespace bbsrank
