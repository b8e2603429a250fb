// Web pages of the bulletins: a screen as one self-contained UTF-8 HTML5 page, and an index
// page linking a list of pages. Nothing outside the page is used: no file, font or script,
// and the page's own policy forbids loading any.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "bulletin/ansi_screen.h"

namespace bbsrank {

// Texts are UTF-8: a byte that is not, and a control character, show as U+FFFD.
struct PageHeading {
  std::string_view board_name;        // the board's own name; none: the page names no board
  std::string_view title;             // the bulletin's
  std::string_view run_time;          // when the run made the page, as the page shows it
  std::string_view index_file;        // the index page to link back to; none when empty
  std::string_view period;            // which period the lists count; none for the all-time lists
  std::string_view board_index = {};  // on a period's index, the board's index to link to; or none
};

// The page: the title "<board> - <title> - <period> - <time>" (without the board or the
// period where there is none), the screen's rows as 80 cells each in the 16 colours
// (blinking cells blinking, steady for a reader who asks for less motion), 80 cells wide at
// any zoom, block elements joining their neighbours, and a caption with the same words and
// the link to the index.
std::string HtmlPage(const Screen& screen, const PageHeading& heading);

struct PageLink {
  std::string_view file;   // relative to the index page
  std::string_view title;  // UTF-8
};

// The index page: the same title, a heading of the board's name (else the title) and the
// period, a list with a link to each of `pages` in order, and the link to the board's index.
std::string HtmlIndex(const PageHeading& heading, std::span<const PageLink> pages);

}  // namespace bbsrank
