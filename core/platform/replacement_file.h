// The platform's primitive for replacing a file whole: a new file is made beside the target,
// written, synced and renamed over it. What the platform needs to know about each file
// stays behind a pointer, in platform's own source.
#pragma once

#include <cstddef>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "platform/errors.h"

namespace bbsrank {

// What a step of committing a file came to: no error, or the error and the step it failed.
struct CommitOutcome {
  SysError error;
  FileStep step = FileStep::Sync;

  explicit operator bool() const { return static_cast<bool>(error); }
};

// One file being replaced, in one of these states:
//   empty      nothing held (before Begin, or after a failed Begin);
//   held       Begin made the new file; Write appends to it;
//   synced     Sync put its bytes on disk;
//   renamed    Rename gave it the target's name: the replacement is done (committed);
//   dropped    Abort, or a failed verb, removed the new file: the target is as it was.
// A verb called in the wrong state (Write before Begin, Rename before Sync, Begin while a
// file is held) is a fault of the program: it says so on stderr and aborts the run, which
// removes every new file that is held, rather than rename the wrong file.
//
// On Linux the new file has no name until Rename (O_TMPFILE), so that even SIGKILL leaves
// nothing; where the file system refuses that, or the unnamed file cannot be linked, it has
// a short temporary name, which every signal that ends the run removes first. Every file
// held at once (up to kMaxHeldFiles) is on one list that the signal handler empties.
class ReplacementFile {
 public:
  // How many files a run may hold at once: the most a run holds, a round of bbsrank's
  // bulletins each with its plain copy (2 x kBulletinsAtOnce, 8, in run/run.h), and the
  // nightly job's web index, held all night beside them. run.cpp and the job assert it.
  static constexpr std::size_t kMaxHeldFiles = 2 * 8 + 1;

  ReplacementFile();
  ReplacementFile(const ReplacementFile&) = delete;
  ReplacementFile& operator=(const ReplacementFile&) = delete;
  ~ReplacementFile();  // Abort

  // Checks the target (nothing there, or a regular file; anything else is kNotRegularFile)
  // and makes the new file beside it, with the target's owner, mode, ACL and extended
  // attributes where the system keeps them; a file that is new gets the umask's mode and, in
  // a run as root in a directory of another user's, that directory's owner and group (POSIX).
  // Fails, leaving the target untouched, when the target may not be opened for writing or
  // the new file cannot be made.
  SysError Begin(const std::string& target);
  // Non-empty after a Begin that failed because the new file could not be made in the
  // target's directory: that directory, as the run's stderr line names it.
  const std::string& FailedDirectory() const;
  // Non-empty after a Begin refused because another user owns the target in a directory of a
  // third (POSIX: a bulletin left by a run as root in the board's directory): whose the file
  // is, whose the directory is, and the command that gives it back, for the stderr line.
  const std::string& OwnerNote() const;
  SysError Write(const void* bytes, std::size_t size);
  // Gives the held new file the permission bits of `mode` (never setuid, setgid or sticky),
  // through the file itself, never by a name. Windows keeps no such bits: nothing changes.
  SysError SetPermissions(unsigned mode);
  // The new file's bytes to disk.
  SysError Sync();
  // Checks the target again (a regular file or nothing) and gives the new file its name; a
  // failure's step is Close or Rename.
  CommitOutcome Rename();
  // Waits while another program holds the target, where that refuses a rename (Windows);
  // kFileInUse when it outlasts the wait. Elsewhere nothing to wait for.
  SysError AwaitTarget();
  // Makes the renames durable, each directory once.
  static void SyncDirectories(std::span<ReplacementFile* const> renamed);
  // Drops the new file unless it was renamed; safe at any time, and more than once.
  void Abort();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// While one lives, what would end the run from outside waits: on POSIX the signals that end a
// run (but those a fault raises) are blocked, and one that came meanwhile ends the run the
// moment it goes; on Windows a console's Ctrl-C, Ctrl-Break or close that no handler of the
// run keeps waits for it, ten seconds at most, and no rename starts after it. CommitSets holds
// one across the renames of each set of more than one file, so that a run ended meanwhile
// ends with the whole set renamed (or failed) and the sets after it untouched. SIGKILL, and
// TerminateProcess, cannot be held back.
class DeferredEnding {
 public:
  DeferredEnding();
  DeferredEnding(const DeferredEnding&) = delete;
  DeferredEnding& operator=(const DeferredEnding&) = delete;
  ~DeferredEnding();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// How the files of a set stand with each other when one fails.
enum class CommitRule {
  EachOnItsOwn,  // the others go on
  AllOrNone,     // nothing more is renamed: the rest get kNotCommitted
};

// Commits several held files together: every file is synced, then each renamed in turn,
// then each directory synced once. A file that fails is dropped and leaves only its own
// target as it was. With AllOrNone, a failed sync renames none, every target is waited for
// before the first rename (one held past the wait renames none), and a failed rename leaves
// the files after it as they were (those before it are replaced). One outcome per file, in
// order. A run ended from outside during the renames of a set ends once the set is done (see
// DeferredEnding).
std::vector<CommitOutcome> CommitAll(std::span<ReplacementFile* const> files,
                                     CommitRule rule = CommitRule::EachOnItsOwn);

// The same with the files in sets, each set the next `set_sizes[i]` files in order (a file
// with the files that go with it): the files of one set are committed all or none, as
// AllOrNone commits all of them, and the sets each on its own. Every file is synced before
// the first rename, and each directory synced once after the last.
std::vector<CommitOutcome> CommitSets(std::span<ReplacementFile* const> files,
                                      std::span<const std::size_t> set_sizes);

}  // namespace bbsrank
