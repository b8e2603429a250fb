// Standard output and error, and what the console shows.
#include <fcntl.h>
#include <io.h>

#include <cstdio>

#include "platform.h"
#include "support.h"

namespace bbsrank {
namespace {

void WriteUnchanged(std::FILE* stream, std::string_view bytes) {
  _setmode(_fileno(stream), _O_BINARY);
  std::fwrite(bytes.data(), 1, bytes.size(), stream);
}

}  // namespace

void WriteStdout(std::string_view bytes) {
  WriteUnchanged(stdout, bytes);
}

void WriteStderr(std::string_view bytes) {
  WriteUnchanged(stderr, bytes);
}

SysError FlushStdout() {
  // The C runtime keeps the Windows error of a failed write in _doserrno.
  _doserrno = 0;
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    const SysError error{_doserrno != 0 ? static_cast<int>(_doserrno) : ERROR_WRITE_FAULT};
    std::clearerr(stdout);
    return error;
  }
  return {};
}

// The console shows code page 437 bytes as they are.
bool StdoutIsUtf8Terminal() {
  return false;
}

}  // namespace bbsrank
