#include "bulletin/columns.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "expected_layout.h"

namespace bbsrank {
namespace {

using expected::Dots;

const std::string kGrey = "\x1b[1;30m";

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

TEST(DotPadRight, FillsNamesWithDots) {
  const struct {
    std::string text;
    int width;
    std::string column;
  } cases[] = {
      {"[NONE]", 15, "[NONE]" + Dots(9)},
      {"Bartholomew Fitzgerald", 15, "Bartholomew Fit"},
      {"Exactly15Chars!", 15, "Exactly15Chars!"},
      {"", 15, Dots(15)},
      {"", 33, Dots(33)},
      {"ten chars!", 50, "ten chars!" + Dots(30)},
      {"ten chars!", 40, "ten chars!" + Dots(30)},
      // Past the first 33 dots the field is still filled with dots.
      {"", 40, Dots(40)},
      {"abc", 255, "abc" + Dots(37)},
      {"abc", 0, ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(DotPadRight(c.text, c.width), c.column) << c.text << " at " << c.width;
  }
}

TEST(GreyDotPadRight, TextSpaceGreyThenDotsCutToTheWidth) {
  const std::string ten = "Mel Okafor";
  const std::string twenty_two = "ABCDEFGHIJKLMNOPQRSTUV";
  const struct {
    std::string text;
    int width;
    std::string column;
  } cases[] = {
      {"", 30, " " + kGrey + Dots(22)},
      {ten, 30, ten + " " + kGrey + Dots(12)},
      {twenty_two, 30, twenty_two + " " + kGrey},
      // The cut falls inside the colour sequence; the bulletin's rows never ask for this.
      {twenty_two + "W", 30, twenty_two + "W \x1b[1;30"},
      {twenty_two + "WX", 30, twenty_two + "WX \x1b[1;3"},
      {"", 40, " " + kGrey + Dots(32)},
      {"", 44, " " + kGrey + Dots(32)},
      {"", 255, " " + kGrey + Dots(32)},
      {ten, 4, "Mel "},
      {ten, 0, ""},
      {std::string(45, 'n'), 40, std::string(40, 'n')},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(GreyDotPadRight(c.text, c.width), c.column) << "'" << c.text << "' " << c.width;
  }
}

TEST(GroupThousands, AtMostTwoSeparators) {
  const struct {
    std::string digits, grouped;
  } cases[] = {
      {"", ""},
      {"7", "7"},
      {"999", "999"},
      {"1000", "1,000"},
      {"999999", "999,999"},
      {"1000000", "1,000,000"},
      {"123456789", "123,456,789"},
      {"1234567890", "1234,567,890"},
      {"9223372036854775808", "9223372036854,775,808"},
  };
  for (const auto& c : cases) EXPECT_EQ(GroupThousands(c.digits), c.grouped) << c.digits;
}

}  // namespace
}  // namespace bbsrank
