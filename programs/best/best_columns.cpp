#include "best_columns.h"

#include "bulletin/columns.h"

namespace bbsrank::best {
namespace {

constexpr int kNameColumnWidth = 30;
// What fits before the colour sequence of a 30-byte column: 30 - 1 space - 7 bytes.
constexpr std::size_t kLongestWholeName = 22;

constexpr std::size_t kFigureColumns = 11;

}  // namespace

std::string NameColumn(std::string_view name) {
  return GreyDotPadRight(name.substr(0, kLongestWholeName), kNameColumnWidth);
}

std::string KiloFigure(std::int32_t value) {
  // The thousands and separators are made of the magnitude's digits; a sign goes in front.
  const std::int64_t magnitude = value < 0 ? -std::int64_t{value} : std::int64_t{value};
  std::string t = IntToText(magnitude);
  if (t.size() > 3) t.erase(t.size() - 3);
  t = value < 0 ? "-" + GroupThousands(t) : GroupThousands(t);

  const std::size_t length = t.size();
  if (length >= 4 && length <= 9) {
    return "\x1b[1;30m" + std::string(10 - length, '.') + "\x1b[0;37m " + t;
  }
  return std::string(kFigureColumns - length, ' ') + t;
}

}  // namespace bbsrank::best
