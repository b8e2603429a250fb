// The job's settings: one table of the environment's BBSRANK_* variables, each with its
// default and the line of the help that says it.
#pragma once

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace bbsrank::nightly {

struct Settings {
  std::string places;      // BBSRANK_PLACES: the places of the bulletins that take a count
  std::string periods;     // BBSRANK_PERIODS: the period bulletins, "week month", one, or "none"
  std::string log;         // BBSRANK_LOG: the log file; empty: the system's log
  std::string lock_wait;   // BBSRANK_LOCK_WAIT: seconds to wait for another run
  std::string web;         // BBSRANK_WEB: the web pages' directory; empty: no pages
  std::string board_name;  // BBSRANK_BOARD_NAME: the board's name on the pages; empty: none
  std::string plain;       // BBSRANK_PLAIN: "yes" for a plain copy beside each bulletin
  std::string bin;         // BBSRANK_BIN: where the earlier job found the programs; not used
};

struct Setting {
  std::string_view name;
  std::string Settings::*field;
  std::string_view fallback;  // the value when it is not set or empty ("-": the system's own)
  std::string_view about;     // for --help
};

// Every setting, in the order the help gives them. A new one is a line here and a field
// above.
inline constexpr std::array kSettings{
    Setting{"BBSRANK_PLACES", &Settings::places, "10",
            "the places of the bulletins that take a count"},
    Setting{"BBSRANK_PERIODS", &Settings::periods, "week month",
            "the period bulletins: \"week month\", \"week\", \"month\" or \"none\""},
    Setting{"BBSRANK_LOG", &Settings::log, "-", "a log file instead of the system's log"},
    Setting{"BBSRANK_LOCK_WAIT", &Settings::lock_wait, "600",
            "seconds to wait for another run on the board"},
    Setting{"BBSRANK_WEB", &Settings::web, "",
            "a directory for the lists as web pages (made when missing)"},
    Setting{"BBSRANK_BOARD_NAME", &Settings::board_name, "", "the board's name on the web pages"},
    Setting{"BBSRANK_PLAIN", &Settings::plain, "no",
            "yes: a plain copy (.asc) beside each bulletin"},
    Setting{"BBSRANK_BIN", &Settings::bin, "",
            "no longer needed: the job writes the bulletins itself"},
};

// The settings from `environment` (a variable's value, or nothing when it is not set). A
// value that is empty, or not set, is the setting's fallback; BBSRANK_LOG's is `log_default`
// (none where the system has a log of its own).
Settings ReadSettings(
    const std::function<std::optional<std::string>(std::string_view)>& environment,
    std::string_view log_default);

// What is wrong with the settings of the pages' words and the plain copies, for the night's
// line, or "": the board's name as bbsrank --board-name takes it, BBSRANK_PLAIN yes or no
// (any letter case).
std::string PagesSettingsProblem(const Settings& settings);

// True when BBSRANK_PLAIN asks for the plain copies.
bool PlainCopies(const Settings& settings);

}  // namespace bbsrank::nightly
