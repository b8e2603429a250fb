// bbsboard: a board's USERS.DAT and BBS.DAT as text, and back.
//   bbsboard dump [DIR]        the text of DIR's files on standard output
//   bbsboard make TEXT [DIR]   DIR's files from TEXT ("-": standard input)
#include <array>
#include <filesystem>
#include <iostream>
#include <optional>
#include <span>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "boardfile.h"
#include "boardtext.h"
#include "platform.h"

namespace {

constexpr std::string_view kUsage =
    "usage: bbsboard dump [DIR]\n"
    "       bbsboard make TEXT [DIR]\n"
    "dump writes the text of DIR's USERS.DAT and BBS.DAT to standard output;\n"
    "make writes them from TEXT (\"-\": standard input). DIR is the current directory\n"
    "unless given. See bbsboard(1).\n";

constexpr std::string_view kUsersName = "USERS.DAT";
constexpr std::string_view kSystemName = "BBS.DAT";

// A failure of the tool, already in the words it prints after "bbsboard: ".
struct Refusal {
  std::string message;
};

void EnterDirectory(const std::string& dir) {
  std::error_code error;
  std::filesystem::current_path(dir, error);
  if (error) throw Refusal{dir + ": " + error.message()};
}

std::string ReadWhole(const std::string& path) {
  bbsrank::InputFile file;
  if (const bbsrank::SysError error = file.Open(path)) {
    throw Refusal{path + ": " + bbsrank::SysErrorText(error)};
  }
  if (!file.IsRegularFile()) throw Refusal{path + ": not a regular file"};
  std::string bytes;
  std::array<unsigned char, 64 * 1024> buffer;
  for (;;) {
    std::size_t got = 0;
    if (const bbsrank::SysError error = file.ReadFull(buffer, got)) {
      throw Refusal{path + ": " + bbsrank::SysErrorText(error)};
    }
    bytes.append(reinterpret_cast<const char*>(buffer.data()), got);
    if (got < buffer.size()) return bytes;
  }
}

// The whole file of the board found under `name`, in any letter case, or nothing when the
// board has none.
std::optional<std::string> ReadBoardFile(std::string_view name) {
  const std::string path = bbsrank::FindInCurrentDir(name);
  std::error_code ignored;
  if (!std::filesystem::exists(path, ignored)) return std::nullopt;
  return ReadWhole(path);
}

// A board file to be replaced whole, under whatever letter case its name has.
struct Replacement {
  std::string path;
  const std::string* bytes = nullptr;
  bbsrank::ReplacementFile file;
  std::string refusal;  // empty while nothing failed
};

// Replaces the board's files together: each is held and written, then all are committed at
// once. A file that fails is left as it was; the others are replaced.
void ReplaceBoardFiles(std::span<Replacement> files) {
  std::vector<bbsrank::ReplacementFile*> written;
  std::vector<Replacement*> committed;
  for (Replacement& replacement : files) {
    bbsrank::SysError error = replacement.file.Begin(replacement.path);
    if (!error)
      error = replacement.file.Write(replacement.bytes->data(), replacement.bytes->size());
    if (error) {
      const std::string& where = replacement.file.FailedDirectory();
      replacement.refusal =
          (where.empty() ? replacement.path : where) + ": " + bbsrank::SysErrorText(error);
      replacement.file.Abort();
      continue;
    }
    written.push_back(&replacement.file);
    committed.push_back(&replacement);
  }
  const std::vector<bbsrank::CommitOutcome> outcomes = bbsrank::CommitAll(written);
  for (std::size_t i = 0; i < outcomes.size(); ++i) {
    if (outcomes[i].error) {
      committed[i]->refusal = committed[i]->path + ": " + bbsrank::SysErrorText(outcomes[i].error);
    }
  }
  std::string refusals;
  for (const Replacement& replacement : files) {
    if (replacement.refusal.empty()) continue;
    if (!refusals.empty()) refusals += "\nbbsboard: ";
    refusals += replacement.refusal;
  }
  if (!refusals.empty()) throw Refusal{refusals};
}

int Dump(const std::string& dir) {
  EnterDirectory(dir);
  boardtext::Board board;
  board.users = ReadBoardFile(kUsersName);
  board.system = ReadBoardFile(kSystemName);
  if (!board.users && !board.system) throw Refusal{dir + ": no USERS.DAT and no BBS.DAT"};
  if (board.users && board.users->size() % boardfile::kUserRecordSize != 0) {
    bbsrank::WriteStderr("bbsboard: " + std::string(kUsersName) +
                         " ends in a partial record; the text keeps it as it is\n");
  }
  bbsrank::WriteStdout(boardtext::Dump(board));
  return 0;
}

std::string ReadText(const std::string& path) {
  if (path != "-") return ReadWhole(path);
  std::ostringstream text;
  text << std::cin.rdbuf();
  return text.str();
}

int Make(const std::string& text_path, const std::string& dir) {
  const std::string text = ReadText(text_path);
  boardtext::Board board;
  try {
    board = boardtext::Make(text);
  } catch (const std::runtime_error& error) {
    throw Refusal{(text_path == "-" ? "standard input" : text_path) + ": " + error.what()};
  }
  // Only a text without a fault gets this far: nothing has been written before.
  EnterDirectory(dir);
  std::array<Replacement, 2> files;
  std::size_t count = 0;
  for (const auto& [name, bytes] :
       {std::pair{kUsersName, &board.users}, std::pair{kSystemName, &board.system}}) {
    if (!*bytes) continue;
    files[count].path = bbsrank::FindInCurrentDir(name);
    files[count].bytes = &**bytes;
    ++count;
  }
  ReplaceBoardFiles(std::span(files).first(count));
  return 0;
}

}  // namespace

int main(int argc, char* argv[]) {
  const std::string_view command = argc > 1 ? argv[1] : "";
  try {
    if (command == "dump" && argc <= 3) return Dump(argc == 3 ? argv[2] : ".");
    if (command == "make" && (argc == 3 || argc == 4)) {
      return Make(argv[2], argc == 4 ? argv[3] : ".");
    }
  } catch (const Refusal& refusal) {
    bbsrank::WriteStderr("bbsboard: " + refusal.message + "\n");
    return 1;
  }
  if (command == "--help" || command == "help") {
    bbsrank::WriteStdout(kUsage);
    return 0;
  }
  bbsrank::WriteStderr(kUsage);
  return 2;
}
