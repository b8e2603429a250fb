// Who owns the board's directory and who else may write it, for a run as root.
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

#include "platform/platform.h"

namespace bbsrank {

bool RunIsPrivileged() {
  return geteuid() == 0;
}

unsigned long RunUser() {
  return geteuid();
}

std::string UserName(unsigned long user) {
  const passwd* entry = getpwuid(static_cast<uid_t>(user));
  return entry != nullptr && entry->pw_name != nullptr ? entry->pw_name : "";
}

namespace {

std::string GroupName(gid_t group) {
  const struct group* entry = getgrgid(group);
  return entry != nullptr && entry->gr_name != nullptr ? entry->gr_name : "";
}

}  // namespace

std::vector<DirectoryOwner> CurrentDirectoryAndParents() {
  std::vector<DirectoryOwner> directories;
  std::string path = CurrentDirectory();
  if (path.empty()) return directories;
  for (;;) {
    struct stat info;
    if (stat(path.c_str(), &info) != 0) break;
    directories.push_back(DirectoryOwner{.path = path,
                                         .owner = info.st_uid,
                                         .owner_name = UserName(info.st_uid),
                                         .group = info.st_gid,
                                         .group_name = GroupName(info.st_gid),
                                         .group_writes = (info.st_mode & S_IWGRP) != 0,
                                         .others_write = (info.st_mode & S_IWOTH) != 0,
                                         .sticky = (info.st_mode & S_ISVTX) != 0});
    if (path == "/") break;
    const std::size_t slash = path.rfind('/');
    path = slash == 0 || slash == std::string::npos ? "/" : path.substr(0, slash);
  }
  return directories;
}

std::optional<unsigned long> FileOwner(const std::string& name) {
  struct stat info;
  if (lstat(name.c_str(), &info) != 0) return std::nullopt;
  return info.st_uid;
}

}  // namespace bbsrank
