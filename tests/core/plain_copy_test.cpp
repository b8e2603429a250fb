// The plain copy of a screen, for callers without ANSI: the transliteration table as
// bbsrank(1) gives it, and small screens with their copies written out by hand.
#include "bulletin/plain_copy.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <random>
#include <string>
#include <vector>

#include "base/cp437.h"

namespace bbsrank {
namespace {

// bbsrank(1)'s table, 16 bytes a row: the glyph a DOS screen shows for each byte, and the
// character that stands for it in a plain copy.
struct TableRow {
  unsigned first;
  std::string glyphs;  // UTF-8, one character a byte
  std::string ascii;
};
const std::vector<TableRow> kTable = {
    {0x00, " ☺☻♥♦♣♠•◘○◙♂♀♪♫☼", " oo*****#o#*****"},
    {0x10, "►◄↕‼¶§▬↨↑↓→←∟↔▲▼", "><|!PS-|^v><+-^v"},
    {0x80, "ÇüéâäàåçêëèïîìÄÅ", "CueaaaaceeeiiiAA"},
    {0x90, "ÉæÆôöòûùÿÖÜ¢£¥₧ƒ", "EaAooouuyOUcLYPf"},
    {0xA0, "áíóúñÑªº¿⌐¬½¼¡«»", "aiounNao?--//!<>"},
    {0xB0, "░▒▓│┤╡╢╖╕╣║╗╝╜╛┐", "###|++++++|+++++"},
    {0xC0, "└┴┬├─┼╞╟╚╔╩╦╠═╬╧", "++++-++++++++-++"},
    {0xD0, "╨╤╥╙╘╒╓╫╪┘┌█▄▌▐▀", "+++++++++++#####"},
    {0xE0, "αßΓπΣσµτΦΘΩδ∞φε∩", "aBGpSsutFOOd8fen"},
    {0xF0, "≡±≥≤⌠⌡÷≈°∙·√ⁿ²■\xC2\xA0", "=+><||/~o..vn2# "},
};

TEST(PlainCopy, EachByteStandsForItsGlyphAsTheManualPageGivesIt) {
  for (const TableRow& row : kTable) {
    std::size_t at = 0;
    for (unsigned byte = row.first; byte < row.first + 16; ++byte) {
      SCOPED_TRACE(testing::Message() << "byte 0x" << std::hex << byte);
      std::size_t size = 1;
      const char32_t glyph = static_cast<unsigned char>(row.glyphs[at]) < 0x80
                                 ? static_cast<unsigned char>(row.glyphs[at])
                                 : DecodeUtf8(row.glyphs, at, size).value_or(0);
      at += size;
      EXPECT_EQ(Cp437Glyph(static_cast<unsigned char>(byte)), glyph);
      EXPECT_EQ(Cp437Ascii(static_cast<unsigned char>(byte)), row.ascii[byte - row.first]);
    }
    EXPECT_EQ(at, row.glyphs.size());
  }
  for (unsigned byte = 0x20; byte < 0x7F; ++byte) {
    EXPECT_EQ(Cp437Ascii(static_cast<unsigned char>(byte)), static_cast<char>(byte));
  }
  EXPECT_EQ(Cp437Glyph(0x7F), u'⌂');
  EXPECT_EQ(Cp437Ascii(0x7F), '^');
}

TEST(PlainCopy, TheScreenAsLinesOfAscii) {
  const std::string k80(80, 'x');
  const struct {
    const char* what;
    std::string bulletin;
    std::string copy;
  } cases[] = {
      {"nothing", "", ""},
      {"each row a line with CR LF", "AB\r\nCD", "AB\r\nCD\r\n"},
      {"a last line end makes no row", "AB\r\n", "AB\r\n"},
      {"trailing blanks dropped, an empty row kept", "AB   \r\n    \r\nC", "AB\r\n\r\nC\r\n"},
      {"blanks within a row kept", "A  B", "A  B\r\n"},
      {"colours and cursor moves leave no trace", "\x1b[1;33mHi\x1b[0m \x1b[2C\x1b[44mthere\x1b[K",
       "Hi   there\r\n"},
      {"a position draws the rows above", "\x1b[3;5HX", "\r\n\r\n    X\r\n"},
      {"a box in single and double lines",
       "\xC9\xCD\xD1\xBB\r\n\xBA\x82\xB3\xBA\r\n\xC3\xC4\xC5\xB4\r\n\xC8\xCD\xCF\xBC",
       "+-++\r\n|e||\r\n+-++\r\n+-++\r\n"},
      {"blocks and shades", "\xDB\xDC\xDF\xDD\xDE\xB0\xB1\xB2\xFE", "#########\r\n"},
      {"accented letters", "Caf\x82 M\x81nchen \x90tienne \xA5o\xA4o",
       "Cafe Munchen Etienne Nono\r\n"},
      {"a control byte's glyph", "\x01 \x10 end", "o > end\r\n"},
      {"the blank byte, and NUL, which the screen drops",
       std::string("A\x00"
                   "B\xFF"
                   "C",
                   5),
       "AB C\r\n"},
      {"the end-of-file byte ends it", "AB\x1a\r\nCD", "AB\r\n"},
      {"80 columns and CR LF leave an empty row, as on the screen", k80 + "\r\nZ",
       k80 + "\r\n\r\nZ\r\n"},
      {"a character in its background's colour is not seen",
       "\x1b[34;44mSECRET\x1b[0m shown \x1b[31;41m\xDB\xDB\x1b[0m!", "       shown   !\r\n"},
      {"a row of blanks in a colour is empty", "A\r\n\x1b[44m\x1b[2K\r\nB", "A\r\n\r\nB\r\n"},
      {"no empty lines after the last words", "A\r\n\x1b[44m\x1b[2K\r\n    \r\n", "A\r\n"},
      {"a clear in a colour colours 25 rows, which are nothing without it",
       "\x1b[44m\x1b[2JHi\r\n\r\nthere", "Hi\r\n\r\nthere\r\n"},
      {"only blanks", "\x1b[41m\x1b[2J   ", ""},
      {"bold black on black is grey, and seen", "\x1b[1;30mgrey", "grey\r\n"},
      {"reverse video is seen", "\x1b[7mX", "X\r\n"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(PlainCopy(ReadScreen(c.bulletin)), c.copy) << c.what;
  }
}

// Whatever the bytes, the copy is printable ASCII in lines ended by CR LF.
TEST(PlainCopy, AnyBytesGiveLinesOfPrintableAscii) {
  std::mt19937 random(1994);
  for (int round = 0; round < 2000; ++round) {
    std::string bytes(static_cast<std::size_t>(random() % 600), '\0');
    for (char& byte : bytes)
      byte = static_cast<char>(random() % 3 == 0 ? "\x1b[;0123m\r\n"[random() % 11] : random());
    const std::string copy = PlainCopy(ReadScreen(bytes));
    for (std::size_t i = 0; i < copy.size(); ++i) {
      const auto byte = static_cast<unsigned char>(copy[i]);
      if (byte == '\r') {
        ASSERT_TRUE(i + 1 < copy.size() && copy[i + 1] == '\n') << round;
      } else if (byte == '\n') {
        ASSERT_TRUE(i > 0 && copy[i - 1] == '\r') << round;
      } else {
        ASSERT_TRUE(byte >= 0x20 && byte < 0x7F) << round << ": byte " << int(byte);
      }
    }
    ASSERT_TRUE(copy.empty() || copy.ends_with("\r\n")) << round;
  }
}

TEST(PlainCopy, TheCopyIsNamedAfterItsBulletin) {
  EXPECT_EQ(PlainCopyFileOf("ringlist.ans"), "ringlist.asc");
  EXPECT_EQ(PlainCopyFileOf("best-pcb.ans"), "best-pcb.asc");
  EXPECT_EQ(PlainCopyFileOf("MENU"), "MENU.asc");
}

}  // namespace
}  // namespace bbsrank
