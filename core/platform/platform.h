// The small layer that stands in for the board's DOS file system and console.
// One implementation per operating system, one file per concern, the same names on both:
//   posix/    console, directories, errors, input_file, lookup, process, replacement_file,
//             scratch_file;
//             links (which symbolic links a run follows), held_files (the new files a
//             signal removes) and read_write (whole reads at an offset)
//   windows/  console, directories, errors, input_file, lookup, process, replacement_file,
//             scratch_file;
//             support (wide paths, and the wait for a file another program holds)
// The writer's interface is replacement_file.h.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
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
// True when `path` itself is a symbolic link (or another reparse point on Windows).
bool IsSymbolicLink(const std::string& path);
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

}  // namespace bbsrank
