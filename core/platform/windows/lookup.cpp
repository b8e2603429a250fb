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
// spelling is not ASCII. `error` is set when the search failed other than by finding nothing
// and no file has the name, so that a directory that cannot be searched is not taken for one
// without the file.
std::string SpellingOf(const std::wstring& path, const std::wstring& base, SysError& error) {
  WIN32_FIND_DATAW entry;
  HANDLE search =
      FindFirstFileExW(path.c_str(), FindExInfoBasic, &entry, FindExSearchNameMatch, nullptr, 0);
  if (search == INVALID_HANDLE_VALUE) {
    const DWORD failed = GetLastError();
    if (failed != ERROR_FILE_NOT_FOUND && failed != ERROR_PATH_NOT_FOUND &&
        GetFileAttributesW(path.c_str()) == INVALID_FILE_ATTRIBUTES &&
        GetLastError() == ERROR_FILE_NOT_FOUND) {
      error = SysError{static_cast<int>(failed)};
    }
    return {};
  }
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
  return LookUpInDirectory("", name).path;
}

std::string FindInDirectory(std::string_view directory, std::string_view name) {
  return LookUpInDirectory(directory, name).path;
}

FoundPath LookUpInDirectory(std::string_view directory, std::string_view name) {
  std::string prefix(directory);
  if (directory == ".") prefix.clear();
  if (!prefix.empty() && prefix.back() != '\\' && prefix.back() != '/' && prefix.back() != ':') {
    prefix += '\\';
  }
  const std::string wanted = prefix + std::string(name);
  if (!Searchable(name)) return {wanted, {}};
  SysError error;
  const std::string found = SpellingOf(WidePath(wanted), Widen(name), error);
  return {found.empty() ? wanted : prefix + found, error};
}

}  // namespace bbsrank
