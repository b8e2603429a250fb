// The start of a ranked row, shared by the bulletins that list places with two texts.
#pragma once

#include <string>
#include <string_view>

#include "rank_table.h"

namespace bbsrank {

// `lead`, a space, the green place number in two columns, a yellow dot, the name in 20
// columns and the second text in yellow in `second_width` columns. Place 100 gives up
// the space for its third digit, so the row keeps its width.
std::string RankedRowHead(std::string_view lead, int place, const RankedPlace& entry,
                          int second_width);

// `lead`, then the yellow credit name and the version and authors' line after it.
std::string CreditLine(std::string_view lead, std::string_view credit_name);

}  // namespace bbsrank
