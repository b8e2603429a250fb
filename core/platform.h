// The small layer that stands in for the board's DOS file system and console.
// One implementation per operating system: platform_posix.cpp, platform_windows.cpp.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "failure.h"

#ifndef _WIN32
#include <signal.h>
#endif

namespace bbsrank {

// The DOS error number that the platform's one mapping table gives for a system error; 0
// for an error the table does not hold.
int MappedDosNumber(SysError error);

// The system's own words for an error.
std::string SysErrorText(SysError error);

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

// Replaces a file through a temporary file beside it: Begin creates the temporary file
// exclusively, Commit moves it over the target, Abort (or the destructor) removes it.
// While the file is held, interrupt signals are held back; a held-back interrupt makes
// Commit abort instead, and is delivered once the temporary file is gone. (Windows has no
// signals: there Ctrl-C and Ctrl-Break are ignored while the file is held.)
class ReplacementFile {
 public:
  ReplacementFile() = default;
  ReplacementFile(const ReplacementFile&) = delete;
  ReplacementFile& operator=(const ReplacementFile&) = delete;
  ~ReplacementFile();

  SysError Begin(const std::string& target);
  SysError Write(const void* bytes, std::size_t size);
  // Syncs, closes and renames; `step` tells which of these failed.
  SysError Commit(FileStep& step);
  void Abort();
  bool InterruptPending() const;

 private:
#ifdef _WIN32
  std::wstring target_;     // the file that Commit replaces (a symbolic link followed)
  std::wstring temporary_;  // empty when nothing is held
  void* handle_ = nullptr;
#else
  std::string target_;     // the file that Commit replaces (a symbolic link followed)
  std::string temporary_;  // empty when nothing is held
  int fd_ = -1;
  bool signals_held_ = false;
  sigset_t saved_mask_{};  // the signal mask to restore
  void ReleaseSignals();
#endif
};

}  // namespace bbsrank
