#include "web/web_pages.h"

#include <algorithm>
#include <array>
#include <filesystem>
#include <optional>
#include <system_error>

#include "base/cp437.h"
#include "board/board_files.h"
#include "bulletin/bulletin.h"
#include "platform/platform.h"
#include "rank/rank_table.h"
#include "web/html_page.h"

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

// The list's title without its place count: "The board's most frequent callers, ...".
std::string TitleWithoutCount(const BulletinDefinition& bulletin) {
  std::string title = PageTitle(bulletin, 0);
  const std::size_t count = title.find(" 0 ");
  if (count != std::string::npos) title.erase(count + 1, 2);
  return title;
}

// The title of `bulletin`'s page as an earlier run wrote it into `page`, its place count
// read from the page's own title; without a count where none can be read (a page made by
// hand, one that cannot be opened).
std::string EarlierPageTitle(const std::string& page, const BulletinDefinition& bulletin) {
  const std::string with_zero = PageTitle(bulletin, 0);
  const std::size_t count = with_zero.find(" 0 ");
  if (count == std::string::npos) return with_zero;  // a fixed list
  const std::string_view before = std::string_view(with_zero).substr(0, count + 1);
  const std::string_view after = std::string_view(with_zero).substr(count + 2);
  // The title is among the page's first bytes: a fixed head, then at most a few hundred
  // bytes of words before the list's title.
  std::array<unsigned char, 4096> head{};
  std::size_t got = 0;
  InputFile file;
  if (!OpenRegularFile(file, page) && !file.ReadFull(head, got)) {
    const std::string_view text(reinterpret_cast<const char*>(head.data()), got);
    const std::size_t start = text.find("<title>");
    const std::size_t end = text.find("</title>");
    const std::string_view title =
        start < end && end != std::string_view::npos ? text.substr(start, end - start) : "";
    for (std::size_t at = title.find(before); at != std::string_view::npos;
         at = title.find(before, at + 1)) {
      std::size_t next = at + before.size();
      int places = 0;
      while (next < title.size() && next - at - before.size() < 3 && title[next] >= '0' &&
             title[next] <= '9') {
        places = places * 10 + (title[next++] - '0');
      }
      if (places >= 1 && places <= kMaxPlaces && title.substr(next).starts_with(after)) {
        return PageTitle(bulletin, places);
      }
    }
  }
  return TitleWithoutCount(bulletin);
}

}  // namespace

Refusal CheckWebDirectory(std::string_view web,
                          std::span<const std::string_view> user_directories) {
  const std::string shown = "--html " + std::string(web);
  std::error_code error;
  const fs::path directory = FileSystemPath(web);
  if (!fs::is_directory(directory, error)) {
    return {shown + ": " +
            (fs::exists(directory, error) ? "not a directory" : "no such directory")};
  }
  const std::string users = FindInDirectory(web, kUserFileName);
  if (fs::exists(FileSystemPath(users), error)) {
    return {shown + " holds " + FileSystemPath(users).filename().string() +
            ": a web server must never serve the user file"};
  }
  for (std::string_view board : user_directories) {
    const fs::path resolved = fs::canonical(FileSystemPath(board.empty() ? "." : board), error);
    if (error) continue;
    if (SameDirectory(directory, resolved)) {
      return {shown + " is where " + std::string(kUserFileShown) +
              " is read: a web server must never serve the user file"};
    }
    for (fs::path above = resolved.parent_path(); !above.empty(); above = above.parent_path()) {
      if (SameDirectory(directory, above)) {
        return {shown + " holds the directory where " + std::string(kUserFileShown) +
                " is read: a web server must never serve the user file"};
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

std::string PageTextProblem(std::string_view text) {
  std::size_t characters = 0;
  for (std::size_t at = 0; at < text.size(); ++characters) {
    std::size_t size = 1;
    const auto byte = static_cast<unsigned char>(text[at]);
    const std::optional<char32_t> decoded =
        byte < 0x80 ? std::optional<char32_t>(byte) : DecodeUtf8(text, at, size);
    if (!decoded) return "is not UTF-8 text";
    const char32_t c = *decoded;
    // C0 and C1 controls, the line and paragraph separators, the embeddings, overrides and
    // isolates of bidirectional text.
    if (c < 0x20 || (c >= 0x7F && c < 0xA0) || c == 0x2028 || c == 0x2029 ||
        (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069)) {
      constexpr std::string_view kHex = "0123456789ABCDEF";
      std::string code = "U+";
      for (int shift = 12; shift >= 0; shift -= 4) code += kHex[(c >> shift) & 0x0F];
      return "holds the control character " + code;
    }
    at += size;
  }
  if (characters > kPageTextLimit) {
    return "is " + std::to_string(characters) + " characters long; at most " +
           std::to_string(kPageTextLimit);
  }
  return {};
}

std::string PeriodTitle(const PeriodShown& period) {
  static constexpr std::string_view kDays[] = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                               "Thursday", "Friday", "Saturday"};
  std::string title = period.closed ? "last " : "this ";
  title += period.month ? "month, " : "week, ";
  title += period.name;
  if (period.since) {
    const ClockReading& since = *period.since;
    const std::string from =
        std::string(kDays[static_cast<std::size_t>(since.weekday % 7)]) + " " + RunTimeText(since);
    if (!period.closed) return title + ", since " + from;
    const bool from_first_day = period.month ? since.day == 1 : since.weekday == 1;
    if (!from_first_day) title += ", counted since " + from;
  }
  if (!period.closed) return title;
  return title + ", closed " + RunTimeText(period.night).substr(0, 10);
}

std::string RunTimeText(const ClockReading& clock) {
  return std::to_string(clock.year) + "-" + TwoDigits(clock.month) + "-" + TwoDigits(clock.day) +
         " " + TwoDigits(clock.hour) + ":" + TwoDigits(clock.minute);
}

std::vector<Failure> WritePages(const PagesToWrite& request, SystemAndClock& system_and_clock) {
  const std::string_view web = request.web;
  const std::span<const BulletinDefinition* const> bulletins = request.bulletins;
  const std::string run_time = RunTimeText(system_and_clock.Clock());
  std::vector<Bulletin> pages(bulletins.size() + 1);
  std::vector<Bulletin*> held;
  for (std::size_t i = 0; i < bulletins.size(); ++i) {
    if (request.committed[i]) continue;
    held.push_back(&pages[i]);
    if (pages[i].Hold(web, PageFileOf(bulletins[i]->bulletin))) continue;
    const std::string title = PageTitle(*bulletins[i], request.places);
    pages[i].Write(
        HtmlPage(request.screens[i].Finish(), PageHeading{.board_name = request.board_name,
                                                          .title = title,
                                                          .run_time = run_time,
                                                          .index_file = kIndexPage,
                                                          .period = request.period,
                                                          .board_index = {}}));
  }
  CommitTogether(held);
  // Every bulletin the command knows, in its order: the page this run wrote, or the one an
  // earlier run left. Written after the pages are in place, so that a page whose rename
  // failed is linked only where an earlier one is there.
  if (request.index) {
    std::vector<bool> written(request.known.size(), false);
    for (std::size_t k = 0; k < request.known.size(); ++k) {
      const auto in_run = std::find(bulletins.begin(), bulletins.end(), request.known[k]);
      const std::size_t i = static_cast<std::size_t>(in_run - bulletins.begin());
      written[k] = in_run != bulletins.end() && !request.committed[i] && !pages[i].failure();
    }
    const std::vector<IndexedPage> indexed =
        PagesOfIndex(web, request.known, request.places, written);
    Bulletin& index = pages.back();
    if (!index.Hold(web, kIndexPage)) {
      index.Write(IndexPage(indexed, {},
                            PageHeading{.board_name = request.board_name,
                                        .title = {},
                                        .run_time = run_time,
                                        .index_file = {},
                                        .period = request.period,
                                        .board_index = request.board_index}));
    }
    index.Commit();
  }
  std::vector<Failure> failures;
  for (Bulletin& page : pages) failures.push_back(page.failure());
  return failures;
}

std::vector<IndexedPage> PagesOfIndex(std::string_view web,
                                      std::span<const BulletinDefinition* const> known, int places,
                                      const std::vector<bool>& written) {
  std::vector<IndexedPage> indexed;
  for (std::size_t k = 0; k < known.size(); ++k) {
    const std::string found = FindInDirectory(web, PageFileOf(known[k]->bulletin));
    std::error_code error;
    if (!(k < written.size() && written[k]) &&
        !std::filesystem::is_regular_file(FileSystemPath(found), error)) {
      continue;
    }
    const bool written_now = k < written.size() && written[k];
    indexed.push_back(
        {FileSystemPath(found).filename().string(),
         written_now ? PageTitle(*known[k], places) : EarlierPageTitle(found, *known[k])});
  }
  return indexed;
}

std::string IndexPage(std::span<const IndexedPage> pages, std::span<const PageLink> more,
                      PageHeading heading) {
  std::vector<PageLink> links;
  for (const IndexedPage& page : pages) links.push_back({page.file, page.title});
  links.insert(links.end(), more.begin(), more.end());
  heading.title = "The board's lists";
  return HtmlIndex(heading, links);
}

}  // namespace bbsrank
