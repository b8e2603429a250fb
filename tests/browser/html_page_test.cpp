// The bulletins' web pages in a real browser: each cell's character and colours as the
// browser shows them, the page asking for nothing else, the index's links, the width at
// two zooms.
#include "web/html_page.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "base/cp437.h"
#include "bulletin/ansi_screen.h"
#include "devtools.h"
#include "expected_layout.h"
#include "screen_rows.h"
#include "testkit.h"

namespace bbsrank {
namespace {

namespace fs = std::filesystem;
using devtools::Json;

// The 16 colours the page must show, as the browser reports them.
constexpr const char* kColours[16] = {
    "rgb(0, 0, 0)",     "rgb(170, 0, 0)",    "rgb(0, 170, 0)",    "rgb(170, 85, 0)",
    "rgb(0, 0, 170)",   "rgb(170, 0, 170)",  "rgb(0, 170, 170)",  "rgb(170, 170, 170)",
    "rgb(85, 85, 85)",  "rgb(255, 85, 85)",  "rgb(85, 255, 85)",  "rgb(255, 255, 85)",
    "rgb(85, 85, 255)", "rgb(255, 85, 255)", "rgb(85, 255, 255)", "rgb(255, 255, 255)",
};

// A screen as the browser shows it, or as a test writes it out: per row the characters
// (UTF-8), the foreground and the background as hex digits, "k" for blinking. A
// hand-written row is as long as it needs to be; the rest is spaces, grey on black, steady.
struct Grid {
  std::vector<std::string> text;
  std::vector<std::string> foreground = {};
  std::vector<std::string> background = {};
  std::vector<std::string> blink = {};
};

// Each row of the page: its characters and, per cell, the colours the browser computed (with
// blinking stopped where it shows the foreground) and whether it blinks.
std::string ReadBackScript() {
  std::string palette;
  for (const char* colour : kColours) palette += devtools::Quoted(colour) + ",";
  return "(() => {\n"
         "  const palette = [" +
         palette +
         "];\n"
         "  const code = (c) => {\n"
         "    const i = palette.indexOf(c);\n"
         "    return i < 0 ? '?' : i.toString(16);\n"
         "  };\n"
         "  for (const a of document.getAnimations()) { a.pause(); a.currentTime = 0; }\n"
         "  const pre = document.querySelector('pre');\n"
         "  const rows = [];\n"
         "  if (pre.textContent === '') return JSON.stringify(rows);\n"
         "  rows.push({text: '', fg: '', bg: '', blink: ''});\n"
         "  for (const node of pre.childNodes) {\n"
         "    const style = getComputedStyle(node.nodeType === 1 ? node : pre);\n"
         "    const fg = code(style.color);\n"
         "    const bg = code(style.backgroundColor);\n"
         "    const k = style.animationName === 'k' ? 'k' : '.';\n"
         "    for (const ch of node.textContent) {\n"
         "      if (ch === '\\n') { rows.push({text: '', fg: '', bg: '', blink: ''}); continue; }\n"
         "      const row = rows[rows.length - 1];\n"
         "      row.text += ch; row.fg += fg; row.bg += bg; row.blink += k;\n"
         "    }\n"
         "  }\n"
         "  return JSON.stringify(rows);\n"
         "})()";
}

// The code points of a UTF-8 text, one string each.
std::vector<std::string> Characters(const std::string& text) {
  std::vector<std::string> out;
  for (std::size_t i = 0; i < text.size();) {
    std::size_t length = 1;
    const auto lead = static_cast<unsigned char>(text[i]);
    if (lead >= 0xF0) {
      length = 4;
    } else if (lead >= 0xE0) {
      length = 3;
    } else if (lead >= 0xC0) {
      length = 2;
    }
    out.push_back(text.substr(i, length));
    i += length;
  }
  return out;
}

// A row of text padded with spaces to 80 characters.
std::string PaddedText(const std::vector<std::string>& rows, std::size_t row) {
  std::string line = row < rows.size() ? rows[row] : "";
  const std::size_t count = Characters(line).size();
  if (count < kScreenColumns) line.append(kScreenColumns - count, ' ');
  return line;
}

std::string Padded(const std::vector<std::string>& rows, std::size_t row, char fill) {
  std::string line = row < rows.size() ? rows[row] : "";
  if (line.size() < kScreenColumns) line.resize(kScreenColumns, fill);
  return line;
}

Grid Expanded(const Grid& grid) {
  Grid full;
  for (std::size_t row = 0; row < grid.text.size(); ++row) {
    full.text.push_back(PaddedText(grid.text, row));
    full.foreground.push_back(Padded(grid.foreground, row, '7'));
    full.background.push_back(Padded(grid.background, row, '0'));
    full.blink.push_back(Padded(grid.blink, row, '.'));
  }
  return full;
}

// A screen cell by cell, as the browser should show it.
Grid GridOf(const Screen& screen) {
  Grid want;
  for (int row = 0; row < screen.rows(); ++row) {
    std::string text, foreground, background, blink;
    for (int column = 0; column < kScreenColumns; ++column) {
      const Cell& cell = screen.at(row, column);
      AppendUtf8(text, Cp437Glyph(cell.character));
      foreground += "0123456789abcdef"[cell.foreground];
      background += "0123456789abcdef"[cell.background];
      blink += cell.blink ? 'k' : '.';
    }
    want.text.push_back(text);
    want.foreground.push_back(foreground);
    want.background.push_back(background);
    want.blink.push_back(blink);
  }
  return want;
}

void ExpectGrid(const Grid& got, const Grid& want, const std::string& what) {
  EXPECT_EQ(got.text, want.text) << what;
  EXPECT_EQ(got.foreground, want.foreground) << what;
  EXPECT_EQ(got.background, want.background) << what;
  EXPECT_EQ(got.blink, want.blink) << what;
}

class HtmlPageInBrowser : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string binary = devtools::FindChromium();
    if (binary.empty()) {
      GTEST_SKIP() << "no chromium binary (/usr/bin/chromium or chromium on PATH); Debian "
                      "package chromium";
    }
    browser_ = std::make_unique<devtools::Browser>(binary);
    ASSERT_EQ(browser_->error(), "");
  }

  // Writes `page` as `name` and loads it; the page must ask for nothing but itself.
  fs::path Show(const std::string& name, const std::string& page) {
    dir_.Write(name, page);
    const fs::path file = dir_ / name;
    EXPECT_TRUE(browser_->Load(file)) << browser_->error();
    EXPECT_EQ(browser_->requests(), std::vector<std::string>{"file://" + file.string()})
        << name << " asked for more than itself";
    return file;
  }

  Grid ReadBack() {
    const std::string value = browser_->Evaluate(ReadBackScript());
    EXPECT_EQ(browser_->error(), "");
    Grid grid;
    const std::optional<Json> rows = devtools::ParseJson(value);
    if (!rows) {
      ADD_FAILURE() << "unreadable rows: " << value;
      return grid;
    }
    for (const Json& row : rows->items) {
      grid.text.push_back(row["text"].text);
      grid.foreground.push_back(row["fg"].text);
      grid.background.push_back(row["bg"].text);
      grid.blink.push_back(row["blink"].text);
    }
    return grid;
  }

  Json Measure() {
    const std::string value = browser_->Evaluate(R"((() => {
  const pre = document.querySelector('pre');
  const style = getComputedStyle(pre);
  const box = pre.getBoundingClientRect();
  const rows = [];
  let first = null, last = null;
  const finish = () => {
    if (!first) return;
    const range = document.createRange();
    range.setStartBefore(first);
    range.setEndAfter(last);
    rows.push(range.getBoundingClientRect().width);
    first = last = null;
  };
  for (const node of pre.childNodes) {
    if (node.nodeType === 3 && node.textContent === '\n') { finish(); continue; }
    if (!first) first = node;
    last = node;
  }
  finish();
  return JSON.stringify({width: box.width, height: box.height, font: parseFloat(style.fontSize),
                         line: parseFloat(style.lineHeight), rows});
})())");
    EXPECT_EQ(browser_->error(), "");
    std::optional<Json> measured = devtools::ParseJson(value);
    EXPECT_TRUE(measured) << value;
    return measured ? *measured : Json{};
  }

  // The page's policies, as [http-equiv, content] pairs in the order of the page.
  std::string Policies() {
    return browser_->Evaluate(
        "JSON.stringify([...document.querySelectorAll('meta[http-equiv]')]"
        ".map(m => [m.httpEquiv, m.content]))");
  }

  void Zoom(int zoom) {
    browser_->Page("Emulation.setDeviceMetricsOverride",
                   R"({"width":)" + std::to_string(1000 / zoom) + R"(,"height":)" +
                       std::to_string(800 / zoom) + R"(,"deviceScaleFactor":)" +
                       std::to_string(zoom) + R"(,"mobile":false})");
    ASSERT_EQ(browser_->error(), "");
  }

  testkit::TempDir dir_;
  std::unique_ptr<devtools::Browser> browser_;
};

const PageHeading kHeading{
    "Halvorine BBS", "Top callers", "2026-12-24 09:00", "index.html", {}, {}};

// The one policy every page and index states: nothing loads but the page's own style.
constexpr std::string_view kPolicies =
    R"([["Content-Security-Policy","default-src 'none'; style-src 'unsafe-inline'"]])";

using namespace std::string_literals;

struct Placeholder {
  std::string_view name;
  std::string value;
};

// `script` with each placeholder's name replaced by its value.
std::string Fill(std::string script, const std::vector<Placeholder>& placeholders) {
  for (const Placeholder& p : placeholders) {
    for (std::size_t at = script.find(p.name); at != std::string::npos;
         at = script.find(p.name, at + p.value.size())) {
      script.replace(at, p.name.size(), p.value);
    }
  }
  return script;
}

using testkit::Full;
using testkit::Repeated;
using testkit::Then;

struct BannerCase {
  const char* what;
  std::string ansi;
  Grid expected;
};

TEST_F(HtmlPageInBrowser, BannersShowEveryCellAsTheTerminalDoes) {
  const std::string x80(80, 'x');
  const BannerCase cases[] = {
      {"block graphics, bold as bright, a background, a control glyph",
       "\x1b[1;34m\xdc\xdc\x1b[0;44;1;37m\xdb\xb2\xb1\xb0 HI \x1b[0m\x01",
       {{"▄▄█▓▒░ HI ☺"}, {"ccffffffff7"}, {"00444444440"}}},
      {"cursor moves, save and restore",
       "AB\x1b[s\x1b[2;5HX\x1b[uC\x1b[3CD\x1b[2BE\x1b[10DF",
       {{"ABC   D", "    X", "F      E"}}},
      {"erase in line with a background",
       "\x1b[41mABCDEF\x1b[3D\x1b[0;42m\x1b[1K\r\n\x1b[43mxyz\x1b[D\x1b[K",
       {{"    EF", "xy"}, {}, {"222211", std::string(80, '3')}}},
      {"erase the screen", "old\r\nrows\x1b[2J\x1b[35mnew", {{"new"}, {"555"}}},
      {"a line longer than 80 columns",
       "\x1b[32m" + x80 + "yz\r\n" + x80 + "\r\nZ",
       {{x80, "yz", x80, "", "Z"}, {std::string(80, '2'), "22", std::string(80, '2'), "", "2"}}},
      {"the end-of-file byte",
       "AB\r\n\x1a"
       "CD\r\n",
       {{"AB"}}},
      {"blink", "\x1b[5;33mA\x1b[25mB", {{"AB"}, {"33"}, {}, {"k."}}},
      {"the blue menu screen",
       "\x1b[0;1;37;44m\x1b[2J\x1b[2;30HWELCOME",
       {Then({"", std::string(29, ' ') + "WELCOME"}, Repeated(23, "")), Repeated(25, Full('f')),
        Repeated(25, Full('4'))}},
      {"ESC[J in a colour",
       "AB\r\nCD\x1b[A\x1b[42m\x1b[J",
       {Then({"AB"}, Repeated(24, "")),
        {},
        Then({"00" + std::string(78, '2')}, Repeated(24, Full('2')))}},
      {"rows after a clear in a colour",
       "\x1b[44m\x1b[2J\r\n\r\n\x1b[0mX",
       {Then({"", "", "X"}, Repeated(22, "")),
        {},
        Then({Full('4'), Full('4'), "0" + std::string(79, '4')}, Repeated(22, Full('4')))}},
      {"the codes after 38;5;n", "\x1b[38;5;100;2;31mA\x1b[48;5;1;44mB", {{"AB"}, {"11"}, {"04"}}},
      {"a 17th code", "\x1b[0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;31mA", {{"A"}, {"1"}}},
      {"NUL", "A\0B\0"s, {{"AB"}}},
      {"OSC", "\x1b]0;title\aA\x1b]2;x\x1b\\B", {{"AB"}}},
      {"block elements keep their characters and colours",
       "\x1b[1;33;41m\xdb\xdc\xdf\xdd\xde\xdd\x1b[5m\xdb",
       {{"█▄▀▌▐▌█"}, {"bbbbbbb"}, {"1111111"}, {"......k"}}},
      {"characters HTML gives a meaning", "<b>&amp;\"'</b>", {{"<b>&amp;\"'</b>"}}},
      {"bulletin rows as the layouts write them",
       expected::RowHead("", " 1", "Mel Okafor          ", "Oslo, Norway") + "\r\n" +
           expected::CreditLine(" ", "RankLIST"),
       {{"  1. Mel Okafor          Oslo, Norway", " RankLIST v1.01 - VOSK/MURTA in 09/94"},
        {"72233" + std::string(20, '7') + std::string(12, '3'),
         // The row's yellow is still in force for the credit line's first space.
         "3"
         "333333333"
         "2"
         "5"
         "2"
         "555"
         "11"
         "7777"
         "3"
         "777777"
         "333"
         "77"
         "2"
         "77"}}},
  };
  int i = 0;
  for (const BannerCase& c : cases) {
    Show("case" + std::to_string(i++) + ".html", HtmlPage(ReadScreen(c.ansi), kHeading));
    ExpectGrid(ReadBack(), Expanded(c.expected), c.what);
  }
}

// A screen that holds all 256 characters, four rows of 64, each in a colour of its own.
Screen EveryCharacter() {
  Screen screen;
  screen.cells.resize(4 * kScreenColumns);
  for (int byte = 0; byte < 256; ++byte) {
    Cell& cell = screen.cells[(byte / 64) * kScreenColumns + byte % 64];
    cell.character = static_cast<unsigned char>(byte);
    cell.foreground = static_cast<std::uint8_t>(byte % 16);
    cell.background = static_cast<std::uint8_t>(byte % 8);
  }
  return screen;
}

// Blink blinks: the foreground is hidden half of the time, and shown steady to a reader who
// asks for less motion. With iCE colours the same cells show a bright background instead.
TEST_F(HtmlPageInBrowser, BlinkBlinksAndIceColoursShowBrightBackgrounds) {
  const std::string ansi = "\x1b[5;44mA\x1b[25mB\x1b[5;7;31mC";
  Show("blink.html", HtmlPage(ReadScreen(ansi), kHeading));
  ExpectGrid(ReadBack(), Expanded({{"ABC"}, {"774"}, {"441"}, {"k.k"}}), "blinking");
  // The foreground of A at points of the blink's period, 0.457 s: shown, then hidden.
  const std::string at =
      "JSON.stringify([0, 0.1, 0.3, 0.44, 0.5].map(t => {\n"
      "  for (const a of document.getAnimations()) { a.pause(); a.currentTime = t * 1000; }\n"
      "  return getComputedStyle(document.querySelector('pre span')).color;\n"
      "}))";
  EXPECT_EQ(browser_->Evaluate(at),
            R"js(["rgb(170, 170, 170)","rgb(170, 170, 170)","rgba(0, 0, 0, 0)",)js"
            R"js("rgba(0, 0, 0, 0)","rgb(170, 170, 170)"])js");
  EXPECT_EQ(browser_->Evaluate("String(document.getAnimations().length)"), "2");

  browser_->Page("Emulation.setEmulatedMedia",
                 R"({"features":[{"name":"prefers-reduced-motion","value":"reduce"}]})");
  ASSERT_EQ(browser_->error(), "");
  Show("steady.html", HtmlPage(ReadScreen(ansi), kHeading));
  EXPECT_EQ(browser_->Evaluate("String(document.getAnimations().length)"), "0");
  ExpectGrid(ReadBack(), Expanded({{"ABC"}, {"774"}, {"441"}}), "steady");
  browser_->Page("Emulation.setEmulatedMedia", R"({"features":[]})");

  ScreenReader ice;
  ice.UseIceColours();
  ice.Read(ansi);
  Show("ice.html", HtmlPage(ice.Finish(), kHeading));
  ExpectGrid(ReadBack(), Expanded({{"ABC"}, {"774"}, {"c49"}}), "iCE colours");
  EXPECT_EQ(browser_->Evaluate("String(document.getAnimations().length)"), "0");
}

// Rows of block elements and of backgrounds: each check covers rows from..to (of the page
// BlockRows draws) and says the colour of its first and last pixel rows (and of all of them
// when "whole"), or for half blocks side by side, of each cell's left and right quarter.
constexpr std::string_view kBlockChecks = R"([
    {"what": "two rows of full blocks", "from": 0, "to": 2, "top": "255,255,85", "bottom": "255,255,85", "whole": true},
    {"what": "lower halves", "from": 2, "to": 3, "top": "170,0,0", "bottom": "255,255,85", "whole": false},
    {"what": "upper halves", "from": 3, "to": 4, "top": "255,255,85", "bottom": "170,0,0", "whole": false},
    {"what": "full and lower blocks, blue on blue", "from": 4, "to": 5, "top": "0,0,170", "bottom": "0,0,170", "whole": true},
    {"what": "left and right halves, blue on blue", "from": 5, "to": 6, "top": "0,0,170", "bottom": "0,0,170", "whole": true},
    {"what": "spaces in spans of their own", "from": 6, "to": 7, "top": "0,0,170", "bottom": "0,0,170", "whole": true},
    {"what": "left halves", "from": 7, "to": 8, "left": "255,255,85", "right": "170,0,0"},
    {"what": "right halves", "from": 8, "to": 9, "left": "170,0,0", "right": "255,255,85"}
  ])";

std::string BlockRows() {
  // 79 cells and a last one in grey on black; the 80th wraps to the next row.
  const auto row = [](const std::string& colours, const std::string& cells) {
    return colours + cells + "\x1b[0m ";
  };
  const auto times = [](int count, const std::string& cells) {
    std::string out;
    for (int i = 0; i < count; ++i) out += cells;
    return out;
  };
  const std::string yellow_on_red = "\x1b[0;1;33;41m";
  const std::string blue_on_blue = "\x1b[0;34;44m";
  // Blink changes only the span, not the background: the spaces' backgrounds must meet too.
  const std::string spans_of_spaces = "\x1b[0;44m" + times(39, " \x1b[5m \x1b[25m") + " ";
  return row(yellow_on_red, times(79, "\xdb")) +              // 0: full blocks
         row(yellow_on_red, times(79, "\xdb")) +              // 1: and again
         row(yellow_on_red, times(79, "\xdc")) +              // 2: lower halves
         row(yellow_on_red, times(79, "\xdf")) +              // 3: upper halves
         row(blue_on_blue, times(39, "\xdb\xdc") + "\xdb") +  // 4: mixed
         row(blue_on_blue, times(39, "\xdd\xde") + "\xdd") +  // 5: left, right
         row("", spans_of_spaces) +                           // 6
         row(yellow_on_red, times(79, "\xdd")) +              // 7: left halves
         row(yellow_on_red, times(79, "\xde"));               // 8: right halves
}

// What a screenshot of the page `browser` shows at `scale` device pixels to the CSS pixel
// breaks of the checks: a list of faults, "[]" when none.
std::string SeamsIn(devtools::Browser& browser, double scale) {
  // Where each row's first 79 cells are, in CSS pixels.
  const std::string boxes = browser.Evaluate(R"((() => {
  const rows = [];
  let nodes = [];
  const finish = () => {
    const first = nodes[0].getBoundingClientRect();
    const last = nodes[nodes.length - 2].getBoundingClientRect();
    rows.push([first.left, first.top, last.right, first.bottom]);
    nodes = [];
  };
  for (const node of document.querySelector('pre').childNodes) {
    if (node.nodeType === 3 && node.textContent === '\n') { finish(); continue; }
    nodes.push(node);
  }
  finish();
  return JSON.stringify(rows);
})())");
  const Json shot = browser.Page("Page.captureScreenshot", R"({"format":"png"})");
  if (!browser.error().empty()) return browser.error();
  const std::string found = browser.Evaluate(Fill(R"js((async () => {
  const boxes = BOXES;
  const checks = CHECKS;
  const scale = SCALE;
  const png = Uint8Array.from(atob(PNG), c => c.charCodeAt(0));
  const image = await createImageBitmap(new Blob([png], {type: 'image/png'}));
  if (Math.abs(image.width - scale * window.innerWidth) > 1) return 'the screenshot is ' + image.width + ' pixels wide';
  const canvas = new OffscreenCanvas(image.width, image.height);
  const context = canvas.getContext('2d');
  context.drawImage(image, 0, 0);
  const pixels = context.getImageData(0, 0, image.width, image.height).data;
  const at = (x, y) => {
    const i = (y * image.width + x) * 4;
    return pixels[i] + ',' + pixels[i + 1] + ',' + pixels[i + 2];
  };
  const faults = [];
  for (const c of checks) {
    const first = boxes[c.from], last = boxes[c.to - 1];
    if (c.left) {
      // Each cell's left and right quarters, across its row's middle.
      const width = (first[2] - first[0]) / 79, y = Math.round((first[1] + first[3]) / 2 * scale);
      for (let i = 0; i < 79; ++i) {
        const left = at(Math.round((first[0] + (i + 0.25) * width) * scale), y);
        const right = at(Math.round((first[0] + (i + 0.75) * width) * scale), y);
        if (left !== c.left || right !== c.right) {
          faults.push(c.what + ': cell ' + i + ' shows ' + left + ' and ' + right);
          break;
        }
      }
      continue;
    }
    const x0 = Math.ceil(first[0] * scale) + 1, x1 = Math.floor(first[2] * scale) - 1;
    const y0 = Math.ceil(first[1] * scale) + 1, y1 = Math.floor(last[3] * scale) - 1;
    if (at(x0, y0) !== c.top) faults.push(c.what + ': top ' + at(x0, y0));
    if (at(x0, y1 - 1) !== c.bottom) faults.push(c.what + ': bottom ' + at(x0, y1 - 1));
    for (let y = y0; y < y1; ++y) {
      const want = c.whole ? c.top : at(x0, y);
      let x = x0;
      while (x < x1 && at(x, y) === want) ++x;
      if (x < x1) {
        faults.push(c.what + ': ' + at(x, y) + ' at (' + x + ', ' + y + '), not ' + want);
        break;
      }
    }
  }
  return JSON.stringify(faults);
})())js",
                                                  {{"BOXES", boxes},
                                                   {"CHECKS", std::string(kBlockChecks)},
                                                   {"SCALE", std::to_string(scale)},
                                                   {"PNG", devtools::Quoted(shot["data"].text)}}),
                                             true);
  return browser.error().empty() ? found : browser.error();
}

// Rows of block elements in one colour show that one colour across every cell boundary and
// from one row to the next, at any zoom: no seam where two glyphs meet. Each zoom on a browser
// started at that scale, as a zoomed page or a screen of that density draws (the DevTools'
// emulation of a device draws through a transform of its own, which no reader's browser
// does), in the page's first font, then in its second, whose glyphs are less tall than a row.
TEST_F(HtmlPageInBrowser, BlockElementsJoinAcrossCellBoundariesAtAnyZoom) {
  Show("blocks.html", HtmlPage(ReadScreen(BlockRows()), kHeading));
  for (const double zoom : {1.0, 2.0, 1.5}) {
    const std::string size = std::to_string(static_cast<int>(1000 * zoom)) + "," +
                             std::to_string(static_cast<int>(500 * zoom));
    devtools::Browser scaled(
        devtools::FindChromium(),
        {"--force-device-scale-factor=" + std::to_string(zoom), "--window-size=" + size});
    ASSERT_EQ(scaled.error(), "");
    ASSERT_TRUE(scaled.Load(dir_ / "blocks.html")) << scaled.error();
    for (const char* font : {"DejaVu Sans Mono", "Liberation Mono"}) {
      scaled.Evaluate("document.querySelector('pre').style.fontFamily = '\"" + std::string(font) +
                      "\"'; ''");
      EXPECT_EQ(SeamsIn(scaled, zoom), "[]") << font << ", zoom " << zoom;
    }
  }
}

TEST_F(HtmlPageInBrowser, EveryCharacterOfTheCodePage) {
  Show("all.html", HtmlPage(EveryCharacter(), kHeading));
  const Grid got = ReadBack();
  ASSERT_EQ(got.text.size(), 4u);
  for (int row = 0; row < 4; ++row) {
    const std::vector<std::string> shown = Characters(got.text[row]);
    ASSERT_EQ(shown.size(), static_cast<std::size_t>(kScreenColumns));
    for (int column = 0; column < 64; ++column) {
      const int byte = row * 64 + column;
      std::string want;
      AppendUtf8(want, Cp437Glyph(static_cast<unsigned char>(byte)));
      EXPECT_EQ(shown[column], want) << byte;
      EXPECT_EQ(got.foreground[row][column], "0123456789abcdef"[byte % 16]) << byte;
      EXPECT_EQ(got.background[row][column], '0' + byte % 8) << byte;
    }
  }
}

TEST_F(HtmlPageInBrowser, TheSampleBoardsBulletinsShowTheirScreens) {
  testkit::TempDir board;
  testkit::WriteDemoBoard(board);
  const testkit::RunResult run = testkit::Run("bbsrank", {"10"}, board.path());
  ASSERT_EQ(run.status, 0) << run.err;
  for (const char* bulletin : {"ringlist.ans", "noters.ans", "grabnums.ans", "sendnums.ans",
                               "sendsize.ans", "grabsize.ans", "xfers.ans", "best-pcb.ans"}) {
    const Screen screen = ReadScreen(board.Read(bulletin));
    const Grid want = GridOf(screen);
    ASSERT_GT(want.text.size(), 10u) << bulletin;
    Show(std::string(bulletin) + ".html", HtmlPage(screen, kHeading));
    ExpectGrid(ReadBack(), want, bulletin);
  }
}

// The pages bbsrank --html writes, opened where it wrote them: each shows its bulletin's
// screen, banner included, under the board's name it was given and the list's title, and the
// index links every page.
TEST_F(HtmlPageInBrowser, ThePagesBbsrankWritesShowItsBulletins) {
  testkit::TempDir board;
  testkit::WriteDemoBoard(board);
  fs::create_directory(board / "web");
  const testkit::RunResult run =
      testkit::Run("bbsrank", {"--html", "web", "--board-name", "Halvorine", "10"}, board.path());
  ASSERT_EQ(run.status, 0) << run.err;
  const std::vector<std::pair<std::string, std::string>> pages = {
      {"ringlist", "The board's 10 most frequent callers, by number of calls"},
      {"noters", "The board's 10 top message posters, with totals over all users"},
      {"grabnums", "The board's 10 top downloaders by files, with the board's totals"},
      {"sendnums", "The board's 10 top uploaders by files, with the board's totals"},
      {"sendsize", "The board's 10 top uploaders by bytes, with the board's totals"},
      {"grabsize", "The board's 10 top downloaders by bytes, with the board's totals"},
      {"xfers", "The top ten uploaders and downloaders by bytes, with the time of the run"},
      {"best-pcb", "The top five uploaders and downloaders, boxed, in thousands of bytes"},
  };
  const std::string base = "file://" + (board / "web").string() + "/";
  for (const auto& [page, title] : pages) {
    SCOPED_TRACE(page);
    const fs::path file = board / "web" / (page + ".html");
    ASSERT_TRUE(browser_->Load(file)) << browser_->error();
    EXPECT_EQ(browser_->requests(), std::vector<std::string>{"file://" + file.string()});
    ExpectGrid(ReadBack(), Expanded(GridOf(ReadScreen(board.Read(page + ".ans")))), page);
    EXPECT_EQ(Policies(), kPolicies);
    const std::string shown = browser_->Evaluate("document.title");
    EXPECT_TRUE(shown.starts_with("Halvorine - " + title + " - ")) << shown;
    EXPECT_EQ(browser_->Evaluate("document.querySelector('.caption a').href"), base + "index.html");
  }
  const fs::path index = board / "web" / "index.html";
  ASSERT_TRUE(browser_->Load(index)) << browser_->error();
  EXPECT_EQ(Policies(), kPolicies);
  const std::optional<Json> links = devtools::ParseJson(browser_->Evaluate(
      "JSON.stringify([...document.querySelectorAll('a')].map(a => [a.href, a.textContent]))"));
  ASSERT_TRUE(links);
  ASSERT_EQ(links->items.size(), pages.size());
  for (std::size_t i = 0; i < pages.size(); ++i) {
    EXPECT_EQ(links->items[i].items[0].text, base + pages[i].first + ".html");
    EXPECT_EQ(links->items[i].items[1].text, pages[i].second);
  }
}

// The policy is stated exactly, once, by pages and indexes alike, and the browser holds the
// page to it: a style that would load an image or a font is refused.
TEST_F(HtmlPageInBrowser, EveryPageAndIndexStatesThePolicyExactly) {
  const PageLink links[] = {{"ringlist.html", "Top callers"}};
  Show("page.html", HtmlPage(ReadScreen("\x1b[1;31mA\xdb"), kHeading));
  EXPECT_EQ(Policies(), kPolicies);
  EXPECT_EQ(browser_->Evaluate(R"js(new Promise(done => {
  const refused = [];
  document.addEventListener('securitypolicyviolation', e => refused.push(e.effectiveDirective));
  const style = document.createElement('style');
  style.textContent = "body { background-image: url(x.png); } " +
      "@font-face { font-family: f; src: url(f.woff); } pre { font-family: f; }";
  document.head.append(style);
  document.body.offsetWidth;
  setTimeout(() => done(JSON.stringify(refused.sort())), 500);
}))js",
                               true),
            R"(["font-src","img-src"])");
  Show("index.html", HtmlIndex(kHeading, links));
  EXPECT_EQ(Policies(), kPolicies);
}

TEST_F(HtmlPageInBrowser, TheTitleAndCaptionNameTheBoardTheListAndTheTime) {
  const PageHeading heading{
      "Caf\xC3\xA9 <BBS>", "Top callers", "2026-12-24 09:00", "index.html", {}, {}};
  Show("page.html", HtmlPage(ReadScreen("A"), heading));
  EXPECT_EQ(browser_->Evaluate("document.title"), "Café <BBS> - Top callers - 2026-12-24 09:00");
  EXPECT_EQ(browser_->Evaluate("document.querySelector('.caption').textContent"),
            "Café <BBS> - Top callers - 2026-12-24 09:00 - all lists");
  EXPECT_EQ(browser_->Evaluate("document.characterSet"), "UTF-8");
  EXPECT_EQ(browser_->Evaluate("document.compatMode"), "CSS1Compat");
}

// The board's name and the period where there are, each as written, markup and all; where
// there is no name, none; bytes that are not UTF-8 and control characters never reach the
// page as they are.
TEST_F(HtmlPageInBrowser, TheTitleNamesThePeriodAndNoBoardWithoutAName) {
  const std::string period = "this week, 2027-W05, since Monday 2027-02-01 04:00";
  const struct {
    const char* what;
    PageHeading heading;
    std::string title;
  } cases[] = {
      {"a period",
       {"Halvorine", "Top callers", "2027-02-03 04:30", "index.html", period, {}},
       "Halvorine - Top callers - " + period + " - 2027-02-03 04:30"},
      {"no board",
       {{}, "Top callers", "2027-02-03 04:30", "index.html", {}, {}},
       "Top callers - 2027-02-03 04:30"},
      {"no board, a period",
       {{}, "Top callers", "2027-02-03 04:30", "index.html", period, {}},
       "Top callers - " + period + " - 2027-02-03 04:30"},
      {"markup, in another script",
       {"</title><script>x()</script> \xE6\x9D\xB1\xE4\xBA\xAC & \"BBS\"",
        "Top callers",
        "2027-02-03 04:30",
        "index.html",
        "<b>last month</b>",
        {}},
       "</title><script>x()</script> 東京 & \"BBS\" - Top callers - <b>last month</b> - "
       "2027-02-03 04:30"},
      {"bytes that are no UTF-8, control characters",
       {"A\xE9\xC3 \x1B[2J\xC2\x85Z", "Top callers", "2027-02-03 04:30", "index.html", {}, {}},
       "A\uFFFD\uFFFD \uFFFD[2J\uFFFDZ - Top callers - 2027-02-03 04:30"},
  };
  int i = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Show("titled" + std::to_string(i++) + ".html", HtmlPage(ReadScreen("A"), c.heading));
    EXPECT_EQ(browser_->Evaluate("document.title"), c.title);
    EXPECT_EQ(browser_->Evaluate("document.querySelector('.caption').textContent"),
              c.title + " - all lists");
    EXPECT_EQ(browser_->Evaluate("String(document.querySelectorAll('script, b').length)"), "0");
  }
}

// A period's index names the board and the period, and links back to the board's index.
TEST_F(HtmlPageInBrowser, APeriodsIndexNamesItAndLinksBackToTheBoardsIndex) {
  fs::create_directories(dir_ / "week");
  dir_.Write("index.html", HtmlIndex(kHeading, {}));
  const PageLink links[] = {{"ringlist.html", "Top callers"}};
  const std::string period = "last month, 2027-01, closed 2027-02-01";
  const fs::path index = Show(
      "week/index.html",
      HtmlIndex({"Halvorine", "The board's lists", "2027-02-01 04:30", {}, period, "../index.html"},
                links));
  EXPECT_EQ(browser_->Evaluate("document.title"),
            "Halvorine - The board's lists - " + period + " - 2027-02-01 04:30");
  EXPECT_EQ(browser_->Evaluate("document.querySelector('h1').textContent"), "Halvorine");
  EXPECT_EQ(browser_->Evaluate("document.querySelector('h2').textContent"), period);
  const std::optional<Json> shown = devtools::ParseJson(browser_->Evaluate(
      "JSON.stringify([...document.querySelectorAll('a')].map(a => [a.href, a.textContent]))"));
  ASSERT_TRUE(shown);
  ASSERT_EQ(shown->items.size(), 2u);
  EXPECT_EQ(shown->items[0].items[0].text, "file://" + (dir_ / "week/ringlist.html").string());
  EXPECT_EQ(shown->items[1].items[0].text, "file://" + (dir_ / "index.html").string());
  EXPECT_EQ(shown->items[1].items[1].text, "all the board's lists");

  // Without a board's name the heading is the index's title; without a period, no second one.
  Show("plain.html", HtmlIndex({{}, "The board's lists", "2027-02-01 04:30", {}, {}, {}}, links));
  EXPECT_EQ(browser_->Evaluate("document.querySelector('h1').textContent"), "The board's lists");
  EXPECT_EQ(browser_->Evaluate("String(document.querySelectorAll('h2').length)"), "0");
  EXPECT_EQ(browser_->Evaluate("String(document.querySelectorAll('a').length)"), "1");
}

TEST_F(HtmlPageInBrowser, TheIndexLinksEveryPageAndEachPageLinksBack) {
  const PageLink links[] = {
      {"ringlist.html", "Top callers"},
      {"noters.html", "Top message posters"},
      {"week/best-pcb.html", "Best of the week"},
      {"a b.html", "Spaces & signs"},
  };
  for (const PageLink& link : links) {
    fs::create_directories((dir_ / std::string(link.file)).parent_path());
    dir_.Write(link.file, HtmlPage(ReadScreen("x"), kHeading));
  }
  const fs::path index = Show("index.html", HtmlIndex(kHeading, links));
  const std::optional<Json> shown = devtools::ParseJson(browser_->Evaluate(
      "JSON.stringify([...document.querySelectorAll('a')].map(a => [a.href, a.textContent]))"));
  ASSERT_TRUE(shown);
  const std::string base = "file://" + dir_.path().string() + "/";
  const std::vector<std::pair<std::string, std::string>> want = {
      {base + "ringlist.html", "Top callers"},
      {base + "noters.html", "Top message posters"},
      {base + "week/best-pcb.html", "Best of the week"},
      {base + "a%20b.html", "Spaces & signs"},
  };
  ASSERT_EQ(shown->items.size(), want.size());
  for (std::size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(shown->items[i].items[0].text, want[i].first);
    EXPECT_EQ(shown->items[i].items[1].text, want[i].second);
  }
  EXPECT_EQ(browser_->Evaluate("document.title"), "Halvorine BBS - Top callers - 2026-12-24 09:00");

  // Every link leads to a page there, and that page back to the index.
  for (const PageLink& link : links) {
    ASSERT_TRUE(fs::exists(dir_ / std::string(link.file))) << link.file;
  }
  Show("ringlist.html", HtmlPage(ReadScreen("x"), kHeading));
  EXPECT_EQ(browser_->Evaluate("document.querySelector('.caption a').href"),
            "file://" + index.string());
}

TEST_F(HtmlPageInBrowser, EightyCellsWideAtAnyZoom) {
  Show("all.html", HtmlPage(EveryCharacter(), kHeading));
  std::vector<double> widths;
  for (int zoom : {1, 2}) {
    Zoom(zoom);
    const Json m = Measure();
    const double width = m["width"].Number();
    ASSERT_GT(width, 0) << zoom;
    ASSERT_EQ(m["rows"].items.size(), 4u) << zoom;
    // Every row, all 256 characters among them, fills the 80 cells exactly: no glyph is
    // wider or narrower than a cell, and no row wraps.
    for (const Json& row : m["rows"].items) EXPECT_NEAR(row.Number(), width, 0.5) << zoom;
    EXPECT_NEAR(m["height"].Number(), 4 * m["line"].Number(), 1.0) << zoom;
    widths.push_back(width / m["font"].Number());
  }
  EXPECT_NEAR(widths[0], widths[1], 0.01);
}

}  // namespace
}  // namespace bbsrank
