// The writer's primitive on Windows. The new file is made beside the target, hidden, and
// marked for deletion at once: until it is renamed through its own handle the system deletes
// it when the handle closes, so a run that is killed, or whose console is closed, leaves
// nothing, and no other program can open it meanwhile. The mark is lifted only for the moment
// of each rename attempt and set again when the attempt fails, so a run ended while it waits
// for a target that another program holds leaves nothing either. A file system that refuses
// the mark or the rename by handle gets a named new file instead, renamed after its close; one
// that a dead run left behind is removed by the next run in that directory.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cwchar>
#include <cwctype>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/platform.h"
#include "platform/windows/support.h"

namespace bbsrank {

namespace {

// empty: nothing held; held: Begin made the new file; synced: Sync put it on disk;
// renamed: it has the target's name; dropped: Abort or a failed verb removed it.
enum class Phase { Empty, Held, Synced, Renamed, Dropped };

}  // namespace

struct ReplacementFile::State {
  Phase phase = Phase::Empty;
  std::wstring target;  // the file replaced (a symbolic link followed)
  std::wstring name;    // the new file's full name
  HANDLE handle = INVALID_HANDLE_VALUE;
  bool delete_on_close = false;  // the system deletes the new file when the handle closes
  bool ignoring_interrupts = false;
  std::string failed_directory;  // where the new file could not be made
  // Never set: a new file takes its owner from the run's account and its access from the
  // directory's inherited entries, so there is no owner to hand on and no owner to blame.
  std::string owner_note;
  DWORD kept_attributes = 0;  // the target's hidden and system attributes

  ~State() { Drop(); }
  // Removes the new file unless it was renamed.
  void Drop();
  // Drops the new file after a failed verb; returns the verb's error.
  SysError Failed(SysError error) {
    Drop();
    return error;
  }
};

namespace {

// The new files of this writer end so; the rest of the name tells whose run made them.
constexpr wchar_t kNewFileEnd[] = L".bbsnew";

// A fault of the program, not of the disk: said on stderr, and the run ends at once (the
// system deletes every new file still marked when the process's handles close).
[[noreturn]] void Misused(std::string_view verb) {
  const std::string line = "replacement file misused: " + std::string(verb) + "\n";
  DWORD written = 0;
  WriteFile(GetStdHandle(STD_ERROR_HANDLE), line.data(), static_cast<DWORD>(line.size()), &written,
            nullptr);
  std::abort();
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

// Follows a symbolic link the way an open for writing would, so that the file it points
// to is replaced and the link stays.
std::wstring FollowLinks(const std::wstring& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) {
    return path;
  }
  HANDLE file = CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                            nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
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

// The attributes a replaced file keeps: a sysop hides a bulletin, or marks it a system file,
// on purpose.
constexpr DWORD kKeptAttributes = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;

// Nothing under the name, or a plain file that may be replaced. A directory or a device is
// kNotRegularFile; a file marked read-only stays protected, as from an open for writing.
// Asking for attributes only is never refused for another program's sharing. `kept` gets the
// target's kKeptAttributes (none when there is no target).
SysError CheckTarget(const std::wstring& target, DWORD& kept) {
  kept = 0;
  HANDLE file = CreateFileW(target.c_str(), FILE_READ_ATTRIBUTES,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    const SysError error = LastError();
    return error.code == ERROR_FILE_NOT_FOUND ? SysError{} : error;
  }
  BY_HANDLE_FILE_INFORMATION info;
  const bool disk = GetFileType(file) == FILE_TYPE_DISK;
  const bool known = GetFileInformationByHandle(file, &info) != 0;
  const SysError error = known ? SysError{} : LastError();
  CloseHandle(file);
  if (!disk || (known && (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0)) {
    return kNotRegularFile;
  }
  if (error) return error;
  if ((info.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0) return SysError{ERROR_ACCESS_DENIED};
  kept = info.dwFileAttributes & kKeptAttributes;
  return {};
}

// While another program has the target open, an attempt to replace it fails as if access
// were denied. An open for deletion tells that apart from a target the run may not replace
// at all: only the latter ends the wait.
bool MayReplaceLater(const std::wstring& target) {
  HANDLE file =
      CreateFileW(target.c_str(), DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                  nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (file != INVALID_HANDLE_VALUE) {
    CloseHandle(file);
    return true;
  }
  const DWORD error = GetLastError();
  return error != ERROR_ACCESS_DENIED;
}

std::uint64_t ProcessStart(HANDLE process) {
  FILETIME created, ended, kernel, user;
  if (GetProcessTimes(process, &created, &ended, &kernel, &user) == 0) return 0;
  return (std::uint64_t{created.dwHighDateTime} << 32) | created.dwLowDateTime;
}

// True unless the process that `pid` and `start` name is known to be gone (a pid may be
// reused: the start time tells the runs apart).
bool RunMayBeAlive(DWORD pid, std::uint64_t start) {
  HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
  if (process == nullptr) return GetLastError() != ERROR_INVALID_PARAMETER;
  DWORD code = 0;
  const bool running = GetExitCodeProcess(process, &code) != 0 && code == STILL_ACTIVE;
  const bool same = ProcessStart(process) == start;
  CloseHandle(process);
  return running && same;
}

// ".<target>.<pid>-<start>-<n>.bbsnew": the pid (decimal) and start time (16 hex digits) of
// the run that made it.
std::wstring NewFileName(const std::wstring& target, int n) {
  wchar_t run[64];
  std::swprintf(run, sizeof run / sizeof run[0], L".%lu-%016llx-%d",
                static_cast<unsigned long>(GetCurrentProcessId()),
                static_cast<unsigned long long>(ProcessStart(GetCurrentProcess())), n);
  return DirectoryOf(target) + L"." + BaseOf(target) + run + kNewFileEnd;
}

// Reads the run out of a new file's name; false for a name this writer does not make.
bool RunOfNewFile(const std::wstring& name, DWORD& pid, std::uint64_t& start) {
  const std::wstring end = kNewFileEnd;
  if (name.size() <= end.size() || name.compare(name.size() - end.size(), end.size(), end) != 0) {
    return false;
  }
  const std::wstring stem = name.substr(0, name.size() - end.size());
  const auto count_dash = stem.rfind(L'-');
  if (count_dash == std::wstring::npos || count_dash == 0) return false;
  const auto start_dash = stem.rfind(L'-', count_dash - 1);
  if (start_dash == std::wstring::npos || start_dash == 0) return false;
  const auto pid_dot = stem.rfind(L'.', start_dash - 1);
  if (pid_dot == std::wstring::npos || name[0] != L'.') return false;
  const std::wstring pid_text = stem.substr(pid_dot + 1, start_dash - pid_dot - 1);
  const std::wstring start_text = stem.substr(start_dash + 1, count_dash - start_dash - 1);
  const std::wstring count_text = stem.substr(count_dash + 1);
  const auto digits = [](const std::wstring& text, int (*is_digit)(wint_t)) {
    return !text.empty() && std::all_of(text.begin(), text.end(), [&](wchar_t c) {
      return is_digit(static_cast<wint_t>(c)) != 0;
    });
  };
  if (!digits(pid_text, iswdigit) || start_text.size() != 16 || !digits(start_text, iswxdigit) ||
      !digits(count_text, iswdigit)) {
    return false;
  }
  pid = static_cast<DWORD>(std::wcstoul(pid_text.c_str(), nullptr, 10));
  start = std::wcstoull(start_text.c_str(), nullptr, 16);
  return true;
}

// Removes the named new files that dead runs left in `directory` (where the file system
// refused the deletion mark, or a run was killed in the moment between unmarking and
// renaming).
void RemoveStaleNewFiles(const std::wstring& directory) {
  WIN32_FIND_DATAW entry;
  const std::wstring pattern = directory + L".*" + kNewFileEnd;
  HANDLE search =
      FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &entry, FindExSearchNameMatch, nullptr, 0);
  if (search == INVALID_HANDLE_VALUE) return;
  do {
    DWORD pid = 0;
    std::uint64_t start = 0;
    if ((entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0 &&
        RunOfNewFile(entry.cFileName, pid, start) && !RunMayBeAlive(pid, start)) {
      DeleteFileW((directory + entry.cFileName).c_str());
    }
  } while (FindNextFileW(search, &entry) != 0);
  FindClose(search);
}

bool MarkForDeletion(HANDLE file, bool delete_on_close) {
  FILE_DISPOSITION_INFO disposition{};
  disposition.DeleteFile = delete_on_close ? TRUE : FALSE;
  return SetFileInformationByHandle(file, FileDispositionInfo, &disposition, sizeof disposition) !=
         0;
}

// The attributes of a plain file, so that the bulletin is no longer temporary, nor hidden
// unless the file it replaces was; `kept` are the replaced file's kKeptAttributes.
bool ShowAsPlainFile(HANDLE file, DWORD kept) {
  FILE_BASIC_INFO basic{};  // times of 0 stay as they are
  basic.FileAttributes = FILE_ATTRIBUTE_ARCHIVE | kept;
  return SetFileInformationByHandle(file, FileBasicInfo, &basic, sizeof basic) != 0;
}

// Gives the open file `target`'s name, replacing what is there. The name passed is the full
// path: Windows would also take the bare name as a rename within the file's own directory, but
// wine reads a bare name against the current directory.
SysError RenameByHandle(HANDLE file, const std::wstring& target) {
  std::wstring path = target;
  const DWORD size = GetFullPathNameW(target.c_str(), 0, nullptr, nullptr);
  if (size != 0) {
    std::wstring full(size, L'\0');
    const DWORD length = GetFullPathNameW(target.c_str(), size, full.data(), nullptr);
    if (length != 0 && length < size) {
      full.resize(length);
      path = full;
    }
  }
  const std::size_t bytes = sizeof(FILE_RENAME_INFO) + path.size() * sizeof(wchar_t);
  // Storage aligned for the structure's handle member.
  std::vector<std::uint64_t> storage(bytes / sizeof(std::uint64_t) + 1, 0);
  auto* info = reinterpret_cast<FILE_RENAME_INFO*>(storage.data());
  info->ReplaceIfExists = TRUE;
  info->RootDirectory = nullptr;
  info->FileNameLength = static_cast<DWORD>(path.size() * sizeof(wchar_t));
  std::copy(path.begin(), path.end(), info->FileName);
  if (SetFileInformationByHandle(file, FileRenameInfo, info, static_cast<DWORD>(bytes)) == 0) {
    return LastError();
  }
  return {};
}

// The errors of a file system that cannot rename by handle.
bool RefusedByFileSystem(SysError error) {
  return error.code == ERROR_INVALID_PARAMETER || error.code == ERROR_NOT_SUPPORTED ||
         error.code == ERROR_INVALID_FUNCTION || error.code == ERROR_CALL_NOT_IMPLEMENTED;
}

// True once no other program has the target open, so that a rename over it would not be
// refused for that: an open without sharing is refused while any other handle with data
// access is open. Held only for the moment of the check.
SysError TargetFree(const std::wstring& target) {
  HANDLE file = CreateFileW(target.c_str(), DELETE, 0, nullptr, OPEN_EXISTING,
                            FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    const SysError error = LastError();
    return MayBeInUse(error) ? error : SysError{};  // the rename tells the rest
  }
  CloseHandle(file);
  return {};
}

// Waits while another program holds the target; kFileInUse when it outlasts the wait.
SysError WaitUntilFree(const std::wstring& target) {
  const SysError error = RetryWhileInUse([&] { return TargetFree(target); },
                                         [&](SysError) { return MayReplaceLater(target); });
  return error && MayReplaceLater(target) ? kFileInUse : SysError{};
}

// Retries `rename` while another program holds the target; kFileInUse when it outlasts the
// wait.
template <typename Rename>
SysError RenameWhenFree(const std::wstring& target, Rename rename) {
  const SysError error = RetryWhileInUse(rename, [&](SysError) { return MayReplaceLater(target); });
  if (MayBeInUse(error) && MayReplaceLater(target)) return kFileInUse;
  return error;
}

// A directory as a stderr line names it: without the `\\?\` of a long name.
std::string NarrowShown(std::wstring directory) {
  if (directory.starts_with(L"\\\\?\\UNC\\")) {
    directory = L"\\\\" + directory.substr(8);
  } else if (directory.starts_with(L"\\\\?\\")) {
    directory = directory.substr(4);
  }
  if (directory.size() > 1 && (directory.back() == L'\\' || directory.back() == L'/')) {
    directory.pop_back();
  }
  return Narrow(directory);
}

// Without the deletion mark, Ctrl-C and Ctrl-Break are ignored while the new file is held:
// the run ends within moments with the bulletin complete, instead of leaving its new file.
BOOL WINAPI IgnoreInterrupt(DWORD event) {
  return event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT ? TRUE : FALSE;
}

}  // namespace

void ReplacementFile::State::Drop() {
  if (handle != INVALID_HANDLE_VALUE) {
    if (phase != Phase::Renamed && !delete_on_close) {
      delete_on_close = MarkForDeletion(handle, true);
    }
    CloseHandle(std::exchange(handle, INVALID_HANDLE_VALUE));
  }
  if (phase != Phase::Renamed && !delete_on_close && !name.empty()) DeleteFileW(name.c_str());
  name.clear();
  delete_on_close = false;
  if (ignoring_interrupts) SetConsoleCtrlHandler(IgnoreInterrupt, FALSE);
  ignoring_interrupts = false;
  if (phase != Phase::Renamed && phase != Phase::Empty) phase = Phase::Dropped;
}

ReplacementFile::ReplacementFile() : state_(std::make_unique<State>()) {}

ReplacementFile::~ReplacementFile() = default;

const std::string& ReplacementFile::FailedDirectory() const {
  return state_->failed_directory;
}

const std::string& ReplacementFile::OwnerNote() const {
  return state_->owner_note;
}

SysError ReplacementFile::Begin(const std::string& target) {
  State& s = *state_;
  if (s.phase == Phase::Held || s.phase == Phase::Synced) Misused("Begin while a file is held");
  s.phase = Phase::Empty;
  s.failed_directory.clear();
  s.target = FollowLinks(WidePath(target));
  if (SysError error = CheckTarget(s.target, s.kept_attributes)) return error;
  const std::wstring directory = DirectoryOf(s.target);
  RemoveStaleNewFiles(directory);

  SysError error;
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::wstring candidate = NewFileName(s.target, attempt);
    // No sharing: nobody else opens it. The deletion mark needs DELETE access.
    HANDLE file = CreateFileW(candidate.c_str(), GENERIC_WRITE | DELETE, 0, nullptr, CREATE_NEW,
                              FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_TEMPORARY, nullptr);
    if (file != INVALID_HANDLE_VALUE) {
      s.handle = file;
      s.name = candidate;
      s.phase = Phase::Held;
      s.delete_on_close = MarkForDeletion(file, true);
      if (!s.delete_on_close) {
        SetConsoleCtrlHandler(IgnoreInterrupt, TRUE);
        s.ignoring_interrupts = true;
      }
      return {};
    }
    error = LastError();
    if (error.code != ERROR_FILE_EXISTS && error.code != ERROR_ALREADY_EXISTS) break;
  }
  // The directory is the problem, not the file.
  s.failed_directory = directory.empty() ? "." : NarrowShown(directory);
  return error;
}

SysError ReplacementFile::Write(const void* bytes, std::size_t size) {
  State& s = *state_;
  if (s.phase != Phase::Held) Misused("Write without a held file");
  const auto* next = static_cast<const unsigned char*>(bytes);
  while (size > 0) {
    const DWORD wanted = static_cast<DWORD>(std::min<std::size_t>(size, 1 << 30));
    DWORD n = 0;
    if (WriteFile(s.handle, next, wanted, &n, nullptr) == 0) return s.Failed(LastError());
    if (n == 0) return s.Failed(SysError{ERROR_WRITE_FAULT});
    next += n;
    size -= n;
  }
  return {};
}

SysError ReplacementFile::Sync() {
  State& s = *state_;
  if (s.phase != Phase::Held) Misused("Sync without a held file");
  if (FlushFileBuffers(s.handle) == 0) return s.Failed(LastError());
  s.phase = Phase::Synced;
  return {};
}

CommitOutcome ReplacementFile::Rename() {
  State& s = *state_;
  if (s.phase != Phase::Synced) Misused("Rename before Sync");
  if (SysError error = CheckTarget(s.target, s.kept_attributes)) {
    return {s.Failed(error), FileStep::Rename};
  }
  if (!ShowAsPlainFile(s.handle, s.kept_attributes)) {
    return {s.Failed(LastError()), FileStep::Rename};
  }

  if (s.delete_on_close) {
    // Unmarked only for the moment of each attempt, and renamed while still open: no other
    // program can have opened it, and a run killed in a wait leaves nothing; killed within an
    // attempt, at most this named file, which the next run removes.
    const SysError error = RenameWhenFree(s.target, [&] {
      if (!MarkForDeletion(s.handle, false)) return LastError();
      s.delete_on_close = false;
      const SysError refused = RenameByHandle(s.handle, s.target);
      if (!refused) return refused;
      if (!MarkForDeletion(s.handle, true)) return LastError();  // ends the wait
      s.delete_on_close = true;
      return refused;
    });
    if (!error) {
      s.phase = Phase::Renamed;
      if (CloseHandle(std::exchange(s.handle, INVALID_HANDLE_VALUE)) == 0) {
        return {LastError(), FileStep::Close};
      }
      return {};
    }
    if (!s.delete_on_close || !RefusedByFileSystem(error)) {
      return {s.Failed(error), FileStep::Rename};
    }
    // Falls back to a rename by name: the wait for the target is done while the file is still
    // marked, and only then is it unmarked and closed.
    if (SysError busy = WaitUntilFree(s.target)) return {s.Failed(busy), FileStep::Rename};
    if (!MarkForDeletion(s.handle, false)) return {s.Failed(LastError()), FileStep::Rename};
    s.delete_on_close = false;
  }

  if (CloseHandle(std::exchange(s.handle, INVALID_HANDLE_VALUE)) == 0) {
    return {s.Failed(LastError()), FileStep::Close};
  }
  const SysError error = RenameWhenFree(s.target, [&] {
    return MoveFileExW(s.name.c_str(), s.target.c_str(),
                       MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) == 0
               ? LastError()
               : SysError{};
  });
  if (error) return {s.Failed(error), FileStep::Rename};
  s.phase = Phase::Renamed;
  s.Drop();  // nothing left to remove: lets go of the interrupt handler
  return {};
}

// Waits, while the new file keeps its deletion mark, until no other program holds the
// target: a set whose every target is free is renamed in moments.
SysError ReplacementFile::AwaitTarget() {
  State& s = *state_;
  if (s.phase != Phase::Synced) Misused("AwaitTarget before Sync");
  return WaitUntilFree(s.target);
}

// NTFS logs a rename in its journal before the call returns, and Windows gives a program no
// way to sync a directory: nothing to do.
void ReplacementFile::SyncDirectories(std::span<ReplacementFile* const> renamed) {
  for (ReplacementFile* file : renamed) {
    if (file->state_->phase != Phase::Renamed) Misused("SyncDirectories of a file not renamed");
  }
}

SysError ReplacementFile::SetPermissions(unsigned) {
  if (state_->phase != Phase::Held) Misused("SetPermissions without a held file");
  return {};
}

void ReplacementFile::Abort() {
  state_->Drop();
}

namespace {

// What the console's handler thread and the renames of a set share.
struct SetRenames {
  volatile LONG committing = 0;  // a set's renames are under way
  volatile LONG ending = 0;      // an event that ends the run came
};

SetRenames& Renames() {
  static SetRenames renames;
  return renames;
}

// Ten seconds, about as long as a rename waits for a target another program holds.
constexpr int kLongestSetWaitMs = 10000;

bool Committing() {
  return InterlockedCompareExchange(&Renames().committing, 0, 0) != 0;
}

// Called on the system's thread for the event, last before the system's own handler, which
// ends the run once this returns: only an event that no handler of the run keeps comes here.
BOOL WINAPI AwaitSet(DWORD) {
  InterlockedExchange(&Renames().ending, 1);
  for (int waited = 0; waited < kLongestSetWaitMs && Committing(); waited += 5) Sleep(5);
  return FALSE;
}

}  // namespace

void AwaitSetsOnConsoleEvents() {
  SetConsoleCtrlHandler(AwaitSet, TRUE);
}

struct DeferredEnding::State {};

// A set begun after an ending event came would be cut by it: the run waits for its end
// instead (and goes on, should the system not end it).
DeferredEnding::DeferredEnding() {
  InterlockedExchange(&Renames().committing, 1);
  if (InterlockedCompareExchange(&Renames().ending, 0, 0) == 0) return;
  InterlockedExchange(&Renames().committing, 0);
  Sleep(kLongestSetWaitMs);
  InterlockedExchange(&Renames().committing, 1);
}

DeferredEnding::~DeferredEnding() {
  InterlockedExchange(&Renames().committing, 0);
}

}  // namespace bbsrank
