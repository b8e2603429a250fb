#include "rows.h"

#include "columns.h"

namespace bbsrank {

std::string RankedRowHead(std::string_view lead, int place, const RankedPlace& entry,
                          int second_width) {
  std::string row(lead);
  if (place < 100) row += ' ';
  row += "\x1b[32m";
  row += place < 100 ? PadLeft(IntToText(place), 2) : IntToText(place);
  row += "\x1b[0;33m. \x1b[0m";
  row += PadRight(entry.name, 20);
  row += "\x1b[33m";
  row += PadRight(entry.second_text, second_width);
  return row;
}

}  // namespace bbsrank
