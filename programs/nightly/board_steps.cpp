#include "board_steps.h"

#include <algorithm>
#include <array>
#include <filesystem>
#include <span>
#include <system_error>

#include "board/board_files.h"
#include "bulletin/bulletin.h"
#include "platform/platform.h"

namespace bbsrank::nightly {
namespace {

namespace fs = std::filesystem;

std::string Lower(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return lower;
}

bool IsBanner(std::string_view name) {
  return name.size() > 4 && Lower(name.substr(name.size() - 4)) == ".ban";
}

// A failure's words: "FILE: what went wrong".
std::string Words(const Failure& failure) {
  return failure.file + ": " + failure.detail;
}

// At most this many banner copies are held at once, well under what the writer may hold.
constexpr std::size_t kBannersAtOnce = 8;
static_assert(kBannersAtOnce + 1 <= ReplacementFile::kMaxHeldFiles,
              "the banner copies and the web index held all night");

// Copies the banner `name` of the board into a held new file of `directory`.
Failure HoldCopy(std::string_view directory, const std::string& name, Bulletin& copy) {
  InputFile banner;
  if (const SysError error = OpenRegularFile(banner, name)) {
    return IoFailure(FileRole::Banner, FileStep::Open, name, error);
  }
  if (Failure failure = copy.Hold(directory, name)) return failure;
  copy.SetPermissions(0644);
  std::array<unsigned char, std::size_t{64} * 1024> block{};
  for (;;) {
    std::size_t got = 0;
    if (const SysError error = banner.ReadFull(block, got)) {
      Failure failure = IoFailure(FileRole::Banner, FileStep::Read, name, error);
      copy.Fail(failure);
      return failure;
    }
    if (got == 0) break;
    copy.Write(std::string_view(reinterpret_cast<const char*>(block.data()), got));
  }
  return copy.failure();
}

}  // namespace

std::string Joined(std::string_view directory, std::string_view name) {
  if (directory.empty() || directory == ".") return std::string(name);
  std::string joined(directory);
  const char separator = static_cast<char>(fs::path::preferred_separator);
  if (joined.back() != separator) joined += separator;
  return joined + std::string(name);
}

std::string SystemSeparators(std::string_view path) {
  std::string shown(path);
  for (char& c : shown) {
    if (c == '/') c = static_cast<char>(fs::path::preferred_separator);
  }
  return shown;
}

std::string FindLeaveOut(std::string& unknown) {
  const FoundPath found = LookUpInDirectory("", "leave-out.txt");
  if (found.error) {
    unknown = "the board directory cannot be listed: " + SysErrorText(found.error);
    return {};
  }
  std::error_code error;
  const fs::file_status status = fs::symlink_status(FileSystemPath(found.path), error);
  if (error && status.type() != fs::file_type::not_found) {
    unknown = found.path + ": " + error.message();
    return {};
  }
  return fs::exists(status) ? found.path : std::string();
}

Stamp ReadStamp(const std::string& path) {
  InputFile file;
  if (const SysError error = OpenRegularFile(file, path)) {
    // Nothing there, nor a directory to hold it: no stamp at all.
    const int number = DosErrorNumber(error, FileStep::Open);
    if (number == kFileNotFound || number == kPathNotFound) return {};
    return {.state = Stamp::State::Unreadable, .text = {}, .reason = SysErrorText(error)};
  }
  std::array<unsigned char, kStampBytes> bytes{};
  std::size_t got = 0;
  if (const SysError error = file.ReadFull(bytes, got)) {
    return {.state = Stamp::State::Unreadable, .text = {}, .reason = SysErrorText(error)};
  }
  return {.state = Stamp::State::Read,
          .text = StampLine(std::string_view(reinterpret_cast<const char*>(bytes.data()), got)),
          .reason = {}};
}

std::optional<ClockReading> StampWritten(const std::string& path) {
  InputFile file;
  std::int64_t seconds = 0;
  if (OpenRegularFile(file, path) || file.ModifiedAt(seconds)) return std::nullopt;
  return LocalClockAt(seconds);
}

std::string WriteStamp(std::string_view directory, std::string_view period) {
  Bulletin stamp;
  if (!stamp.Hold(directory, "PERIOD")) {
    stamp.SetPermissions(0644);
    stamp.Write(std::string(period) + "\n");
  }
  if (stamp.failure()) return stamp.failure().detail;
  const Failure failure = stamp.Commit();
  return failure ? failure.detail : std::string();
}

std::string RemoveStamp(std::string_view directory) {
  const std::string stamp = FindInDirectory(directory, "PERIOD");
  if (const SysError error = RemoveFile(stamp)) return SysErrorText(error);
  return {};
}

bool SnapshotHasUsers(std::string_view directory, std::string& unknown) {
  const FoundPath found = LookUpInDirectory(directory, kUserFileName);
  if (found.error) {
    unknown = std::string(directory) + " cannot be listed: " + SysErrorText(found.error);
    return false;
  }
  std::error_code error;
  const fs::file_status status = fs::symlink_status(FileSystemPath(found.path), error);
  if (error && status.type() != fs::file_type::not_found) {
    unknown = std::string(directory) + "/" + std::string(kUserFileName) + ": " + error.message();
    return false;
  }
  return fs::is_regular_file(status);
}

bool IsLink(const std::string& path, std::string& unknown) {
  bool link = false;
  const SysError error = IsSymbolicLink(path, link);
  unknown = error ? SysErrorText(error) : std::string();
  return link;
}

std::string MakeDirectories(const std::string& path) {
  fs::path made;
  for (const fs::path& part : FileSystemPath(path)) {
    made /= part;
    if (!made.has_relative_path()) continue;  // the root: there
    const std::u8string text = made.u8string();
    const std::string name(text.begin(), text.end());
    if (const SysError error = MakeDirectory(name)) {
      return (name == path ? "" : name + ": ") + SysErrorText(error);
    }
  }
  return {};
}

std::vector<BannerNotCopied> CopyMissingBanners(std::string_view directory) {
  std::vector<BannerNotCopied> failures;
  std::vector<std::string> board;
  std::vector<std::string> there;
  if (const SysError error = ListDirectory("", board)) {
    return {{"*.ban", ".: " + SysErrorText(error)}};
  }
  if (const SysError error = ListDirectory(std::string(directory), there)) {
    return {{"*.ban", std::string(directory) + ": " + SysErrorText(error)}};
  }
  std::vector<std::string> have;
  for (const std::string& name : there) have.push_back(Lower(name));
  std::vector<std::string> missing;
  for (const std::string& name : board) {
    if (!IsBanner(name)) continue;
    if (std::find(have.begin(), have.end(), Lower(name)) != have.end()) continue;
    // Only a banner that is a file (a directory or a FIFO under the name is none); one that
    // cannot be looked at is not copied, and that is its failure.
    std::error_code error;
    const fs::file_status status = fs::status(FileSystemPath(name), error);
    if (error && status.type() != fs::file_type::not_found) {
      failures.push_back({name, name + ": " + error.message()});
      continue;
    }
    if (!fs::is_regular_file(status)) continue;
    missing.push_back(name);
  }
  std::sort(missing.begin(), missing.end());
  for (std::size_t start = 0; start < missing.size(); start += kBannersAtOnce) {
    const std::size_t count = std::min(kBannersAtOnce, missing.size() - start);
    std::vector<Bulletin> copies(count);
    std::vector<Failure> copied(count);
    std::vector<Bulletin*> held;
    for (std::size_t i = 0; i < count; ++i) {
      copied[i] = HoldCopy(directory, missing[start + i], copies[i]);
      if (!copied[i]) held.push_back(&copies[i]);
    }
    const std::vector<Failure> committed = CommitTogether(held);
    for (std::size_t i = 0, h = 0; i < count; ++i) {
      const Failure& failure = copied[i] ? copied[i] : committed[h++];
      if (failure) failures.push_back({missing[start + i], Words(failure)});
    }
  }
  return failures;
}

}  // namespace bbsrank::nightly
