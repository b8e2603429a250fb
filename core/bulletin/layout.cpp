#include "bulletin/layout.h"

#include "bulletin/columns.h"

namespace bbsrank {

std::string RankedRowHead(std::string_view lead, int place, const RankedPlace& entry,
                          int second_width) {
  std::string row(lead);
  if (place < 100) row += ' ';
  row += kGreen;
  row += place < 100 ? PadLeft(IntToText(place), 2) : IntToText(place);
  row += kResetYellow;
  row += ". ";
  row += kReset;
  row += PadRight(entry.name, 20);
  row += kYellow;
  row += PadRight(entry.second_text, second_width);
  return row;
}

std::string CreditLine(std::string_view lead, std::string_view credit_name) {
  std::string line(lead);
  line += kYellow;
  line += credit_name;
  line +=
      " \x1b[32mv\x1b[35m1\x1b[32m.\x1b[35m01 \x1b[31m- \x1b[0mVOSK\x1b[33m/\x1b[0mMURTA "
      "\x1b[33min \x1b[0m09\x1b[32m/\x1b[0m94\x1b[0m";
  return line;
}

}  // namespace bbsrank
