// Failures travel as values to the one place that reports them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// SysError, the DOS error numbers, the run's own errors and FileStep, which the platform
// gives and the failures carry.
#include "platform/errors.h"

namespace bbsrank {

// Which file a failure concerns; the high half of the report's place (the low half is the
// FileStep, platform/errors.h).
enum class FileRole : std::uint16_t {
  UserFile = 0x0001,
  SystemFile = 0x0002,
  Banner = 0x0003,
  Bulletin = 0x0004,
};

struct Failure {
  int dos_number = 0;  // 0: no failure
  FileRole role = FileRole::UserFile;
  FileStep step = FileStep::Open;
  std::string file;    // the file's name as it is on disk, or as looked for when not there
  std::string detail;  // what went wrong, in plain words

  explicit operator bool() const { return dos_number != 0; }
};

// The DOS error number for a system error met by `step`: the run's own errors' number, else
// the platform's table (MappedDosNumber), else kDiskReadError for an open or a read and
// kDiskWriteError for the rest.
int DosErrorNumber(SysError error, FileStep step);

// A failed system call on a file, with its DOS error number.
Failure IoFailure(FileRole role, FileStep step, std::string_view file, SysError error);

// A read that came up short of a whole record.
Failure ShortRead(FileRole role, std::string_view file, std::string detail);

// "Runtime error NNN at RRRR:SSSS." for stdout.
std::string RuntimeErrorLine(const Failure& failure);

// Prints the report line on stdout and the plain line on stderr; returns the exit status.
int ReportFailure(std::string_view program, const Failure& failure);

// An input that the run refuses before it touches any file (a command line, a leave-out file,
// a web directory), with why, in words for the stderr line; no reason: the input is taken.
struct Refusal {
  std::string reason;

  explicit operator bool() const { return !reason.empty(); }
};

// The refusal's plain line on stderr; returns exit status 1.
int ReportRefusal(std::string_view program, const Refusal& refusal);

// What a step of the run that may end it gives: the exit status when it ended the run (its
// lines already shown: an answer such as --help, a refusal or a failure), or nothing to go on.
using RunEnd = std::optional<int>;

}  // namespace bbsrank
