// Code page 437, the board's character set, and the Unicode characters it stands for.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace bbsrank {

// Code page 437 text as UTF-8; bytes below 0x80 stay as they are.
std::string Cp437ToUtf8(std::string_view text);

// The code page 437 byte, 0x80 to 0xFF, of a character of its upper half; nothing for any
// other character.
std::optional<unsigned char> Cp437UpperByte(char32_t character);

// The character a DOS screen shows for `byte`: the upper half's letters and graphics, the
// control bytes' glyphs (0x01 a face, 0x1D a left-right arrow, 0x7F a house), and a space
// for 0x00, which the screen shows blank.
char16_t Cp437Glyph(unsigned char byte);

// The 7-bit ASCII character that stands for what a DOS screen shows for `byte` (Cp437Glyph),
// for a caller without ANSI: printable ASCII as itself; box drawing as + - |, blocks and shades
// as #, accented letters as their base letters, the rest as the nearest look-alike (the
// table is in bbsrank(1)); 0x00 and 0xFF, shown blank, as a space.
char Cp437Ascii(unsigned char byte);

// Appends `code` as UTF-8.
void AppendUtf8(std::string& out, char16_t code);

// The UTF-8 character that starts text[at], and its size; nothing when the bytes there are
// not one (a stray byte, a cut or overlong sequence, a surrogate).
std::optional<char32_t> DecodeUtf8(std::string_view text, std::size_t at, std::size_t& size);

}  // namespace bbsrank
