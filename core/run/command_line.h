// A command's line: its help and version answered, the options, the place count and the
// bulletins it names.
#pragma once

#include <array>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "base/failure.h"
#include "bulletin/definition.h"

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
  std::optional<std::string_view> count;      // the place count's text, if one was given
  int places = 0;                             // the place count read from it (TakePlaceCount)
  std::optional<std::string_view> since;      // --since: the period's snapshot
  std::optional<std::string_view> into;       // --into: where the bulletins and banners are
  std::optional<std::string_view> leave_out;  // --leave-out: the file of names left out
  std::optional<std::string_view> html;       // --html: where the web pages go
};

// An option that a command naming its bulletins takes before its place count, with its value.
struct Option {
  std::string_view name;
  std::string_view value;  // what a missing value is called in the stderr line
  std::string_view usage;  // the value in the usage line
  std::string_view shown;  // the value in the help
  std::string_view about;  // the help's lines for it, split at "\n"
  std::optional<std::string_view> Request::*field;  // where the request keeps the value
};

inline constexpr std::array kOptions{
    Option{.name = "--since",
           .value = "a directory",
           .usage = "<snapshot>",
           .shown = "SNAPSHOT_DIR",
           .about = "rank by each user's growth since the snapshot there\n"
                    "(made by bbsboard snapshot): a period's bulletins",
           .field = &Request::since},
    Option{.name = "--into",
           .value = "a directory",
           .usage = "<dir>",
           .shown = "DIR",
           .about = "write the bulletins into DIR, with the banners found there",
           .field = &Request::into},
    Option{.name = "--leave-out",
           .value = "a file",
           .usage = "<file>",
           .shown = "FILE",
           .about = "leave out the users named in FILE, one name a line (letter\n"
                    "case aside; # starts a comment): they take no place and\n"
                    "no part in the sums; BBS.DAT's figures stay",
           .field = &Request::leave_out},
    Option{.name = "--html",
           .value = "a directory",
           .usage = "<dir>",
           .shown = "WEB_DIR",
           .about = "also write each bulletin as a web page into WEB_DIR, with\n"
                    "an index.html linking them; never the board's directory",
           .field = &Request::html},
};

// The place count a command naming its bulletins takes when its command line gives none.
inline constexpr std::string_view kDefaultPlaces = "10";

// Reads the arguments after the command's name into `request`, --help and --version aside.
// Refuses a command line that cannot run, with what is wrong for the line under the usage.
Refusal ReadArguments(const Command& command, std::span<const std::string_view> arguments,
                      Request& request);

// Reads the place count into request.places (0 when no bulletin takes one); a count of 0
// leaves those bulletins out. Refuses a count that is missing, negative or no number.
Refusal ReadPlaceCount(Request& request);

// Reads the command line. Its own answers (help, version, a usage failure, a name that is no
// program's) end the run. Else `request` holds what to write.
RunEnd ReadCommandLine(const Command& command, int argc, char* argv[], Request& request);

// Reads the place count as ReadPlaceCount does. Ends the run when there is no count (with
// the usage line) or nothing is left (silently, status 0).
RunEnd TakePlaceCount(const Command& command, Request& request);

}  // namespace bbsrank
