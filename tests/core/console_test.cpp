// The console's code page 437 to UTF-8 table, checked against the C library's own converter;
// the plain form of stderr and log lines.
#include "base/console.h"

#include <gtest/gtest.h>
#include <iconv.h>

#include <string>

namespace {

std::string ByIconv(const std::string& cp437) {
  iconv_t converter = iconv_open("UTF-8", "CP437");
  if (converter == reinterpret_cast<iconv_t>(-1)) return "";
  std::string in = cp437;
  std::string out(in.size() * 4, '\0');
  char* from = in.data();
  char* to = out.data();
  std::size_t left = in.size();
  std::size_t room = out.size();
  const std::size_t done = iconv(converter, &from, &left, &to, &room);
  iconv_close(converter);
  if (done == static_cast<std::size_t>(-1)) return "";
  out.resize(out.size() - room);
  return out;
}

TEST(Cp437ToUtf8, UpperHalfAsTheCLibraryHasIt) {
  for (int byte = 0x80; byte <= 0xFF; ++byte) {
    const std::string one(1, static_cast<char>(byte));
    const std::string expected = ByIconv(one);
    if (expected.empty()) GTEST_SKIP() << "no CP437 converter in this C library";
    EXPECT_EQ(bbsrank::Cp437ToUtf8(one), expected) << std::hex << byte;
  }
}

TEST(Cp437ToUtf8, LowerHalfAndLineEndsStay) {
  // The sharp s of the closing lines; ESC sequences, CR and LF unchanged.
  EXPECT_EQ(bbsrank::Cp437ToUtf8("v1.00\xE1\r\n"), "v1.00\xC3\x9F\r\n");
  EXPECT_EQ(bbsrank::Cp437ToUtf8("\x1b[0m \x01\x7f"), "\x1b[0m \x01\x7f");
  EXPECT_EQ(bbsrank::Cp437ToUtf8(""), "");
}

// What a stderr or log line shows of a text: C0 controls, DEL and the C1 controls of UTF-8 as
// codes, every other byte as it is (letters of any script, a lone byte that is no UTF-8).
TEST(PlainText, ShowsEveryControlAsCodesAndKeepsOtherText) {
  const struct {
    std::string text;
    std::string shown;
  } cases[] = {
      {"plain name.ans", "plain name.ans"},
      {std::string("a\nb\rc\x1b[2J\x7f\x00", 11), "a\\x0Ab\\x0Dc\\x1B[2J\\x7F\\x00"},
      // CSI and NEL, the two a terminal acts on most, and both ends of the C1 range.
      {"x\xC2\x9B"
       "2Jy\xC2\x85z",
       "x\\xC2\\x9B2Jy\\xC2\\x85z"},
      {"\xC2\x80\xC2\x9F", "\\xC2\\x80\\xC2\\x9F"},
      // Just past the range on either side: letters, kept.
      {"\xC2\xA0\xC2\xA2\xC3\x80\xC3\x9F", "\xC2\xA0\xC2\xA2\xC3\x80\xC3\x9F"},
      {"\xC2\x7F", "\xC2\\x7F"},
      // Other UTF-8 and bytes that are no UTF-8 stay; a C2 at the very end too.
      {"Zo\xC3\xAB \xE2\x82\xAC \x9B \x85", "Zo\xC3\xAB \xE2\x82\xAC \x9B \x85"},
      {"end\xC2", "end\xC2"},
      {"\xC2\xC2\x9B", "\xC2\\xC2\\x9B"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(bbsrank::PlainText(c.text), c.shown) << c.shown;
  }
}

}  // namespace
