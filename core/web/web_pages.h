// The web pages bbsrank writes beside the bulletins: where they may go, what they are named
// and what their headings say.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/failure.h"
#include "board/clock.h"
#include "bulletin/ansi_screen.h"
#include "bulletin/definition.h"
#include "bulletin/system_and_clock.h"
#include "web/html_page.h"

namespace bbsrank {

// The index page that links every page.
inline constexpr std::string_view kIndexPage = "index.html";

// Refuses `web` as the pages' directory unless it is a directory that a web server may serve
// without reaching a user file: it must not be any of `user_directories` (where the run reads
// a USERS.DAT), nor hold one of them, nor hold a USERS.DAT in any letter case. Directories are
// compared as the file system identifies them, after links are followed.
Refusal CheckWebDirectory(std::string_view web, std::span<const std::string_view> user_directories);

// A bulletin's page: its file name with the extension ".html".
std::string PageFileOf(std::string_view bulletin);

// The page's title: what the bulletin lists, with its place count.
std::string PageTitle(const BulletinDefinition& bulletin, int places);

// The most characters a board's name or a period's title may have on the pages.
inline constexpr std::size_t kPageTextLimit = 100;

// What is wrong with `text` as words of the pages' titles and headings (a board's name, a
// period's title), for the stderr line after the option's name, or "": it must be UTF-8, at
// most kPageTextLimit characters, and hold no control character, nor one that breaks the
// line or reorders the text around it.
std::string PageTextProblem(std::string_view text);

// A period whose lists a run writes: this week's or month's, or the closing standings of the
// last one.
struct PeriodShown {
  bool month = false;     // else a week
  std::string_view name;  // its stamp: "2027-W05", "2027-01"
  // When its snapshot was taken: the lists count from then. Unknown, the title says nothing
  // of it rather than a time that is not the snapshot's.
  std::optional<ClockReading> since;
  bool closed = false;  // the closing standings, written on the night of `night`
  ClockReading night;
};

// The words that name the period on its pages: "this week, 2027-W05, since Monday 2027-02-01
// 04:30"; "last month, 2027-01, closed 2027-02-01". Closing standings whose snapshot was taken
// after the period's first day (the board's first period, a snapshot taken again) say from
// when they count: "last week, 2027-W05, counted since Wednesday 2027-02-03 16:12, closed
// 2027-02-08".
std::string PeriodTitle(const PeriodShown& period);

// The run's time as a page shows it: "2026-12-24 09:31".
std::string RunTimeText(const ClockReading& clock);

// What the pages of a run are written from.
struct PagesToWrite {
  std::string_view web;                              // the web directory
  std::span<const BulletinDefinition* const> known;  // every bulletin of the command, in its order
  std::span<const BulletinDefinition* const> bulletins;  // those of the run
  int places = 0;                                        // the run's place count
  std::span<ScreenReader> screens;                       // by bulletin: the screen it drew
  std::span<const Failure> committed;                    // by bulletin: its commit's failure
  std::string_view board_name;                           // the pages' words (PageHeading)
  std::string_view period;
  std::string_view board_index;
  bool index = true;  // the index too (a caller that writes its own: none)
};

// The pages of the bulletins just committed, written into the web directory after the
// bulletins, then the index: a page never shows a list its bulletin does not. A bulletin or
// page that failed keeps its earlier page; the index links every page there is once the
// pages are in place. One failure per bulletin's page, then the index's (none when not
// written).
std::vector<Failure> WritePages(const PagesToWrite& pages, SystemAndClock& system_and_clock);

// A page that an index links: its file's name in the web directory, and its title.
struct IndexedPage {
  std::string file;
  std::string title;
};

// The pages of `known` that an index of `web` links, in that order: each that `written`
// says the run writes now (by its place in `known`; none when empty), titled with `places`,
// or that is there, titled with the place count its own title names (none where it names
// none).
std::vector<IndexedPage> PagesOfIndex(std::string_view web,
                                      std::span<const BulletinDefinition* const> known, int places,
                                      const std::vector<bool>& written = {});

// The index page of a web directory, under `heading` (its title the index's own): a link to
// each of `pages`, then each of `more` (the indexes of the periods' pages).
std::string IndexPage(std::span<const IndexedPage> pages, std::span<const PageLink> more,
                      PageHeading heading);

}  // namespace bbsrank
