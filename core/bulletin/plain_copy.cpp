#include "bulletin/plain_copy.h"

#include "base/cp437.h"

namespace bbsrank {

std::string PlainCopyFileOf(std::string_view bulletin) {
  const std::size_t dot = bulletin.rfind('.');
  return std::string(bulletin.substr(0, dot)) + ".asc";
}

std::string PlainCopy(const Screen& screen) {
  std::string text;
  text.reserve(static_cast<std::size_t>(screen.rows()) * (kScreenColumns + 2));
  for (int row = 0; row < screen.rows(); ++row) {
    const std::size_t start = text.size();
    for (int column = 0; column < kScreenColumns; ++column) {
      const Cell& cell = screen.at(row, column);
      text += cell.foreground == cell.background ? ' ' : Cp437Ascii(cell.character);
    }
    const std::size_t last = text.find_last_not_of(' ');
    text.resize(last == std::string::npos || last < start ? start : last + 1);
    text += "\r\n";
  }
  // Rows an erase or a clear coloured below the last words are nothing without their colour.
  while (text.ends_with("\r\n\r\n")) text.resize(text.size() - 2);
  if (text == "\r\n") text.clear();
  return text;
}

}  // namespace bbsrank
