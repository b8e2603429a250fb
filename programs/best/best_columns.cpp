#include "best_columns.h"

#include <algorithm>

#include "columns.h"

namespace bbsrank::best {
namespace {

constexpr int kMaxDottedWidth = 40;
constexpr std::string_view kGreyDotTail = " \x1b[1;30m................................\x1b[0m";
static_assert(kGreyDotTail.size() == 44);

constexpr int kNameColumnWidth = 30;
// What fits before the colour sequence of a 30-byte column: 30 - 1 space - 7 bytes.
constexpr std::size_t kLongestWholeName = 22;

constexpr std::size_t kFigureColumns = 11;

}  // namespace

std::string GreyDotPadRight(std::string_view text, int width) {
  const auto w = static_cast<std::size_t>(std::clamp(width, 0, kMaxDottedWidth));
  std::string column(text.substr(0, w));
  column += kGreyDotTail;
  column.resize(w);
  return column;
}

std::string NameColumn(std::string_view name) {
  return GreyDotPadRight(name.substr(0, kLongestWholeName), kNameColumnWidth);
}

std::string KiloFigure(std::int32_t value) {
  // The thousands and separators are made of the magnitude's digits; a sign goes in front.
  const std::int64_t magnitude = value < 0 ? -std::int64_t{value} : std::int64_t{value};
  std::string t = IntToText(magnitude);
  if (t.size() > 3) t.erase(t.size() - 3);
  if (t.size() > 3) t.insert(t.size() - 3, ",");
  if (t.size() > 7) t.insert(t.size() - 7, ",");
  if (value < 0) t.insert(0, "-");

  const std::size_t length = t.size();
  if (length >= 4 && length <= 9) {
    return "\x1b[1;30m" + std::string(10 - length, '.') + "\x1b[0;37m " + t;
  }
  return std::string(kFigureColumns - length, ' ') + t;
}

}  // namespace bbsrank::best
