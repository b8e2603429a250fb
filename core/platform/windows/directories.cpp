// Directories and names given by path, for bbsboard.
#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/windows/support.h"

namespace bbsrank {

SysError CheckDirectory(const std::string& path) {
  const DWORD attributes = GetFileAttributesW(WidePath(path).c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return LastError();
  return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? SysError{} : SysError{ERROR_DIRECTORY};
}

SysError MakeDirectory(const std::string& path) {
  const std::wstring wide = WidePath(path);
  if (CreateDirectoryW(wide.c_str(), nullptr) != 0) return {};
  const SysError error = LastError();
  const DWORD attributes = GetFileAttributesW(wide.c_str());
  if (error.code == ERROR_ALREADY_EXISTS && attributes != INVALID_FILE_ATTRIBUTES &&
      (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    return {};
  }
  return error;
}

namespace {

// The volume and file number of the directory at `path`.
bool DirectoryIdentity(const std::string& path, BY_HANDLE_FILE_INFORMATION& info) {
  HANDLE directory = CreateFileW(WidePath(path).c_str(), FILE_READ_ATTRIBUTES,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                 OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (directory == INVALID_HANDLE_VALUE) return false;
  const bool known = GetFileInformationByHandle(directory, &info) != 0;
  CloseHandle(directory);
  return known;
}

}  // namespace

bool SameDirectory(const std::string& a, const std::string& b) {
  BY_HANDLE_FILE_INFORMATION first;
  BY_HANDLE_FILE_INFORMATION second;
  return DirectoryIdentity(a, first) && DirectoryIdentity(b, second) &&
         first.dwVolumeSerialNumber == second.dwVolumeSerialNumber &&
         first.nFileIndexHigh == second.nFileIndexHigh &&
         first.nFileIndexLow == second.nFileIndexLow;
}

SysError IsSymbolicLink(const std::string& path, bool& link) {
  link = false;
  const DWORD attributes = GetFileAttributesW(WidePath(path).c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    const SysError error = LastError();
    const bool none = error.code == ERROR_FILE_NOT_FOUND || error.code == ERROR_PATH_NOT_FOUND;
    return none ? SysError{} : error;
  }
  link = (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
  return {};
}

SysError RemoveFile(const std::string& path) {
  if (DeleteFileW(WidePath(path).c_str()) != 0) return {};
  const SysError error = LastError();
  return error.code == ERROR_FILE_NOT_FOUND ? SysError{} : error;
}

SysError EnterDirectory(const std::string& path) {
  const std::wstring wide = WidePath(path);
  const DWORD attributes = GetFileAttributesW(wide.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return LastError();
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) return SysError{ERROR_DIRECTORY};
  if (SetCurrentDirectoryW(wide.c_str()) == 0) return LastError();
  return {};
}

std::string CurrentDirectory() {
  const DWORD size = GetCurrentDirectoryW(0, nullptr);
  if (size == 0) return {};
  std::wstring name(size, L'\0');
  const DWORD length = GetCurrentDirectoryW(size, name.data());
  if (length == 0 || length >= size) return {};
  name.resize(length);
  return Narrow(name);
}

SysError ListDirectory(const std::string& path, std::vector<std::string>& names) {
  names.clear();
  std::wstring pattern = WidePath(path.empty() ? "." : path);
  if (!pattern.ends_with(L"\\") && !pattern.ends_with(L"/")) pattern += L"\\";
  pattern += L"*";
  WIN32_FIND_DATAW entry;
  HANDLE search =
      FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &entry, FindExSearchNameMatch, nullptr, 0);
  if (search == INVALID_HANDLE_VALUE) {
    const SysError error = LastError();
    return error.code == ERROR_FILE_NOT_FOUND ? SysError{} : error;
  }
  do {
    const std::string name = Narrow(entry.cFileName);
    if (name != "." && name != "..") names.push_back(name);
  } while (FindNextFileW(search, &entry) != 0);
  FindClose(search);
  return {};
}

std::filesystem::path FileSystemPath(std::string_view name) {
  return std::filesystem::path(Widen(name));
}

}  // namespace bbsrank
