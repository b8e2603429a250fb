#include "base/failure.h"

#include <cstdio>

#include "base/console.h"
#include "platform/platform.h"

namespace bbsrank {

int DosErrorNumber(SysError error, FileStep step) {
  if (const SpecialError* special = FindSpecialError(error)) return special->dos_number;
  if (const int mapped = MappedDosNumber(error)) return mapped;
  // Any other error is a read error where the step reads, else a write error.
  return step == FileStep::Open || step == FileStep::Read ? kDiskReadError : kDiskWriteError;
}

Failure IoFailure(FileRole role, FileStep step, std::string_view file, SysError error) {
  return Failure{DosErrorNumber(error, step), role, step, std::string(file), SysErrorText(error)};
}

Failure ShortRead(FileRole role, std::string_view file, std::string detail) {
  return Failure{kDiskReadError, role, FileStep::Read, std::string(file), std::move(detail)};
}

std::string RuntimeErrorLine(const Failure& failure) {
  char line[64];
  std::snprintf(line, sizeof line, "Runtime error %03d at %04X:%04X.", failure.dos_number % 1000,
                static_cast<unsigned>(failure.role), static_cast<unsigned>(failure.step));
  return line;
}

int ReportFailure(std::string_view program, const Failure& failure) {
  ConsoleLine(RuntimeErrorLine(failure));
  ErrorLine(program, failure.file + ": " + failure.detail);
  return failure.dos_number;
}

int ReportRefusal(std::string_view program, const Refusal& refusal) {
  ErrorLine(program, refusal.reason);
  return 1;
}

}  // namespace bbsrank
