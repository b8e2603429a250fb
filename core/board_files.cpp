#include "board_files.h"

namespace bbsrank {

std::string UpperCase(std::string_view name) {
  std::string upper(name);
  for (char& c : upper) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return upper;
}

std::string ShownIn(std::string_view directory, std::string_view shown) {
  if (directory.empty() || directory == ".") return std::string(shown);
  std::string path(directory);
  if (path.back() != '/' && path.back() != '\\') path += '/';
  return path + std::string(shown);
}

BoardFileOpen OpenBoardFile(InputFile& file, std::string_view name, FileRole role,
                            std::string_view directory) {
  // The DOS number of "file not found": an open that finds no such entry.
  constexpr int kFileNotFound = 2;
  if (name.empty()) return {.missing = true, .failure = {}};
  const std::string shown = ShownIn(directory, UpperCase(name));
  if (SysError error = file.Open(FindInDir(directory, name))) {
    Failure failure = IoFailure(role, FileStep::Open, shown, error);
    if (failure.dos_number == kFileNotFound) return {.missing = true, .failure = {}};
    return {.missing = false, .failure = std::move(failure)};
  }
  if (!file.IsRegularFile()) {
    return {.missing = false, .failure = IoFailure(role, FileStep::Open, shown, kNotRegularFile)};
  }
  return {};
}

}  // namespace bbsrank
