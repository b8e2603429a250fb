// The table from errno values to the DOS numbers of the report.
#include <array>
#include <cerrno>
#include <cstring>

#include "platform/platform.h"

namespace bbsrank {
namespace {

struct ErrnoToDos {
  int error;
  int dos_number;
};

// The DOS numbers that the board's tools report for what a disk really does.
constexpr std::array kDosNumbers{
    ErrnoToDos{ENOENT, kFileNotFound},       ErrnoToDos{ENOTDIR, kPathNotFound},
    ErrnoToDos{ENAMETOOLONG, kPathNotFound}, ErrnoToDos{ELOOP, kPathNotFound},
    ErrnoToDos{EMFILE, kTooManyOpenFiles},   ErrnoToDos{ENFILE, kTooManyOpenFiles},
    ErrnoToDos{EACCES, kAccessDenied},       ErrnoToDos{EPERM, kAccessDenied},
    ErrnoToDos{EROFS, kAccessDenied},        ErrnoToDos{EISDIR, kAccessDenied},
    ErrnoToDos{ETXTBSY, kAccessDenied},      ErrnoToDos{EBUSY, kAccessDenied},
    ErrnoToDos{EEXIST, kAccessDenied},       ErrnoToDos{ENOSPC, kDiskWriteError},
    ErrnoToDos{EDQUOT, kDiskWriteError},     ErrnoToDos{EFBIG, kDiskWriteError},
};

}  // namespace

int MappedDosNumber(SysError error) {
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
