// The board's lock: the lock file held open for writing, shared only with readers, which the
// system lets go with the process however it ends. A second run, which asks to write it too,
// is refused; a program that only reads it (an indexer, a virus scanner, a backup) and lets
// others write is not. The note that names the run is a file of its own beside it, which a
// reader that shares nothing cannot keep a run from writing.
#include <array>
#include <string>

#include "platform/platform.h"
#include "platform/windows/support.h"

namespace bbsrank {
namespace {

// The note beside the lock: ".bbsrank-nightly.lock" has ".bbsrank-nightly.run".
std::string NoteFileOf(const std::string& lock) {
  const std::size_t dot = lock.rfind('.');
  return (dot == std::string::npos || dot == 0 ? lock : lock.substr(0, dot)) + ".run";
}

// A directory, a device or a reparse point (a link) under the lock's name is no lock file.
bool IsPlainFile(HANDLE file) {
  BY_HANDLE_FILE_INFORMATION info;
  return GetFileType(file) == FILE_TYPE_DISK && GetFileInformationByHandle(file, &info) != 0 &&
         (info.dwFileAttributes &
          (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DEVICE)) == 0;
}

}  // namespace

struct BoardLock::State {
  HANDLE file = INVALID_HANDLE_VALUE;
  std::string name;

  ~State() {
    if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
  }
};

BoardLock::BoardLock() : state_(std::make_unique<State>()) {}
BoardLock::~BoardLock() = default;

BoardLock::Outcome BoardLock::TryLock(const std::string& name, SysError& error) {
  State& s = *state_;
  s.name = name;
  const std::wstring wide = WidePath(name);
  // A read-only lock file is refused as Windows refuses its opening for writing (wine lets a
  // run as root open it).
  const DWORD before = GetFileAttributesW(wide.c_str());
  if (before != INVALID_FILE_ATTRIBUTES && (before & FILE_ATTRIBUTE_READONLY) != 0 &&
      (before & FILE_ATTRIBUTE_DIRECTORY) == 0) {
    error = SysError{ERROR_ACCESS_DENIED};
    return Outcome::Failed;
  }
  // Opened, never truncated or made anew: a hidden file is a lock file as any other.
  HANDLE file =
      CreateFileW(wide.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_ALWAYS,
                  FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    error = LastError();
    if (error.code == ERROR_SHARING_VIOLATION || error.code == ERROR_LOCK_VIOLATION) {
      return Outcome::HeldByAnother;
    }
    const DWORD attributes = GetFileAttributesW(wide.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES &&
        (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0) {
      error = kNotRegularFile;
    }
    return Outcome::Failed;
  }
  if (!IsPlainFile(file)) {
    CloseHandle(file);
    error = kNotRegularFile;
    return Outcome::Failed;
  }
  s.file = file;
  error = {};
  return Outcome::Locked;
}

// A new file renamed over the note, so that a reader sees the whole note or the earlier one.
void BoardLock::WriteNote(std::string_view note) {
  std::string line(note);
  line += '\n';
  ReplacementFile file;
  if (file.Begin(NoteFileOf(state_->name))) return;
  if (file.Write(line.data(), line.size()) || file.Sync()) return file.Abort();
  if (file.Rename()) return;
  ReplacementFile* const renamed[] = {&file};
  ReplacementFile::SyncDirectories(renamed);
}

std::string BoardLock::HolderNote(const std::string& name) {
  HANDLE file = CreateFileW(WidePath(NoteFileOf(name)).c_str(), GENERIC_READ,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (file == INVALID_HANDLE_VALUE) return {};
  std::array<char, 80> bytes{};
  DWORD got = 0;
  const bool read =
      IsPlainFile(file) &&
      ReadFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &got, nullptr) != 0;
  CloseHandle(file);
  if (!read) return {};
  std::string line(bytes.data(), got);
  line = line.substr(0, line.find('\n'));
  while (!line.empty() && (line.back() == ' ' || line.back() == '\r')) line.pop_back();
  return line;
}

std::optional<std::string> BoardLock::HeldNow(const std::string& name) {
  // Asked for writing, as a run asks, but sharing everything: refused only while another
  // holds it as a run does (a reader that lets others write is none). Nothing is written.
  HANDLE file = CreateFileW(WidePath(name).c_str(), GENERIC_WRITE,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (file != INVALID_HANDLE_VALUE) {
    CloseHandle(file);
    return std::nullopt;
  }
  if (GetLastError() != ERROR_SHARING_VIOLATION) return std::nullopt;
  BoardLock reader;
  return reader.HolderNote(name);
}

SysError BoardLock::WouldOpen(const std::string& name) {
  const std::wstring wide = WidePath(name);
  const DWORD attributes = GetFileAttributesW(wide.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    // Not there: made by the run. A look that fails otherwise fails the run's open too.
    const SysError error = LastError();
    return error.code == ERROR_FILE_NOT_FOUND ? SysError{} : error;
  }
  if ((attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0) {
    return kNotRegularFile;
  }
  if ((attributes & FILE_ATTRIBUTE_READONLY) != 0) return SysError{ERROR_ACCESS_DENIED};
  return {};
}

}  // namespace bbsrank
