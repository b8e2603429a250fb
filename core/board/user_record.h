// A user record as the programs read it (its layout: record_layout.h).
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string_view>

#include "board/record_layout.h"

namespace bbsrank {

inline constexpr std::size_t kNameOffset = kNameField.offset;
inline constexpr std::size_t kSecondTextOffset = kSecondTextField.offset;

// Of a user's texts only the first 24 characters are ever read.
inline constexpr std::size_t kUserTextLength = 24;

// A user text as shown in a bulletin: cut to 24 characters, control bytes made harmless.
struct UserText {
  std::array<char, kUserTextLength> chars{};
  std::uint8_t length = 0;

  std::string_view view() const { return {chars.data(), length}; }
};

// One record, viewed in place.
struct UserRecord {
  std::span<const unsigned char, kUserRecordSize> bytes;
};

// A 32-bit signed counter stored least significant byte first at `offset` of `bytes`.
// Inline, as are the two below: the scan calls them for every record.
inline std::int32_t Int32At(std::span<const unsigned char> bytes, std::size_t offset) {
  // From one pointer, so that the compiler makes the four bytes one load.
  const unsigned char* at = &bytes[offset];
  const std::uint32_t value =
      static_cast<std::uint32_t>(at[0]) | static_cast<std::uint32_t>(at[1]) << 8 |
      static_cast<std::uint32_t>(at[2]) << 16 | static_cast<std::uint32_t>(at[3]) << 24;
  return static_cast<std::int32_t>(value);
}

// The same, for the scan's loops, which walk the records by pointer.
inline std::int32_t Int32At(const unsigned char* bytes, std::size_t offset) {
  const unsigned char* at = bytes + offset;
  const std::uint32_t value =
      static_cast<std::uint32_t>(at[0]) | static_cast<std::uint32_t>(at[1]) << 8 |
      static_cast<std::uint32_t>(at[2]) << 16 | static_cast<std::uint32_t>(at[3]) << 24;
  return static_cast<std::int32_t>(value);
}

inline std::int32_t CounterOf(const UserRecord& record, Counter counter) {
  return Int32At(record.bytes, OffsetOf(counter));
}

inline bool IsSkipped(const UserRecord& record) {
  return record.bytes[kSkipFlagOffset] != 0;
}

// A text field cut to 24 characters, its bytes as the record holds them.
inline void ReadUserText(std::span<const unsigned char, 1 + kUserTextLength> field,
                         UserText& text) {
  std::memcpy(text.chars.data(), &field[1], kUserTextLength);
  text.length = static_cast<std::uint8_t>(std::min(std::size_t{field[0]}, kUserTextLength));
}

inline void ReadName(const UserRecord& record, UserText& name) {
  ReadUserText(record.bytes.subspan<kNameOffset, 1 + kUserTextLength>(), name);
}

inline void ReadSecondText(const UserRecord& record, UserText& second_text) {
  ReadUserText(record.bytes.subspan<kSecondTextOffset, 1 + kUserTextLength>(), second_text);
}

// Callers type these texts, and every other caller sees them: an ESC or other control byte
// could drive their terminals, so each byte below 0x20 and 0x7F becomes "?".
void MakeSafe(UserText& text);

}  // namespace bbsrank
