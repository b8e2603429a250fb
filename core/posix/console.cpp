// Standard output and error, and what the locale says of the terminal.
#include <langinfo.h>
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <cstdio>

#include "platform.h"

namespace bbsrank {

void WriteStdout(std::string_view bytes) {
  std::fwrite(bytes.data(), 1, bytes.size(), stdout);
}

void WriteStderr(std::string_view bytes) {
  std::fwrite(bytes.data(), 1, bytes.size(), stderr);
}

SysError FlushStdout() {
  errno = 0;
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    // A write that failed before this flush found nothing left to write.
    const SysError error{errno != 0 ? errno : EIO};
    // What could not be written is dropped; the next write starts afresh.
    std::clearerr(stdout);
    return error;
  }
  return {};
}

namespace {

bool AskStdoutIsUtf8Terminal() {
  if (isatty(STDOUT_FILENO) != 1) return false;
  // The environment's character set, asked for and given back, so nothing else changes.
  const char* current = std::setlocale(LC_CTYPE, nullptr);
  const std::string saved = current != nullptr ? current : "C";
  const bool utf8 =
      std::setlocale(LC_CTYPE, "") != nullptr && std::string_view(nl_langinfo(CODESET)) == "UTF-8";
  std::setlocale(LC_CTYPE, saved.c_str());
  return utf8;
}

}  // namespace

// Asked once: the run never changes its standard output or its environment's locale.
bool StdoutIsUtf8Terminal() {
  static const bool utf8 = AskStdoutIsUtf8Terminal();
  return utf8;
}

}  // namespace bbsrank
