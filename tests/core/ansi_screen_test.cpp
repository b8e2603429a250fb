// Small hand-made ANSI inputs and the screens they draw, written out cell by cell.
#include "bulletin/ansi_screen.h"

#include <gtest/gtest.h>
#include <malloc.h>

#include <string>
#include <vector>

#include "base/cp437.h"
#include "screen_rows.h"

namespace bbsrank {
namespace {

using namespace std::string_literals;

// A screen written out by hand: the rows' characters, and per cell the foreground and the
// background as hex digits and "k" for a blinking cell. Each row is as long as it
// needs to be: the rest of it is spaces, grey on black, steady. A missing colour row is
// all default.
struct Grid {
  std::vector<std::string> text;
  std::vector<std::string> foreground = {};
  std::vector<std::string> background = {};
  std::vector<std::string> blink = {};
};

std::string Padded(const std::vector<std::string>& rows, std::size_t row, char fill) {
  std::string line = row < rows.size() ? rows[row] : "";
  line.resize(kScreenColumns, fill);
  return line;
}

// The screen in the grid's terms, row by row, each row 80 cells.
Grid Written(const Screen& screen) {
  Grid grid;
  for (int row = 0; row < screen.rows(); ++row) {
    std::string text, foreground, background, blink;
    for (int column = 0; column < kScreenColumns; ++column) {
      const Cell& cell = screen.at(row, column);
      text += static_cast<char>(cell.character);
      foreground += "0123456789abcdef"[cell.foreground & 0x0F];
      background += "0123456789abcdef"[cell.background & 0x0F];
      blink += cell.blink ? 'k' : '.';
    }
    grid.text.push_back(text);
    grid.foreground.push_back(foreground);
    grid.background.push_back(background);
    grid.blink.push_back(blink);
  }
  return grid;
}

// The hand-written grid with every row 80 cells long.
Grid Expanded(const Grid& grid) {
  Grid full;
  for (std::size_t row = 0; row < grid.text.size(); ++row) {
    full.text.push_back(Padded(grid.text, row, ' '));
    full.foreground.push_back(Padded(grid.foreground, row, '7'));
    full.background.push_back(Padded(grid.background, row, '0'));
    full.blink.push_back(Padded(grid.blink, row, '.'));
  }
  return full;
}

struct ScreenCase {
  const char* what;
  std::string input;
  Grid expected;
};

void ExpectScreens(const std::vector<ScreenCase>& cases) {
  for (const ScreenCase& c : cases) {
    const Grid got = Written(ReadScreen(c.input));
    const Grid want = Expanded(c.expected);
    EXPECT_EQ(got.text, want.text) << c.what;
    EXPECT_EQ(got.foreground, want.foreground) << c.what;
    EXPECT_EQ(got.background, want.background) << c.what;
    EXPECT_EQ(got.blink, want.blink) << c.what;
  }
}

const std::string k79(79, 'x');
const std::string k80(80, 'x');

// `text` `count` times.
std::string Times(int count, std::string_view text) {
  std::string out;
  for (int i = 0; i < count; ++i) out += text;
  return out;
}

using testkit::Full;
using testkit::Repeated;
using testkit::Then;

TEST(ReadScreen, LineEndsTabsAndControlBytes) {
  ExpectScreens({
      {"nothing", "", {{}}},
      {"a last line end makes no row", "AB\r\n", {{"AB"}}},
      {"CR LF", "AB\r\nCD", {{"AB", "CD"}}},
      {"LF keeps the column", "AB\nCD", {{"AB", "  CD"}}},
      {"CR alone", "ABC\rx", {{"xBC"}}},
      {"empty rows between", "A\r\n\r\n\r\nB", {{"A", "", "", "B"}}},
      {"BS", "AB\bx", {{"Ax"}}},
      {"BS in column 1", "\bx\b\by", {{"y"}}},
      {"tab stops", "A\tB\t\tC", {{"A       B               C"}}},
      {"a tab on a stop moves a whole stop", "12345678\tC", {{"12345678        C"}}},
      {"tab spaces are drawn in the colours", "\x1b[44mA\tB", {{"A       B"}, {}, {"444444444"}}},
      {"BEL shows nothing", "A\aB", {{"AB"}}},
      {"control bytes as glyphs", "\x01\x02\x1d\x7f\x0b\x18.", {{"\x01\x02\x1d\x7f\x0b\x18."}}},
      {"NUL is dropped: no cell, no move", "A\0B\0\0C"s, {{"ABC"}}},
      {"NUL alone makes no row", "\0\0"s, {{}}},
      {"NUL inside a sequence is dropped too",
       "\x1b[3\0"
       "1mA\x1b\0[2DB"s,
       {{"B"}, {"1"}}},
      {"FF clears the screen", "AB\r\nCD\fX", {{"X"}}},
  });
}

TEST(ReadScreen, WrapAtTheEightiethColumn) {
  ExpectScreens({
      {"79 columns and CR LF", k79 + "\r\nZ", {{k79, "Z"}}},
      {"the 80th column moves to the next row at once", k80 + "Z", {{k80, "Z"}}},
      {"80 columns and CR LF leave an empty row", k80 + "\r\nZ", {{k80, "", "Z"}}},
      {"a long line goes on in the next row",
       k80 + "0123456789" + std::string(75, 'y') + "\r\nZ",
       {{k80, "0123456789" + std::string(70, 'y'), "yyyyy", "Z"}}},
      {"a tab near the end wraps", std::string(76, 'x') + "\tY", {{std::string(76, 'x'), "Y"}}},
      {"colours carry over the wrap",
       "\x1b[1;31m" + k80 + "A",
       {{k80, "A"}, {std::string(80, '9'), "9"}}},
      {"forward stops at the last column, drawing there wraps",
       "\x1b[200CXY",
       {{std::string(79, ' ') + "X", "Y"}}},
      {"position at the last column", "\x1b[1;80HXY", {{std::string(79, ' ') + "X", "Y"}}},
  });
}

TEST(ReadScreen, CursorMoves) {
  ExpectScreens({
      {"back", "ABCD\x1b[2DX", {{"ABXD"}}},
      {"back, no number", "AB\x1b[DX", {{"AX"}}},
      {"back past column 1", "AB\x1b[9DX", {{"XB"}}},
      {"forward", "A\x1b[3CX", {{"A   X"}}},
      {"forward by 0 is by 1", "A\x1b[0CX", {{"A X"}}},
      {"down keeps the column", "A\x1b[BB", {{"A", " B"}}},
      {"down by 2", "A\x1b[2BB", {{"A", "", " B"}}},
      {"up", "\r\n\r\nA\x1b[2AB", {{" B", "", "A"}}},
      {"up past the top", "\r\nA\x1b[5AB", {{" B", "A"}}},
      {"position", "\x1b[3;5HX", {{"", "", "    X"}}},
      {"position home over text", "abc\r\nd\x1b[HX", {{"Xbc", "d"}}},
      {"position, row only", "\x1b[2HX", {{"", "X"}}},
      {"position, column only", "\x1b[;3HX", {{"  X"}}},
      {"position 0;0 is home", "abc\x1b[0;0HX", {{"Xbc"}}},
      {"position by f", "\x1b[2;4fX", {{"", "   X"}}},
      {"position past the right edge", "\x1b[1;200HX", {{std::string(79, ' ') + "X"}}},
      {"save and restore", "AB\x1b[s\r\nCD\x1b[uX", {{"ABX", "CD"}}},
      {"restore without a save is home", "AB\x1b[uX", {{"XB"}}},
      {"save and restore by ESC 7 and 8",
       "AB\x1b"
       "7\r\nCD\x1b"
       "8X",
       {{"ABX", "CD"}}},
      {"ESC [ s keeps no colours", "\x1b[31mA\x1b[s\x1b[32mB\x1b[uC", {{"AC"}, {"12"}}},
      {"ESC 7 keeps the colours too",
       "\x1b[31mA\x1b"
       "7\x1b[32mB\x1b"
       "8C",
       {{"AC"}, {"11"}}},
  });
}

TEST(ReadScreen, EraseInLineAndScreen) {
  ExpectScreens({
      {"line from the cursor", "ABCDEF\x1b[3D\x1b[K", {{"ABC"}}},
      {"line from the cursor, 0", "ABCDEF\x1b[3D\x1b[0K", {{"ABC"}}},
      {"line up to the cursor", "ABCDEF\x1b[3D\x1b[1K", {{"    EF"}}},
      {"whole line", "ABCDEF\r\nGH\x1b[A\x1b[2K", {{"", "GH"}}},
      {"erased cells take the background",
       "AB\x1b[44m\x1b[K",
       {{"AB"}, {}, {"00" + std::string(78, '4')}}},
      {"an erase makes its row", "\r\n\x1b[41m\x1b[2K", {{"", ""}, {}, {"", std::string(80, '1')}}},
      {"screen from the cursor", "AB\r\nCD\r\nEF\x1b[2A\x1b[J", {{"AB", "", ""}}},
      {"screen up to the cursor", "AB\r\nCD\r\nEF\x1b[A\x1b[D\x1b[1J", {{"", "", "EF"}}},
      {"screen up to the cursor takes the background",
       "AB\r\nCD\x1b[D\x1b[46m\x1b[1J",
       {{"", " "}, {}, {std::string(80, '6'), "66"}}},
      {"whole screen, cursor home", "AB\r\nCD\x1b[2JX", {{"X"}}},
      {"whole screen, then rows again", "AB\r\nCD\x1b[2J\r\n\r\nX", {{"", "", "X"}}},
      {"screen from the cursor reaches the bottom of the caller's screen",
       "A\r\nB\r\nC\x1b[H\x1b[44m\x1b[J\x1b[4;1HD",
       {Then({"", "", "", "D"}, Repeated(21, "")), {}, Repeated(25, Full('4'))}},
      {"screen from the cursor, twice, the later from higher up",
       "\x1b[5;1H.\x1b[3;1H\x1b[41m\x1b[J\x1b[2;1H\x1b[42m\x1b[J\x1b[3;1HX",
       {Then({"", "", "X"}, Repeated(22, "")), {}, Then({""}, Repeated(24, Full('2')))}},
      {"screen up to the cursor, twice, the later less far down",
       "\x1b[6;1H.\x1b[4;1H\x1b[41m\x1b[1J\x1b[2;1H\x1b[42m\x1b[1J",
       {{"", "", "", "", "", "."},
        {},
        {std::string(80, '2'), "2" + std::string(79, '1'), std::string(80, '1'), "1"}}},
      {"a row drawn in after an erase keeps the rest of the erase",
       "\x1b[4;1H.\x1b[43m\x1b[1J\x1b[0m\x1b[2;3HX",
       {{"", "  X", "", ""},
        {},
        {std::string(80, '3'), "330" + std::string(77, '3'), std::string(80, '3'), "33"}}},
      {"the whole screen cleared forgets the erases before it",
       "\x1b[3;1H.\x1b[44m\x1b[1J\x1b[5;1H\x1b[J\x1b[0m\x1b[2J\x1b[3;1HX",
       {{"", "", "X"}}},
  });
}

// The screen a caller sees is 25 rows: a clear or an erase to its end in a colour fills all
// of it, and the rows after a clear start in the clear's colours. The rows below it scroll in
// as the cursor first reaches them, in the colours in force then.
TEST(ReadScreen, ClearsAndErasesFillTheCallersScreenInTheirColours) {
  const std::string welcome = std::string(29, ' ') + "WELCOME";
  ExpectScreens({
      {"the blue menu screen",
       "\x1b[0;1;37;44m\x1b[2J\x1b[2;30HWELCOME",
       {Then({"", welcome}, Repeated(23, "")), Repeated(25, Full('f')), Repeated(25, Full('4'))}},
      {"rows drawn after a clear start in its colours",
       "\x1b[44m\x1b[2J\r\n\r\n\x1b[0mX",
       {Then({"", "", "X"}, Repeated(22, "")),
        {},
        Then({Full('4'), Full('4'), "0" + std::string(79, '4')}, Repeated(22, Full('4')))}},
      {"FF clears in the colours too",
       "AB\x1b[41m\f",
       {Repeated(25, ""), {}, Repeated(25, Full('1'))}},
      {"a clear in grey on black shows no rows of its own", "AB\x1b[1;37m\x1b[2J", {{}}},
      {"a clear in blink shows its rows",
       "\x1b[5m\x1b[2J",
       {Repeated(25, ""), {}, {}, Repeated(25, Full('k'))}},
      {"ESC[J in a colour, before the screen is full",
       "AB\r\nCD\x1b[A\x1b[42m\x1b[J",
       {Then({"AB"}, Repeated(24, "")),
        {},
        Then({"00" + std::string(78, '2')}, Repeated(24, Full('2')))}},
      {"ESC[J in a colour, after the screen has grown",
       "\x1b[30;1HA\x1b[28;3H\x1b[43m\x1b[J",
       {Repeated(30, ""),
        {},
        Then(Repeated(27, ""), {"00" + std::string(78, '3'), Full('3'), Full('3')})}},
      {"ESC[J in grey on black erases without showing more rows",
       "AB\r\nCD\x1b[A\x1b[J\x1b[4;1HE",
       {{"AB", "", "", "E"}}},
      {"an erase in grey on black clears a coloured screen",
       "\x1b[44m\x1b[2J\x1b[0m\x1b[J\x1b[30;1HE",
       {Then(Repeated(29, ""), {"E"})}},
      {"a row below the first screen scrolls in in the colours in force",
       "\x1b[25;1HA\x1b[44m\r\n\x1b[0mB",
       {Then(Repeated(24, ""), {"A", "B"}),
        {},
        Then(Repeated(25, ""), {"0" + std::string(79, '4')})}},
      {"its blanks take the background in force, their foreground no screen shows stays grey",
       "\x1b[25;1HA\x1b[1;35;44m\r\n\x1b[0mB",
       {Then(Repeated(24, ""), {"A", "B"}),
        {},
        Then(Repeated(25, ""), {"0" + std::string(79, '4')})}},
      {"and blink",
       "\x1b[25;1HA\x1b[5m\r\n\x1b[0mB",
       {Then(Repeated(24, ""), {"A", "B"}),
        {},
        {},
        Then(Repeated(25, ""), {"." + std::string(79, 'k')})}},
      {"and so does one the 80th column wraps to",
       "\x1b[25;1H\x1b[41m" + k80 + "\x1b[0mY",
       {Then(Repeated(24, ""), {k80, "Y"}),
        {},
        Then(Repeated(24, ""), {Full('1'), "0" + std::string(79, '1')})}},
      {"rows a move skips scroll in together",
       "\x1b[24;1H\x1b[45m\x1b[28;2H\x1b[0mX",
       {Then(Repeated(27, ""), {" X"}),
        {},
        Then(Repeated(25, ""), {Full('5'), Full('5'), "50" + std::string(78, '5')})}},
      {"a row of the first screen keeps its grey on black", "\x1b[44m\r\n\x1b[0mB", {{"", "B"}}},
      {"rows scrolled in stay as they came in after the cursor goes back up",
       "\x1b[26;1H\x1b[42m\x1b[27;1H\x1b[0m\x1b[HA\x1b[27;1HB",
       {Then({"A"}, Then(Repeated(25, ""), {"B"})),
        {},
        Then(Repeated(26, ""), {"0" + std::string(79, '2')})}},
      {"after a clear, rows scroll in again from the 26th",
       "\x1b[30;1HA\x1b[2J\x1b[46m\x1b[26;1H\x1b[0mB",
       {Then(Repeated(25, ""), {"B"}), {}, Then(Repeated(25, ""), {"0" + std::string(79, '6')})}},
      {"a cursor restored below the screen scrolls in the rows it comes to",
       "\x1b[27;1H\x1b[s\x1b[2J\x1b[44m\x1b[u\x1b[0mB",
       {Then(Repeated(26, ""), {"B"}),
        {},
        Then(Repeated(25, ""), {Full('4'), "0" + std::string(79, '4')})}},
      {"and one restored with its colours, in those colours",
       "\x1b[44m\x1b[27;1H\x1b"
       "7\x1b[0m\x1b[2J\x1b"
       "8\x1b[0mB",
       {Then(Repeated(26, ""), {"B"}),
        {},
        Then(Repeated(25, ""), {Full('4'), "0" + std::string(79, '4')})}},
  });
}

TEST(ReadScreen, Colours) {
  ExpectScreens({
      {"foregrounds",
       "\x1b[30mA\x1b[31mB\x1b[32mC\x1b[33mD\x1b[34mE\x1b[35mF\x1b[36mG\x1b[37mH",
       {{"ABCDEFGH"}, {"01234567"}}},
      {"bold is bright",
       "\x1b[1;30mA\x1b[31mB\x1b[32mC\x1b[33mD\x1b[34mE\x1b[35mF\x1b[36mG\x1b[37mH",
       {{"ABCDEFGH"}, {"89abcdef"}}},
      {"backgrounds",
       "\x1b[40mA\x1b[41mB\x1b[42mC\x1b[43mD\x1b[44mE\x1b[45mF\x1b[46mG\x1b[47mH",
       {{"ABCDEFGH"}, {}, {"01234567"}}},
      {"bold on a background stays dark behind", "\x1b[1;44mA", {{"A"}, {"f"}, {"4"}}},
      {"bold off, reset",
       "\x1b[31mA\x1b[1mB\x1b[22mC\x1b[44mD\x1b[0mE",
       {{"ABCDE"}, {"19117"}, {"00040"}}},
      {"reset by an empty sequence", "\x1b[1;32;41mA\x1b[mB", {{"AB"}, {"a7"}, {"10"}}},
      {"an empty number is 0", "\x1b[1;32mA\x1b[;31mB\x1b[31;mC", {{"ABC"}, {"a17"}}},
      {"default colours", "\x1b[1;33;41mA\x1b[39mB\x1b[49mC", {{"ABC"}, {"bff"}, {"110"}}},
      {"blink", "\x1b[5mA\x1b[25mB\x1b[5mC\x1b[0mD", {{"ABCD"}, {}, {}, {"k.k."}}},
      {"reverse", "\x1b[34;42;7mA\x1b[27mB", {{"AB"}, {"24"}, {"42"}}},
      {"reverse and bold", "\x1b[1;7;31;40mA", {{"A"}, {"8"}, {"1"}}},
      {"unknown numbers change nothing", "\x1b[31;4;8;90;100mA", {{"A"}, {"1"}}},
      {"a larger palette's colour is skipped whole",
       "\x1b[31;38;5;1mA\x1b[48;2;5;5;5;44mB\x1b[38;5mC",
       {{"ABC"}, {"111"}, {"044"}, {"..."}}},
      {"the codes after a 256-colour one are read",
       "\x1b[38;5;100;2;31mA\x1b[48;5;1;44mB",
       {{"AB"}, {"11"}, {"04"}}},
      {"and those after a 24-bit one",
       "\x1b[38;2;1;2;3;32mA\x1b[48;2;9;9;9;5;43mB",
       {{"AB"}, {"22"}, {"03"}, {".k"}}},
      {"a colour with sub-parameters is passed over, the codes after it read",
       "\x1b[38:5:100;31mA\x1b[48:2::1:2:3;44mB",
       {{"AB"}, {"11"}, {"04"}}},
      {"a sequence other than SGR with sub-parameters is ignored", "AB\x1b[1:2DX", {{"ABX"}}},
      {"a 17th code is read", "\x1b[" + Times(16, "0;") + "31mA", {{"A"}, {"1"}}},
      {"and the 40th, after 38 resets",
       "\x1b[1;" + Times(38, "0;") + "5mA",
       {{"A"}, {"7"}, {}, {"k"}}},
  });
}

// OSC, DCS, SOS, PM and APC strings show nothing, as a caller's terminal swallows them.
TEST(ReadScreen, StringsATerminalSwallowsShowNothing) {
  ExpectScreens({
      {"OSC ended by BEL", "\x1b]0;title\aA", {{"A"}}},
      {"OSC ended by ST", "\x1b]0;title\x1b\\A", {{"A"}}},
      {"DCS, SOS, PM and APC ended by ST",
       "\x1bPq#0;1\x1b\\A\x1bXsos\x1b\\B\x1b^pm\x1b\\C\x1b_apc\x1b\\D",
       {{"ABCD"}}},
      {"BEL does not end a DCS", "\x1bPab\acd\x1b\\A", {{"A"}}},
      {"line ends and control bytes inside a string show nothing", "\x1b]x\r\n\x01y\aA", {{"A"}}},
      {"CAN ends a string",
       "\x1b]title\x18"
       "A\x1bPx\x18"
       "B",
       {{"AB"}}},
      {"an ESC inside a string ends it and starts a sequence", "\x1b]2;t\x1b[31mA", {{"A"}, {"1"}}},
      {"a string never ended hides the rest", "A\x1b]never ended\r\nB", {{"A"}}},
      {"Ctrl-Z inside a string ends the input", "A\x1b]x\x1a\aB", {{"A"}}},
      {"the upper half's characters inside a string", "\x1b]\xdb\xb0\aA", {{"A"}}},
      {"ST outside a string shows nothing", "A\x1b\\B", {{"AB"}}},
  });
}

TEST(ReadScreen, EndOfFileByteAndUnknownSequences) {
  ExpectScreens({
      {"Ctrl-Z ends the input", "AB\x1a\r\nCD", {{"AB"}}},
      {"Ctrl-Z first",
       "\x1a"
       "AB",
       {{}}},
      {"Ctrl-Z inside a sequence",
       "A\x1b[3\x1a"
       "B",
       {{"A"}}},
      {"private and other sequences are ignored",
       "A\x1b[?7hB\x1b[6nC\x1b[2 qD\x1b(BE\x1b[=7lF"
       "\x1b[1;2;3;4;5;6;7;8;9;10;11;12;13;14;15;16;17;18;19;20zG",
       {{"ABCDEFG"}}},
      {"an incomplete sequence at the end", "A\x1b[1;3", {{"A"}}},
      {"ESC at the end", "A\x1b", {{"A"}}},
      {"a line end inside a sequence still ends the line", "A\x1b[3\r\nB", {{"A", "B"}}},
      {"huge numbers", "\x1b[1;99999999999999999HX", {{std::string(79, ' ') + "X"}}},
      {"an erase of a kind there is none of (3J clears a terminal's scrollback) makes no row",
       "A\r\n\r\n\x1b[44m\x1b[3J\x1b[3K\x1b[9K\x1b[H",
       {{"A"}}},
  });
}

TEST(ReadScreen, RowsStopAtTheLimit) {
  const Screen down = ReadScreen("\x1b[20000BX\r\nY");
  ASSERT_EQ(down.rows(), kScreenRowLimit);
  EXPECT_EQ(down.at(kScreenRowLimit - 1, 0).character, 'Y');
  EXPECT_EQ(down.at(kScreenRowLimit - 1, 1).character, ' ');
  const Screen positioned = ReadScreen("\x1b[99999;2HX");
  ASSERT_EQ(positioned.rows(), kScreenRowLimit);
  EXPECT_EQ(positioned.at(kScreenRowLimit - 1, 1).character, 'X');
}

// The numbers of one sequence are read as they come: any number of them takes the same
// memory, and the last one still counts.
TEST(ReadScreen, AMillionCodesAreReadInTheSameMemory) {
  const std::string codes = "\x1b[" + Times(1000000, "0;") + "1;34mA";
  ScreenReader reader;
  reader.Read("x");
  const std::size_t before = mallinfo2().uordblks;
  for (std::size_t at = 0; at < codes.size(); at += 4096) {
    reader.Read(std::string_view(codes).substr(at, 4096));
  }
  const std::size_t after = mallinfo2().uordblks;
  EXPECT_LT(after, before + 64 * 1024) << "bytes held before " << before << ", after " << after;
  const Grid got = Written(reader.Finish());
  EXPECT_EQ(got.text, Expanded({{"xA"}}).text);
  EXPECT_EQ(got.foreground, Expanded({{"xA"}, {"7c"}}).foreground);
}

// With iCE colours, as art whose SAUCE record asks for them is shown, a cell's blink is a
// bright background instead, steady; told before or after the bytes, the screen is the same.
TEST(ScreenReader, IceColoursShowBlinkAsABrightBackground) {
  const std::string input = "\x1b[5;44mA\x1b[25mB\x1b[5;7;31mC\x1b[0;5m\x1b[K\r\n\x1b[0mD";
  const Grid blinking{{"ABC", "D"}, {"774"}, {"441"}, {"k.k" + std::string(77, 'k')}};
  const Grid ice{{"ABC", "D"}, {"774"}, {"c49" + std::string(77, '8')}};
  ExpectScreens({{"without iCE colours", input, blinking}});
  for (bool before : {true, false}) {
    ScreenReader reader;
    if (before) reader.UseIceColours();
    reader.Read(input);
    if (!before) reader.UseIceColours();
    const Grid got = Written(reader.Finish());
    const Grid want = Expanded(ice);
    EXPECT_EQ(got.text, want.text) << before;
    EXPECT_EQ(got.foreground, want.foreground) << before;
    EXPECT_EQ(got.background, want.background) << before;
    EXPECT_EQ(got.blink, want.blink) << before;
  }
}

// A bulletin is drawn while it is written, in the pieces its writer hands over: cut anywhere,
// even inside a sequence, the pieces draw what the whole does.
TEST(ScreenReader, PiecesDrawWhatTheWholeDraws) {
  const std::string inputs[] = {
      "AB\x1b[1;31;44mCD\x1b[0m\r\nEF\x1b[2;3HX\x1b[K\x1b[A\x1b[1J\x1b[2BY",
      "A\0337\x1b[5;33mB\0338C\x1b[sD\r\n\x1b[uE\tF\bG\x1b[0J",
      "A\x1b[?7hB\x1b[6nC\x1b[2 qD\x1b(BE\x1b[=7lF\x1b]x\x1b[12;34;56;78zG",
      "A\x1b[38;5;9mB\x1b[48;2;1;2;3;45mC\x1b[99999999999CD\x1b[3\r\nE\x1b\x1b[32mF",
      "AB\x1b[3\x1a\x43\x44",
      "A\x1a\x1b[2JB",
      std::string(79, 'x') + "\x1b[31mYZ\fQ\x1b[1;2;3;4;5;6;7;8;9;10;11;12;13;14;15;16;17;31mR",
      "\x1b[0;1;37;44m\x1b[2J\x1b[2;30HWELCOME\x1b[42m\x1b[J\x1b[30;1H\x1b[0mX\x1b[1J",
      "A\0B\x1b[3\0"
      "8;5;100;2;31mC\x1b[38:2::1:2:3;44mD\x1b]0;title\aE\x1b]2;x\x1b\\F\x1bPq\x1b[32mG"s,
      "\x1b_apc\x18H\x1b^pm\x1b\\I\x1bXsos\x1b\x1b[5mJ\x1b]never",
  };
  for (const std::string& input : inputs) {
    const Screen whole = ReadScreen(input);
    for (std::size_t cut = 0; cut <= input.size(); ++cut) {
      ScreenReader reader;
      reader.Read(std::string_view(input).substr(0, cut));
      reader.Read(std::string_view(input).substr(cut));
      EXPECT_EQ(reader.Finish().cells, whole.cells) << input << " cut at " << cut;
    }
    ScreenReader bytewise;
    for (char c : input) bytewise.Read(std::string_view(&c, 1));
    EXPECT_EQ(bytewise.Finish().cells, whole.cells) << input << " byte by byte";
  }
}

TEST(Cp437Glyph, ControlBytesAndBothHalves) {
  const struct {
    unsigned char byte;
    char16_t glyph;
  } cases[] = {
      {0x00, u' '},      {0x01, u'\u263A'}, {0x02, u'\u263B'}, {0x07, u'\u2022'}, {0x0C, u'\u2640'},
      {0x1A, u'\u2192'}, {0x1B, u'\u2190'}, {0x1D, u'\u2194'}, {0x1F, u'\u25BC'}, {' ', u' '},
      {'A', u'A'},       {'~', u'~'},       {0x7F, u'\u2302'}, {0x80, u'\u00C7'}, {0xB0, u'\u2591'},
      {0xDB, u'\u2588'}, {0xFE, u'\u25A0'}, {0xFF, u'\u00A0'},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(static_cast<int>(Cp437Glyph(c.byte)), static_cast<int>(c.glyph))
        << static_cast<int>(c.byte);
  }
}

}  // namespace
}  // namespace bbsrank
