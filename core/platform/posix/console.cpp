// Standard output and error, and what the locale says of the terminal.
#include <fcntl.h>
#include <langinfo.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/platform.h"

namespace bbsrank {

SysError ReadStdin(std::span<unsigned char> buffer, std::size_t& got) {
  got = 0;
  while (got < buffer.size()) {
    const ssize_t n = read(STDIN_FILENO, buffer.data() + got, buffer.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return SysError{errno};
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  return {};
}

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

SysError WriteStdoutAndFlush(std::string_view bytes) {
  errno = 0;
  WriteStdout(bytes);
  const int written = errno;  // the system's reason, when the write itself failed
  SysError error = FlushStdout();
  if (error.code == EIO && written != 0) error.code = written;
  return error;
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

SysError StdoutMissing() {
  if (fcntl(STDOUT_FILENO, F_GETFD) < 0 && errno == EBADF) return SysError{EBADF};
  return {};
}

bool StdoutIsTerminal() {
  return isatty(STDOUT_FILENO) == 1;
}

// systemd gives the journal's stream as "DEVICE:INODE", in decimal.
bool StderrIsJournal() {
  const char* stream = std::getenv("JOURNAL_STREAM");
  struct stat info;
  if (stream == nullptr || fstat(STDERR_FILENO, &info) != 0) return false;
  return std::string(stream) == std::to_string(info.st_dev) + ":" + std::to_string(info.st_ino);
}

}  // namespace bbsrank
