// The errors the platform gives: a system's own code, or one of the run's own errors, and the
// DOS error numbers they are reported with. One implementation of the table per system
// (posix/errors.cpp, windows/errors.cpp).
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace bbsrank {

// Which operation on a file failed; the low half of a failure report's place.
enum class FileStep : std::uint16_t {
  Open = 0x0001,
  Read = 0x0002,
  Create = 0x0003,
  Write = 0x0004,
  Sync = 0x0005,
  Close = 0x0006,
  Rename = 0x0007,
};

// An operating system error code as the platform gives it (errno, or a Windows error).
struct SysError {
  int code = 0;
  explicit operator bool() const { return code != 0; }
};

// The DOS error numbers that the reports give and that the programs exit with.
inline constexpr int kFileNotFound = 2;
inline constexpr int kPathNotFound = 3;
inline constexpr int kTooManyOpenFiles = 4;
inline constexpr int kAccessDenied = 5;
inline constexpr int kDiskReadError = 100;
inline constexpr int kDiskWriteError = 101;
// Memory ran out (the DOS runtime's heap overflow).
inline constexpr int kHeapOverflow = 203;

// The errors that the run finds itself, with codes no system uses, so that they travel as
// system errors do.
//
// A board file or bulletin name that is a device, a FIFO, a socket or a directory instead of
// a regular file.
inline constexpr SysError kNotRegularFile{-1};
// A file that another program holds open past every retry (Windows only).
inline constexpr SysError kFileInUse{-2};
// A symbolic link that the run does not follow: one owned by neither the run's user, nor
// root, nor the owner of what it points to (POSIX only).
inline constexpr SysError kUnsafeLink{-3};
// A file of a set committed all or none that was left as it was because another file of the
// set failed.
inline constexpr SysError kNotCommitted{-4};
// A file that a root run refuses because it has more than one hard link: a file it reads
// whoever owns it, a bulletin it replaces when another user owns it. The board's user may
// have linked it to a file of someone else's (POSIX only).
inline constexpr SysError kHardLinked{-5};
// A new file the run cannot hold: the list of held files is full (POSIX only). The list is
// sized for the most a run holds, so this is a fault of the program, reported as a failure of
// that file alone.
inline constexpr SysError kTooManyHeld{-6};

// The run's own errors: the same numbers and words on every system.
struct SpecialError {
  SysError error;
  int dos_number;
  std::string_view text;
};
inline constexpr std::array kSpecialErrors{
    SpecialError{kNotRegularFile, kAccessDenied, "Not a regular file"},
    SpecialError{kFileInUse, kAccessDenied, "In use by another program"},
    SpecialError{kUnsafeLink, kAccessDenied, "Symbolic link not trusted (owner differs)"},
    SpecialError{kNotCommitted, kAccessDenied, "Left as it was: another file of the set failed"},
    SpecialError{kHardLinked, kAccessDenied, "Hard-linked file not trusted (more than one link)"},
    SpecialError{kTooManyHeld, kTooManyOpenFiles, "Too many files held at once"},
};

// The entry of `error` in kSpecialErrors, or nullptr for a system error.
inline const SpecialError* FindSpecialError(SysError error) {
  for (const SpecialError& special : kSpecialErrors) {
    if (special.error.code == error.code) return &special;
  }
  return nullptr;
}

// The DOS error number that the platform's table gives for a system error; 0 for an error the
// table does not hold, and for the run's own errors.
int MappedDosNumber(SysError error);

// The system's own words for an error.
std::string SysErrorText(SysError error);

}  // namespace bbsrank
