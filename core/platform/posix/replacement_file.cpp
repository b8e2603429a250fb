// Replacing a file whole, the POSIX way: an unnamed file (O_TMPFILE) in the target's
// directory, linked under a temporary name and renamed over the target once it is synced.
#include "platform/replacement_file.h"

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "platform/platform.h"
#include "platform/posix/held_files.h"
#include "platform/posix/links.h"

namespace bbsrank {
namespace {

enum class Phase { Empty, Held, Synced, Renamed, Dropped };

// A fault of the program, not of the disk: said on stderr, and the run ends by SIGABRT,
// whose handler removes every temporary name held.
[[noreturn]] void Misused(std::string_view verb) {
  const std::string line = "replacement file misused: " + std::string(verb) + "\n";
  [[maybe_unused]] const ssize_t ignored = write(STDERR_FILENO, line.data(), line.size());
  std::abort();
}

// The path of the file open on `fd`, as the kernel resolved it; empty when /proc is not
// there to tell.
std::string PathOfDescriptor(int fd) {
  const std::string link = "/proc/self/fd/" + std::to_string(fd);
  std::array<char, 4096> path{};
  const ssize_t length = readlink(link.c_str(), path.data(), path.size() - 1);
  if (length <= 0 || path[0] != '/') return {};
  return std::string(path.data(), static_cast<std::size_t>(length));
}

// The extended attributes that a replaced file keeps: the user's own, and its ACL.
bool KeptAttribute(std::string_view name) {
  return name.starts_with("user.") || name == "system.posix_acl_access" ||
         name == "system.posix_acl_default";
}

bool Unsupported(int error) {
  return error == ENOTSUP || error == EOPNOTSUPP;
}

// Copies the kept extended attributes of the file open on `from` to `to`. A file system
// without them has nothing to copy.
SysError CopyAttributes(int from, int to) {
  const ssize_t size = flistxattr(from, nullptr, 0);
  if (size < 0) return Unsupported(errno) ? SysError{} : SysError{errno};
  if (size == 0) return {};
  std::vector<char> names(static_cast<std::size_t>(size));
  const ssize_t listed = flistxattr(from, names.data(), names.size());
  if (listed < 0) return SysError{errno};
  std::vector<char> value;
  for (std::size_t at = 0; at < static_cast<std::size_t>(listed);) {
    const std::string_view name(names.data() + at);
    at += name.size() + 1;
    if (!KeptAttribute(name)) continue;
    // An attribute removed meanwhile is not copied; one that cannot be read fails the
    // copy, lest the file be replaced without it.
    const ssize_t length = fgetxattr(from, name.data(), nullptr, 0);
    if (length < 0 && errno == ENODATA) continue;
    if (length < 0) return SysError{errno};
    value.resize(static_cast<std::size_t>(length));
    const ssize_t got = fgetxattr(from, name.data(), value.data(), value.size());
    if (got < 0 && errno == ENODATA) continue;
    if (got < 0) return SysError{errno};
    if (fsetxattr(to, name.data(), value.data(), static_cast<std::size_t>(got), 0) != 0 &&
        !Unsupported(errno)) {
      return SysError{errno};
    }
  }
  return {};
}

// Gives the new file open on `to` the owner, group, mode and kept attributes of the file
// open on `from`, which `from_info` describes.
SysError CopyOwnership(int from, const struct stat& from_info, int to) {
  // The board's own user must still read what a privileged run replaces: owner and group
  // stay where the run may set them.
  if (from_info.st_uid != geteuid() || from_info.st_gid != getegid()) {
    if (fchown(to, from_info.st_uid, from_info.st_gid) != 0) {
      [[maybe_unused]] const int ignored = fchown(to, static_cast<uid_t>(-1), from_info.st_gid);
    }
  }
  // A bulletin is never a program: no set-user-ID, set-group-ID or sticky bit carries over.
  if (fchmod(to, from_info.st_mode & 0777) != 0) return SysError{errno};
  return CopyAttributes(from, to);
}

// A user's or group's name as the system's databases give it, else its number.
std::string UserName(uid_t uid) {
  std::array<char, 4096> buffer{};
  struct passwd entry {};
  struct passwd* found = nullptr;
  if (getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr) {
    return found->pw_name;
  }
  return std::to_string(uid);
}

std::string GroupName(gid_t gid) {
  std::array<char, 4096> buffer{};
  struct group entry {};
  struct group* found = nullptr;
  if (getgrgid_r(gid, &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr) {
    return found->gr_name;
  }
  return std::to_string(gid);
}

// A name as one word of a shell command's operands: as it is when it holds nothing a shell
// reads, else in single quotes; one starting with - after ./, lest it be read as an option.
std::string ShellWord(std::string_view name) {
  if (name.starts_with('-')) return ShellWord("./" + std::string(name));
  const bool plain = !name.empty() && name.find_first_not_of(
                                          "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"
                                          "0123456789._/+-") == std::string_view::npos;
  if (plain) return std::string(name);
  std::string quoted = "'";
  for (const char c : name) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

// Why a target that may not be opened for writing is so, when its owner is the cause: another
// user's file in a directory of a third (the board's), as a first run by root leaves it.
// Whose it is, whose the board is, and what gives it back; "" otherwise.
std::string NoteOnOwner(const std::string& target, const posix::PathEnd& end) {
  const uid_t owner = end.info.st_uid;
  const uid_t board = end.directory_info.st_uid;
  if (!end.exists || !S_ISREG(end.info.st_mode) || owner == geteuid() || owner == board) return {};
  return "owned by " + UserName(owner) + "; the board is " + UserName(board) +
         "'s: as root, chown " + UserName(board) + ":" + GroupName(end.directory_info.st_gid) +
         " " + ShellWord(target);
}

}  // namespace

struct ReplacementFile::State {
  Phase phase = Phase::Empty;
  int fd = -1;             // the new file
  int directory = -1;      // the directory of the file that Rename replaces
  std::string name;        // that file's name in it
  bool replaces = false;   // the file existed at Begin, as `checked`
  struct stat checked {};  // the file that Begin checked
  int slot = -1;           // the new file's place on the list of held files
  bool named = false;      // the new file has its temporary name (the slot's)
  off_t written = 0;       // bytes written to the new file
  std::string failed_directory;
  std::string owner_note;

  State() = default;
  State(const State&) = delete;
  State& operator=(const State&) = delete;
  ~State() { Drop(); }

  bool Holds() const { return phase == Phase::Held || phase == Phase::Synced; }

  // Removes the new file, unless it was renamed.
  void Drop() {
    if (fd >= 0) close(fd);
    fd = -1;
    if (slot >= 0) {
      posix::UnlinkHeldSlot(slot);
      posix::ReleaseHeldSlot(slot);
      slot = -1;
    }
    named = false;
    if (directory >= 0) close(directory);
    directory = -1;
    if (phase != Phase::Renamed && phase != Phase::Empty) phase = Phase::Dropped;
  }

  SysError Failed(SysError error) {
    Drop();
    return error;
  }

  SysError Check(const std::string& target, bool& changed, int& probe);
  template <typename Make>
  SysError TakeTemporaryName(Make make);
  SysError MakeNamedFile(int& made);
  SysError LinkUnnamedFile();
  SysError NameByCopy();
};

// Checks the target and opens its directory, the one the target was found in; `probe` is the
// target open for writing when it exists. `changed` when the file under the name is no longer
// the one checked.
SysError ReplacementFile::State::Check(const std::string& target, bool& changed, int& probe) {
  changed = false;
  replaces = false;
  // The kernel judges the target's permissions as it would judge an open for writing.
  // Nothing is created or truncated.
  posix::PathEnd end;
  SysError error;
  probe = posix::OpenTrusted(target, O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC, end, error);
  if (probe >= 0) {
    checked = end.info;  // the open file's own
    const bool regular = S_ISREG(checked.st_mode);
    // A file reached through a link of /proc has no name the run could replace.
    if (!regular || end.through_proc) return kNotRegularFile;
    if (posix::HardLinkedByAnother(checked)) return kHardLinked;
    replaces = true;
  } else if (error.code == ENXIO) {
    return kNotRegularFile;  // a FIFO without a reader, a socket, a device without a driver
  } else if (error.code == EACCES || error.code == EPERM) {
    owner_note = NoteOnOwner(target, end);
    return error;
  } else if (error.code != ENOENT || end.directory.fd < 0) {
    return error;
  }
  // The new file is made in the directory that was judged, never in one found by name again.
  name = end.name;
  directory = openat(end.directory.fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (directory < 0) return SysError{errno};
  // The checked file must be the one under that name in that directory.
  // A name that cannot be looked at is that error; one gone or another file's is a change.
  struct stat named_now;
  const bool looked =
      !replaces || fstatat(directory, name.c_str(), &named_now, AT_SYMLINK_NOFOLLOW) == 0;
  const int why = looked ? 0 : errno;
  if (replaces && (!looked || !posix::SameFile(named_now, checked))) {
    close(directory);
    directory = -1;
    close(probe);
    probe = -1;
    if (!looked && why != ENOENT) return SysError{why};
    changed = true;
  }
  return {};
}

// Gives the new file a fresh temporary name through `make(name)`, trying another name while
// one is taken. The name is held before it exists, so that no signal can come between the two.
template <typename Make>
SysError ReplacementFile::State::TakeTemporaryName(Make make) {
  posix::TemporaryName temporary;
  for (int attempt = 0; attempt < 100; ++attempt) {
    posix::MakeTemporaryName(temporary);
    posix::NameHeldSlot(slot, directory, temporary);
    if (make(temporary)) {
      named = true;
      return {};
    }
    const int error = errno;
    posix::UnnameHeldSlot(slot);
    if (error != EEXIST) return SysError{error};
  }
  return SysError{EEXIST};
}

// A new file under a temporary name, for a file system that makes no file without one.
SysError ReplacementFile::State::MakeNamedFile(int& made) {
  made = -1;
  return TakeTemporaryName([&](const char* name) {
    made = openat(directory, name, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    return made >= 0;
  });
}

// The unnamed file gets a short temporary name, to be renamed over the target.
SysError ReplacementFile::State::LinkUnnamedFile() {
  const std::string by_proc = "/proc/self/fd/" + std::to_string(fd);
  return TakeTemporaryName([&](const char* name) {
    int linked = linkat(fd, "", directory, name, AT_EMPTY_PATH);
    if (linked != 0 && errno == ENOENT) {
      // Older kernels let only privileged runs link by descriptor.
      linked = linkat(AT_FDCWD, by_proc.c_str(), directory, name, AT_SYMLINK_FOLLOW);
    }
    return linked == 0;
  });
}

// Where the unnamed file cannot be linked (no /proc, a refusing file system), its bytes
// and attributes go to a named file, which takes its place.
SysError ReplacementFile::State::NameByCopy() {
  struct stat info;
  if (fstat(fd, &info) != 0) return SysError{errno};
  int copy = -1;
  if (SysError error = MakeNamedFile(copy)) return error;
  std::array<char, std::size_t{64} * 1024> buffer;
  SysError error;
  for (off_t offset = 0; !error;) {
    const ssize_t got = pread(fd, buffer.data(), buffer.size(), offset);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) error = SysError{errno};
    if (got <= 0) break;
    for (ssize_t done = 0; done < got && !error;) {
      const ssize_t put = write(copy, buffer.data() + done, static_cast<std::size_t>(got - done));
      if (put < 0 && errno != EINTR) error = SysError{errno};
      // A write that takes nothing would be asked again forever.
      if (put == 0) error = SysError{EIO};
      if (put > 0) done += put;
    }
    offset += got;
  }
  if (!error) error = CopyOwnership(fd, info, copy);
  if (!error && fsync(copy) != 0) error = SysError{errno};
  close(fd);
  fd = copy;
  return error;
}

ReplacementFile::ReplacementFile() : state_(std::make_unique<State>()) {}
ReplacementFile::~ReplacementFile() = default;

SysError ReplacementFile::Begin(const std::string& target) {
  State& s = *state_;
  if (s.Holds()) Misused("Begin while a file is held");
  s.Drop();
  s.phase = Phase::Empty;
  s.written = 0;
  s.failed_directory.clear();
  s.owner_note.clear();
  s.slot = posix::ClaimHeldSlot();
  if (s.slot < 0) return kTooManyHeld;

  // Another run may replace the target between the check and the look at its name.
  bool changed = true;
  int probe = -1;
  for (int attempt = 0; attempt < 10 && changed; ++attempt) {
    if (SysError error = s.Check(target, changed, probe)) {
      if (probe >= 0) close(probe);
      return s.Failed(error);
    }
  }
  if (changed) return s.Failed(SysError{EBUSY});

  s.fd = openat(s.directory, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  SysError error{s.fd < 0 ? errno : 0};
  if (s.fd < 0 && (errno == EOPNOTSUPP || errno == EISDIR)) error = s.MakeNamedFile(s.fd);
  if (error) {
    // The directory is the problem, not the file.
    const std::string shown = PathOfDescriptor(s.directory);
    s.failed_directory = shown.empty() ? "." : shown;
    if (probe >= 0) close(probe);
    return s.Failed(error);
  }

  if (s.replaces) {
    error = CopyOwnership(probe, s.checked, s.fd);
  } else {
    const mode_t mask = umask(0);
    umask(mask);
    if (fchmod(s.fd, 0666 & ~mask) != 0) error = SysError{errno};
    posix::GiveToDirectoryOwner(s.fd, s.directory);
  }
  if (probe >= 0) close(probe);
  if (error) return s.Failed(error);
  s.phase = Phase::Held;
  return {};
}

const std::string& ReplacementFile::FailedDirectory() const {
  return state_->failed_directory;
}

const std::string& ReplacementFile::OwnerNote() const {
  return state_->owner_note;
}

SysError ReplacementFile::Write(const void* bytes, std::size_t size) {
  if (state_->phase != Phase::Held) Misused("Write without a held file");
  State& s = *state_;
  const auto* next = static_cast<const char*>(bytes);
  const off_t start = s.written;
  while (size > 0) {
    const ssize_t n = write(s.fd, next, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return s.Failed(SysError{errno});
    }
    if (n == 0) return s.Failed(SysError{EIO});
    next += n;
    size -= static_cast<std::size_t>(n);
    s.written += n;
  }
  // The bytes start on their way to disk now, so that the syncs of several files committed
  // together overlap instead of each waiting for its own writeback. Only a hint: Sync is
  // what counts.
  sync_file_range(s.fd, start, s.written - start, SYNC_FILE_RANGE_WRITE);
  return {};
}

SysError ReplacementFile::SetPermissions(unsigned mode) {
  if (state_->phase != Phase::Held) Misused("SetPermissions without a held file");
  State& s = *state_;
  if (fchmod(s.fd, static_cast<mode_t>(mode & 0777)) != 0) return s.Failed(SysError{errno});
  return {};
}

SysError ReplacementFile::Sync() {
  if (state_->phase != Phase::Held) Misused("Sync without a held file");
  State& s = *state_;
  if (fsync(s.fd) != 0) return s.Failed(SysError{errno});
  s.phase = Phase::Synced;
  return {};
}

CommitOutcome ReplacementFile::Rename() {
  if (state_->phase != Phase::Synced) Misused("Rename before Sync");
  State& s = *state_;
  if (!s.named) {
    if (s.LinkUnnamedFile()) {
      if (SysError error = s.NameByCopy()) return {s.Failed(error), FileStep::Rename};
    }
  }
  const int fd = s.fd;
  s.fd = -1;
  if (close(fd) != 0) return {s.Failed(SysError{errno}), FileStep::Close};

  // Whatever is under the name now is what the rename replaces: the checked file, or one
  // that another run has put there meanwhile, but never a link, device or directory.
  struct stat named_now;
  if (fstatat(s.directory, s.name.c_str(), &named_now, AT_SYMLINK_NOFOLLOW) == 0 &&
      !S_ISREG(named_now.st_mode)) {
    return {s.Failed(kNotRegularFile), FileStep::Rename};
  }
  posix::ForgetListings();
  if (renameat(s.directory, posix::HeldSlotName(s.slot), s.directory, s.name.c_str()) != 0) {
    return {s.Failed(SysError{errno}), FileStep::Rename};
  }
  posix::UnnameHeldSlot(s.slot);
  posix::ReleaseHeldSlot(s.slot);
  s.slot = -1;
  s.named = false;
  s.phase = Phase::Renamed;
  return {};
}

void ReplacementFile::SyncDirectories(std::span<ReplacementFile* const> renamed) {
  std::vector<struct stat> synced;
  for (ReplacementFile* file : renamed) {
    if (file->state_->phase != Phase::Renamed) {
      Misused("SyncDirectories of a file not renamed");
    }
    State& s = *file->state_;
    if (s.directory < 0) continue;
    struct stat info {};
    const bool known = fstat(s.directory, &info) == 0;
    bool done = false;
    for (const struct stat& other : synced) done = done || (known && posix::SameFile(info, other));
    // A failure here no longer endangers either file: the rename is done, only perhaps
    // not yet on disk.
    if (!done) fsync(s.directory);
    if (known && !done) synced.push_back(info);
    close(s.directory);
    s.directory = -1;
  }
}

// A rename is never refused for another program's open file here.
SysError ReplacementFile::AwaitTarget() {
  return {};
}

void ReplacementFile::Abort() {
  state_->Drop();
}

struct DeferredEnding::State {
  sigset_t before;
  bool blocked = false;
};

DeferredEnding::DeferredEnding() : state_(std::make_unique<State>()) {
  state_->blocked = posix::BlockEndingSignals(state_->before);
}

// A signal that came meanwhile is delivered here: its handler removes the temporary names
// still held and the run ends by it.
DeferredEnding::~DeferredEnding() {
  if (state_->blocked) sigprocmask(SIG_SETMASK, &state_->before, nullptr);
}

}  // namespace bbsrank
