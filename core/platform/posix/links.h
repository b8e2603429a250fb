// Symbolic links that a run follows: only those owned by the run's user, by root, or by the
// owner of what they lead to. A board's own account can thus not point a privileged run's
// bulletin or input at a file or directory of another user's, even outside sticky
// directories. Every link of a path is judged, a directory's as much as the file's.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "platform/errors.h"

namespace bbsrank::posix {

// The build asks a 32-bit system for 64-bit file offsets and inode numbers (CMakeLists.txt):
// without them a large user file, or a directory whose entries' numbers do not fit 32 bits,
// cannot be read.
static_assert(sizeof(off_t) == 8, "off_t must be 64 bits: build with -D_FILE_OFFSET_BITS=64");
static_assert(sizeof(ino_t) == 8, "ino_t must be 64 bits: build with -D_FILE_OFFSET_BITS=64");

// A descriptor closed when it goes out of scope.
struct Descriptor {
  int fd = -1;

  Descriptor() = default;
  explicit Descriptor(int from) : fd(from) {}
  Descriptor(Descriptor&& other) noexcept : fd(other.fd) { other.fd = -1; }
  Descriptor& operator=(Descriptor&& other) noexcept {
    if (this != &other) {
      Reset(other.fd);
      other.fd = -1;
    }
    return *this;
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  ~Descriptor() { Reset(); }

  void Reset(int to = -1) {
    if (fd >= 0) close(fd);
    fd = to;
  }
  int Release() {
    const int held = fd;
    fd = -1;
    return held;
  }
};

// Where a path leads, found part by part from descriptors, never by the path again.
struct PathEnd {
  Descriptor directory;  // the directory that holds the end (O_PATH)
  struct stat directory_info {};
  std::string name;           // the end's name in it
  bool is_link = false;       // a link was followed on the way
  bool exists = false;        // something is at the end
  bool through_proc = false;  // the end is a link of /proc, which only the kernel can follow
  struct stat info {};        // the end, when it exists
};

// Resolves `path` as the kernel would (at most 40 links in all), each part opened without
// following links, a link part followed only when trusted: owned by the run's user, by root,
// or by the owner of what it leads to (where nothing is at the end yet: the owner of the
// directory it would be made in). Fails with ELOOP past 40 links, with kUnsafeLink for a
// link not trusted, and with the kernel's error for a part that is missing or not a
// directory. A missing last part is no failure: `end.exists` is false.
SysError ResolveTrusted(const std::string& path, PathEnd& end);

// Drops the directory listings that name lookups keep for the run; called wherever the run
// itself makes or renames an entry, so that a lookup after it reads the directory afresh.
void ForgetListings();

// Opens the end of `path` as open(2) would with `flags` (never creating it), following
// trusted links only; the file opened is the one that was judged. `end` tells where the
// path led; `end.info` is then the open file's own (fstat of the descriptor).
int OpenTrusted(const std::string& path, int flags, PathEnd& end, SysError& error);

// A regular file that a root run must not replace as a bulletin: more than one hard link,
// and another user's. Whoever may write the directory may have linked it there from anywhere
// on the file system; the run cannot tell. Root's own is replaced: its name gets the new
// file, its other links keep their bytes, and nothing of it is read.
inline bool HardLinkedByAnother(const struct stat& info) {
  return S_ISREG(info.st_mode) && info.st_nlink > 1 && info.st_uid != 0 && geteuid() == 0;
}

// A regular file that a root run must not read: more than one hard link, whoever owns it.
// Where the kernel lets any user link any file (fs.protected_hardlinks off), root's own
// secrets may be linked under a board file's name, and what a run reads ends up in a
// bulletin, a page or a stderr line.
inline bool HardLinkedInput(const struct stat& info) {
  return S_ISREG(info.st_mode) && info.st_nlink > 1 && geteuid() == 0;
}

// A root run makes a file or directory in a directory of another user's as that user would
// have: with the directory's owner and group, so that the board's own runs can replace it
// later (a first run by hand as root would otherwise leave files the board may not write).
// Through the new file's descriptor, before it has its name, never by a path; where the
// system refuses (a file system without owners) it stays root's, as a replaced file's owner
// stays where it may not be set.
inline void GiveToDirectoryOwner(int fd, int directory) {
  struct stat info;
  if (geteuid() != 0 || fstat(directory, &info) != 0 || info.st_uid == 0) return;
  [[maybe_unused]] const int ignored = fchown(fd, info.st_uid, info.st_gid);
}

inline bool SameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

}  // namespace bbsrank::posix
