// The one table from system errors to the DOS numbers of the report.
#include <array>
#include <string>

#include "platform/platform.h"
#include "platform/windows/support.h"

namespace bbsrank {
namespace {

// Not in every SDK's headers.
constexpr DWORD kDiskQuotaExceeded = 1295;

struct WindowsToDos {
  DWORD error;
  int dos_number;
};

// The DOS numbers that the board's tools report for what a disk really does. The low
// Windows codes are the DOS codes themselves; the rest are mapped as their POSIX kin are.
constexpr std::array kDosNumbers{
    WindowsToDos{ERROR_FILE_NOT_FOUND, kFileNotFound},
    WindowsToDos{ERROR_PATH_NOT_FOUND, kPathNotFound},
    WindowsToDos{ERROR_INVALID_NAME, kPathNotFound},
    WindowsToDos{ERROR_BAD_PATHNAME, kPathNotFound},
    WindowsToDos{ERROR_FILENAME_EXCED_RANGE, kPathNotFound},
    WindowsToDos{ERROR_DIRECTORY, kPathNotFound},
    WindowsToDos{ERROR_TOO_MANY_OPEN_FILES, kTooManyOpenFiles},
    WindowsToDos{ERROR_ACCESS_DENIED, kAccessDenied},
    WindowsToDos{ERROR_SHARING_VIOLATION, kAccessDenied},
    WindowsToDos{ERROR_LOCK_VIOLATION, kAccessDenied},
    WindowsToDos{ERROR_WRITE_PROTECT, kAccessDenied},
    WindowsToDos{ERROR_FILE_EXISTS, kAccessDenied},
    WindowsToDos{ERROR_ALREADY_EXISTS, kAccessDenied},
    WindowsToDos{ERROR_HANDLE_DISK_FULL, kDiskWriteError},
    WindowsToDos{ERROR_DISK_FULL, kDiskWriteError},
    WindowsToDos{kDiskQuotaExceeded, kDiskWriteError},
    WindowsToDos{ERROR_FILE_TOO_LARGE, kDiskWriteError},
};

}  // namespace

int MappedDosNumber(SysError error) {
  for (const WindowsToDos& entry : kDosNumbers) {
    if (static_cast<int>(entry.error) == error.code) return entry.dos_number;
  }
  return 0;
}

std::string SysErrorText(SysError error) {
  if (const SpecialError* special = FindSpecialError(error)) return std::string(special->text);
  std::array<wchar_t, 512> text{};
  const DWORD length = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                      nullptr, static_cast<DWORD>(error.code), 0, text.data(),
                                      static_cast<DWORD>(text.size()), nullptr);
  std::string words = Narrow(std::wstring_view(text.data(), length));
  while (!words.empty() && (words.back() == '\r' || words.back() == '\n' || words.back() == ' ' ||
                            words.back() == '.')) {
    words.pop_back();
  }
  if (words.empty()) words = "Windows error " + std::to_string(error.code);
  return words;
}

}  // namespace bbsrank
