#include "board/user_record.h"

namespace bbsrank {

void MakeSafe(UserText& text) {
  for (std::size_t i = 0; i < text.length; ++i) {
    const auto byte = static_cast<unsigned char>(text.chars[i]);
    if (byte < 0x20 || byte == 0x7F) text.chars[i] = '?';
  }
}

}  // namespace bbsrank
