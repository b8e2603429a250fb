// The small layer that stands in for the board's DOS file system and console.
// One implementation per operating system, one file per concern, the same names on both:
//   posix/    board_lock, console, directories, errors, input_file, lookup, owners, process,
//             replacement_file, scratch_file, system_log;
//             links (which symbolic links a run follows), held_files (what the signal
//             handlers touch: the new files a signal removes, the stop asked for) and
//             read_write (whole reads at an offset)
//   windows/  board_lock, console, directories, errors, input_file, lookup, owners, process,
//             replacement_file, scratch_file, system_log;
//             support (wide paths, and the wait for a file another program holds)
// The writer's interface is replacement_file.h.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/errors.h"
#include "platform/replacement_file.h"

namespace bbsrank {

// Makes the process safe to run before anything else happens: descriptors 0, 1 and 2
// that are closed are opened on the null device (so that no file the run opens becomes
// the console), and SIGPIPE and SIGXFSZ are ignored (so that a closed pipe or a file size
// limit fails a write, which is reported, instead of killing the run). The first call of
// every program's main routine.
void PrepareProcess();

// The command line's arguments, argv[0] first, as the names that the platform's other
// functions take: on POSIX the bytes of argv; on Windows read from the wide command line and
// held as UTF-8, so that a name in any letter reaches the run whole, whatever the ANSI code
// page (`argv` is the fallback).
std::vector<std::string> CommandLineArguments(int argc, char* argv[]);

// A name as std::filesystem takes it: the bytes on POSIX; on Windows the UTF-8 name
// converted (the standard library would read narrow text in another code page).
std::filesystem::path FileSystemPath(std::string_view name);

// Reads standard input's bytes as they are (no line end or end-of-file mark translation)
// until `buffer` is full or the input ends; `got` is the number of bytes read. A closed
// standard input reads as empty, as the null device would.
SysError ReadStdin(std::span<unsigned char> buffer, std::size_t& got);

// Writes bytes to standard output unchanged (no line end translation).
void WriteStdout(std::string_view bytes);

// Writes bytes to standard error unchanged.
void WriteStderr(std::string_view bytes);

// Writes out what standard output holds; the error when that or an earlier write failed.
// The error is reported once: what could not be written is dropped.
SysError FlushStdout();

// Writes bytes to standard output and writes out what it holds; the error of the write or
// of the flush, as FlushStdout gives it.
SysError WriteStdoutAndFlush(std::string_view bytes);

// True when standard output is a terminal and the locale's character set is UTF-8.
bool StdoutIsUtf8Terminal();

// The name under which `name` is found in the current directory: the name itself when an
// entry of exactly that name exists, else the first entry, in byte order, that matches it
// without regard to ASCII letter case, else the name unchanged.
std::string FindInCurrentDir(std::string_view name);

// The path under which `name` is found in `directory` ("" or "." for the current one), as
// FindInCurrentDir finds it there: the directory joined with the name found.
std::string FindInDirectory(std::string_view directory, std::string_view name);

// A name looked up as FindInDirectory looks it up, and whether the look-up could be made.
struct FoundPath {
  std::string path;
  // Set when no entry has the name exactly and the directory could not be searched for
  // another spelling (its listing failed): the file may be there all the same, so the path,
  // the name as looked for, must not be taken for a file that is missing.
  SysError error;
};
FoundPath LookUpInDirectory(std::string_view directory, std::string_view name);

// Directories and names that bbsboard is given, by path; errors in the system's own numbers
// and words. Nothing when `path` is a directory (through a link to one), else the error.
SysError CheckDirectory(const std::string& path);
// Makes the one directory `path`; one already there is no error. A link in its place is
// never followed.
SysError MakeDirectory(const std::string& path);
// True when both paths are there and are the same directory (device and file number).
bool SameDirectory(const std::string& a, const std::string& b);
// Whether `path` itself is a symbolic link (or another reparse point on Windows), in `link`.
// Nothing there is no link; a look that fails otherwise is its error, and no answer.
SysError IsSymbolicLink(const std::string& path, bool& link);
// Removes the file `path` (a link itself, never what it points to); nothing there is no error.
SysError RemoveFile(const std::string& path);

// An input file, opened for reading only and closed when it goes out of scope.
class InputFile {
 public:
  InputFile();
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;
  ~InputFile();

  // On POSIX a symbolic link is followed only when it is trusted (see kUnsafeLink), and the
  // file opened is the file checked.
  SysError Open(const std::string& path);
  // True when the open file is a regular file (not a directory or a device).
  bool IsRegularFile() const;
  // The open file's permission bits (POSIX; 0666, or 0444 when read-only, on Windows).
  unsigned Permissions() const;
  // The open file's size as the file system gives it, before any byte is read (a sparse
  // file's whole length; 0 for files of /proc, which hold more).
  SysError Size(std::uint64_t& size) const;
  // When the open file was last written, in seconds since 1970-01-01 00:00 UTC.
  SysError ModifiedAt(std::int64_t& seconds) const;
  // True when both are open on one file: the same name, or two links of it.
  bool IsSameFileAs(const InputFile& other) const;
  // Reads until `buffer` is full or the file ends; `got` is the number of bytes read.
  SysError ReadFull(std::span<unsigned char> buffer, std::size_t& got);
  // Reads as ReadFull does, from byte `offset`, and leaves the file position where it was.
  SysError ReadAt(std::uint64_t offset, std::span<unsigned char> buffer, std::size_t& got);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// A run's scratch file in the system's temporary directory, readable and writable by the run
// alone and without a name that another process could open: the system removes it when it
// is closed, and when the run ends in any way, a kill included.
class ScratchFile {
 public:
  ScratchFile();
  ScratchFile(const ScratchFile&) = delete;
  ScratchFile& operator=(const ScratchFile&) = delete;
  ~ScratchFile();

  SysError Open();
  bool IsOpen() const;
  // Where it is, for a report: "a temporary file in DIRECTORY".
  const std::string& Shown() const;
  SysError WriteAt(std::uint64_t offset, std::span<const unsigned char> bytes);
  // As InputFile::ReadAt.
  SysError ReadAt(std::uint64_t offset, std::span<unsigned char> buffer, std::size_t& got);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// ---- What the nightly job needs besides -------------------------------------------------

// The value of the environment variable `name` as UTF-8 (on Windows read from the wide
// environment, so that a path in any letter arrives whole); nothing when it is not set.
std::optional<std::string> EnvironmentValue(std::string_view name);

// The run's process number.
unsigned long ProcessId();

// Where the nightly job finds the board when it is given none: /srv/bbs, or C:\BBS.
std::string DefaultBoardDirectory();
// Where it logs when no log is set: none on POSIX, which has a system log; on Windows
// C:\BBSRANK\NIGHTLY.LOG.
std::string DefaultLogFile();

// True when standard output is a terminal (a console on Windows).
bool StdoutIsTerminal();

// The error a write to standard output meets when the run was started without one (closed
// by whatever started it), or none; asked before PrepareProcess gives it the null device.
SysError StdoutMissing();

// True when standard error is the systemd journal's stream (JOURNAL_STREAM names its device
// and inode): then a line on standard error is already in the journal. Never on Windows.
bool StderrIsJournal();

// Enters the directory `path`, which is the current directory from then on: each part
// judged by the rule for paths (a link followed only when trusted). The error when it
// cannot be entered (a file there: ENOTDIR, or ERROR_DIRECTORY).
SysError EnterDirectory(const std::string& path);

// The current directory's full name as the system resolves it (no link in it); empty when it
// cannot be told.
std::string CurrentDirectory();

// The names in the directory `path` ("" for the current one), "." and ".." left out, found by
// the rule for paths.
SysError ListDirectory(const std::string& path, std::vector<std::string>& names);

// Appends `line` to the file `path` with one write, making the file when it is not there:
// never through a symbolic link at its name, never waiting on a FIFO, never into anything but
// a regular file (kNotRegularFile).
SysError AppendToFile(const std::string& path, std::string_view line);
// True when `path` is the system's null device by its own name, as given: "/dev/null" (POSIX),
// "NUL" in any letter case (Windows). A link to it, or another path to it, is none.
bool IsNullDevice(std::string_view path);

// The system's log (syslog through the C library on POSIX; none on Windows).
enum class LogLevel { Error, Warning, Info };
// True when a line given to the system's log can reach it (its socket takes a connection).
bool SystemLogReachable();
// Gives `text` to the system's log under the tag "bbsrank".
void SystemLog(LogLevel level, std::string_view text);

// A stop asked of the run from outside (SIGHUP, SIGINT or SIGTERM on POSIX; Ctrl-C, Ctrl-Break
// or the console's close on Windows): from CatchStopRequests on, it no longer ends the run at
// once but is kept for the run to see between its steps.
void CatchStopRequests();
// The stop asked for, by its signal number (SIGINT for Ctrl-C, SIGTERM for the others on
// Windows); 0 for none.
int StopRequested();
// The signal's name for a line ("SIGTERM").
std::string StopName(int signal_number);
// Waits `milliseconds`, less when a stop is asked for.
void Pause(int milliseconds);

// What a run as root is judged by before it writes in a directory: its owner and who else
// may write it.
struct DirectoryOwner {
  std::string path;           // the directory's full name
  unsigned long owner = 0;    // its owner's user number
  std::string owner_name;     // that user's name; empty when it has none
  unsigned long group = 0;    // its group's number
  std::string group_name;     // that group's name; empty when it has none
  bool group_writes = false;  // its group may write it
  bool others_write = false;  // every user may write it
  bool sticky = false;        // only an entry's owner may rename or remove it
};
// True when the run has the system's highest privilege (POSIX: root); never on Windows, where
// the board's folder is the task account's.
bool RunIsPrivileged();
// The run's own user number (0 on Windows).
unsigned long RunUser();
// The current directory, then each directory above it up to the root; empty on Windows.
std::vector<DirectoryOwner> CurrentDirectoryAndParents();
// The owner of the file `name` in the current directory, when it is there (never on Windows).
std::optional<unsigned long> FileOwner(const std::string& name);
// The user's name for a user number; empty when it has none.
std::string UserName(unsigned long user);

// One run at a time per board: a lock file in the current directory, held for the whole
// night and let go however the run ends (POSIX: flock on the open file; Windows: the file held
// open without sharing). A read-only lock file, a link or anything but a regular file under
// its name is a failure of its own, never another run's hold.
class BoardLock {
 public:
  BoardLock();
  BoardLock(const BoardLock&) = delete;
  BoardLock& operator=(const BoardLock&) = delete;
  ~BoardLock();

  enum class Outcome { Locked, HeldByAnother, Failed };
  // Opens (making it when missing) and tries to lock `name` once. Failed: `error` says why
  // (kNotRegularFile for a link, FIFO or directory; kHardLinked in a root run).
  Outcome TryLock(const std::string& name, SysError& error);
  // Leaves the note that names this run, for a run that finds the board held.
  void WriteNote(std::string_view note);
  // The note of the run that holds the lock (its first line), or "".
  std::string HolderNote(const std::string& name);
  // When another run holds `name` now, its note ("" when it left none); nothing when none
  // does. Nothing is made or changed (for a dry run).
  static std::optional<std::string> HeldNow(const std::string& name);
  // The error a run would meet opening `name` (making it when missing), as TryLock would;
  // nothing is made or changed (for a dry run).
  static SysError WouldOpen(const std::string& name);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace bbsrank
