/*
 * Decodes counters, the skip flag and texts from a record's raw bytes; both text getters pass a
 * length-prefixed slice through one routine that bounds and cleans it.
 */
#include "user_record.h"

#include <algorithm>

namespace bbsrank {

std::int32_t Int32At(std::span<const unsigned char> bytes, std::size_t offset) {
  // Bytes are widened to unsigned first, so shifting a high top byte never touches a sign bit; FF
  // FF FF FF gives -1.
  const std::uint32_t value = static_cast<std::uint32_t>(bytes[offset]) |
                              static_cast<std::uint32_t>(bytes[offset + 1]) << 8 |
                              static_cast<std::uint32_t>(bytes[offset + 2]) << 16 |
                              static_cast<std::uint32_t>(bytes[offset + 3]) << 24;
  return static_cast<std::int32_t>(value);
}

std::int32_t CounterOf(const UserRecord& record, Counter counter) {
  return Int32At(record.bytes, static_cast<std::size_t>(counter));
}

bool IsSkipped(const UserRecord& record) { return record.bytes[kSkipFlagOffset] != 0; }

UserText SafeUserText(std::span<const unsigned char> field) {
  UserText text;
  if (field.empty()) return text;
  // The smallest limit wins, keeping the loop inside both arrays: a length byte of 200 in a
  // 25-byte field gives 24.
  const std::size_t length = std::min({std::size_t{field[0]}, kUserTextLength, field.size() - 1});
  for (std::size_t i = 0; i < length; ++i) {
    const unsigned char c = field[1 + i];
    // Bytes from 0x80 up pass unchanged.
    text.chars[i] = static_cast<char>(c < 0x20 || c == 0x7F ? '?' : c);
  }
  text.length = static_cast<std::uint8_t>(length);
  return text;
}

UserText NameOf(const UserRecord& record) {
  return SafeUserText(record.bytes.subspan(kNameOffset, 1 + kUserTextLength));
}

UserText SecondTextOf(const UserRecord& record) {
  return SafeUserText(record.bytes.subspan(kSecondTextOffset, 1 + kUserTextLength));
}

}  // namespace bbsrank
