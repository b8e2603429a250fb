// What a caller's screen shows of a bulletin: its code page 437 bytes and ANSI sequences read
// into rows of 80 cells, as a DOS screen with an ANSI driver draws them.
//
// The screen is as tall as the rows the bulletin reaches, counted from its first row (a
// cursor position is from the top of the bulletin, not of a 25-row window), up to
// kScreenRowLimit rows; the cursor stops at the last of them. Its first kScreenRows rows are
// the screen the caller has before anything scrolls: blank, grey on black, until a clear; a
// row further down scrolls in when the cursor first moves onto it, blank in the background
// in force then, as the driver scrolls. Bytes:
// - a character is drawn at the cursor in the current colours and the cursor moves right;
//   drawing in column 80 moves it to column 1 of the next row at once, as the DOS driver
//   does, so a line of exactly 80 characters ended by CR LF leaves an empty row after it;
// - CR goes to column 1; LF goes down a row, keeping the column; BS goes a column left;
//   TAB draws spaces up to the next column after a multiple of 8, as DOS expands it;
//   BEL shows nothing; NUL is dropped wherever it comes, as terminals drop padding;
//   FF clears the screen as ESC[2J does, as callers' terminals take it;
// - 0x1A ends the bulletin; every other control byte is drawn as its glyph (0x01 a face);
// - ESC [ ... starts a sequence: SGR (m: 0, 1 bold as the bright colour, 5 blink, 7 reverse,
//   22, 25, 27, 30-37, 39, 40-47, 49; a 38 or 48 colour of a larger palette, 5;n or 2;r;g;b,
//   is passed over whole and the codes after it read; a code with sub-parameters, 38:5:n,
//   is passed over; every code of the sequence is read, however many), cursor up, down,
//   forward, back (A B C D, stopping at the edges), position (H and f, 1-based, missing or 0
//   as 1), save and restore (s and u; ESC 7 and ESC 8 keep the colours too), erase in line
//   (K) and in screen (J: 0 to the end of the screen, 1 from the top, both through the
//   cursor; 2 the whole screen, the cursor home; another number, as 3J, which clears a
//   terminal's scrollback, erases nothing). Any other sequence is read and ignored;
// - ESC ] (OSC) up to BEL or ST (ESC \), and ESC P, X, ^ and _ (DCS, SOS, PM, APC) up to ST,
//   show nothing, as terminals swallow them; CAN ends such a string, and an ESC that does not
//   start ST ends it and starts a sequence of its own.
// Erased and cleared cells are spaces in the current colours. The screen erases and clears
// are over is the caller's: at least kScreenRows rows, or as many as the cursor reached. Rows
// that a clear or erase leaves blank in grey on black, as the page around them is, are shown
// only as far as something else reaches; in any other colours they are shown whole.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

namespace bbsrank {

inline constexpr int kScreenColumns = 80;
inline constexpr int kScreenRows = 25;
inline constexpr int kScreenRowLimit = 10000;

struct Cell {
  unsigned char character = ' ';  // code page 437
  std::uint8_t foreground = 7;    // 0-7, and 8-15 for the same colours bright
  std::uint8_t background = 0;    // 0-7, and 8-15 in iCE colours
  bool blink = false;

  bool operator==(const Cell&) const = default;
};

struct Screen {
  std::vector<Cell> cells;  // row after row, kScreenColumns cells each

  int rows() const { return static_cast<int>(cells.size() / kScreenColumns); }
  const Cell& at(int row, int column) const { return cells[row * kScreenColumns + column]; }
};

// Reads bytes into the screen they draw, piece by piece as they come, so that a bulletin is
// drawn while it is written and never kept whole: the pieces draw what the same bytes read
// at once would, wherever they are cut (a sequence cut between two pieces goes on in the
// next). Memory is that of the screen, whatever the bytes' length.
class ScreenReader {
 public:
  ScreenReader();
  ScreenReader(const ScreenReader&) = delete;
  ScreenReader& operator=(const ScreenReader&) = delete;
  ~ScreenReader();

  void Read(std::string_view bytes);
  // The whole screen in iCE colours, as the art's SAUCE record asks: a cell's blink shows as
  // the bright colour of its background, steady, as on a VGA screen set to do so.
  void UseIceColours() { ice_colours_ = true; }
  // The screen drawn so far; a sequence still open is dropped.
  Screen Finish();

 private:
  struct State;
  std::unique_ptr<State> state_;
  bool ice_colours_ = false;
};

// The screen `bytes` draw on an empty screen.
Screen ReadScreen(std::string_view bytes);

}  // namespace bbsrank
