// Standard output and error, and what the console shows.
#include <fcntl.h>
#include <io.h>

#include <algorithm>
#include <cstdio>

#include "platform/platform.h"
#include "platform/windows/support.h"

namespace bbsrank {

// Read by the system, not by the C runtime: its text mode would end the input at a Ctrl-Z
// byte and drop CRs, and its errors are C runtime numbers, not the system's.
SysError ReadStdin(std::span<unsigned char> buffer, std::size_t& got) {
  got = 0;
  HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
  if (input == nullptr || input == INVALID_HANDLE_VALUE) return {};
  while (got < buffer.size()) {
    const DWORD wanted = static_cast<DWORD>(std::min<std::size_t>(buffer.size() - got, 1 << 30));
    DWORD n = 0;
    if (ReadFile(input, buffer.data() + got, wanted, &n, nullptr) == 0) {
      const SysError error = LastError();
      // The writing end of a pipe closed: the input's end.
      if (error.code == ERROR_BROKEN_PIPE || error.code == ERROR_HANDLE_EOF) break;
      return error;
    }
    if (n == 0) break;
    got += n;
  }
  return {};
}

// The C runtime keeps the Windows error of a failed write in _doserrno. Once a write to
// standard output has failed, nothing more is written to it until FlushStdout has reported
// that write's error, so that the error reported is the one that lost the bytes.
void WriteStdout(std::string_view bytes) {
  _setmode(_fileno(stdout), _O_BINARY);
  if (std::ferror(stdout)) return;
  _doserrno = 0;
  std::fwrite(bytes.data(), 1, bytes.size(), stdout);
}

// A failed write to standard error leaves standard output's error as it was.
void WriteStderr(std::string_view bytes) {
  const unsigned long kept = _doserrno;
  _setmode(_fileno(stderr), _O_BINARY);
  std::fwrite(bytes.data(), 1, bytes.size(), stderr);
  _doserrno = kept;
}

SysError FlushStdout() {
  if (!std::ferror(stdout)) {
    _doserrno = 0;
    std::fflush(stdout);
  }
  if (std::ferror(stdout)) {
    const SysError error{_doserrno != 0 ? static_cast<int>(_doserrno) : ERROR_WRITE_FAULT};
    std::clearerr(stdout);
    return error;
  }
  return {};
}

// FlushStdout gives the error of the write that failed, whenever it failed.
SysError WriteStdoutAndFlush(std::string_view bytes) {
  WriteStdout(bytes);
  return FlushStdout();
}

// The console shows code page 437 bytes as they are.
bool StdoutIsUtf8Terminal() {
  return false;
}

SysError StdoutMissing() {
  const HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
  if (output == nullptr || output == INVALID_HANDLE_VALUE) return SysError{ERROR_INVALID_HANDLE};
  return {};
}

bool StdoutIsTerminal() {
  DWORD mode = 0;
  return GetConsoleMode(GetStdHandle(STD_OUTPUT_HANDLE), &mode) != 0;
}

bool StderrIsJournal() {
  return false;
}

}  // namespace bbsrank
