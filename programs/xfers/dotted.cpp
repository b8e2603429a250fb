#include "dotted.h"

#include <algorithm>

namespace bbsrank::xfers {
namespace {

// The figure fills 13 columns with its leader, then a space stands before it.
constexpr std::size_t kFigureColumns = 13;

}  // namespace

std::string DottedFigure(std::int64_t value) {
  // The magnitude as unsigned, so that the most negative value has one too.
  const std::uint64_t magnitude =
      value < 0 ? 0 - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
  std::string figure = std::to_string(magnitude);
  // Only two separators: a figure of ten digits or more keeps the rest in front.
  if (figure.size() > 3) figure.insert(figure.size() - 3, ",");
  if (figure.size() > 7) figure.insert(figure.size() - 7, ",");
  if (value < 0) figure.insert(0, "-");
  if (figure.size() > kFigureColumns) return figure;
  return std::string(kFigureColumns - figure.size(), '.') + " " + figure;
}

std::string DotPadRight(std::string_view text, int width) {
  const std::size_t w = static_cast<std::size_t>(std::clamp(width, 0, kMaxDottedWidth));
  std::string column(text.substr(0, w));
  column.resize(w, '.');
  return column;
}

}  // namespace bbsrank::xfers
