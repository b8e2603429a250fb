// Board files by name in any letter case.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "links.h"
#include "platform.h"

namespace bbsrank {
namespace {

bool SameIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto lower = [](unsigned char c) { return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c; };
    if (lower(static_cast<unsigned char>(a[i])) != lower(static_cast<unsigned char>(b[i]))) {
      return false;
    }
  }
  return true;
}

}  // namespace

std::string FindInCurrentDir(std::string_view name) {
  return FindInDirectory("", name);
}

std::string FindInDirectory(std::string_view directory, std::string_view name) {
  const bool here = directory.empty() || directory == ".";
  std::string prefix(directory);
  if (!here && prefix.back() != '/') prefix += '/';
  if (here) prefix.clear();
  std::string exact = prefix + std::string(name);
  struct stat info;
  if (name.empty() || lstat(exact.c_str(), &info) == 0 || errno != ENOENT) return exact;
  // The directory is listed only where the run may follow the links on the way to it.
  posix::PathEnd end;
  if (posix::ResolveTrusted(here ? "." : prefix + ".", end) || !end.exists) return exact;
  const int listed = openat(end.directory.fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (listed < 0) return exact;
  DIR* entries = fdopendir(listed);
  if (entries == nullptr) {
    close(listed);
    return exact;
  }
  std::string best;
  while (const dirent* entry = readdir(entries)) {
    const std::string_view candidate(entry->d_name);
    if (SameIgnoringCase(candidate, name) && (best.empty() || candidate < best)) {
      best = candidate;
    }
  }
  closedir(entries);
  return best.empty() ? exact : prefix + best;
}

}  // namespace bbsrank
