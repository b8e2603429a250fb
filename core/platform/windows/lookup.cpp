// Board files by name in any letter case.
#include <string>

#include "platform/platform.h"
#include "platform/windows/support.h"

namespace bbsrank {
namespace {

// An ASCII name, or nothing when the wide name holds anything else.
std::string NarrowAscii(const wchar_t* wide) {
  std::string narrow;
  for (; *wide != L'\0'; ++wide) {
    if (*wide > 0x7F) return {};
    narrow += static_cast<char>(*wide);
  }
  return narrow;
}

// The entry's own spelling of the name `base`, found by a search for `path` (the name with
// its directory); empty when there is none, or only through a short 8.3 alias, or when the
// spelling is not ASCII.
std::string SpellingOf(const std::wstring& path, const std::wstring& base) {
  WIN32_FIND_DATAW entry;
  HANDLE search =
      FindFirstFileExW(path.c_str(), FindExInfoBasic, &entry, FindExSearchNameMatch, nullptr, 0);
  if (search == INVALID_HANDLE_VALUE) return {};
  FindClose(search);
  if (CompareStringOrdinal(entry.cFileName, -1, base.c_str(), -1, TRUE) != CSTR_EQUAL) return {};
  return NarrowAscii(entry.cFileName);
}

bool Searchable(std::string_view name) {
  return !name.empty() && name.find_first_of("*?\\/") == std::string_view::npos;
}

}  // namespace

// The file system ignores letter case already; asking it for the entry gives the entry's
// own spelling, which a replaced bulletin keeps.
std::string FindInCurrentDir(std::string_view name) {
  std::string exact(name);
  if (!Searchable(name)) return exact;
  const std::string found = SpellingOf(WidePath(exact), Widen(exact));
  return found.empty() ? exact : found;
}

std::string FindInDirectory(std::string_view directory, std::string_view name) {
  if (directory.empty() || directory == ".") return FindInCurrentDir(name);
  std::string prefix(directory);
  if (prefix.back() != '\\' && prefix.back() != '/' && prefix.back() != ':') prefix += '\\';
  const std::string wanted = prefix + std::string(name);
  if (!Searchable(name)) return wanted;
  const std::string found = SpellingOf(WidePath(wanted), Widen(name));
  return found.empty() ? wanted : prefix + found;
}

}  // namespace bbsrank
