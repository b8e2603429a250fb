// bbsboard: a board's USERS.DAT and BBS.DAT as text, and back, and a copy of both.
//   bbsboard dump [DIR]                          the text of DIR's files on standard output
//   bbsboard make TEXT [DIR]                     DIR's files from TEXT ("-": standard input)
//   bbsboard snapshot SNAPSHOT_DIR [BOARD_DIR]   a copy of BOARD_DIR's files in SNAPSHOT_DIR
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/console.h"
#include "board_commands.h"
#include "command_failure.h"
#include "platform/platform.h"
#include "run/help.h"

namespace {

using bbsrank::FileStep;
using boardtool::CommandFailure;

constexpr std::string_view kUsage =
    "usage: bbsboard dump [DIR]\n"
    "       bbsboard make TEXT [DIR]\n"
    "       bbsboard snapshot SNAPSHOT_DIR [BOARD_DIR]\n"
    "dump writes the text of DIR's USERS.DAT and BBS.DAT to standard output; make\n"
    "writes them from TEXT (\"-\": standard input); snapshot copies BOARD_DIR's into\n"
    "SNAPSHOT_DIR. DIR and BOARD_DIR are the current directory unless given.\n"
    "See bbsboard(1).\n";

// ---- The command line ----------------------------------------------------------------------

// --version and help are answered at once: the exit status, or nothing for a command.
std::optional<int> AnswerHelpOrVersion(std::string_view first) {
  if (first == "--version") {
    bbsrank::WriteStdout(std::string("bbsboard (bbsrank) ") + BBSRANK_VERSION + "\n");
  } else if (bbsrank::IsHelpWord(first) || first == "help") {
    bbsrank::WriteStdout(kUsage);
  } else {
    return std::nullopt;
  }
  if (const bbsrank::SysError error = bbsrank::FlushStdout()) {
    bbsrank::WriteStderr("bbsboard: standard output: " + bbsrank::SysErrorText(error) + "\n");
    return bbsrank::DosErrorNumber(error, FileStep::Write);
  }
  return 0;
}

int Run(int argc, char* argv[]) {
  const std::string_view command = argc > 1 ? argv[1] : "";
  if (const std::optional<int> answered = AnswerHelpOrVersion(command)) return *answered;
  if (command == "dump" && argc <= 3) return boardtool::Dump(argc == 3 ? argv[2] : ".");
  if (command == "make" && (argc == 3 || argc == 4)) {
    return boardtool::Make(argv[2], argc == 4 ? argv[3] : ".");
  }
  if (command == "snapshot" && (argc == 3 || argc == 4)) {
    return boardtool::Snapshot(argv[2], argc == 4 ? argv[3] : ".");
  }
  bbsrank::WriteStderr(kUsage);
  return boardtool::kUsageStatus;
}

}  // namespace

int main(int argc, char* argv[]) {
  bbsrank::PrepareProcess();
  std::vector<std::string> arguments = bbsrank::CommandLineArguments(argc, argv);
  std::vector<char*> names;
  for (std::string& argument : arguments) names.push_back(argument.data());
  names.push_back(nullptr);
  try {
    return Run(static_cast<int>(arguments.size()), names.data());
  } catch (const CommandFailure& failure) {
    // The held files were dropped as the failure left their scope.
    bbsrank::WriteStderr(failure.Lines("bbsboard"));
    return failure.status;
  }
}
