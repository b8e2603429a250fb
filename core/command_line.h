// A command's line: its help and version answered, the options, the place count and the
// bulletins it names.
#pragma once

#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "definition.h"

namespace bbsrank {

// What a command can run and how its command line is read.
struct Command {
  std::string_view name;   // as the stderr lines and --version give it
  std::string_view usage;  // the usage line
  std::string_view help;   // the text of --help; empty: the command has none
  // The bulletins it writes. A program writes its one; bbsrank those that its command line
  // names ("bbsrank [N] [PROGRAM ...]"), or all of them in this order when it names none.
  std::span<const BulletinDefinition* const> bulletins;
  bool names_bulletins = false;
};

// What the command line asks for.
struct Request {
  std::vector<const BulletinDefinition*> bulletins;
  std::optional<std::string_view> count;  // the place count's text, if one was given
  std::optional<std::string_view> since;  // --since: the period's snapshot
  std::optional<std::string_view> into;   // --into: where the bulletins and banners are
  std::optional<std::string_view> leave_out;  // --leave-out: the file of names left out
  std::optional<std::string_view> html;       // --html: where the web pages go
};

// Reads the command line. Its own answers (help, version, a usage failure, a name that is no
// program's) end the run: their exit status. Else nothing, and `request` holds what to write.
std::optional<int> ReadCommandLine(const Command& command, int argc, char* argv[],
                                   Request& request);

// The place count, when a bulletin takes one; a count of 0 leaves those bulletins out,
// silently. Ends the run, with its exit status, when there is no count or nothing is left.
std::optional<int> TakePlaceCount(const Command& command, Request& request, int& place_count);

}  // namespace bbsrank
