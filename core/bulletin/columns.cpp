#include "bulletin/columns.h"

#include <algorithm>

namespace bbsrank {
namespace {

std::size_t CappedWidth(int width) {
  return static_cast<std::size_t>(std::clamp(width, 0, kMaxColumnWidth));
}

std::string AlignRight(std::string_view text, int width, char fill) {
  const std::size_t w = CappedWidth(width);
  if (text.size() >= w) return std::string(text.substr(0, w));
  std::string column(w - text.size(), fill);
  column += text;
  return column;
}

}  // namespace

std::string IntToText(std::int64_t value) {
  return std::to_string(value);
}

std::string PadLeft(std::string_view text, int width) {
  return AlignRight(text, width, ' ');
}

std::string PadRight(std::string_view text, int width) {
  const std::size_t w = CappedWidth(width);
  std::string column(text.substr(0, w));
  column.resize(w, ' ');
  return column;
}

std::string DotPadLeft(std::string_view text, int width) {
  return AlignRight(text, width, '.');
}

std::string DotPadRight(std::string_view text, int width) {
  const auto w = static_cast<std::size_t>(std::clamp(width, 0, kMaxDottedWidth));
  std::string column(text.substr(0, w));
  column.resize(w, '.');
  return column;
}

std::string GreyDotPadRight(std::string_view text, int width) {
  constexpr std::string_view kGreyDotTail = " \x1b[1;30m................................\x1b[0m";
  static_assert(kGreyDotTail.size() == 44);
  const auto w = static_cast<std::size_t>(std::clamp(width, 0, kMaxDottedWidth));
  std::string column(text.substr(0, w));
  column += kGreyDotTail;
  column.resize(w);
  return column;
}

std::string GroupThousands(std::string_view digits) {
  std::string grouped(digits);
  if (grouped.size() > 3) grouped.insert(grouped.size() - 3, ",");
  if (grouped.size() > 7) grouped.insert(grouped.size() - 7, ",");
  return grouped;
}

}  // namespace bbsrank
