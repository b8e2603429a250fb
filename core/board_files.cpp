#include "board_files.h"

namespace bbsrank {

std::string NameOnDisk(const std::string& found, std::string_view shown, SysError open_error) {
  if (DosErrorNumber(open_error, FileStep::Open) == kFileNotFound) return std::string(shown);
  return found;
}

std::string ShownIn(std::string_view directory, std::string_view shown) {
  if (directory.empty() || directory == ".") return std::string(shown);
  std::string path(directory);
  if (path.back() != '/' && path.back() != '\\') path += '/';
  return path + std::string(shown);
}

BoardFileOpen OpenBoardFile(InputFile& file, std::string_view name, FileRole role,
                            std::string_view directory) {
  if (name.empty()) return {.missing = true, .failure = {}};
  const std::string found = FindInDirectory(directory, name);
  if (SysError error = file.Open(found)) {
    Failure failure = IoFailure(role, FileStep::Open, found, error);
    if (failure.dos_number == kFileNotFound) return {.missing = true, .failure = {}};
    return {.missing = false, .failure = std::move(failure)};
  }
  if (!file.IsRegularFile()) {
    return {.missing = false, .failure = IoFailure(role, FileStep::Open, found, kNotRegularFile)};
  }
  return {};
}

}  // namespace bbsrank
