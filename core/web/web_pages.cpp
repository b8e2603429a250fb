#include "web/web_pages.h"

#include <filesystem>
#include <system_error>

#include "board/board_files.h"
#include "platform/platform.h"

namespace bbsrank {
namespace {

namespace fs = std::filesystem;

std::string TwoDigits(int value) {
  return std::string(1, static_cast<char>('0' + value / 10 % 10)) +
         static_cast<char>('0' + value % 10);
}

bool SameDirectory(const fs::path& one, const fs::path& other) {
  std::error_code error;
  return fs::equivalent(one, other, error) && !error;
}

}  // namespace

std::string CheckWebDirectory(std::string_view web,
                              std::span<const std::string_view> user_directories) {
  const std::string shown = "--html " + std::string(web);
  std::error_code error;
  const fs::path directory = FileSystemPath(web);
  if (!fs::is_directory(directory, error)) {
    return shown + ": " + (fs::exists(directory, error) ? "not a directory" : "no such directory");
  }
  const std::string users = FindInDirectory(web, kUserFileName);
  if (fs::exists(FileSystemPath(users), error)) {
    return shown + " holds " + FileSystemPath(users).filename().string() +
           ": a web server must never serve the user file";
  }
  for (std::string_view board : user_directories) {
    const fs::path resolved = fs::canonical(FileSystemPath(board.empty() ? "." : board), error);
    if (error) continue;
    if (SameDirectory(directory, resolved)) {
      return shown + " is where " + std::string(kUserFileShown) +
             " is read: a web server must never serve the user file";
    }
    for (fs::path above = resolved.parent_path(); !above.empty(); above = above.parent_path()) {
      if (SameDirectory(directory, above)) {
        return shown + " holds the directory where " + std::string(kUserFileShown) +
               " is read: a web server must never serve the user file";
      }
      if (above == above.parent_path()) break;
    }
  }
  return {};
}

std::string PageFileOf(std::string_view bulletin) {
  const std::size_t dot = bulletin.rfind('.');
  return std::string(bulletin.substr(0, dot)) + ".html";
}

std::string PageTitle(const BulletinDefinition& bulletin, int places) {
  std::string title(bulletin.about);
  const std::size_t count = title.find(" N ");
  if (count != std::string::npos) title.replace(count + 1, 1, std::to_string(places));
  if (!title.empty() && title[0] >= 'a' && title[0] <= 'z') title[0] -= 'a' - 'A';
  return title;
}

std::string RunTimeText(const ClockReading& clock) {
  return std::to_string(clock.year) + "-" + TwoDigits(clock.month) + "-" + TwoDigits(clock.day) +
         " " + TwoDigits(clock.hour) + ":" + TwoDigits(clock.minute);
}

}  // namespace bbsrank
