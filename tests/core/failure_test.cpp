// The DOS numbers a failure is reported with: the system's errors through the table, the
// run's own errors, and the read or write error for the rest.
#include "base/failure.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "platform/platform.h"

namespace bbsrank {
namespace {

TEST(DosErrorNumber, EachErrorGivesItsNumberByStep) {
  const struct {
    const char* what;
    SysError error;
    FileStep step;
    int dos_number;
  } cases[] = {
      {"no such file", SysError{ENOENT}, FileStep::Open, 2},
      {"a file as a directory", SysError{ENOTDIR}, FileStep::Open, 3},
      {"too many links", SysError{ELOOP}, FileStep::Open, 3},
      {"too many open files", SysError{EMFILE}, FileStep::Create, 4},
      {"permission", SysError{EACCES}, FileStep::Create, 5},
      {"read-only file system", SysError{EROFS}, FileStep::Rename, 5},
      {"disk full", SysError{ENOSPC}, FileStep::Write, 101},
      {"file too large", SysError{EFBIG}, FileStep::Write, 101},
      // Errors the table does not hold: a read error where the step reads, else a write error.
      {"input/output at the open", SysError{EIO}, FileStep::Open, 100},
      {"input/output at a read", SysError{EIO}, FileStep::Read, 100},
      {"input/output at a write", SysError{EIO}, FileStep::Write, 101},
      {"input/output at the sync", SysError{EIO}, FileStep::Sync, 101},
      {"input/output at the close", SysError{EIO}, FileStep::Close, 101},
      // The run's own errors, on every system and at every step.
      {"not a regular file", kNotRegularFile, FileStep::Open, 5},
      {"in use", kFileInUse, FileStep::Rename, 5},
      {"untrusted link", kUnsafeLink, FileStep::Read, 5},
      {"not committed", kNotCommitted, FileStep::Rename, 5},
      {"hard-linked", kHardLinked, FileStep::Write, 5},
      {"too many held", kTooManyHeld, FileStep::Create, 4},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(DosErrorNumber(c.error, c.step), c.dos_number) << c.what;
  }
}

TEST(DosErrorNumber, TheRunsOwnErrorsHaveTheirOwnWords) {
  EXPECT_EQ(SysErrorText(kNotRegularFile), "Not a regular file");
  EXPECT_EQ(SysErrorText(kNotCommitted), "Left as it was: another file of the set failed");
  EXPECT_EQ(SysErrorText(kHardLinked), "Hard-linked file not trusted (more than one link)");
  EXPECT_EQ(SysErrorText(kTooManyHeld), "Too many files held at once");
  EXPECT_EQ(MappedDosNumber(SysError{ENOENT}), 2);
  EXPECT_EQ(MappedDosNumber(SysError{EIO}), 0);
}

TEST(RuntimeErrorLine, NumberRoleAndStep) {
  EXPECT_EQ(
      RuntimeErrorLine(IoFailure(FileRole::Bulletin, FileStep::Rename, "X.ANS", kNotCommitted)),
      "Runtime error 005 at 0004:0007.");
  EXPECT_EQ(RuntimeErrorLine(ShortRead(FileRole::SystemFile, "BBS.DAT", "short")),
            "Runtime error 100 at 0002:0002.");
  const Failure missing =
      IoFailure(FileRole::UserFile, FileStep::Open, "USERS.DAT", SysError{ENOENT});
  EXPECT_EQ(RuntimeErrorLine(missing), "Runtime error 002 at 0001:0001.");
  EXPECT_EQ(missing.file, "USERS.DAT");
  EXPECT_EQ(missing.detail, SysErrorText(SysError{ENOENT}));
}

}  // namespace
}  // namespace bbsrank
