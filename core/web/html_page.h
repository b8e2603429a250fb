// Web pages of the bulletins: a screen as one self-contained UTF-8 HTML5 page, and an index
// page linking a list of pages. Nothing outside the page is used: no file, font or script,
// and the page's own policy forbids loading any.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "bulletin/ansi_screen.h"

namespace bbsrank {

// Texts are code page 437, as the board and the bulletins keep them.
struct PageHeading {
  std::string_view board_name;
  std::string_view title;       // the bulletin's
  std::string_view run_time;    // when the run made the page, as the page shows it
  std::string_view index_file;  // the index page to link back to; none when empty
};

// The page: the title "<board> - <title> - <time>", the screen's rows as 80 cells each in
// the 16 colours (blinking cells blinking, steady for a reader who asks for less motion), 80
// cells wide at any zoom, block elements joining their neighbours, and a caption with the
// same words.
std::string HtmlPage(const Screen& screen, const PageHeading& heading);

struct PageLink {
  std::string_view file;   // relative to the index page
  std::string_view title;  // code page 437
};

// The index page: `heading`'s board and time (its title is the page's), and a list with a
// link to each of `pages` in order.
std::string HtmlIndex(const PageHeading& heading, std::span<const PageLink> pages);

}  // namespace bbsrank
