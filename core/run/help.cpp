#include "run/help.h"

#include <algorithm>
#include <array>

#include "board/board_files.h"

namespace bbsrank {

std::string ProgramHelp(const BulletinDefinition& bulletin) {
  const std::string program(bulletin.program);
  const bool counted = TakesPlaceCount(bulletin);
  std::string reads(kUserFileShown);
  if (!bulletin.banner.empty()) {
    reads += ", " + std::string(bulletin.banner);
    if (!bulletin.shared_banner.empty()) {
      reads += " (else " + std::string(bulletin.shared_banner) + ")";
    }
  }
  if (bulletin.reads_system_file) reads += ", " + std::string(kSystemFileShown);

  std::string help = "Usage: " + program + (counted ? " N\n" : "\n");
  help += "Writes " + std::string(bulletin.bulletin) + " in the current directory:\n  " +
          std::string(bulletin.about) + ".\n";
  if (counted) help += "N: 1 to 100 places (a larger number gives 100); 0 changes nothing.\n";
  const std::string read_line = "Reads " + reads + " there, and never changes them.\n";
  help += read_line.size() <= 80 ? read_line
                                 : "Reads " + reads + " there,\n  and never changes them.\n";
  help += counted ? "Exit status: 0 the bulletin was written (or N is 0); 1 no N, or one that is\n"
                    "  no number; 2 USERS.DAT not found; 3, 4, 5, 100, 101 a file operation\n"
                    "  failed (DOS error numbers), and the earlier bulletin was left as it was.\n"
                  : "Exit status: 0 the bulletin was written; 2 USERS.DAT not found; 3, 4, 5,\n"
                    "  100, 101 a file operation failed (DOS error numbers), and the earlier\n"
                    "  bulletin was left as it was.\n";
  help += "Manual page: " + program + "(1), man " + program;
  return help;
}

bool IsHelpWord(std::string_view argument) {
  constexpr std::array<std::string_view, 4> kHelpWords = {"--help", "-h", "-?", "/?"};
  return std::find(kHelpWords.begin(), kHelpWords.end(), argument) != kHelpWords.end();
}

}  // namespace bbsrank
