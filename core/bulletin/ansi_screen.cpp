#include "bulletin/ansi_screen.h"

#include <algorithm>
#include <array>

namespace bbsrank {
namespace {

constexpr char kEscape = 0x1B;
constexpr char kEndOfFile = 0x1A;
constexpr char kCancel = 0x18;
constexpr char kBell = 0x07;

// The colours in force and how they draw a cell.
struct Colours {
  std::uint8_t foreground = 7;
  std::uint8_t background = 0;
  bool bold = false;
  bool blink = false;
  bool reverse = false;

  Cell Draw(unsigned char character) const {
    const std::uint8_t front = reverse ? background : foreground;
    const std::uint8_t back = reverse ? foreground : background;
    return {character, static_cast<std::uint8_t>(front + (bold ? 8 : 0)), back, blink};
  }
};

struct Cursor {
  int row = 0;
  int column = 0;
};

// A blank a caller tells from the page around the screen: a background other than black, or
// blink (which iCE colours show as a bright background).
bool Shows(const Cell& blank) {
  return blank.background != 0 || blank.blink;
}

// A sequence's numbers, read as they come, in the same memory however many there are: the
// first two for the sequences that take a count or a position, and every one of them read
// into the colours that SGR would select.
struct Parameters {
  std::array<int, 2> first{};
  int count = 0;         // numbers begun, up to 3; a missing number is 0
  int value = 0;         // the number being read
  bool sub = false;      // it has sub-parameters (38:5:n)
  bool any_sub = false;  // one of them had
  Colours colours;       // what the numbers so far select
  bool palette = false;  // after 38 or 48: the next number says how many are its colour's
  int skip = 0;          // numbers still to pass over as a larger palette's colour

  int At(int i) const { return i < count && i < static_cast<int>(first.size()) ? first[i] : 0; }
  // A count or position, where a missing one or 0 means 1.
  int CountAt(int i) const { return std::max(At(i), 1); }

  void Digit(char c) {
    if (count == 0) count = 1;
    if (!sub) value = std::min(value * 10 + (c - '0'), 99999);
  }
  void Colon() {
    if (count == 0) count = 1;
    sub = any_sub = true;
  }
  void Semicolon() {
    if (count == 0) count = 1;
    EndNumber();
    if (count <= static_cast<int>(first.size())) ++count;
  }
  // The sequence's final byte has come: its last number ends (an empty sequence has one, 0).
  void End() {
    if (count == 0) count = 1;
    EndNumber();
  }

 private:
  void EndNumber() {
    if (count <= static_cast<int>(first.size())) first[count - 1] = value;
    Select(value);
    value = 0;
    sub = false;
  }

  void Select(int code) {
    if (skip > 0) {
      --skip;
      return;
    }
    if (palette) {
      // By number (5;n) or by red, green and blue (2;r;g;b): left as it was, its numbers not
      // read as codes of their own. Any other number is a code.
      palette = false;
      if (!sub && code == 5) {
        skip = 1;
        return;
      }
      if (!sub && code == 2) {
        skip = 3;
        return;
      }
    }
    if (sub) return;
    if (code == 38 || code == 48) {
      palette = true;
    } else if (code == 0) {
      colours = {};
    } else if (code == 1) {
      colours.bold = true;
    } else if (code == 5) {
      colours.blink = true;
    } else if (code == 7) {
      colours.reverse = true;
    } else if (code == 22) {
      colours.bold = false;
    } else if (code == 25) {
      colours.blink = false;
    } else if (code == 27) {
      colours.reverse = false;
    } else if (code >= 30 && code <= 37) {
      colours.foreground = static_cast<std::uint8_t>(code - 30);
    } else if (code == 39) {
      colours.foreground = 7;
    } else if (code >= 40 && code <= 47) {
      colours.background = static_cast<std::uint8_t>(code - 40);
    } else if (code == 49) {
      colours.background = 0;
    }
  }
};

// The screen's rows. What reaches many rows at once (an erase above or below the cursor, the
// whole screen's clearing, rows scrolling in) is noted, not carried out: a row gets what it
// was last given when it is next drawn in, or when the screen is finished. So each byte
// costs at most a row's work whatever the screen's height, and art that erases thousands of
// rows over and over is read as fast as any other.
class Rows {
 public:
  // The cells of `row`, with the screen grown to it, to be drawn in.
  Cell* Take(int row) {
    Show(row + 1);
    Cell* cells = &cells_[static_cast<std::size_t>(row) * kScreenColumns];
    Settle(row, cells);
    drawn_[static_cast<std::size_t>(row)] = ++now_;
    return cells;
  }

  // The cursor is on `row`: the rows below the first screen that it had not reached yet
  // scroll in, blank in `blank`.
  void Reach(int row, Cell blank) {
    if (row < reached_) return;
    const int from = std::max(reached_, kScreenRows);
    reached_ = row + 1;
    if (from >= reached_) return;
    // Rows scrolled in just below others in the same colours go on with them: none of them
    // has been given anything since.
    if (!below_.empty() && below_.back().end == from && below_.back().blank == blank) {
      below_.back().end = reached_;
      return;
    }
    NoteBelow(from, reached_, blank);
  }

  // Rows 0 up to `below`, not including it, erased to `blank`.
  void EraseAbove(int below, Cell blank) {
    if (below <= 0) return;
    // An erase reaching as far down covers an earlier one whole.
    while (!above_.empty() && above_.back().edge <= below) above_.pop_back();
    above_.push_back({++now_, below, 0, blank});
  }

  // Rows from `from` to the bottom of the caller's screen erased to `blank`.
  void EraseBelow(int from, Cell blank) {
    const int end = std::max(reached_, kScreenRows);
    if (from >= end) return;
    NoteBelow(from, end, blank);
    if (Shows(blank)) Show(end);
  }

  // The caller's screen blank in `blank`, the cursor home.
  void Clear(Cell blank) {
    rows_ = 0;
    reached_ = 1;
    cleared_ = ++now_;
    clear_blank_ = blank;
    above_.clear();
    below_.clear();
    if (Shows(blank)) Show(kScreenRows);
  }

  Screen Finish() {
    Screen screen;
    screen.cells.resize(static_cast<std::size_t>(rows_) * kScreenColumns);
    for (int row = 0; row < rows_; ++row) {
      Cell* cells = &cells_[static_cast<std::size_t>(row) * kScreenColumns];
      Settle(row, cells);
      std::copy(cells, cells + kScreenColumns,
                screen.cells.begin() + static_cast<std::ptrdiff_t>(row) * kScreenColumns);
    }
    return screen;
  }

 private:
  // Rows [edge, end) given `blank` at `time` (for an erase above, edge is the end).
  struct Erase {
    std::uint64_t time;
    int edge;
    int end;
    Cell blank;
  };

  // The screen shows at least `rows` rows.
  void Show(int rows) {
    if (static_cast<std::size_t>(rows) > drawn_.size()) {
      cells_.resize(static_cast<std::size_t>(rows) * kScreenColumns);
      drawn_.resize(static_cast<std::size_t>(rows), 0);
    }
    rows_ = std::max(rows_, rows);
  }

  void NoteBelow(int from, int end, Cell blank) {
    // The rows never shrink until a clear, so one starting as high covers an earlier one whole.
    while (!below_.empty() && below_.back().edge >= from) below_.pop_back();
    below_.push_back({++now_, from, end, blank});
  }

  // Gives `row` the cells of the latest of what it was given: nothing to do when it was
  // drawn in since.
  void Settle(int row, Cell* cells) const {
    std::uint64_t latest = drawn_[static_cast<std::size_t>(row)];
    const Cell* blank = nullptr;
    if (cleared_ > latest) {
      latest = cleared_;
      blank = &clear_blank_;
    }
    // Those above reach less far down the later they are; those below start further down.
    const auto above = std::partition_point(above_.begin(), above_.end(),
                                            [&](const Erase& e) { return e.edge > row; });
    if (above != above_.begin() && (above - 1)->time > latest) {
      latest = (above - 1)->time;
      blank = &(above - 1)->blank;
    }
    const auto below = std::partition_point(below_.begin(), below_.end(),
                                            [&](const Erase& e) { return e.edge <= row; });
    if (below != below_.begin() && (below - 1)->end > row && (below - 1)->time > latest) {
      blank = &(below - 1)->blank;
    }
    if (blank != nullptr) std::fill(cells, cells + kScreenColumns, *blank);
  }

  std::vector<Cell> cells_;           // every row made so far, kScreenColumns cells each
  std::vector<std::uint64_t> drawn_;  // per row: when it was last drawn in
  int rows_ = 0;                      // how many rows the screen shows
  int reached_ = 1;                   // how many rows the cursor has been on since the clear
  std::uint64_t now_ = 0;             // counts the changes
  std::uint64_t cleared_ = 0;         // when the screen was last cleared
  Cell clear_blank_;                  // and to what
  std::vector<Erase> above_;          // erases above a row, earliest first
  std::vector<Erase> below_;          // erases and rows scrolled in below a row, earliest first
};

class Terminal {
 public:
  Screen Finish() { return rows_.Finish(); }

  const Colours& colours() const { return colours_; }

  void Draw(unsigned char character) {
    Row(cursor_.row)[cursor_.column] = colours_.Draw(character);
    if (++cursor_.column == kScreenColumns) {
      cursor_.column = 0;
      Down(1);
    }
  }

  // Draws the bytes from the start of `text` up to its first control byte; returns how many.
  std::size_t DrawText(std::string_view text) {
    Cell* row = nullptr;  // the next row is made only when something is drawn in it
    Cell cell = colours_.Draw(' ');
    std::size_t i = 0;
    for (; i < text.size() && static_cast<unsigned char>(text[i]) >= 0x20; ++i) {
      if (row == nullptr) row = Row(cursor_.row);
      cell.character = static_cast<unsigned char>(text[i]);
      row[cursor_.column] = cell;
      if (++cursor_.column == kScreenColumns) {
        cursor_.column = 0;
        Down(1);
        row = nullptr;
      }
    }
    return i;
  }

  void Control(char byte) {
    switch (byte) {
      case '\r':
        cursor_.column = 0;
        break;
      case '\n':
        Down(1);
        break;
      case '\b':
        cursor_.column = std::max(cursor_.column - 1, 0);
        break;
      case '\t':
        do {
          Draw(' ');
        } while (cursor_.column % 8 != 0);
        break;
      case kBell:
        break;
      case '\f':
        EraseScreen(2);
        break;
      default:
        Draw(static_cast<unsigned char>(byte));
        break;
    }
  }

  void Sequence(char final, const Parameters& p) {
    // Sub-parameters belong to colours alone.
    if (p.any_sub && final != 'm') return;
    switch (final) {
      case 'A':
        cursor_.row = std::max(cursor_.row - p.CountAt(0), 0);
        break;
      case 'B':
        Down(p.CountAt(0));
        break;
      case 'C':
        cursor_.column = std::min(cursor_.column + p.CountAt(0), kScreenColumns - 1);
        break;
      case 'D':
        cursor_.column = std::max(cursor_.column - p.CountAt(0), 0);
        break;
      case 'H':
      case 'f':
        cursor_.row = std::min(p.CountAt(0), kScreenRowLimit) - 1;
        cursor_.column = std::min(p.CountAt(1), kScreenColumns) - 1;
        Reach();
        break;
      case 'J':
        EraseScreen(p.At(0));
        break;
      case 'K':
        EraseLine(p.At(0));
        break;
      case 'm':
        colours_ = p.colours;
        break;
      case 's':
        saved_ = cursor_;
        break;
      case 'u':
        cursor_ = saved_;
        Reach();
        break;
      default:
        break;
    }
  }

  void SaveWithColours() {
    saved_ = cursor_;
    saved_colours_ = colours_;
  }
  void RestoreWithColours() {
    cursor_ = saved_;
    colours_ = saved_colours_;
    Reach();
  }

 private:
  // The cells of `row`, with the screen grown to it.
  Cell* Row(int row) { return rows_.Take(row); }

  void Down(int rows) {
    cursor_.row = std::min(cursor_.row + rows, kScreenRowLimit - 1);
    Reach();
  }

  // The cursor has moved: a row it comes to for the first time scrolls in, in the background
  // in force (and blink, which iCE colours show). The foreground of its blanks, which no screen
  // shows, stays grey.
  void Reach() {
    Cell blank = colours_.Draw(' ');
    blank.foreground = Cell{}.foreground;
    rows_.Reach(cursor_.row, blank);
  }

  void Blank(Cell* from, Cell* to) { std::fill(from, to, colours_.Draw(' ')); }

  // An erase of a kind there is none of changes nothing, not even which rows there are.
  void EraseLine(int how) {
    if (how > 2) return;
    Cell* row = Row(cursor_.row);
    if (how == 0) Blank(row + cursor_.column, row + kScreenColumns);
    if (how == 1) Blank(row, row + cursor_.column + 1);
    if (how == 2) Blank(row, row + kScreenColumns);
  }

  void EraseScreen(int how) {
    if (how == 2) {
      rows_.Clear(colours_.Draw(' '));
      cursor_ = {};
      return;
    }
    if (how > 1) return;
    Cell* row = Row(cursor_.row);
    if (how == 0) {
      Blank(row + cursor_.column, row + kScreenColumns);
      rows_.EraseBelow(cursor_.row + 1, colours_.Draw(' '));
    }
    if (how == 1) {
      Blank(row, row + cursor_.column + 1);
      rows_.EraseAbove(cursor_.row, colours_.Draw(' '));
    }
  }

  Rows rows_;
  Cursor cursor_;
  Cursor saved_;
  Colours colours_;
  Colours saved_colours_;
};

bool IsParameterByte(char c) {
  return c >= 0x30 && c <= 0x3F;
}
bool IsIntermediateByte(char c) {
  return c >= 0x20 && c <= 0x2F;
}
bool IsFinalByte(char c) {
  return c >= 0x40 && c <= 0x7E;
}

// Where the reading stands between two bytes, so that a sequence may be cut anywhere.
enum class Reading {
  Text,                  // drawing
  Escape,                // after ESC
  EscapeIntermediate,    // after ESC and an intermediate byte: one more byte ends it
  Sequence,              // after ESC [ and its parameters so far
  SequenceIntermediate,  // after an intermediate byte in ESC [ ...: only the final byte
  Command,               // in ESC ] ..., which BEL or ST ends
  String,                // in ESC P, X, ^ or _ ..., which ST ends
  StringEscape,          // after ESC in one of them: \ makes ST
  Ended,                 // after the end-of-file byte
};

}  // namespace

struct ScreenReader::State {
  Terminal terminal;
  Reading reading = Reading::Text;
  Parameters parameters;
  bool ours = true;  // no private marker or intermediate byte: a sequence read here

  // Reads the byte at bytes[i] and those after it that its state takes at once; returns the
  // index of the next byte to read. A byte that ends a sequence without belonging to it (a
  // control byte inside one) is left for the text to read as itself.
  std::size_t Step(std::string_view bytes, std::size_t i);
};

std::size_t ScreenReader::State::Step(std::string_view bytes, std::size_t i) {
  const char c = bytes[i];
  if (reading == Reading::Ended) return bytes.size();
  if (c == kEndOfFile) {
    reading = Reading::Ended;
    return bytes.size();
  }
  if (c == '\0') return i + 1;
  switch (reading) {
    case Reading::Ended:
      return bytes.size();
    case Reading::Text:
      if (static_cast<unsigned char>(c) >= 0x20) return i + terminal.DrawText(bytes.substr(i));
      if (c == kEscape) {
        reading = Reading::Escape;
      } else {
        terminal.Control(c);
      }
      return i + 1;
    case Reading::Escape:
      switch (c) {
        case '7':
          terminal.SaveWithColours();
          reading = Reading::Text;
          return i + 1;
        case '8':
          terminal.RestoreWithColours();
          reading = Reading::Text;
          return i + 1;
        case '[':
          reading = Reading::Sequence;
          parameters = {};
          parameters.colours = terminal.colours();
          ours = true;
          return i + 1;
        case ']':
          reading = Reading::Command;
          return i + 1;
        case 'P':
        case 'X':
        case '^':
        case '_':
          reading = Reading::String;
          return i + 1;
        default:
          break;
      }
      [[fallthrough]];
    case Reading::EscapeIntermediate:
      // ESC, any intermediate bytes, then one final byte (ESC ( B picks a character set).
      if (IsIntermediateByte(c)) {
        reading = Reading::EscapeIntermediate;
        return i + 1;
      }
      reading = Reading::Text;
      return IsParameterByte(c) || IsFinalByte(c) ? i + 1 : i;
    case Reading::Sequence:
      if (IsParameterByte(c)) {
        if (c >= '0' && c <= '9') {
          parameters.Digit(c);
        } else if (c == ';') {
          parameters.Semicolon();
        } else if (c == ':') {
          parameters.Colon();
        } else {
          ours = false;
        }
        return i + 1;
      }
      [[fallthrough]];
    case Reading::SequenceIntermediate:
      if (IsIntermediateByte(c)) {
        ours = false;
        reading = Reading::SequenceIntermediate;
        return i + 1;
      }
      reading = Reading::Text;
      if (!IsFinalByte(c)) return i;
      parameters.End();
      if (ours) terminal.Sequence(c, parameters);
      return i + 1;
    case Reading::Command:
    case Reading::String:
      if (c == kEscape) {
        reading = Reading::StringEscape;
      } else if (c == kCancel || (c == kBell && reading == Reading::Command)) {
        reading = Reading::Text;
      }
      return i + 1;
    case Reading::StringEscape:
      if (c == '\\') {
        reading = Reading::Text;
        return i + 1;
      }
      // The string ends here, and the ESC starts a sequence of its own.
      reading = Reading::Escape;
      return i;
  }
  return i + 1;
}

ScreenReader::ScreenReader() : state_(std::make_unique<State>()) {}
ScreenReader::~ScreenReader() = default;

void ScreenReader::Read(std::string_view bytes) {
  for (std::size_t i = 0; i < bytes.size();) i = state_->Step(bytes, i);
}

Screen ScreenReader::Finish() {
  state_->reading = Reading::Ended;
  Screen screen = state_->terminal.Finish();
  if (ice_colours_) {
    for (Cell& cell : screen.cells) {
      if (!cell.blink) continue;
      cell.background = static_cast<std::uint8_t>(cell.background + 8);
      cell.blink = false;
    }
  }
  return screen;
}

Screen ReadScreen(std::string_view bytes) {
  ScreenReader reader;
  reader.Read(bytes);
  return reader.Finish();
}

}  // namespace bbsrank
