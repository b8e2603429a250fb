#include "base/console.h"

#include <cstdio>
#include <filesystem>

#include "base/cp437.h"
#include "platform/platform.h"

namespace bbsrank {

std::string PlainText(std::string_view text) {
  constexpr std::string_view kHex = "0123456789ABCDEF";
  const auto code = [&](std::string& out, unsigned char byte) {
    out += "\\x";
    out += kHex[byte >> 4];
    out += kHex[byte & 0xF];
  };
  std::string plain;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    // A C1 control in UTF-8 (U+0080 to U+009F: C2 80 to C2 9F), which a terminal may take
    // as CSI or a line end, shown byte by byte; any other character stays.
    const auto after = i + 1 < text.size() ? static_cast<unsigned char>(text[i + 1]) : 0;
    if (byte == 0xC2 && after >= 0x80 && after <= 0x9F) {
      code(plain, byte);
      code(plain, after);
      ++i;
    } else if (byte < 0x20 || byte == 0x7F) {
      code(plain, byte);
    } else {
      plain += text[i];
    }
  }
  return plain;
}

void ConsoleLine(std::string_view text) {
  std::string line(text);
  line += "\r\n";
  WriteStdout(StdoutIsUtf8Terminal() ? Cp437ToUtf8(line) : line);
}

void FlushConsole(std::string_view program) {
  if (SysError error = FlushStdout()) {
    std::string plain(program);
    plain += ": standard output: ";
    plain += SysErrorText(error);
    plain += '\n';
    WriteStderr(plain);
  }
}

void ErrorLine(std::string_view program, std::string_view text) {
  FlushConsole(program);
  std::string plain(program);
  plain += ": ";
  plain += PlainText(text);
  plain += '\n';
  WriteStderr(plain);
}

int FinishConsole(std::string_view program, int status) {
  FlushConsole(program);
  return status;
}

std::string UsersMissingText() {
  std::error_code unknown;
  const std::string directory = std::filesystem::current_path(unknown).string();
  return "USERS.DAT: not found in " + (unknown ? std::string(".") : directory);
}

int ReportUsersMissing(std::string_view program) {
  ConsoleLine("");
  ConsoleLine("Program Terminated! USERS.DAT not found!");
  ErrorLine(program, UsersMissingText());
  return kFileNotFound;
}

int ReportUsage(std::string_view program, std::string_view usage_line, std::string_view problem) {
  ConsoleLine(" ");
  ConsoleLine(usage_line);
  ErrorLine(program, problem);
  return 1;
}

}  // namespace bbsrank
