#include "run/place_count.h"

#include <gtest/gtest.h>

#include <optional>

namespace bbsrank {
namespace {

TEST(ParsePlaceCount, NumbersInEveryForm) {
  const struct {
    const char* argument;
    std::optional<int> places;
  } cases[] = {
      {"25", 25},
      {"+25", 25},
      {"$19", 25},
      {"$1a", 26},
      {"$1A", 26},
      {"   7", 7},
      {"007", 7},
      {"1", 1},
      {"100", 100},
      // Zero in any spelling ends the run silently.
      {"0", 0},
      {"-0", 0},
      {"$0", 0},
      {"000", 0},
      {"-$0", 0},
      // Larger counts are served with the table's 100 places.
      {"101", 100},
      {"256", 100},
      {"300", 100},
      {"2147483648", 100},
      {"99999999999999999999999999", 100},
      {"$FFFFFFFFFFFF", 100},
      // Negative numbers and texts that are no number get the usage line.
      {"-1", std::nullopt},
      {"-2147483648", std::nullopt},
      {"-$5", std::nullopt},
      {"25x", std::nullopt},
      {"x5", std::nullopt},
      {"-", std::nullopt},
      {"+", std::nullopt},
      {"$", std::nullopt},
      {"", std::nullopt},
      {"   ", std::nullopt},
      {"5 ", std::nullopt},
      {"\t5", std::nullopt},
      {"+-5", std::nullopt},
      {"$$5", std::nullopt},
      {"$G", std::nullopt},
      {"1e3", std::nullopt},
      {"0x10", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ParsePlaceCount(c.argument), c.places) << "'" << c.argument << "'";
  }
}

}  // namespace
}  // namespace bbsrank
