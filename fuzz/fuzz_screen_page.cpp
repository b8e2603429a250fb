// Arbitrary bytes through the screen reader and the page writer. The screen stays within its
// bounds; read in pieces cut anywhere, the bytes draw the screen and the page they draw read
// whole; the page is valid UTF-8, everything but its screen is the same whatever the bytes,
// and the screen's part holds nothing but spans of the page's own classes around the cells'
// escaped characters, row by row: no markup of the input's own.
// Input: an options byte (bit 0: iCE colours), a seed for the cuts, then the bytes.
#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "base/cp437.h"
#include "bulletin/ansi_screen.h"
#include "scratch.h"
#include "web/html_page.h"

namespace {

using fuzz::Require;
using namespace bbsrank;

const PageHeading kHeading{"Board", "Title", "2027-02-01 04:00", "index.html", {}, {}};

// A page's part before the screen's rows and after them.
struct Frame {
  std::string head;
  std::string tail;
};

Frame FrameOf(const std::string& page) {
  const std::size_t start = page.find("<pre>");
  const std::size_t end = page.find("</pre>");
  Require(start != std::string::npos && end != std::string::npos && start < end,
          "the page has its one screen");
  Require(page.find("<pre>", start + 1) == std::string::npos &&
              page.find("</pre>", end + 1) == std::string::npos,
          "the page has one screen only");
  return {page.substr(0, start + 5), page.substr(end)};
}

void RequireUtf8(std::string_view page) {
  for (std::size_t at = 0; at < page.size();) {
    std::size_t size = 1;
    Require(static_cast<unsigned char>(page[at]) < 0x80 || DecodeUtf8(page, at, size).has_value(),
            "the page is UTF-8");
    at += size;
  }
}

constexpr std::array<std::pair<std::string_view, char>, 4> kReferences{
    {{"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}}};

bool IsClassCharacter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == ' ';
}

// The screen's part of the page, its markup taken out and its references resolved: spans of
// classes and nothing else, not nested, around escaped text.
std::string TextOf(std::string_view rows) {
  std::string text;
  bool in_span = false;
  for (std::size_t at = 0; at < rows.size();) {
    const std::string_view rest = rows.substr(at);
    if (rest.starts_with("<span class=\"")) {
      Require(!in_span, "spans are not nested");
      std::size_t end = 13;
      while (end < rest.size() && IsClassCharacter(rest[end])) ++end;
      Require(rest.substr(end).starts_with("\">"), "a span has only its classes");
      in_span = true;
      at += end + 2;
    } else if (rest.starts_with("</span>")) {
      Require(in_span, "a span ends only after it starts");
      in_span = false;
      at += 7;
    } else if (rest[0] == '<' || rest[0] == '>' || rest[0] == '"') {
      Require(false, "no markup character of the input's own");
    } else if (rest[0] == '&') {
      bool known = false;
      for (const auto& [reference, character] : kReferences) {
        if (!rest.starts_with(reference)) continue;
        text += character;
        at += reference.size();
        known = true;
        break;
      }
      Require(known, "an ampersand starts one of the page's references");
    } else {
      Require(rest[0] == '\n' ? !in_span : in_span, "cells are in spans, rows between them");
      text += rest[0];
      ++at;
    }
  }
  Require(!in_span, "the last span ends");
  return text;
}

std::string GlyphsOf(const Screen& screen) {
  std::string text;
  for (int row = 0; row < screen.rows(); ++row) {
    if (row > 0) text += '\n';
    for (int column = 0; column < kScreenColumns; ++column) {
      AppendUtf8(text, Cp437Glyph(screen.at(row, column).character));
    }
  }
  return text;
}

Screen Read(std::string_view bytes, bool ice, std::uint32_t seed) {
  ScreenReader reader;
  if (ice) reader.UseIceColours();
  if (seed == 0) {
    reader.Read(bytes);
    return reader.Finish();
  }
  // Pieces of 0 to 15 bytes, as the seed gives them.
  std::uint32_t state = seed;
  while (!bytes.empty()) {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    const std::size_t piece = std::min<std::size_t>(state % 16, bytes.size());
    reader.Read(bytes.substr(0, piece));
    bytes.remove_prefix(piece);
  }
  return reader.Finish();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const bool ice = (data[0] & 1) != 0;
  const std::uint32_t seed = 0x9E3779B9u ^ data[1];
  const std::string_view bytes(reinterpret_cast<const char*>(data) + 2, size - 2);

  const Screen whole = Read(bytes, ice, 0);
  Require(whole.cells.size() % kScreenColumns == 0, "the screen is whole rows");
  Require(whole.rows() <= kScreenRowLimit, "the screen stops at its last row");
  for (const Cell& cell : whole.cells) {
    Require(cell.foreground <= 15, "a foreground of the 16 colours");
    Require(cell.background <= (ice ? 15 : 7), "a background of the 8, or 16 in iCE colours");
    Require(!(ice && cell.blink), "no blink in iCE colours");
  }
  const Screen pieces = Read(bytes, ice, seed);
  Require(pieces.cells == whole.cells, "pieces draw what the whole draws");

  const std::string page = HtmlPage(whole, kHeading);
  Require(HtmlPage(pieces, kHeading) == page, "pieces give the page the whole gives");
  RequireUtf8(page);
  static const Frame kFrame = FrameOf(HtmlPage(Screen{}, kHeading));
  const Frame frame = FrameOf(page);
  Require(frame.head == kFrame.head && frame.tail == kFrame.tail,
          "the bytes change nothing but the screen's rows");
  const std::string_view rows = std::string_view(page).substr(
      frame.head.size(), page.size() - frame.head.size() - frame.tail.size());
  Require(TextOf(rows) == GlyphsOf(whole), "the rows show the screen's characters");
  return 0;
}
