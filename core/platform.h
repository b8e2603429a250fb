// The small layer that stands in for the board's DOS file system and console.
// One implementation per operating system: platform_posix.cpp, platform_windows.cpp.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "failure.h"

#ifndef _WIN32
#include <sys/stat.h>
#endif

namespace bbsrank {

// The error for a board file or bulletin name that is a device, a FIFO, a socket or a
// directory instead of a regular file: DOS number 5, access denied.
inline constexpr SysError kNotRegularFile{-1};
// Windows: another program kept the file open past the writer's and the reader's waits.
// DOS number 5.
inline constexpr SysError kFileInUse{-2};
// POSIX: a symbolic link owned by neither the run's user, root, nor its target's owner.
// DOS number 5.
inline constexpr SysError kUnsafeLink{-3};

// The DOS error number that the platform's one mapping table gives for a system error; 0
// for an error the table does not hold.
int MappedDosNumber(SysError error);

// The system's own words for an error.
std::string SysErrorText(SysError error);

// Makes the process safe to run before anything else happens: descriptors 0, 1 and 2
// that are closed are opened on the null device (so that no file the run opens becomes
// the console), and SIGPIPE and SIGXFSZ are ignored (so that a closed pipe or a file size
// limit fails a write, which is reported, instead of killing the run). The first call of
// every program's main routine.
void PrepareProcess();

// Removes the name of the temporary file that this run holds, if it holds one; called
// before a failure is reported, so that nothing is left behind however the report fares.
void RemoveTemporaryFile();

// Writes bytes to standard output unchanged (no line end translation).
void WriteStdout(std::string_view bytes);

// Writes bytes to standard error unchanged.
void WriteStderr(std::string_view bytes);

// Writes out what standard output holds; the error when that or an earlier write failed.
// The error is reported once: what could not be written is dropped.
SysError FlushStdout();

// True when standard output is a terminal and the locale's character set is UTF-8.
bool StdoutIsUtf8Terminal();

// The name under which `name` is found in the current directory: the name itself when an
// entry of exactly that name exists, else the first entry, in byte order, that matches it
// without regard to ASCII letter case, else the name unchanged.
std::string FindInCurrentDir(std::string_view name);

// The path under which `name` is found in `directory` ("" or "." for the current one), as
// FindInCurrentDir finds it there: the directory joined with the name found.
std::string FindInDirectory(std::string_view directory, std::string_view name);

// An input file, opened for reading only and closed when it goes out of scope.
class InputFile {
 public:
  InputFile() = default;
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;
  ~InputFile();

  SysError Open(const std::string& path);
  // True when the open file is a regular file (not a directory or a device).
  bool IsRegularFile() const;
  // Reads until `buffer` is full or the file ends; `got` is the number of bytes read.
  SysError ReadFull(std::span<unsigned char> buffer, std::size_t& got);

 private:
#ifdef _WIN32
  void* handle_ = nullptr;
#else
  int fd_ = -1;
#endif
};

// Replaces a file through a new file in the same directory. Begin checks the target and
// makes the new file, Write appends to it, Sync puts its bytes on disk, Rename checks the
// target again and gives the new file the target's name, SyncDirectories makes renames
// durable; Abort (or the destructor) drops a new file that was not renamed.
// On Linux the new file has no name until Commit (O_TMPFILE), so that nothing is left
// behind even by SIGKILL; where the file system refuses that, it gets a short temporary
// name at once. SIGINT, SIGTERM, SIGHUP and SIGQUIT remove a temporary name before they
// end the run. On Windows the new file is deleted when its handle closes until it is
// renamed through that handle, so a killed run leaves nothing either; a rename that another
// program's open handle refuses is retried for about ten seconds (then kFileInUse).
class ReplacementFile {
 public:
  ReplacementFile();
  ReplacementFile(const ReplacementFile&) = delete;
  ReplacementFile& operator=(const ReplacementFile&) = delete;
  ~ReplacementFile();

  // Fails, leaving the target untouched and nothing written, when the target may not be
  // opened for writing or is anything but a regular file (kNotRegularFile).
  SysError Begin(const std::string& target);
  // Non-empty after a Begin that failed because the new file could not be made in the
  // target's directory: that directory, as the run's stderr line names it.
  const std::string& FailedDirectory() const;
  SysError Write(const void* bytes, std::size_t size);
  // The new file's bytes to disk.
  SysError Sync();
  // Checks the target again and gives the new file its name, closing it; `step` tells
  // whether the close or the rename failed.
  SysError Rename(FileStep& step);
  // Makes the renames durable, each directory once (nothing to do where the system needs
  // nothing).
  static void SyncDirectories(std::span<ReplacementFile* const> renamed);
  // Sync, Rename and SyncDirectories of this one file; `step` tells which failed.
  SysError Commit(FileStep& step);
  void Abort();

 private:
#ifdef _WIN32
  struct State;
  std::unique_ptr<State> state_;
#else
  int fd_ = -1;             // the new file
  int directory_ = -1;      // the directory of the file that Commit replaces
  std::string name_;        // that file's name in it
  bool replaces_ = false;   // the file existed at Begin, as checked_
  struct stat checked_ {};  // the file that Begin checked
  // Checks the target and opens its directory; `changed` when the file under the name is
  // no longer the one checked.
  SysError Check(const std::string& target, bool& changed);
#endif
};

}  // namespace bbsrank
