#include "run/help.h"

#include <algorithm>
#include <array>
#include <vector>

#include "board/board_files.h"
#include "run/command_line.h"

namespace bbsrank {
namespace {

// The widest line of bbsrank's help.
constexpr std::size_t kHelpColumns = 82;
// Where an option's lines start in the help.
constexpr std::size_t kOptionColumn = 24;

// The words of `text`, split at its spaces.
std::vector<std::string> Words(std::string_view text) {
  std::vector<std::string> words;
  for (std::size_t start = 0; start < text.size();) {
    const std::size_t end = std::min(text.find(' ', start), text.size());
    words.emplace_back(text.substr(start, end - start));
    start = end + 1;
  }
  return words;
}

// `words` filled into lines of at most kHelpColumns, a space between two; each line after the
// first starts with `indent` spaces. No line end after the last.
std::string Filled(std::span<const std::string> words, std::size_t indent = 0) {
  std::string text;
  std::size_t line_start = 0;
  for (const std::string& word : words) {
    if (text.size() == line_start) {
      text += word;
    } else if (text.size() - line_start + 1 + word.size() <= kHelpColumns) {
      text += ' ' + word;
    } else {
      text += '\n';
      line_start = text.size();
      text += std::string(indent, ' ') + word;
    }
  }
  return text;
}

// "a, b and c".
std::string Listed(std::span<const std::string_view> names) {
  std::string text;
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i > 0) text += i + 1 == names.size() ? " and " : ", ";
    text += names[i];
  }
  return text;
}

// A small count in words, as the help says it.
std::string CountInWords(std::size_t count) {
  constexpr std::array<std::string_view, 13> kWords = {"no",   "one",    "two",   "three", "four",
                                                       "five", "six",    "seven", "eight", "nine",
                                                       "ten",  "eleven", "twelve"};
  return count < kWords.size() ? std::string(kWords[count]) : std::to_string(count);
}

// "[--name value]", or "[--name]" for a switch.
std::string Bracketed(std::string_view name, std::string_view value) {
  return "[" + std::string(name) + (value.empty() ? "" : " ") + std::string(value) + "]";
}

}  // namespace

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
  const std::string them = reads == kUserFileShown ? "it" : "them";
  const std::string read_line = "Reads " + reads + " there, and never changes " + them + ".\n";
  help += read_line.size() <= 80
              ? read_line
              : "Reads " + reads + " there,\n  and never changes " + them + ".\n";
  // A missing BBS.DAT ends the run as a missing USERS.DAT does.
  if (bulletin.reads_system_file) {
    help += counted
                ? "Exit status: 0 the bulletin was written (or N is 0); 1 no N, or one that is\n"
                  "  no number; 2 USERS.DAT or BBS.DAT not found; 3, 4, 5, 100, 101 a file\n"
                  "  operation failed (DOS error numbers), and the earlier bulletin was left\n"
                  "  as it was.\n"
                : "Exit status: 0 the bulletin was written; 2 USERS.DAT or BBS.DAT not found;\n"
                  "  3, 4, 5, 100, 101 a file operation failed (DOS error numbers), and the\n"
                  "  earlier bulletin was left as it was.\n";
  } else {
    help += counted
                ? "Exit status: 0 the bulletin was written (or N is 0); 1 no N, or one that is\n"
                  "  no number; 2 USERS.DAT not found; 3, 4, 5, 100, 101 a file operation\n"
                  "  failed (DOS error numbers), and the earlier bulletin was left as it was.\n"
                : "Exit status: 0 the bulletin was written; 2 USERS.DAT not found; 3, 4, 5,\n"
                  "  100, 101 a file operation failed (DOS error numbers), and the earlier\n"
                  "  bulletin was left as it was.\n";
  }
  help += "Manual page: " + program + "(1), man " + program;
  return help;
}

std::string BbsrankUsage() {
  std::string usage = "Usage: BBSRANK";
  for (const Option& option : kOptions) usage += " " + Bracketed(option.name, option.usage);
  return usage + " [<#places>] [<program> ...]";
}

std::string BbsrankHelp(std::span<const BulletinDefinition* const> suite) {
  const std::string_view command = "Usage: bbsrank";
  std::vector<std::string> usage = {std::string(command)};
  for (const Option& option : kOptions) usage.push_back(Bracketed(option.name, option.shown));
  usage.insert(usage.end(), {"[N]", "[PROGRAM ...]"});
  std::string help = Filled(usage, command.size() + 1) + "\n";

  std::vector<std::string_view> counted;
  std::vector<std::string_view> fixed;
  for (const BulletinDefinition* bulletin : suite) {
    (TakesPlaceCount(*bulletin) ? counted : fixed).push_back(bulletin->program);
  }
  std::string about = "Writes the bulletins of the named programs (all " +
                      CountInWords(suite.size()) +
                      " when none is named) in the current directory, from one read of " +
                      std::string(kUserFileShown) + ", each exactly as its own program would: ";
  about += "N places (default " + std::string(kDefaultPlaces) + ") for " + Listed(counted);
  if (!fixed.empty()) {
    about += "; " + Listed(fixed) +
             (fixed.size() == 1 ? " keeps its fixed lists" : " keep their fixed lists");
  }
  about += ". A failing bulletin leaves the others to be written.";
  help += Filled(Words(about)) + "\n";

  for (const Option& option : kOptions) {
    std::string head = "  " + std::string(option.name);
    if (!option.shown.empty()) head += " " + std::string(option.shown);
    head.resize(std::max(kOptionColumn, head.size() + 2), ' ');
    for (std::size_t start = 0; start <= option.about.size();) {
      const std::size_t end = std::min(option.about.find('\n', start), option.about.size());
      help += (start == 0 ? head : std::string(kOptionColumn, ' '));
      help += option.about.substr(start, end - start);
      help += '\n';
      start = end + 1;
    }
  }
  help += "Programs:";
  for (const BulletinDefinition* bulletin : suite) {
    help += ' ';
    help += bulletin->program;
  }
  help +=
      "\nExit status: 0 when every bulletin was written, else the DOS error number of the\n"
      "first failure. See bbsrank(1).";
  return help;
}

bool IsHelpWord(std::string_view argument) {
  constexpr std::array<std::string_view, 4> kHelpWords = {"--help", "-h", "-?", "/?"};
  return std::find(kHelpWords.begin(), kHelpWords.end(), argument) != kHelpWords.end();
}

}  // namespace bbsrank
