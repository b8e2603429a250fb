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

struct SpecialError {
  SysError error;
  int dos_number;
  const char* text;
};

// The errors that this system's calls do not give but the run finds itself.
constexpr std::array kSpecialErrors{
    SpecialError{kNotRegularFile, 5, "Not a regular file"},
    SpecialError{kFileInUse, 5, "In use by another program"},
    SpecialError{kUnsafeLink, 5, "Symbolic link not trusted (owner differs)"},
    SpecialError{kNotCommitted, 5, "Left as it was: another file of the set failed"},
};

}  // namespace

int MappedDosNumber(SysError error) {
  for (const SpecialError& special : kSpecialErrors) {
    if (special.error.code == error.code) return special.dos_number;
  }
  for (const ErrnoToDos& entry : kDosNumbers) {
    if (entry.error == error.code) return entry.dos_number;
  }
  return 0;
}

std::string SysErrorText(SysError error) {
  for (const SpecialError& special : kSpecialErrors) {
    if (special.error.code == error.code) return special.text;
  }
  return std::strerror(error.code);
}

}  // namespace bbsrank
