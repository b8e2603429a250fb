// Board files opened for reading.
#include <algorithm>
#include <string>

#include "platform/platform.h"
#include "platform/windows/support.h"

namespace bbsrank {
namespace {

// True when `path` names a file (not a directory or a device), whatever its sharing.
bool IsPlainFile(const std::wstring& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES &&
         (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)) == 0;
}

}  // namespace

struct InputFile::State {
  HANDLE handle = nullptr;

  ~State() {
    if (handle != nullptr) CloseHandle(handle);
  }
};

InputFile::InputFile() : state_(std::make_unique<State>()) {}

InputFile::~InputFile() = default;

SysError InputFile::Open(const std::string& path) {
  const std::wstring wide = WidePath(path);
  HANDLE file = INVALID_HANDLE_VALUE;
  // Read only, and shared, so that the board may go on writing its files meanwhile; a file
  // that the board (or a viewer) holds without sharing is waited for.
  const SysError error = RetryWhileInUse(
      [&] {
        file = CreateFileW(
            wide.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
            nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
        return file == INVALID_HANDLE_VALUE ? LastError() : SysError{};
      },
      [&](SysError) { return IsPlainFile(wide); });
  if (error) {
    // Windows refuses to open a directory as a file, as if access were denied: said as POSIX
    // says it once the directory is open.
    const DWORD attributes = GetFileAttributesW(wide.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
      return kNotRegularFile;
    }
    // "Access denied" that outlasts the wait is taken at its word.
    const bool in_use = error.code == ERROR_SHARING_VIOLATION || error.code == ERROR_LOCK_VIOLATION;
    return in_use ? kFileInUse : error;
  }
  state_->handle = file;
  return {};
}

bool InputFile::IsRegularFile() const {
  HANDLE handle = state_->handle;
  BY_HANDLE_FILE_INFORMATION info;
  return handle != nullptr && GetFileType(handle) == FILE_TYPE_DISK &&
         GetFileInformationByHandle(handle, &info) != 0 &&
         (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

bool InputFile::IsSameFileAs(const InputFile& other) const {
  BY_HANDLE_FILE_INFORMATION mine;
  BY_HANDLE_FILE_INFORMATION theirs;
  return state_->handle != nullptr && other.state_->handle != nullptr &&
         GetFileInformationByHandle(state_->handle, &mine) != 0 &&
         GetFileInformationByHandle(other.state_->handle, &theirs) != 0 &&
         mine.dwVolumeSerialNumber == theirs.dwVolumeSerialNumber &&
         mine.nFileIndexHigh == theirs.nFileIndexHigh && mine.nFileIndexLow == theirs.nFileIndexLow;
}

unsigned InputFile::Permissions() const {
  HANDLE handle = state_->handle;
  BY_HANDLE_FILE_INFORMATION info;
  if (handle == nullptr || GetFileInformationByHandle(handle, &info) == 0) return 0;
  return (info.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0 ? 0444 : 0666;
}

SysError InputFile::Size(std::uint64_t& size) const {
  LARGE_INTEGER length{};
  if (GetFileSizeEx(state_->handle, &length) == 0) return LastError();
  size = static_cast<std::uint64_t>(length.QuadPart);
  return {};
}

SysError InputFile::ModifiedAt(std::int64_t& seconds) const {
  FILETIME written{};
  if (GetFileTime(state_->handle, nullptr, nullptr, &written) == 0) return LastError();
  // Tenths of microseconds since 1601-01-01, 11644473600 seconds before 1970.
  const std::uint64_t ticks =
      (static_cast<std::uint64_t>(written.dwHighDateTime) << 32) | written.dwLowDateTime;
  seconds = static_cast<std::int64_t>(ticks / 10000000) - 11644473600;
  return {};
}

SysError InputFile::ReadFull(std::span<unsigned char> buffer, std::size_t& got) {
  HANDLE handle = state_->handle;
  got = 0;
  while (got < buffer.size()) {
    const DWORD wanted = static_cast<DWORD>(std::min<std::size_t>(buffer.size() - got, 1 << 30));
    DWORD n = 0;
    // A range another program has locked (as a board locks a record it updates) is waited
    // for; a failed read leaves the file position where it was.
    const SysError error = RetryWhileInUse(
        [&] {
          return ReadFile(handle, buffer.data() + got, wanted, &n, nullptr) == 0 ? LastError()
                                                                                 : SysError{};
        },
        [](SysError failed) { return failed.code == ERROR_LOCK_VIOLATION; });
    if (error.code == ERROR_HANDLE_EOF) break;
    if (error) return error.code == ERROR_LOCK_VIOLATION ? kFileInUse : error;
    if (n == 0) break;
    got += n;
  }
  return {};
}

SysError InputFile::ReadAt(std::uint64_t offset, std::span<unsigned char> buffer,
                           std::size_t& got) {
  HANDLE handle = state_->handle;
  // A read at an offset moves the position of a handle opened for plain reads: it is put
  // back, so that the reads in file order go on where they were.
  LARGE_INTEGER here{};
  if (SetFilePointerEx(handle, LARGE_INTEGER{}, &here, FILE_CURRENT) == 0) return LastError();
  got = 0;
  SysError failed;
  while (got < buffer.size()) {
    const DWORD wanted = static_cast<DWORD>(std::min<std::size_t>(buffer.size() - got, 1 << 30));
    DWORD n = 0;
    const std::uint64_t at = offset + got;
    const SysError error = RetryWhileInUse(
        [&] {
          OVERLAPPED where{};
          where.Offset = static_cast<DWORD>(at);
          where.OffsetHigh = static_cast<DWORD>(at >> 32);
          return ReadFile(handle, buffer.data() + got, wanted, &n, &where) == 0 ? LastError()
                                                                                : SysError{};
        },
        [](SysError error) { return error.code == ERROR_LOCK_VIOLATION; });
    if (error.code == ERROR_HANDLE_EOF) break;
    if (error) {
      failed = error.code == ERROR_LOCK_VIOLATION ? kFileInUse : error;
      break;
    }
    if (n == 0) break;
    got += n;
  }
  if (SetFilePointerEx(handle, here, nullptr, FILE_BEGIN) == 0 && !failed) return LastError();
  return failed;
}

}  // namespace bbsrank
