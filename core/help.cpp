#include "help.h"

#include <array>
#include <string>

#include "console.h"
#include "version.h"

namespace bbsrank {
namespace {

constexpr std::array<std::string_view, 4> kHelpWords = {"--help", "-h", "-?", "/?"};

}  // namespace

std::optional<int> AnswerHelpOrVersion(int argc, char* argv[], const ProgramHelp& help) {
  if (argc < 2) return std::nullopt;
  const std::string_view first = argv[1];
  if (first == "--version") {
    ConsoleLine(std::string(help.program) + " (bbsrank) " + std::string(kVersion));
    return 0;
  }
  bool asks_help = false;
  for (std::string_view word : kHelpWords) asks_help = asks_help || first == word;
  if (!asks_help) return std::nullopt;

  const std::string program(help.program);
  ConsoleLine("Usage: " + std::string(help.synopsis));
  ConsoleLine("Writes " + std::string(help.writes) + ", in the current directory.");
  ConsoleLine("Reads " + std::string(help.reads) + " there, and never changes them.");
  if (help.takes_count) {
    ConsoleLine("N: 1 to 100 places (more gives 100); 0 ends the run and changes nothing.");
  }
  ConsoleLine("Exit status: 0 the bulletin was written" +
              std::string(help.takes_count ? " (or N is 0); 1 no N, or not a number" : "") +
              "; 2 USERS.DAT not found;");
  ConsoleLine("  3, 4, 5, 100, 101 a file operation failed (DOS error numbers), and the");
  ConsoleLine("  earlier bulletin was left as it was.");
  ConsoleLine("Manual page: " + program + "(1), man " + program);
  return 0;
}

}  // namespace bbsrank
