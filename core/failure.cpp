#include "failure.h"

#include <cstdio>

#include "console.h"
#include "platform.h"

namespace bbsrank {

Failure IoFailure(FileRole role, FileStep step, std::string_view file, SysError error) {
  return Failure{DosErrorNumber(error, step), role, step, std::string(file), SysErrorText(error)};
}

Failure ShortRead(FileRole role, std::string_view file, std::string detail) {
  return Failure{100, role, FileStep::Read, std::string(file), std::move(detail)};
}

std::string RuntimeErrorLine(const Failure& failure) {
  char line[64];
  std::snprintf(line, sizeof line, "Runtime error %03d at %04X:%04X.", failure.dos_number % 1000,
                static_cast<unsigned>(failure.role), static_cast<unsigned>(failure.step));
  return line;
}

int ReportFailure(std::string_view program, const Failure& failure) {
  RemoveTemporaryFile();  // before anything is printed: printing may fail or stall
  ConsoleLine(RuntimeErrorLine(failure));
  std::string plain(program);
  plain += ": ";
  plain += failure.file;
  plain += ": ";
  plain += failure.detail;
  plain += '\n';
  std::fflush(stdout);
  WriteStderr(plain);
  return failure.dos_number;
}

}  // namespace bbsrank
