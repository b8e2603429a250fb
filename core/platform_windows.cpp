// The Windows platform: the error table, the console, names, input files and start-up (the
// writer is in replacement_windows.cpp).
#include <fcntl.h>
#include <io.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <string>

#include "platform.h"
#include "windows_support.h"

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

// Names reach the platform as narrow text in the ANSI code page, as the runtime gives the
// command line (UTF-8 for a program whose manifest asks for it, as bbsboard's does); the
// wide APIs take them as the narrow ones would.
std::wstring Widen(std::string_view text) {
  if (text.empty()) return {};
  const int size = static_cast<int>(text.size());
  std::wstring wide(static_cast<std::size_t>(size), L'\0');
  const int length = MultiByteToWideChar(CP_ACP, 0, text.data(), size, wide.data(), size);
  wide.resize(static_cast<std::size_t>(length > 0 ? length : 0));
  return wide;
}

// An ASCII name, or nothing when the wide name holds anything else.
std::string NarrowAscii(const wchar_t* wide) {
  std::string narrow;
  for (; *wide != L'\0'; ++wide) {
    if (*wide > 0x7F) return {};
    narrow += static_cast<char>(*wide);
  }
  return narrow;
}

void WriteUnchanged(std::FILE* stream, std::string_view bytes) {
  _setmode(_fileno(stream), _O_BINARY);
  std::fwrite(bytes.data(), 1, bytes.size(), stream);
}

// True when `path` names a file (not a directory or a device), whatever its sharing.
bool IsPlainFile(const std::wstring& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES &&
         (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)) == 0;
}

}  // namespace

std::wstring WidePath(std::string_view path) {
  std::wstring wide = Widen(path);
  // Below the shortest limit (a directory's 248) every API takes the name as it is, which
  // keeps device names and relative names as the plain APIs read them.
  constexpr std::size_t kShortEnough = MAX_PATH - 12;
  if (wide.size() < kShortEnough && GetCurrentDirectoryW(0, nullptr) + wide.size() < kShortEnough) {
    return wide;
  }
  if (wide.starts_with(L"\\\\?\\") || wide.starts_with(L"\\\\.\\")) return wide;
  const DWORD size = GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
  if (size == 0) return wide;
  std::wstring full(size, L'\0');
  const DWORD length = GetFullPathNameW(wide.c_str(), size, full.data(), nullptr);
  if (length == 0 || length >= size) return wide;
  full.resize(length);
  if (full.size() < kShortEnough) return full;
  if (full.starts_with(L"\\\\")) return L"\\\\?\\UNC\\" + full.substr(2);
  return L"\\\\?\\" + full;
}

bool MayBeInUse(SysError error) {
  return error.code == ERROR_SHARING_VIOLATION || error.code == ERROR_LOCK_VIOLATION ||
         error.code == ERROR_ACCESS_DENIED;
}

int MappedDosNumber(SysError error) {
  for (const WindowsToDos& entry : kDosNumbers) {
    if (static_cast<int>(entry.error) == error.code) return entry.dos_number;
  }
  return 0;
}

std::string SysErrorText(SysError error) {
  if (const SpecialError* special = FindSpecialError(error)) return std::string(special->text);
  std::array<char, 512> text{};
  const DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                      nullptr, static_cast<DWORD>(error.code), 0, text.data(),
                                      static_cast<DWORD>(text.size()), nullptr);
  std::string words(text.data(), length);
  while (!words.empty() && (words.back() == '\r' || words.back() == '\n' || words.back() == ' ' ||
                            words.back() == '.')) {
    words.pop_back();
  }
  if (words.empty()) words = "Windows error " + std::to_string(error.code);
  return words;
}

void WriteStdout(std::string_view bytes) {
  WriteUnchanged(stdout, bytes);
}

void WriteStderr(std::string_view bytes) {
  WriteUnchanged(stderr, bytes);
}

SysError FlushStdout() {
  // The C runtime keeps the Windows error of a failed write in _doserrno.
  _doserrno = 0;
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    const SysError error{_doserrno != 0 ? static_cast<int>(_doserrno) : ERROR_WRITE_FAULT};
    std::clearerr(stdout);
    return error;
  }
  return {};
}

// The console shows code page 437 bytes as they are.
bool StdoutIsUtf8Terminal() {
  return false;
}

namespace {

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
  HANDLE directory =
      CreateFileW(WidePath(path).c_str(), FILE_READ_ATTRIBUTES,
                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                  FILE_FLAG_BACKUP_SEMANTICS, nullptr);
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

InputFile::~InputFile() {
  if (handle_ != nullptr) CloseHandle(handle_);
}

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
    // "Access denied" that outlasts the wait is taken at its word.
    const bool in_use = error.code == ERROR_SHARING_VIOLATION || error.code == ERROR_LOCK_VIOLATION;
    return in_use ? kFileInUse : error;
  }
  handle_ = file;
  return {};
}

bool InputFile::IsRegularFile() const {
  BY_HANDLE_FILE_INFORMATION info;
  return handle_ != nullptr && GetFileType(handle_) == FILE_TYPE_DISK &&
         GetFileInformationByHandle(handle_, &info) != 0 &&
         (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

unsigned InputFile::Permissions() const {
  BY_HANDLE_FILE_INFORMATION info;
  if (handle_ == nullptr || GetFileInformationByHandle(handle_, &info) == 0) return 0;
  return (info.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0 ? 0444 : 0666;
}

SysError InputFile::ReadFull(std::span<unsigned char> buffer, std::size_t& got) {
  got = 0;
  while (got < buffer.size()) {
    const DWORD wanted = static_cast<DWORD>(std::min<std::size_t>(buffer.size() - got, 1 << 30));
    DWORD n = 0;
    // A range another program has locked (as a board locks a record it updates) is waited
    // for; a failed read leaves the file position where it was.
    const SysError error = RetryWhileInUse(
        [&] {
          return ReadFile(handle_, buffer.data() + got, wanted, &n, nullptr) == 0 ? LastError()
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

// Windows has neither SIGPIPE nor file size signals, and its runtime gives a program
// closed standard handles of its own.
void PrepareProcess() {}

}  // namespace bbsrank
