#include "dotted.h"

#include "bulletin/columns.h"

namespace bbsrank::xfers {
namespace {

// The figure fills 13 columns with its leader, then a space stands before it.
constexpr std::size_t kFigureColumns = 13;

}  // namespace

std::string DottedFigure(std::int64_t value) {
  // The magnitude as unsigned, so that the most negative value has one too.
  const std::uint64_t magnitude =
      value < 0 ? 0 - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
  const std::string grouped = GroupThousands(std::to_string(magnitude));
  const std::string figure = value < 0 ? "-" + grouped : grouped;
  if (figure.size() > kFigureColumns) return figure;
  return std::string(kFigureColumns - figure.size(), '.') + " " + figure;
}

}  // namespace bbsrank::xfers
