// The console's code page 437 to UTF-8 table, checked against the C library's own converter.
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

}  // namespace
