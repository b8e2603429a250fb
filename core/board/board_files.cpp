#include "board/board_files.h"

namespace bbsrank {

std::string IncompleteRecord(std::uint64_t offset, std::size_t got) {
  return "incomplete record at byte " + std::to_string(offset) + " (" + std::to_string(got) +
         " of " + std::to_string(kUserRecordSize) + " bytes)";
}

std::string ShownIn(std::string_view directory, std::string_view shown) {
  if (directory.empty() || directory == ".") return std::string(shown);
  std::string path(directory);
  if (path.back() != '/' && path.back() != '\\') path += '/';
  return path + std::string(shown);
}

Failure ListingFailure(FileRole role, FileStep step, const FoundPath& found) {
  Failure failure = IoFailure(role, step, found.path, found.error);
  failure.detail = "its directory cannot be listed: " + failure.detail;
  return failure;
}

SysError OpenRegularFile(InputFile& file, const std::string& path) {
  if (const SysError error = file.Open(path)) return error;
  if (!file.IsRegularFile()) return kNotRegularFile;
  return {};
}

Failure OpenBoardFile(InputFile& file, std::string_view name, FileRole role,
                      std::string_view directory) {
  if (name.empty()) return Failure{kFileNotFound, role, FileStep::Open, "", "no name"};
  const FoundPath found = LookUpInDirectory(directory, name);
  if (found.error) return ListingFailure(role, FileStep::Open, found);
  if (const SysError error = OpenRegularFile(file, found.path)) {
    return IoFailure(role, FileStep::Open, found.path, error);
  }
  return {};
}

}  // namespace bbsrank
