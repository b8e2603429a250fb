// Symbolic links that a run follows: only those owned by the run's user, by root, or by the
// owner of what they point to. A board's own account can thus not point a privileged run's
// bulletin or input at a file of another user's, even outside sticky directories.
#pragma once

#include <sys/stat.h>

#include <string>

#include "failure.h"

namespace bbsrank::posix {

// Where a path leads.
struct LinkEnd {
  std::string path;      // the end of the chain of links (the path itself when it is none)
  bool is_link = false;  // the path is a symbolic link
  bool exists = false;   // something is at the end
  struct stat info {};   // that, when it exists
};

// Follows the chain of links that `path` starts, as the kernel would (at most 40). Fails
// with ELOOP on a longer chain, and with kUnsafeLink when a link of it is owned by neither
// the run's user, nor root, nor the owner of the chain's end (where nothing is at the end
// yet: the owner of the directory it would be made in).
SysError FollowTrustedLinks(const std::string& path, LinkEnd& end);

// Opens `path` as open(2) would with `flags`, following trusted links only; the file opened
// is the one that was checked. `end` tells where the path led.
int OpenTrusted(const std::string& path, int flags, LinkEnd& end, SysError& error);

inline bool SameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

}  // namespace bbsrank::posix
