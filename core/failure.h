// Failures travel as values to the one place that reports them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace bbsrank {

// Which file a failure concerns; the high half of the report's place.
enum class FileRole : std::uint16_t {
  UserFile = 0x0001,
  SystemFile = 0x0002,
  Banner = 0x0003,
  Bulletin = 0x0004,
};

// Which operation on it failed; the low half of the report's place.
enum class FileStep : std::uint16_t {
  Open = 0x0001,
  Read = 0x0002,
  Create = 0x0003,
  Write = 0x0004,
  Sync = 0x0005,
  Close = 0x0006,
  Rename = 0x0007,
};

// An operating system error code as the platform gives it (errno, or a Windows error).
struct SysError {
  int code = 0;
  explicit operator bool() const { return code != 0; }
};

struct Failure {
  int dos_number = 0;  // 0: no failure
  FileRole role = FileRole::UserFile;
  FileStep step = FileStep::Open;
  std::string file;    // the file's name as it is on disk, or as looked for when not there
  std::string detail;  // what went wrong, in plain words

  explicit operator bool() const { return dos_number != 0; }
};

// The DOS error number for a system error met by `step`: the platform's table, else 100 for
// an open or a read and 101 for the rest.
int DosErrorNumber(SysError error, FileStep step);

// A failed system call on a file, with its DOS error number.
Failure IoFailure(FileRole role, FileStep step, std::string_view file, SysError error);

// A read that came up short of a whole record.
Failure ShortRead(FileRole role, std::string_view file, std::string detail);

// "Runtime error NNN at RRRR:SSSS." for stdout.
std::string RuntimeErrorLine(const Failure& failure);

// Prints the report line on stdout and the plain line on stderr; returns the exit status.
int ReportFailure(std::string_view program, const Failure& failure);

}  // namespace bbsrank
