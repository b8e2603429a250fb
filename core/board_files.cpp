#include "board_files.h"

namespace bbsrank {

std::string UpperCase(std::string_view name) {
  std::string upper(name);
  for (char& c : upper) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return upper;
}

BoardFileOpen OpenBoardFile(InputFile& file, std::string_view name, FileRole role) {
  // The DOS number of "file not found": an open that finds no such entry.
  constexpr int kFileNotFound = 2;
  if (name.empty()) return {.missing = true, .failure = {}};
  if (SysError error = file.Open(FindInCurrentDir(name))) {
    Failure failure = IoFailure(role, FileStep::Open, UpperCase(name), error);
    if (failure.dos_number == kFileNotFound) return {.missing = true, .failure = {}};
    return {.missing = false, .failure = std::move(failure)};
  }
  if (!file.IsRegularFile()) {
    return {.missing = false,
            .failure = IoFailure(role, FileStep::Open, UpperCase(name), kNotRegularFile)};
  }
  return {};
}

}  // namespace bbsrank
