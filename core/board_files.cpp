#include "board_files.h"

namespace bbsrank {

std::string UpperCase(std::string_view name) {
  std::string upper(name);
  for (char& c : upper) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return upper;
}

bool OpenReadable(InputFile& file, std::string_view name) {
  return !name.empty() && !file.Open(FindInCurrentDir(name)) && file.IsRegularFile();
}

bool FileExists(std::string_view name) {
  InputFile file;
  return OpenReadable(file, name);
}

}  // namespace bbsrank
