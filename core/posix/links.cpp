#include "links.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>

#include "platform.h"

namespace bbsrank::posix {
namespace {

// The kernel's limit on links followed in one lookup.
constexpr int kMaxLinkHops = 40;

std::string DirectoryOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// Who owns the end of a chain: the file there, or the directory that would hold it.
struct EndOwner {
  bool known = false;
  uid_t uid = 0;
};

bool Trusted(uid_t owner, EndOwner end) {
  return owner == geteuid() || owner == 0 || (end.known && owner == end.uid);
}

}  // namespace

SysError FollowTrustedLinks(const std::string& path, LinkEnd& end) {
  end = LinkEnd{};
  end.path = path;
  std::array<uid_t, kMaxLinkHops> owners{};
  int links = 0;
  for (;;) {
    struct stat info;
    if (lstat(end.path.c_str(), &info) != 0) break;
    if (!S_ISLNK(info.st_mode)) {
      end.exists = true;
      end.info = info;
      break;
    }
    if (links == kMaxLinkHops) return SysError{ELOOP};
    owners[static_cast<std::size_t>(links++)] = info.st_uid;
    std::array<char, 4096> link{};
    const ssize_t length = readlink(end.path.c_str(), link.data(), link.size() - 1);
    if (length <= 0) return SysError{length < 0 ? errno : ENOENT};
    std::string next(link.data(), static_cast<std::size_t>(length));
    const std::size_t slash = end.path.rfind('/');
    if (next.front() != '/' && slash != std::string::npos) {
      next = end.path.substr(0, slash + 1) + next;
    }
    end.path = std::move(next);
  }
  end.is_link = links > 0;
  if (!end.is_link) return {};
  // A link of /proc (/dev/stdin -> /proc/self/fd/0 -> "pipe:[...]") names no path: what it
  // leads to is what the kernel finds through it.
  if (!end.exists && stat(path.c_str(), &end.info) == 0) end.exists = true;
  EndOwner end_owner;
  if (end.exists) {
    end_owner = {.known = true, .uid = end.info.st_uid};
  } else if (struct stat directory; stat(DirectoryOf(end.path).c_str(), &directory) == 0) {
    end_owner = {.known = true, .uid = directory.st_uid};
  }
  for (int i = 0; i < links; ++i) {
    if (!Trusted(owners[static_cast<std::size_t>(i)], end_owner)) return kUnsafeLink;
  }
  return {};
}

int OpenTrusted(const std::string& path, int flags, LinkEnd& end, SysError& error) {
  // A link may come, go or change between the look and the open: then the look again.
  for (int attempt = 0; attempt < 10; ++attempt) {
    if (SysError checked = FollowTrustedLinks(path, end)) {
      error = checked;
      return -1;
    }
    const int fd = open(path.c_str(), flags | (end.is_link ? 0 : O_NOFOLLOW));
    if (fd < 0) {
      if (errno == ELOOP && !end.is_link) continue;
      error = SysError{errno};
      return -1;
    }
    struct stat opened;
    if (!end.is_link || (end.exists && fstat(fd, &opened) == 0 && SameFile(opened, end.info))) {
      error = {};
      return fd;
    }
    close(fd);
  }
  error = SysError{EBUSY};
  return -1;
}

}  // namespace bbsrank::posix
