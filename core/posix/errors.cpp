// The one table from system errors to the DOS numbers of the report.
#include <array>
#include <cerrno>
#include <cstring>

#include "platform.h"

namespace bbsrank {
namespace {

struct ErrnoToDos {
  int error;
  int dos_number;
};

// The DOS numbers that the board's tools report for what a disk really does.
constexpr std::array kDosNumbers{
    ErrnoToDos{ENOENT, 2},  ErrnoToDos{ENOTDIR, 3},  ErrnoToDos{ENAMETOOLONG, 3},
    ErrnoToDos{ELOOP, 3},   ErrnoToDos{EMFILE, 4},   ErrnoToDos{ENFILE, 4},
    ErrnoToDos{EACCES, 5},  ErrnoToDos{EPERM, 5},    ErrnoToDos{EROFS, 5},
    ErrnoToDos{EISDIR, 5},  ErrnoToDos{ETXTBSY, 5},  ErrnoToDos{EBUSY, 5},
    ErrnoToDos{EEXIST, 5},  ErrnoToDos{ENOSPC, 101}, ErrnoToDos{EDQUOT, 101},
    ErrnoToDos{EFBIG, 101},
};

}  // namespace

int MappedDosNumber(SysError error) {
  if (const SpecialError* special = FindSpecialError(error)) return special->dos_number;
  for (const ErrnoToDos& entry : kDosNumbers) {
    if (entry.error == error.code) return entry.dos_number;
  }
  return 0;
}

std::string SysErrorText(SysError error) {
  if (const SpecialError* special = FindSpecialError(error)) return std::string(special->text);
  return std::strerror(error.code);
}

}  // namespace bbsrank
