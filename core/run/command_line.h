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
  std::optional<std::string_view> count;         // the place count's text, if one was given
  int places = 0;                                // the place count read from it (TakePlaceCount)
  std::optional<std::string_view> since;         // --since: the period's snapshot
  std::optional<std::string_view> into;          // --into: where the bulletins and banners are
  std::optional<std::string_view> leave_out;     // --leave-out: the file of names left out
  std::optional<std::string_view> html;          // --html: where the web pages go
  std::optional<std::string_view> board_name;    // --board-name: the board's, on the pages
  std::optional<std::string_view> period_title;  // --period-title: the pages' period
  std::optional<std::string_view> board_index;   // --board-index: linked from the pages' index
  bool plain = false;                            // --plain: a plain copy beside each bulletin
};

// An option that a command naming its bulletins takes before its place count, with its value,
// or a switch without one.
struct Option {
  std::string_view name;
  std::string_view value;  // what a missing value is called in the stderr line; none: a switch
  std::string_view usage;  // the value in the usage line
  std::string_view shown;  // the value in the help
  std::string_view about;  // the help's lines for it, split at "\n"
  std::optional<std::string_view> Request::*field;  // where the request keeps the value
  bool Request::*on;                                // where it keeps a switch
};

inline constexpr std::array kOptions{
    Option{.name = "--since",
           .value = "a directory",
           .usage = "<snapshot>",
           .shown = "SNAPSHOT_DIR",
           .about = "rank by each user's growth since the snapshot there\n"
                    "(made by bbsboard snapshot): a period's bulletins",
           .field = &Request::since,
           .on = nullptr},
    Option{.name = "--into",
           .value = "a directory",
           .usage = "<dir>",
           .shown = "DIR",
           .about = "write the bulletins into DIR, with the banners found there",
           .field = &Request::into,
           .on = nullptr},
    Option{.name = "--leave-out",
           .value = "a file",
           .usage = "<file>",
           .shown = "FILE",
           .about = "leave out the users named in FILE, one name a line (letter\n"
                    "case aside; # starts a comment): they take no place and\n"
                    "no part in the sums; BBS.DAT's figures stay",
           .field = &Request::leave_out,
           .on = nullptr},
    Option{.name = "--html",
           .value = "a directory",
           .usage = "<dir>",
           .shown = "WEB_DIR",
           .about = "also write each bulletin as a web page into WEB_DIR, with\n"
                    "an index.html linking them; never the board's directory",
           .field = &Request::html,
           .on = nullptr},
    Option{.name = "--board-name",
           .value = "a name",
           .usage = "<name>",
           .shown = "NAME",
           .about = "the board's name, in the pages' titles and headings",
           .field = &Request::board_name,
           .on = nullptr},
    Option{.name = "--period-title",
           .value = "a text",
           .usage = "<text>",
           .shown = "TEXT",
           .about = "the period the pages' lists count, in their titles and\n"
                    "headings (\"this week, 2027-W05, since Monday ...\")",
           .field = &Request::period_title,
           .on = nullptr},
    Option{.name = "--board-index",
           .value = "an address",
           .usage = "<url>",
           .shown = "URL",
           .about = "link the pages' index to the board's own index at URL,\n"
                    "relative to WEB_DIR (such as ../index.html)",
           .field = &Request::board_index,
           .on = nullptr},
    Option{.name = "--plain",
           .value = {},
           .usage = {},
           .shown = {},
           .about = "also write a plain copy beside each bulletin, for callers\n"
                    "without ANSI: its screen as ASCII text, in NAME.asc",
           .field = nullptr,
           .on = &Request::plain},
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
