#include "user_record.h"

#include <algorithm>
#include <cstring>

namespace bbsrank {
namespace {

void ReadUserText(std::span<const unsigned char, 1 + kUserTextLength> field, UserText& text) {
  std::memcpy(text.chars.data(), &field[1], kUserTextLength);
  text.length = static_cast<std::uint8_t>(std::min(std::size_t{field[0]}, kUserTextLength));
}

}  // namespace

void ReadName(const UserRecord& record, UserText& name) {
  ReadUserText(record.bytes.subspan<kNameOffset, 1 + kUserTextLength>(), name);
}

void ReadSecondText(const UserRecord& record, UserText& second_text) {
  ReadUserText(record.bytes.subspan<kSecondTextOffset, 1 + kUserTextLength>(), second_text);
}

void MakeSafe(UserText& text) {
  for (std::size_t i = 0; i < text.length; ++i) {
    const auto byte = static_cast<unsigned char>(text.chars[i]);
    if (byte < 0x20 || byte == 0x7F) text.chars[i] = '?';
  }
}

}  // namespace bbsrank
