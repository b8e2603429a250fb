// Directories and names given by path, for bbsboard.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "links.h"
#include "platform.h"

namespace bbsrank {

SysError CheckDirectory(const std::string& path) {
  struct stat info;
  if (stat(path.c_str(), &info) != 0) return SysError{errno};
  return S_ISDIR(info.st_mode) ? SysError{} : SysError{ENOTDIR};
}

SysError MakeDirectory(const std::string& path) {
  if (mkdir(path.c_str(), 0777) == 0) return {};
  const int error = errno;
  struct stat info;
  if (error == EEXIST && lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) return {};
  // A directory reached through a link that was there before is the user's own path.
  if (error == EEXIST && stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) return {};
  return SysError{error};
}

bool SameDirectory(const std::string& a, const std::string& b) {
  struct stat first;
  struct stat second;
  return stat(a.c_str(), &first) == 0 && stat(b.c_str(), &second) == 0 &&
         posix::SameFile(first, second);
}

bool IsSymbolicLink(const std::string& path) {
  struct stat info;
  return lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode);
}

SysError RemoveFile(const std::string& path) {
  if (unlink(path.c_str()) == 0 || errno == ENOENT) return {};
  return SysError{errno};
}

}  // namespace bbsrank
