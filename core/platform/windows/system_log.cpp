// The job's log on Windows: the file it appends to. There is no system log to give lines to.
#include <string>

#include "platform/platform.h"
#include "platform/windows/support.h"

namespace bbsrank {

bool IsNullDevice(std::string_view path) {
  return path.size() == 3 && (path[0] == 'N' || path[0] == 'n') &&
         (path[1] == 'U' || path[1] == 'u') && (path[2] == 'L' || path[2] == 'l');
}

SysError AppendToFile(const std::string& path, std::string_view line) {
  const std::wstring wide = WidePath(path);
  // Shared for writing, so that runs at once each append; never through a reparse point.
  HANDLE file = CreateFileW(wide.c_str(), FILE_APPEND_DATA | FILE_READ_ATTRIBUTES,
                            FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    const SysError error = LastError();
    const DWORD attributes = GetFileAttributesW(wide.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES &&
        (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0) {
      return kNotRegularFile;
    }
    return error;
  }
  BY_HANDLE_FILE_INFORMATION info;
  SysError error;
  if (GetFileType(file) != FILE_TYPE_DISK || GetFileInformationByHandle(file, &info) == 0 ||
      (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0) {
    error = kNotRegularFile;
  }
  DWORD put = 0;
  if (!error) {
    if (WriteFile(file, line.data(), static_cast<DWORD>(line.size()), &put, nullptr) == 0) {
      error = LastError();
    } else if (put != line.size()) {
      error = SysError{ERROR_DISK_FULL};
    }
  }
  CloseHandle(file);
  return error;
}

bool SystemLogReachable() {
  return false;
}

void SystemLog(LogLevel, std::string_view) {}

}  // namespace bbsrank
