// Where the night's lines go. A failure or a warning: standard error (cron mails it; under
// systemd it is the journal), and the log. The night's line: the log (a file, else the
// system's log), or standard error where the journal takes it or the log cannot; on a
// terminal it is printed as well. Every line is one line: control bytes show as \xNN.
#pragma once

#include <string>
#include <string_view>

#include "platform/platform.h"

namespace bbsrank::nightly {

struct NightLog {
  std::string file;       // the log file; empty: the system's log (unless dropped)
  bool dropped = false;   // the log is the null device: it takes every line and keeps none
  std::string time;       // the night's time, "2026-12-28 04:30:00", before each line of the file
  bool journal = false;   // standard error is the journal
  bool terminal = false;  // standard output is a terminal
  int failures = 0;       // the failures said so far

  // A failure: the night ends with status 1 (or worse).
  void Failure(std::string_view text);
  // Something the sysop should see that is no failure (a snapshot taken again).
  void Warning(std::string_view text);
  // The night's own line.
  void Night(std::string_view text);
  // A line for standard error alone (a name to leave out that matches no user).
  static void OnStderr(std::string_view text);

 private:
  // Gives the line to the log; false when it could not take it, which standard error is told.
  bool ToLog(LogLevel level, const std::string& text);
};

// The night's log as the settings and the surroundings give it: the file `file`, none (the
// system's log) when it is empty, or no log at all when it is the null device.
NightLog OpenNightLog(std::string file, std::string time);

}  // namespace bbsrank::nightly
