// --help and --version: what a program is, and which build is installed.
#pragma once

#include <optional>
#include <string_view>

namespace bbsrank {

struct ProgramHelp {
  std::string_view program;   // "ringlist"
  std::string_view synopsis;  // "ringlist N"
  std::string_view writes;    // what the bulletin holds, with its name
  std::string_view reads;     // the board files it reads
  bool takes_count = true;    // a place count is its argument
};

// `--help`, `-h`, `-?` or `/?` as the first argument: a short help on stdout; `--version`:
// "ringlist (bbsrank) 1.0.0". Either ends the run with status 0, and no file is looked at.
// Nothing (the run goes on) for any other first argument, or none.
std::optional<int> AnswerHelpOrVersion(int argc, char* argv[], const ProgramHelp& help);

}  // namespace bbsrank
