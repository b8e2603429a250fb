// Whole reads at an offset on a descriptor, retried when a signal cuts them short: the input
// files' read-back and the scratch file's share them.
#pragma once

#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <span>

#include "platform/errors.h"

namespace bbsrank::posix {

// Reads until `buffer` is full or the file ends; `got` says how much came.
inline SysError ReadFullAt(int fd, std::uint64_t offset, std::span<unsigned char> buffer,
                           std::size_t& got) {
  got = 0;
  while (got < buffer.size()) {
    const ssize_t n =
        pread(fd, buffer.data() + got, buffer.size() - got, static_cast<off_t>(offset + got));
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      return SysError{errno};
    }
    got += static_cast<std::size_t>(n);
  }
  return {};
}

}  // namespace bbsrank::posix
