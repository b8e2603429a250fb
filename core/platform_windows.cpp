#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <string>

#include "platform.h"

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
    WindowsToDos{ERROR_FILE_NOT_FOUND, 2},       WindowsToDos{ERROR_PATH_NOT_FOUND, 3},
    WindowsToDos{ERROR_INVALID_NAME, 3},         WindowsToDos{ERROR_BAD_PATHNAME, 3},
    WindowsToDos{ERROR_FILENAME_EXCED_RANGE, 3}, WindowsToDos{ERROR_DIRECTORY, 3},
    WindowsToDos{ERROR_TOO_MANY_OPEN_FILES, 4},  WindowsToDos{ERROR_ACCESS_DENIED, 5},
    WindowsToDos{ERROR_SHARING_VIOLATION, 5},    WindowsToDos{ERROR_LOCK_VIOLATION, 5},
    WindowsToDos{ERROR_WRITE_PROTECT, 5},        WindowsToDos{ERROR_FILE_EXISTS, 5},
    WindowsToDos{ERROR_ALREADY_EXISTS, 5},       WindowsToDos{ERROR_HANDLE_DISK_FULL, 101},
    WindowsToDos{ERROR_DISK_FULL, 101},          WindowsToDos{kDiskQuotaExceeded, 101},
    WindowsToDos{ERROR_FILE_TOO_LARGE, 101},
};

SysError LastError() {
  return SysError{static_cast<int>(GetLastError())};
}

// Names reach the platform as narrow text in the ANSI code page (in practice the board's
// fixed ASCII names); the wide APIs take them as the narrow ones would.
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

// Follows a symbolic link the way an open for writing would, so that the file it points
// to is replaced and the link stays.
std::wstring FollowLinks(const std::wstring& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) {
    return path;
  }
  HANDLE file = CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                            nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return path;
  std::wstring final_path(MAX_PATH, L'\0');
  DWORD length =
      GetFinalPathNameByHandleW(file, final_path.data(), static_cast<DWORD>(final_path.size()), 0);
  if (length >= final_path.size()) {
    final_path.resize(length);
    length = GetFinalPathNameByHandleW(file, final_path.data(),
                                       static_cast<DWORD>(final_path.size()), 0);
  }
  CloseHandle(file);
  if (length == 0 || length >= final_path.size()) return path;
  final_path.resize(length);
  return final_path;
}

std::wstring::size_type LastSeparator(const std::wstring& path) {
  return path.find_last_of(L"\\/");
}

std::wstring DirectoryOf(const std::wstring& path) {
  const auto separator = LastSeparator(path);
  return separator == std::wstring::npos ? std::wstring() : path.substr(0, separator + 1);
}

std::wstring BaseOf(const std::wstring& path) {
  const auto separator = LastSeparator(path);
  return separator == std::wstring::npos ? path : path.substr(separator + 1);
}

// While a bulletin is being replaced, Ctrl-C and Ctrl-Break are ignored: the run ends
// within moments with the bulletin complete, instead of leaving its temporary file.
BOOL WINAPI IgnoreInterrupt(DWORD event) {
  return event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT ? TRUE : FALSE;
}

void WriteUnchanged(std::FILE* stream, std::string_view bytes) {
  _setmode(_fileno(stream), _O_BINARY);
  std::fwrite(bytes.data(), 1, bytes.size(), stream);
}

}  // namespace

int MappedDosNumber(SysError error) {
  if (error.code == kNotRegularFile.code || error.code == kFileInUse.code ||
      error.code == kUnsafeLink.code) {
    return 5;
  }
  for (const WindowsToDos& entry : kDosNumbers) {
    if (static_cast<int>(entry.error) == error.code) return entry.dos_number;
  }
  return 0;
}

std::string SysErrorText(SysError error) {
  if (error.code == kNotRegularFile.code) return "Not a regular file";
  if (error.code == kFileInUse.code) return "In use by another program";
  if (error.code == kUnsafeLink.code) return "Symbolic link not trusted (owner differs)";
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

// The file system ignores letter case already; asking it for the entry gives the entry's
// own spelling, which a replaced bulletin keeps.
std::string FindInCurrentDir(std::string_view name) {
  return FindInDirectory("", name);
}

std::string FindInDirectory(std::string_view directory, std::string_view name) {
  std::string prefix;
  if (!directory.empty() && directory != ".") {
    prefix = directory;
    if (prefix.back() != '/' && prefix.back() != '\\') prefix += '\\';
  }
  std::string exact = prefix + std::string(name);
  if (name.empty() || name.find_first_of("*?") != std::string_view::npos) return exact;
  const std::wstring wide = Widen(exact);
  WIN32_FIND_DATAW entry;
  HANDLE search =
      FindFirstFileExW(wide.c_str(), FindExInfoBasic, &entry, FindExSearchNameMatch, nullptr, 0);
  if (search == INVALID_HANDLE_VALUE) return exact;
  FindClose(search);
  // A match through a short 8.3 alias is not the same name.
  if (CompareStringOrdinal(entry.cFileName, -1, Widen(name).c_str(), -1, TRUE) != CSTR_EQUAL) {
    return exact;
  }
  const std::string found = NarrowAscii(entry.cFileName);
  return found.empty() ? exact : prefix + found;
}

std::string FindInDirectory(std::string_view directory, std::string_view name) {
  if (directory.empty() || directory == ".") return FindInCurrentDir(name);
  std::string prefix(directory);
  if (prefix.back() != '/' && prefix.back() != '\\') prefix += '\\';
  const std::string found = FindInCurrentDir(prefix + std::string(name));
  // The search gives the entry's own name, without its directory.
  return found.find_first_of("\\/") == std::string::npos ? prefix + found : found;
}

InputFile::~InputFile() {
  if (handle_ != nullptr) CloseHandle(handle_);
}

SysError InputFile::Open(const std::string& path) {
  // Read only, and shared, so that the board may go on writing its files meanwhile.
  HANDLE file = CreateFileW(
      Widen(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
      nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  if (file == INVALID_HANDLE_VALUE) return LastError();
  handle_ = file;
  return {};
}

bool InputFile::IsRegularFile() const {
  BY_HANDLE_FILE_INFORMATION info;
  return handle_ != nullptr && GetFileType(handle_) == FILE_TYPE_DISK &&
         GetFileInformationByHandle(handle_, &info) != 0 &&
         (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

SysError InputFile::ReadFull(std::span<unsigned char> buffer, std::size_t& got) {
  got = 0;
  while (got < buffer.size()) {
    const DWORD wanted = static_cast<DWORD>(std::min<std::size_t>(buffer.size() - got, 1 << 30));
    DWORD n = 0;
    if (ReadFile(handle_, buffer.data() + got, wanted, &n, nullptr) == 0) {
      const SysError error = LastError();
      if (error.code == ERROR_HANDLE_EOF) break;
      return error;
    }
    if (n == 0) break;
    got += n;
  }
  return {};
}

struct ReplacementFile::State {
  std::wstring target;     // the file that Rename replaces (a symbolic link followed)
  std::wstring temporary;  // empty when nothing is held
  void* handle = nullptr;
  bool synced = false;

  ~State() { Drop(); }

  void Drop() {
    if (handle != nullptr) CloseHandle(handle);
    handle = nullptr;
    synced = false;
    if (temporary.empty()) return;
    DeleteFileW(temporary.c_str());
    temporary.clear();
    SetConsoleCtrlHandler(IgnoreInterrupt, FALSE);
  }
};

ReplacementFile::ReplacementFile() : state_(std::make_unique<State>()) {}
ReplacementFile::~ReplacementFile() = default;

const std::string& ReplacementFile::FailedDirectory() const {
  static const std::string kNone;
  return kNone;
}

SysError ReplacementFile::Begin(const std::string& target) {
  State& s = *state_;
  s.Drop();
  s.target = FollowLinks(Widen(target));
  // A bulletin marked read-only stays protected, as it would from an open for writing.
  const DWORD attributes = GetFileAttributesW(s.target.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) != 0) {
    return SysError{ERROR_ACCESS_DENIED};
  }
  SetConsoleCtrlHandler(IgnoreInterrupt, TRUE);

  const std::wstring stem = DirectoryOf(s.target) + L"." + BaseOf(s.target) + L"." +
                            std::to_wstring(GetCurrentProcessId()) + L"-" +
                            std::to_wstring(GetTickCount64()) + L"-";
  SysError error;
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::wstring candidate = stem + std::to_wstring(attempt);
    HANDLE file = CreateFileW(candidate.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file != INVALID_HANDLE_VALUE) {
      s.handle = file;
      s.temporary = candidate;
      return {};
    }
    error = LastError();
    if (error.code != ERROR_FILE_EXISTS && error.code != ERROR_ALREADY_EXISTS) break;
  }
  SetConsoleCtrlHandler(IgnoreInterrupt, FALSE);
  return error;
}

SysError ReplacementFile::Write(const void* bytes, std::size_t size) {
  State& s = *state_;
  const auto* next = static_cast<const unsigned char*>(bytes);
  while (size > 0) {
    const DWORD wanted = static_cast<DWORD>(std::min<std::size_t>(size, 1 << 30));
    DWORD n = 0;
    if (WriteFile(s.handle, next, wanted, &n, nullptr) == 0) return LastError();
    if (n == 0) return SysError{ERROR_WRITE_FAULT};
    next += n;
    size -= n;
  }
  return {};
}

SysError ReplacementFile::Sync() {
  State& s = *state_;
  if (FlushFileBuffers(s.handle) == 0) return LastError();
  s.synced = true;
  return {};
}

SysError ReplacementFile::Rename(FileStep& step) {
  State& s = *state_;
  step = FileStep::Close;
  HANDLE file = s.handle;
  s.handle = nullptr;
  if (CloseHandle(file) == 0) return LastError();
  step = FileStep::Rename;
  if (MoveFileExW(s.temporary.c_str(), s.target.c_str(),
                  MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) == 0) {
    return LastError();
  }
  s.temporary.clear();
  SetConsoleCtrlHandler(IgnoreInterrupt, FALSE);
  return {};
}

// MOVEFILE_WRITE_THROUGH has made each rename durable already.
void ReplacementFile::SyncDirectories(std::span<ReplacementFile* const>) {}

void ReplacementFile::Abort() {
  state_->Drop();
}

SysError ReplacementFile::Commit(FileStep& step) {
  ReplacementFile* const files[] = {this};
  const CommitOutcome outcome = CommitAll(files).front();
  step = outcome.step;
  return outcome.error;
}

// Windows has neither SIGPIPE nor file size signals, and its runtime gives a program
// closed standard handles of its own.
void PrepareProcess() {}

}  // namespace bbsrank
