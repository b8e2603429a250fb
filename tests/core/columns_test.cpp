#include "columns.h"

#include <gtest/gtest.h>

#include <climits>

namespace bbsrank {
namespace {

TEST(IntToText, DecimalWithSign) {
  const struct {
    std::int64_t value;
    const char* text;
  } cases[] = {
      {0, "0"},
      {7, "7"},
      {-7, "-7"},
      {INT32_MAX, "2147483647"},
      {INT32_MIN, "-2147483648"},
      {4294967296LL, "4294967296"},
  };
  for (const auto& c : cases) EXPECT_EQ(IntToText(c.value), c.text) << c.value;
}

enum class Op { Left, Right, Dots };

struct ColumnCase {
  Op op;
  std::string text;
  int width;
  std::string expected;
};

TEST(Columns, CutOrFillToTheCappedWidth) {
  const std::string twenty_four = "ABCDEFGHIJKLMNOPQRSTUVWX";
  const ColumnCase cases[] = {
      {Op::Left, "7", 2, " 7"},
      {Op::Left, "42", 2, "42"},
      {Op::Left, "100", 2, "10"},
      {Op::Left, "", 3, "   "},
      {Op::Left, "abc", 0, ""},
      {Op::Left, "abcde", 40, std::string(25, ' ') + "abcde"},
      {Op::Left, "abcde", 31, std::string(25, ' ') + "abcde"},
      {Op::Right, twenty_four, 20, "ABCDEFGHIJKLMNOPQRST"},
      {Op::Right, twenty_four, 25, twenty_four + " "},
      {Op::Right, "abcde", 40, "abcde" + std::string(25, ' ')},
      {Op::Right, "", 0, ""},
      {Op::Dots, "123", 8, ".....123"},
      {Op::Dots, "ABCDEFGHIJKLMN", 14, "ABCDEFGHIJKLMN"},
      {Op::Dots, "123456789", 8, "12345678"},
      {Op::Dots, "", 30, std::string(30, '.')},
      {Op::Dots, "x", 30, std::string(29, '.') + "x"},
      {Op::Dots, "x", 255, std::string(29, '.') + "x"},
  };
  for (const ColumnCase& c : cases) {
    const std::string result = c.op == Op::Left    ? PadLeft(c.text, c.width)
                               : c.op == Op::Right ? PadRight(c.text, c.width)
                                                   : DotPadLeft(c.text, c.width);
    EXPECT_EQ(result, c.expected) << static_cast<int>(c.op) << " '" << c.text << "' " << c.width;
  }
}

}  // namespace
}  // namespace bbsrank
