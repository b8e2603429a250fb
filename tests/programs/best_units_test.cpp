// The name and figure columns of the top-five bulletin.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <string>

#include "best_columns.h"
#include "expected_layout.h"

namespace bbsrank::best {
namespace {

using expected::Dots;
using expected::Spaces;

const std::string kGrey = "\x1b[1;30m";
const std::string kWhite = "\x1b[0;37m ";

// Screen columns: every byte except those of the colour sequences.
std::size_t ScreenWidth(const std::string& text) {
  std::size_t width = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // The inner loop stops on the closing 'm' and the outer increment steps over it, so no byte of
    // the sequence is counted.
    if (text[i] == '\x1b') {
      while (i < text.size() && text[i] != 'm') ++i;
    } else {
      ++width;
    }
  }
  return width;
}

TEST(KiloFigure, ThousandsWithSeparatorsInElevenColumns) {
  // Magnitudes below 1000 stay undivided, so 999 and 999999 both show 999. Up to three characters,
  // sign included, are padded with spaces; four to nine get grey dots and a white space.
  // "-2,147,483" takes ten, leaving room for a single space. INT32_MIN is listed because its
  // magnitude does not fit in an int32_t.
  const struct {
    std::int32_t value;
    std::string figure;
  } cases[] = {
      {0, Spaces(10) + "0"},
      {7, Spaces(10) + "7"},
      {999, Spaces(8) + "999"},
      {1000, Spaces(10) + "1"},
      {1999, Spaces(10) + "1"},
      {999999, Spaces(8) + "999"},
      {1000000, kGrey + Dots(5) + kWhite + "1,000"},
      {12345678, kGrey + Dots(4) + kWhite + "12,345"},
      {999999999, kGrey + Dots(3) + kWhite + "999,999"},
      {1000000000, kGrey + Dots(1) + kWhite + "1,000,000"},
      {INT32_MAX, kGrey + Dots(1) + kWhite + "2,147,483"},
      // Negative: the magnitude's digits are divided and separated, the sign goes in front.
      {-1, Spaces(9) + "-1"},
      {-999, kGrey + Dots(6) + kWhite + "-999"},
      {-1000, Spaces(9) + "-1"},
      {-999999, kGrey + Dots(6) + kWhite + "-999"},
      {-1000000, kGrey + Dots(4) + kWhite + "-1,000"},
      {-999999999, kGrey + Dots(2) + kWhite + "-999,999"},
      {INT32_MIN + 1, Spaces(1) + "-2,147,483"},
      {INT32_MIN, Spaces(1) + "-2,147,483"},
  };
  for (const auto& c : cases) {
    const std::string figure = KiloFigure(c.value);
    EXPECT_EQ(figure, c.figure) << c.value;
    // Colour sequences add bytes but no width: for 1000000, 5 dots, a space and "1,000" make 11
    // columns.
    EXPECT_EQ(ScreenWidth(figure), 11u) << c.value;
  }
}

TEST(NameColumn, LongNamesAreCutSoTheGreySequenceStaysWhole) {
  const std::string ten = "Mel Okafor";
  const std::string twenty_two = "ABCDEFGHIJKLMNOPQRSTUV";
  // A 22-character name fills the column without dots: 22 + 1 + 7 = 30. With a longer one, cutting
  // the finished text at 30 instead of the name at 22 would chop the end off the colour sequence.
  const struct {
    std::string name;
    std::string column;
  } cases[] = {
      {"", " " + kGrey + Dots(22)},
      {ten, ten + " " + kGrey + Dots(12)},
      {twenty_two, twenty_two + " " + kGrey},
      {twenty_two + "W", twenty_two + " " + kGrey},
      {twenty_two + "WX", twenty_two + " " + kGrey},
  };
  for (const auto& c : cases) {
    const std::string column = NameColumn(c.name);
    EXPECT_EQ(column, c.column) << "'" << c.name << "'";
    // Bytes here, unlike the figure test: the 7 invisible bytes of the sequence count, leaving 23
    // columns on screen.
    EXPECT_EQ(column.size(), 30u) << "'" << c.name << "'";
  }
}

}  // namespace
}  // namespace bbsrank::best
