// Arbitrary texts and widths through the column helpers: every result exactly as wide as the
// width capped to 0..30, the text kept in front (PadRight) or behind its fill (PadLeft,
// DotPadLeft) or cut to its first characters; figures that read back as themselves; user
// texts without control bytes; ranked rows of their declared visible width.
// Input: a 32-bit width, a 64-bit figure, a place byte, then the text.
#include <algorithm>
#include <array>
#include <charconv>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <span>
#include <string>

#include "board/user_record.h"
#include "bulletin/columns.h"
#include "bulletin/layout.h"
#include "scratch.h"

namespace {

using fuzz::Require;

template <typename T>
T Take(const std::uint8_t*& data, std::size_t& size) {
  unsigned char bytes[sizeof(T)] = {};
  const std::size_t n = std::min(size, sizeof(T));
  std::memcpy(bytes, data, n);
  data += n;
  size -= n;
  T value;
  std::memcpy(&value, bytes, sizeof value);
  return value;
}

void CheckColumn(const std::string& got, std::string_view text, std::size_t width, char fill,
                 bool right_aligned) {
  Require(got.size() == width, "a column is exactly its capped width");
  if (text.size() >= width) {
    Require(got == text.substr(0, width), "a long text keeps its first characters");
  } else if (right_aligned) {
    Require(got == std::string(width - text.size(), fill) + std::string(text), "right-aligned");
  } else {
    Require(got == std::string(text) + std::string(width - text.size(), fill), "left-aligned");
  }
}

// The columns a terminal shows: every byte but those of the colour sequences.
std::size_t VisibleWidth(std::string_view row) {
  std::size_t width = 0;
  for (std::size_t i = 0; i < row.size(); ++i) {
    if (row[i] == '\x1b') {
      Require(i + 1 < row.size() && row[i + 1] == '[', "an escape starts a colour sequence");
      i = row.find('m', i);
      Require(i != std::string_view::npos, "a colour sequence ends with m");
      continue;
    }
    const unsigned char c = static_cast<unsigned char>(row[i]);
    Require(c >= 0x20 && c != 0x7F, "no control byte outside the colour sequences");
    ++width;
  }
  return width;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto width = Take<std::int32_t>(data, size);
  const auto figure = Take<std::int64_t>(data, size);
  const auto place_byte = Take<std::uint8_t>(data, size);
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const std::size_t capped = static_cast<std::size_t>(std::clamp(width, 0, 30));

  CheckColumn(bbsrank::PadLeft(text, width), text, capped, ' ', true);
  CheckColumn(bbsrank::PadRight(text, width), text, capped, ' ', false);
  CheckColumn(bbsrank::DotPadLeft(text, width), text, capped, '.', true);

  const std::string digits = bbsrank::IntToText(figure);
  char printed[32];
  std::snprintf(printed, sizeof printed, "%" PRId64, figure);
  Require(digits == printed, "a figure in decimal");
  std::int64_t back = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), back);
  Require(error == std::errc{} && end == digits.data() + digits.size() && back == figure,
          "a figure reads back as itself");

  // The text as a name field (its first byte the length) and a second text.
  std::array<unsigned char, 1 + bbsrank::kUserTextLength> field{};
  std::copy_n(data, std::min(size, field.size()), field.begin());
  bbsrank::UserText safe;
  bbsrank::ReadUserText(field, safe);
  bbsrank::MakeSafe(safe);
  const std::size_t length = std::min<std::size_t>(field[0], bbsrank::kUserTextLength);
  Require(safe.view().size() == length, "a user text is cut to its length, at most 24");
  for (std::size_t i = 0; i < length; ++i) {
    const unsigned char c = field[1 + i];
    const unsigned char shown = static_cast<unsigned char>(safe.view()[i]);
    Require(shown == (c < 0x20 || c == 0x7F ? '?' : c), "control bytes become question marks");
  }

  const int place = 1 + place_byte % 100;
  const bbsrank::RankedPlace entry{
      .value = 0, .carried = 0, .name = safe.view(), .second_text = safe.view().substr(length / 2)};
  const std::string row = bbsrank::RankedRowHead("", place, entry, width);
  Require(VisibleWidth(row) == 25 + capped, "a ranked row keeps its visible width");
  return 0;
}
