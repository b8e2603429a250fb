// The two columns of the top-five bulletin: the dotted name and the figure in thousands.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace bbsrank::best {

// The name column of a row: 30 bytes of GreyDotPadRight (columns.h). Longer names are cut to 22
// characters first, so the column never ends inside its colour sequence.
std::string NameColumn(std::string_view name);

// The value in whole thousands with "," separators, in 11 screen columns: behind a dark
// grey dot leader and a space when it is 4 to 9 characters long, else behind spaces.
std::string KiloFigure(std::int32_t value);

}  // namespace bbsrank::best
