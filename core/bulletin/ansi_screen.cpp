#include "bulletin/ansi_screen.h"

#include <algorithm>
#include <array>

namespace bbsrank {
namespace {

constexpr char kEscape = 0x1B;
constexpr char kEndOfFile = 0x1A;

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

// A sequence's numbers; a missing number is 0. More than the array holds are dropped.
struct Parameters {
  std::array<int, 16> values{};
  int count = 0;

  int At(int i) const { return i < count ? values[i] : 0; }
  // A count or position, where a missing one or 0 means 1.
  int CountAt(int i) const { return std::max(At(i), 1); }
};

// The screen's rows. An erase of the rows above or below the cursor's is noted, not carried
// out at once: a row gets what it was last given (its drawn cells, an erase, or the whole
// screen's clearing) when it is next drawn in, or when the screen is finished. So each byte
// costs at most a row's work whatever the screen's height, and art that erases thousands of
// rows over and over is read as fast as any other.
class Rows {
 public:
  // The cells of `row`, with the screen grown to it, to be drawn in.
  Cell* Take(int row) {
    if (static_cast<std::size_t>(row) >= drawn_.size()) {
      cells_.resize(static_cast<std::size_t>(row + 1) * kScreenColumns);
      drawn_.resize(static_cast<std::size_t>(row) + 1, 0);
    }
    rows_ = std::max(rows_, row + 1);
    Cell* cells = &cells_[static_cast<std::size_t>(row) * kScreenColumns];
    Settle(row, cells);
    drawn_[static_cast<std::size_t>(row)] = ++now_;
    return cells;
  }

  // Rows 0 up to `below`, not including it, erased to `blank`.
  void EraseAbove(int below, Cell blank) {
    if (below <= 0) return;
    // An erase reaching as far down covers an earlier one whole.
    while (!above_.empty() && above_.back().edge <= below) above_.pop_back();
    above_.push_back({++now_, below, 0, blank});
  }

  // Rows from `from` to the last there is erased to `blank`.
  void EraseBelow(int from, Cell blank) {
    if (from >= rows_) return;
    // The screen has not shrunk since an earlier erase: one starting as high covers it whole.
    while (!below_.empty() && below_.back().edge >= from) below_.pop_back();
    below_.push_back({++now_, from, rows_, blank});
  }

  // No rows: a row made from now on is empty.
  void Clear() {
    rows_ = 0;
    cleared_ = ++now_;
    above_.clear();
    below_.clear();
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
  // Rows [edge, end) erased to `blank` at `time` (for an erase above, edge is the end).
  struct Erase {
    std::uint64_t time;
    int edge;
    int end;
    Cell blank;
  };

  // Gives `row` the cells of the latest of what it was given: nothing to do when it was
  // drawn in since.
  void Settle(int row, Cell* cells) const {
    std::uint64_t latest = drawn_[static_cast<std::size_t>(row)];
    const Cell* blank = nullptr;
    const Cell empty;
    if (cleared_ > latest) {
      latest = cleared_;
      blank = &empty;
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
  int rows_ = 0;                      // how many rows the screen has
  std::uint64_t now_ = 0;             // counts the changes
  std::uint64_t cleared_ = 0;         // when the screen was last cleared
  std::vector<Erase> above_;          // erases above a row, earliest first
  std::vector<Erase> below_;          // erases below a row, earliest first
};

class Terminal {
 public:
  Screen Finish() { return rows_.Finish(); }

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
      case '\a':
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
        break;
      case 'J':
        EraseScreen(p.At(0));
        break;
      case 'K':
        EraseLine(p.At(0));
        break;
      case 'm':
        SelectColours(p);
        break;
      case 's':
        saved_ = cursor_;
        break;
      case 'u':
        cursor_ = saved_;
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
  }

 private:
  // The cells of `row`, with the screen grown to it.
  Cell* Row(int row) { return rows_.Take(row); }

  void Down(int rows) { cursor_.row = std::min(cursor_.row + rows, kScreenRowLimit - 1); }

  void Blank(Cell* from, Cell* to) { std::fill(from, to, colours_.Draw(' ')); }

  void EraseLine(int how) {
    Cell* row = Row(cursor_.row);
    if (how == 0) Blank(row + cursor_.column, row + kScreenColumns);
    if (how == 1) Blank(row, row + cursor_.column + 1);
    if (how == 2) Blank(row, row + kScreenColumns);
  }

  void EraseScreen(int how) {
    if (how == 2) {
      rows_.Clear();
      cursor_ = {};
      return;
    }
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

  void SelectColours(const Parameters& p) {
    for (int i = 0; i < std::max(p.count, 1); ++i) {
      const int code = p.At(i);
      if (code == 38 || code == 48) {
        // A colour of a larger palette, by number (5;n) or by red, green and blue (2;r;g;b):
        // left as it was, and its numbers are not read as codes of their own.
        if (p.At(i + 1) == 5) i += 2;
        if (p.At(i + 1) == 2) i += 4;
      } else if (code == 0) {
        colours_ = {};
      } else if (code == 1) {
        colours_.bold = true;
      } else if (code == 5) {
        colours_.blink = true;
      } else if (code == 7) {
        colours_.reverse = true;
      } else if (code == 22) {
        colours_.bold = false;
      } else if (code == 25) {
        colours_.blink = false;
      } else if (code == 27) {
        colours_.reverse = false;
      } else if (code >= 30 && code <= 37) {
        colours_.foreground = static_cast<std::uint8_t>(code - 30);
      } else if (code == 39) {
        colours_.foreground = 7;
      } else if (code >= 40 && code <= 47) {
        colours_.background = static_cast<std::uint8_t>(code - 40);
      } else if (code == 49) {
        colours_.background = 0;
      }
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
  switch (reading) {
    case Reading::Ended:
      return bytes.size();
    case Reading::Text:
      if (c == kEndOfFile) {
        reading = Reading::Ended;
        return bytes.size();
      }
      if (static_cast<unsigned char>(c) >= 0x20) return i + terminal.DrawText(bytes.substr(i));
      if (c == kEscape) {
        reading = Reading::Escape;
      } else {
        terminal.Control(c);
      }
      return i + 1;
    case Reading::Escape:
      if (c == '7' || c == '8') {
        if (c == '7') {
          terminal.SaveWithColours();
        } else {
          terminal.RestoreWithColours();
        }
        reading = Reading::Text;
        return i + 1;
      }
      if (c == '[') {
        reading = Reading::Sequence;
        parameters = {};
        ours = true;
        return i + 1;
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
        Parameters& p = parameters;
        if (c >= '0' && c <= '9') {
          if (p.count == 0) p.count = 1;
          if (p.count <= static_cast<int>(p.values.size())) {
            int& value = p.values[p.count - 1];
            value = std::min(value * 10 + (c - '0'), 99999);
          }
        } else if (c == ';') {
          if (p.count == 0) p.count = 1;
          if (p.count <= static_cast<int>(p.values.size())) ++p.count;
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
      parameters.count = std::min(parameters.count, static_cast<int>(parameters.values.size()));
      if (ours) terminal.Sequence(c, parameters);
      return i + 1;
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
  return state_->terminal.Finish();
}

Screen ReadScreen(std::string_view bytes) {
  ScreenReader reader;
  reader.Read(bytes);
  return reader.Finish();
}

}  // namespace bbsrank
