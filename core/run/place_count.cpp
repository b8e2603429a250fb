#include "run/place_count.h"

#include <algorithm>

#include "rank/rank_table.h"

namespace bbsrank {
namespace {

int DigitValue(char c, int base) {
  if (c >= '0' && c <= '9') return c - '0';
  if (base == 16 && c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (base == 16 && c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::optional<int> ParsePlaceCount(std::string_view argument) {
  std::size_t at = argument.find_first_not_of(' ');
  if (at == std::string_view::npos) return std::nullopt;
  bool negative = false;
  if (argument[at] == '+' || argument[at] == '-') {
    negative = argument[at] == '-';
    ++at;
  }
  int base = 10;
  if (at < argument.size() && argument[at] == '$') {
    base = 16;
    ++at;
  }
  if (at == argument.size()) return std::nullopt;

  // The number may be of any length: past the table's size only "more than 100" matters.
  constexpr int kBeyond = kMaxPlaces + 1;
  int value = 0;
  for (; at < argument.size(); ++at) {
    const int digit = DigitValue(argument[at], base);
    if (digit < 0) return std::nullopt;
    value = std::min(value * base + digit, kBeyond);
  }
  if (value == 0) return 0;
  if (negative) return std::nullopt;
  return std::min(value, kMaxPlaces);
}

}  // namespace bbsrank
