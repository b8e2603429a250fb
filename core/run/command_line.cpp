#include "run/command_line.h"

#include <algorithm>
#include <array>
#include <string>

#include "base/console.h"
#include "run/help.h"
#include "run/place_count.h"

namespace bbsrank {
namespace {

// The place count bbsrank takes when its command line gives none.
constexpr std::string_view kDefaultPlaces = "10";

const BulletinDefinition* FindBulletin(const Command& command, std::string_view name) {
  for (const BulletinDefinition* bulletin : command.bulletins) {
    if (bulletin->program == name) return bulletin;
  }
  return nullptr;
}

// The options bbsrank takes before its place count, each with its value: what a missing value
// is called in the stderr line, and where the request keeps it.
struct Option {
  std::string_view name;
  std::string_view value;
  std::optional<std::string_view> Request::*field;
};

constexpr std::array kOptions{
    Option{.name = "--since", .value = "a directory", .field = &Request::since},
    Option{.name = "--into", .value = "a directory", .field = &Request::into},
    Option{.name = "--leave-out", .value = "a file", .field = &Request::leave_out},
    Option{.name = "--html", .value = "a directory", .field = &Request::html},
};

const Option* FindOption(std::string_view argument) {
  for (const Option& option : kOptions) {
    if (option.name == argument) return &option;
  }
  return nullptr;
}

// The options, in any order, each at most once, from argv[next] on; what is wrong ends the
// run with the usage line.
RunEnd ReadOptions(const Command& command, int argc, char* argv[], int& next, Request& request) {
  while (next < argc) {
    const Option* option = FindOption(argv[next]);
    if (option == nullptr) break;
    std::optional<std::string_view>& value = request.*(option->field);
    if (value) {
      return ReportUsage(command.name, command.usage, std::string(option->name) + " given twice");
    }
    const bool has_value =
        next + 1 < argc && *argv[next + 1] != '\0' && FindOption(argv[next + 1]) == nullptr;
    if (!has_value) {
      return ReportUsage(command.name, command.usage,
                         std::string(option->name) + " needs " + std::string(option->value));
    }
    value = argv[next + 1];
    next += 2;
  }
  return std::nullopt;
}

// "[N] [PROGRAM ...]" from argv[next] on: a first argument that names no program is the place
// count. A later name that is no program's ends the run with the usage line.
RunEnd ReadNamedBulletins(const Command& command, int argc, char* argv[], int next,
                          Request& request) {
  request.count = kDefaultPlaces;
  if (next < argc && FindBulletin(command, argv[next]) == nullptr) request.count = argv[next++];
  for (; next < argc; ++next) {
    const BulletinDefinition* bulletin = FindBulletin(command, argv[next]);
    if (bulletin == nullptr && FindOption(argv[next]) != nullptr) {
      return ReportUsage(
          command.name, command.usage,
          std::string(argv[next]) + " goes before the count of places and the programs");
    }
    if (bulletin == nullptr) {
      return ReportUsage(command.name, command.usage,
                         "no program named " + std::string(argv[next]));
    }
    request.bulletins.push_back(bulletin);
  }
  if (request.bulletins.empty()) {
    request.bulletins.assign(command.bulletins.begin(), command.bulletins.end());
  }
  return std::nullopt;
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

RunEnd ReadCommandLine(const Command& command, int argc, char* argv[], Request& request) {
  if (const RunEnd answered = AnswerHelpOrVersion(command, argc, argv)) return answered;
  if (!command.names_bulletins) {
    request.bulletins.assign(command.bulletins.begin(), command.bulletins.end());
    if (argc > 1) request.count = argv[1];
    return std::nullopt;
  }
  int next = 1;
  if (const RunEnd wrong = ReadOptions(command, argc, argv, next, request)) return wrong;
  return ReadNamedBulletins(command, argc, argv, next, request);
}

RunEnd TakePlaceCount(const Command& command, Request& request) {
  request.places = 0;
  if (std::none_of(request.bulletins.begin(), request.bulletins.end(),
                   [](const BulletinDefinition* b) { return TakesPlaceCount(*b); })) {
    return std::nullopt;
  }
  const std::optional<int> places = request.count ? ParsePlaceCount(*request.count) : std::nullopt;
  if (!places) return ReportUsage(command.name, command.usage, PlaceCountProblem(request.count));
  request.places = *places;
  if (request.places == 0) {
    std::erase_if(request.bulletins,
                  [](const BulletinDefinition* b) { return TakesPlaceCount(*b); });
    if (request.bulletins.empty()) return 0;
  }
  return std::nullopt;
}

}  // namespace bbsrank
