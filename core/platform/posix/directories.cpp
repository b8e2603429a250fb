// Directories and names given by path, for bbsboard.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/posix/links.h"

namespace bbsrank {

// Directories are resolved as every other path is: a link on the way is followed only when
// trusted, and a new directory is made in the directory that was judged.

SysError CheckDirectory(const std::string& path) {
  posix::PathEnd end;
  if (SysError error = posix::ResolveTrusted(path, end)) return error;
  if (!end.exists) return SysError{ENOENT};
  return S_ISDIR(end.info.st_mode) ? SysError{} : SysError{ENOTDIR};
}

SysError MakeDirectory(const std::string& path) {
  posix::PathEnd end;
  if (SysError error = posix::ResolveTrusted(path, end)) return error;
  if (end.exists) return S_ISDIR(end.info.st_mode) ? SysError{} : SysError{ENOTDIR};
  // Nothing there: the directory is made in its parent as mkdir makes it, never through a
  // link that dangles in its place.
  std::string trimmed = path;
  while (trimmed.size() > 1 && trimmed.back() == '/') trimmed.pop_back();
  const std::size_t slash = trimmed.rfind('/');
  const std::string parent = slash == std::string::npos ? "."
                             : slash == 0               ? "/"
                                                        : trimmed.substr(0, slash);
  const std::string name = slash == std::string::npos ? trimmed : trimmed.substr(slash + 1);
  posix::PathEnd above;
  if (SysError error = posix::ResolveTrusted(parent, above)) return error;
  if (!above.exists) return SysError{ENOENT};
  if (!S_ISDIR(above.info.st_mode)) return SysError{ENOTDIR};
  const posix::Descriptor held(openat(above.directory.fd, above.name.c_str(),
                                      O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  struct stat info;
  if (held.fd < 0 || fstat(held.fd, &info) != 0) return SysError{errno};
  if (!posix::SameFile(info, above.info)) return SysError{EBUSY};  // renamed meanwhile
  posix::ForgetListings();
  if (mkdirat(held.fd, name.c_str(), 0777) == 0) {
    // Given to the parent's owner (a root run in a board of another user's) only while it
    // is the empty directory of root's just made: one put in its place meanwhile is left.
    const posix::Descriptor made(
        openat(held.fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (made.fd >= 0 && fstat(made.fd, &info) == 0 && info.st_uid == geteuid() &&
        info.st_nlink == 2) {
      posix::GiveToDirectoryOwner(made.fd, held.fd);
    }
    return {};
  }
  const int error = errno;
  // Made meanwhile by another run: a directory is as good as one made here.
  if (error == EEXIST && fstatat(held.fd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 &&
      S_ISDIR(info.st_mode)) {
    return {};
  }
  return SysError{error};
}

bool SameDirectory(const std::string& a, const std::string& b) {
  posix::PathEnd first;
  posix::PathEnd second;
  return !posix::ResolveTrusted(a, first) && first.exists && !posix::ResolveTrusted(b, second) &&
         second.exists && posix::SameFile(first.info, second.info);
}

SysError IsSymbolicLink(const std::string& path, bool& link) {
  link = false;
  struct stat info;
  if (lstat(path.c_str(), &info) != 0) {
    return errno == ENOENT || errno == ENOTDIR ? SysError{} : SysError{errno};
  }
  link = S_ISLNK(info.st_mode);
  return {};
}

SysError RemoveFile(const std::string& path) {
  if (unlink(path.c_str()) == 0 || errno == ENOENT) return {};
  return SysError{errno};
}

SysError EnterDirectory(const std::string& path) {
  posix::PathEnd end;
  SysError error;
  const posix::Descriptor held(posix::OpenTrusted(path, O_RDONLY | O_DIRECTORY, end, error));
  if (held.fd < 0) return error;
  if (fchdir(held.fd) != 0) return SysError{errno};
  posix::ForgetListings();
  return {};
}

std::string CurrentDirectory() {
  std::vector<char> name(PATH_MAX);
  for (;;) {
    if (getcwd(name.data(), name.size()) != nullptr) return name.data();
    if (errno != ERANGE) return {};
    name.resize(name.size() * 2);
  }
}

SysError ListDirectory(const std::string& path, std::vector<std::string>& names) {
  names.clear();
  posix::PathEnd end;
  SysError error;
  const int fd = posix::OpenTrusted(path.empty() ? "." : path, O_RDONLY | O_DIRECTORY, end, error);
  if (fd < 0) return error;
  DIR* entries = fdopendir(fd);
  if (entries == nullptr) {
    error = SysError{errno};
    close(fd);
    return error;
  }
  while (const dirent* entry = readdir(entries)) {
    const std::string_view name = entry->d_name;
    if (name != "." && name != "..") names.emplace_back(name);
  }
  closedir(entries);
  return {};
}

std::filesystem::path FileSystemPath(std::string_view name) {
  return std::filesystem::path(std::string(name));
}

}  // namespace bbsrank
