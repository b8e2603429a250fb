#include "platform/posix/links.h"

#include <fcntl.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <string_view>
#include <vector>

#include "platform/platform.h"

namespace bbsrank::posix {
namespace {

// The kernel's limit on links followed in one lookup.
constexpr int kMaxLinkHops = 40;

// The file system type of /proc, whose links (/proc/self/fd/0 -> "pipe:[...]") name no
// path: only the kernel can follow them.
constexpr long kProcFileSystem = 0x9fa0;

bool Trusted(uid_t link_owner, uid_t end_owner) {
  return link_owner == geteuid() || link_owner == 0 || link_owner == end_owner;
}

bool InProc(int directory) {
  struct statfs info;
  return fstatfs(directory, &info) == 0 && info.f_type == kProcFileSystem;
}

// Adds the parts of `path` to `parts`, whose last element is resolved first. A path that
// ends in a slash ends in ".", so that its last part must be a directory; "/" is "/.".
void PushParts(std::string_view path, std::vector<std::string>& parts) {
  const std::size_t before = parts.size();
  if (path.size() > 1 && path.back() == '/') parts.emplace_back(".");
  for (std::size_t end = path.size(); end > 0;) {
    const std::size_t slash = path.rfind('/', end - 1);
    const std::size_t start = slash == std::string_view::npos ? 0 : slash + 1;
    if (end > start) parts.emplace_back(path.substr(start, end - start));
    if (slash == std::string_view::npos) break;
    end = slash;
  }
  if (parts.size() == before) parts.emplace_back(".");
}

Descriptor OpenRoot() {
  return Descriptor(open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
}

// A link met on the way, waiting to be judged until what it leads to is known: when the
// parts left to resolve are down to `depth` again, its target is resolved.
struct WaitingLink {
  uid_t owner;
  std::size_t depth;
};

}  // namespace

SysError ResolveTrusted(const std::string& path, PathEnd& end) {
  end = PathEnd{};
  if (path.empty()) return SysError{ENOENT};
  std::vector<std::string> parts;
  PushParts(path, parts);
  Descriptor at(path.front() == '/' ? OpenRoot()
                                    : Descriptor(open(".", O_PATH | O_DIRECTORY | O_CLOEXEC)));
  if (at.fd < 0) return SysError{errno};
  std::vector<WaitingLink> links;
  int hops = 0;

  // The links whose targets are resolved lead to what `owner` owns.
  const auto judge = [&](uid_t owner) {
    while (!links.empty() && links.back().depth == parts.size()) {
      if (!Trusted(links.back().owner, owner)) return false;
      links.pop_back();
    }
    return true;
  };
  // The end is reached: `found` (or nothing) under `name` in `at`.
  const auto finish = [&](std::string name, const struct stat* found) -> SysError {
    if (fstat(at.fd, &end.directory_info) != 0) return SysError{errno};
    if (!judge(found != nullptr ? found->st_uid : end.directory_info.st_uid)) return kUnsafeLink;
    end.exists = found != nullptr;
    if (found != nullptr) end.info = *found;
    end.name = std::move(name);
    end.is_link = hops > 0;
    end.directory = std::move(at);
    return {};
  };

  while (!parts.empty()) {
    std::string name = std::move(parts.back());
    parts.pop_back();
    const bool last = parts.empty();
    struct stat info;
    // The last part is only looked at: the caller opens it (once) from the directory.
    if (last && fstatat(at.fd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
      if (errno == ENOENT) return finish(std::move(name), nullptr);
      return SysError{errno};
    }
    if (last && !S_ISLNK(info.st_mode)) return finish(std::move(name), &info);
    // A link is read through a descriptor, so that its owner and its target are one link's.
    Descriptor next(openat(at.fd, name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    if (next.fd < 0) {
      if (errno == ENOENT && last) return finish(std::move(name), nullptr);
      return SysError{errno};
    }
    if (fstat(next.fd, &info) != 0) return SysError{errno};
    if (S_ISLNK(info.st_mode)) {
      if (++hops > kMaxLinkHops) return SysError{ELOOP};
      links.push_back({info.st_uid, parts.size()});
      if (InProc(at.fd)) {
        next.Reset(openat(at.fd, name.c_str(), O_PATH | O_CLOEXEC));
        if (next.fd < 0 || fstat(next.fd, &info) != 0) return SysError{errno};
        if (last) {
          end.through_proc = true;
          return finish(std::move(name), &info);
        }
      } else {
        std::array<char, 4096> target{};
        const ssize_t length = readlinkat(next.fd, "", target.data(), target.size());
        if (length < 0) return SysError{errno};
        if (length == 0) return SysError{ENOENT};
        if (static_cast<std::size_t>(length) == target.size()) return SysError{ENAMETOOLONG};
        const std::string_view to(target.data(), static_cast<std::size_t>(length));
        // A relative target starts in the link's own directory, which `at` still is.
        if (to.front() == '/') {
          at = OpenRoot();
          if (at.fd < 0) return SysError{errno};
        }
        PushParts(to, parts);
        continue;
      }
    } else if (last) {
      return finish(std::move(name), &info);
    }
    if (!S_ISDIR(info.st_mode)) return SysError{ENOTDIR};
    at = std::move(next);
    if (!judge(info.st_uid)) return kUnsafeLink;
  }
  return SysError{ENOENT};  // not reached: the last part always finishes
}

int OpenTrusted(const std::string& path, int flags, PathEnd& end, SysError& error) {
  // The name may change between the look and the open: then the look again.
  for (int attempt = 0; attempt < 10; ++attempt) {
    if (SysError resolved = ResolveTrusted(path, end)) {
      error = resolved;
      return -1;
    }
    if (!end.exists) {
      error = SysError{ENOENT};
      return -1;
    }
    const int fd = openat(end.directory.fd, end.name.c_str(),
                          flags | O_CLOEXEC | (end.through_proc ? 0 : O_NOFOLLOW));
    if (fd < 0) {
      if (errno == ELOOP && !end.through_proc) continue;  // the name became a link
      error = SysError{errno};
      return -1;
    }
    // A file that cannot be looked at cannot be told from another: its error is the open's.
    struct stat opened;
    if (fstat(fd, &opened) != 0) {
      error = SysError{errno};
      close(fd);
      return -1;
    }
    if (SameFile(opened, end.info)) {
      end.info = opened;
      error = {};
      return fd;
    }
    close(fd);
  }
  error = SysError{EBUSY};
  return -1;
}

}  // namespace bbsrank::posix
