#include "web/html_page.h"

#include <array>
#include <cstdint>
#include <optional>

#include "base/cp437.h"

namespace bbsrank {
namespace {

// The 16 colours as a VGA screen shows them: black, red, green, brown, blue, magenta,
// cyan, grey, then the bright ones.
constexpr std::array<std::string_view, 16> kPalette{
    "#000000", "#aa0000", "#00aa00", "#aa5500", "#0000aa", "#aa00aa", "#00aaaa", "#aaaaaa",
    "#555555", "#ff5555", "#55ff55", "#ffff55", "#5555ff", "#ff55ff", "#55ffff", "#ffffff",
};

// A screen cell is 1ch wide and its rows touch, so that block graphics join up; ligatures and
// kerning would move cells.
constexpr std::string_view kFonts =
    "\"DejaVu Sans Mono\", \"Liberation Mono\", Menlo, Consolas, \"Courier New\", monospace";

// Each span as tall as its row, so that the backgrounds of one row meet those of the next.
constexpr std::string_view kCellStyle =
    "pre span { display: inline-block; height: 1.15em; vertical-align: top; }\n";

// Blink as a VGA screen blinks: the foreground hidden half of each 32 frames at 70 Hz. Steady
// for a reader who asks for less motion.
constexpr std::string_view kBlinkStyle =
    ".k { animation: k 0.457s step-end infinite; }\n"
    "@keyframes k { 50% { color: transparent; } }\n"
    "@media (prefers-reduced-motion: reduce) { .k { animation: none; } }\n";

// The block elements' glyphs are hidden, and the cell's background drawn in its foreground
// colour: whole, the lower, upper, left or right half.
constexpr std::string_view kShapeStyle =
    ".sf, .sl, .su, .sw, .se { -webkit-text-fill-color: transparent; }\n"
    ".sf { background-image: linear-gradient(currentColor, currentColor); }\n"
    ".sl { background-image: linear-gradient(transparent 50%, currentColor 50%); }\n"
    ".su { background-image: linear-gradient(currentColor 50%, transparent 50%); }\n"
    ".sw { background-image: linear-gradient(to right, currentColor 50%, transparent 50%); }\n"
    ".se { background-image: linear-gradient(to right, transparent 50%, currentColor 50%); }\n";

// Nothing but the page's own style may load.
constexpr std::string_view kPolicy = "default-src 'none'; style-src 'unsafe-inline'";

void AppendEscaped(std::string& out, char16_t code) {
  switch (code) {
    case '&':
      out += "&amp;";
      break;
    case '<':
      out += "&lt;";
      break;
    case '>':
      out += "&gt;";
      break;
    case '"':
      out += "&quot;";
      break;
    default:
      AppendUtf8(out, code);
      break;
  }
}

// UTF-8 text as escaped HTML text; a byte that is not UTF-8, and a control character (which
// has no place in a title), as U+FFFD.
void AppendText(std::string& out, std::string_view utf8) {
  for (std::size_t at = 0; at < utf8.size();) {
    const auto byte = static_cast<unsigned char>(utf8[at]);
    if (byte < 0x80) {
      AppendEscaped(out, byte < 0x20 || byte == 0x7F ? u'\uFFFD' : byte);
      ++at;
      continue;
    }
    std::size_t size = 1;
    const std::optional<char32_t> character = DecodeUtf8(utf8, at, size);
    if (!character || *character < 0xA0) {
      AppendUtf8(out, u'\uFFFD');
      at += character ? size : 1;
      continue;
    }
    out += utf8.substr(at, size);
    at += size;
  }
}

// A relative address: letters, digits and "-._~/" as they are, every other byte as %XX.
void AppendAddress(std::string& out, std::string_view file) {
  for (char c : file) {
    const auto byte = static_cast<unsigned char>(c);
    const bool plain = (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') ||
                       (byte >= '0' && byte <= '9') || c == '-' || c == '.' || c == '_' ||
                       c == '~' || c == '/';
    if (plain) {
      out += c;
    } else {
      constexpr std::string_view kHex = "0123456789ABCDEF";
      out += '%';
      out += kHex[byte >> 4];
      out += kHex[byte & 0x0F];
    }
  }
}

// "<board> - <title> - <period> - <time>", without the board or the period where there is none.
void AppendHeadingLine(std::string& out, const PageHeading& heading) {
  for (std::string_view part : {heading.board_name, heading.title, heading.period}) {
    if (part.empty()) continue;
    AppendText(out, part);
    out += " - ";
  }
  AppendText(out, heading.run_time);
}

void AppendHead(std::string& out, const PageHeading& heading, std::string_view style) {
  out += "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n";
  out += "<meta http-equiv=\"Content-Security-Policy\" content=\"";
  out += kPolicy;
  out += "\">\n<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n";
  out += "<title>";
  AppendHeadingLine(out, heading);
  out += "</title>\n<style>\n";
  out += "body { margin: 1rem; background: #000000; color: #aaaaaa; font-family: ";
  out += kFonts;
  out += "; }\n";
  out += "a { color: #55ffff; }\n";
  out += ".caption { font-size: 0.8em; }\n";
  out += style;
  out += "</style>\n</head>\n<body>\n";
}

// The block elements, drawn as the cell's background in its foreground colour: glyphs drawn
// at the fractional positions a cell's width gives leave a darker seam where two meet, and
// backgrounds, which the browser rounds to whole pixels, do not.
enum class Shape : std::uint8_t { Glyph, Full, Lower, Upper, Left, Right };

Shape ShapeOf(unsigned char character) {
  switch (character) {
    case 0xDB:
      return Shape::Full;
    case 0xDC:
      return Shape::Lower;
    case 0xDF:
      return Shape::Upper;
    case 0xDD:
      return Shape::Left;
    case 0xDE:
      return Shape::Right;
    default:
      return Shape::Glyph;
  }
}

// Each shape's class, none for a glyph.
constexpr std::array<std::string_view, 6> kShapeClasses{"", " sf", " sl", " su", " sw", " se"};

void AppendSpanStart(std::string& out, const Cell& cell) {
  out += "<span class=\"f";
  if (cell.foreground >= 10) out += '1';
  out += static_cast<char>('0' + cell.foreground % 10);
  out += " b";
  if (cell.background >= 10) out += '1';
  out += static_cast<char>('0' + cell.background % 10);
  if (cell.blink) out += " k";
  out += kShapeClasses[static_cast<std::size_t>(ShapeOf(cell.character))];
  out += "\">";
}

// Each byte's character as escaped UTF-8, made once per page.
struct CellTexts {
  std::array<std::array<char, 8>, 256> text{};
  std::array<unsigned char, 256> size{};

  CellTexts() {
    std::string one;
    for (int byte = 0; byte < 256; ++byte) {
      one.clear();
      AppendEscaped(one, Cp437Glyph(static_cast<unsigned char>(byte)));
      one.copy(text[byte].data(), text[byte].size());
      size[byte] = static_cast<unsigned char>(one.size());
    }
  }
  std::string_view Of(unsigned char byte) const { return {text[byte].data(), size[byte]}; }
};

// Cells that one span draws: the same colours and the same shape. Half blocks beside each
// other take a span each, so that each is drawn over its own cell.
bool DrawnAlike(const Cell& a, const Cell& b) {
  const Shape shape = ShapeOf(a.character);
  return a.foreground == b.foreground && a.background == b.background && a.blink == b.blink &&
         shape == ShapeOf(b.character) && shape != Shape::Left && shape != Shape::Right;
}

}  // namespace

std::string HtmlPage(const Screen& screen, const PageHeading& heading) {
  std::string style =
      "pre { margin: 0 0 1em 0; width: 80ch; font: inherit; font-size: 1em; line-height: 1.15; "
      "white-space: pre; font-variant-ligatures: none; font-kerning: none; "
      "letter-spacing: 0; }\n";
  style += kCellStyle;
  for (std::size_t i = 0; i < kPalette.size(); ++i) {
    style += ".f" + std::to_string(i) + " { color: " + std::string(kPalette[i]) + "; }\n";
  }
  for (std::size_t i = 0; i < kPalette.size(); ++i) {
    style +=
        ".b" + std::to_string(i) + " { background-color: " + std::string(kPalette[i]) + "; }\n";
  }
  style += kBlinkStyle;
  style += kShapeStyle;

  const CellTexts texts;
  std::string out;
  out.reserve(4096 + static_cast<std::size_t>(screen.rows()) * kScreenColumns * 4);
  AppendHead(out, heading, style);
  out += "<pre>";
  for (int row = 0; row < screen.rows(); ++row) {
    if (row > 0) out += '\n';
    int column = 0;
    while (column < kScreenColumns) {
      const Cell& first = screen.at(row, column);
      AppendSpanStart(out, first);
      do {
        out += texts.Of(screen.at(row, column).character);
        ++column;
      } while (column < kScreenColumns && DrawnAlike(screen.at(row, column), first));
      out += "</span>";
    }
  }
  out += "</pre>\n<p class=\"caption\">";
  AppendHeadingLine(out, heading);
  if (!heading.index_file.empty()) {
    out += " - <a href=\"";
    AppendAddress(out, heading.index_file);
    out += "\">all lists</a>";
  }
  out += "</p>\n</body>\n</html>\n";
  return out;
}

std::string HtmlIndex(const PageHeading& heading, std::span<const PageLink> pages) {
  std::string out;
  AppendHead(out, heading, "li { margin: 0.3em 0; }\n");
  out += "<h1>";
  AppendText(out, heading.board_name.empty() ? heading.title : heading.board_name);
  out += "</h1>\n";
  if (!heading.period.empty()) {
    out += "<h2>";
    AppendText(out, heading.period);
    out += "</h2>\n";
  }
  out += "<ul>\n";
  for (const PageLink& page : pages) {
    out += "<li><a href=\"";
    AppendAddress(out, page.file);
    out += "\">";
    AppendText(out, page.title);
    out += "</a></li>\n";
  }
  out += "</ul>\n";
  if (!heading.board_index.empty()) {
    out += "<p><a href=\"";
    AppendAddress(out, heading.board_index);
    out += "\">all the board's lists</a></p>\n";
  }
  out += "<p class=\"caption\">";
  AppendHeadingLine(out, heading);
  out += "</p>\n</body>\n</html>\n";
  return out;
}

}  // namespace bbsrank
