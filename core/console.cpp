#include "console.h"

#include <string>

#include "platform.h"

namespace bbsrank {

void ConsoleLine(std::string_view text) {
  std::string line(text);
  line += "\r\n";
  WriteStdout(line);
}

int ReportUsersMissing() {
  ConsoleLine("");
  ConsoleLine("Program Terminated! USERS.DAT not found!");
  return 0;
}

int ReportUsage(std::string_view usage_line) {
  ConsoleLine(" ");
  ConsoleLine(usage_line);
  return 0;
}

}  // namespace bbsrank
