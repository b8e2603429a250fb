// Board files by name in any letter case.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/posix/links.h"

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

// A directory's names as one listing read them. The listing stands for the directory while
// its device, inode and both times are the same: any entry made, renamed or removed since
// changes its times, and the run's own changes drop every listing at once.
struct Listing {
  dev_t device = 0;
  ino_t inode = 0;
  struct timespec modified {};
  struct timespec changed {};
  std::vector<std::string> names;
};

// Few directories are looked in per run (the board's, a snapshot's, an output directory).
constexpr std::size_t kMaxListings = 4;
// A directory larger than this is read afresh each time, so that memory stays bounded.
constexpr std::size_t kMaxListedNames = 4096;

std::vector<Listing>& Listings() {
  static std::vector<Listing> listings;
  return listings;
}

bool SameTime(const struct timespec& a, const struct timespec& b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

bool Describes(const Listing& listing, const struct stat& info) {
  return listing.device == info.st_dev && listing.inode == info.st_ino &&
         SameTime(listing.modified, info.st_mtim) && SameTime(listing.changed, info.st_ctim);
}

// Reads the directory's names; the error when it cannot be read to its end. readdir gives
// no entry both at the end and on an error (an I/O error, or an entry whose offset or inode
// number does not fit the types), and only errno tells them apart.
SysError ReadListing(int directory, std::vector<std::string>& names) {
  const int listed = openat(directory, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (listed < 0) return SysError{errno};
  DIR* entries = fdopendir(listed);
  if (entries == nullptr) {
    const SysError error{errno};
    close(listed);
    return error;
  }
  for (;;) {
    errno = 0;
    const dirent* entry = readdir(entries);
    if (entry == nullptr) break;
    names.emplace_back(entry->d_name);
  }
  const SysError error{errno};
  closedir(entries);
  return error;
}

// The names of the directory `end` resolved to: a listing kept from earlier in the run while
// it stands, else one read now (into `own` where the directory is too large to keep); nullptr
// and the error when it cannot be read.
const std::vector<std::string>* ListingOf(const posix::PathEnd& end, std::vector<std::string>& own,
                                          SysError& error) {
  std::vector<Listing>& listings = Listings();
  const struct stat& info = end.directory_info;
  for (const Listing& listing : listings) {
    if (Describes(listing, info)) return &listing.names;
  }
  error = ReadListing(end.directory.fd, own);
  if (error) return nullptr;
  if (own.size() > kMaxListedNames) return &own;
  if (listings.size() == kMaxListings) listings.erase(listings.begin());
  listings.push_back({info.st_dev, info.st_ino, info.st_mtim, info.st_ctim, std::move(own)});
  return &listings.back().names;
}

}  // namespace

void posix::ForgetListings() {
  Listings().clear();
}

std::string FindInCurrentDir(std::string_view name) {
  return LookUpInDirectory("", name).path;
}

std::string FindInDirectory(std::string_view directory, std::string_view name) {
  return LookUpInDirectory(directory, name).path;
}

FoundPath LookUpInDirectory(std::string_view directory, std::string_view name) {
  const bool here = directory.empty() || directory == ".";
  std::string prefix(directory);
  if (!here && prefix.back() != '/') prefix += '/';
  if (here) prefix.clear();
  std::string exact = prefix + std::string(name);
  struct stat info;
  if (name.empty() || lstat(exact.c_str(), &info) == 0 || errno != ENOENT) return {exact, {}};
  // The directory is listed only where the run may follow the links on the way to it.
  // A directory that is not there has no file either, and a link on the way that is not
  // trusted is refused by the open that follows; any other failure (an I/O error, no
  // descriptor left) leaves the name unsearched, not missing.
  posix::PathEnd end;
  if (const SysError error = posix::ResolveTrusted(here ? "." : prefix + ".", end)) {
    const bool missing =
        error.code == ENOENT || error.code == ENOTDIR || error.code == kUnsafeLink.code;
    return {exact, missing ? SysError{} : error};
  }
  if (!end.exists) return {exact, {}};
  std::vector<std::string> own;
  SysError error;
  const std::vector<std::string>* names = ListingOf(end, own, error);
  if (names == nullptr) return {exact, error};
  std::string_view best;
  for (const std::string& candidate : *names) {
    if (SameIgnoringCase(candidate, name) && (best.empty() || candidate < best)) {
      best = candidate;
    }
  }
  return {best.empty() ? exact : prefix + std::string(best), {}};
}

}  // namespace bbsrank
