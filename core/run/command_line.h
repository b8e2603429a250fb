// A command's line: its help and version answered, the options, the place count and the
// bulletins it names.
#pragma once

#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "bulletin/definition.h"

namespace bbsrank {

// What a step of the run that may end it gives: the exit status when it ended the run (its
// lines already shown: an answer such as --help, or a failure), or nothing to go on.
using RunEnd = std::optional<int>;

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
  std::optional<std::string_view> count;      // the place count's text, if one was given
  int places = 0;                             // the place count read from it (TakePlaceCount)
  std::optional<std::string_view> since;      // --since: the period's snapshot
  std::optional<std::string_view> into;       // --into: where the bulletins and banners are
  std::optional<std::string_view> leave_out;  // --leave-out: the file of names left out
  std::optional<std::string_view> html;       // --html: where the web pages go
};

// Reads the command line. Its own answers (help, version, a usage failure, a name that is no
// program's) end the run. Else `request` holds what to write.
RunEnd ReadCommandLine(const Command& command, int argc, char* argv[], Request& request);

// Reads the place count into request.places (0 when no bulletin takes one); a count of 0
// leaves those bulletins out, silently. Ends the run when there is no count or nothing is
// left.
RunEnd TakePlaceCount(const Command& command, Request& request);

}  // namespace bbsrank
