// Directories and names given by path, for bbsboard.
#include <string>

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

bool IsSymbolicLink(const std::string& path) {
  const DWORD attributes = GetFileAttributesW(WidePath(path).c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

SysError RemoveFile(const std::string& path) {
  if (DeleteFileW(WidePath(path).c_str()) != 0) return {};
  const SysError error = LastError();
  return error.code == ERROR_FILE_NOT_FOUND ? SysError{} : error;
}

std::filesystem::path FileSystemPath(std::string_view name) {
  return std::filesystem::path(Widen(name));
}

}  // namespace bbsrank
