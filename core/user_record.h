// The board's user file: a plain sequence of 364-byte records, no header, no trailer.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace bbsrank {

inline constexpr std::size_t kUserRecordSize = 364;

// The user file's name; the file system's letter case does not matter.
inline constexpr std::string_view kUserFileName = "users.dat";

// The 32-bit counters of a record, by their offsets.
enum class Counter : std::uint16_t {
  UploadFiles = 159,
  DownloadFiles = 163,
  UploadBytes = 167,
  DownloadBytes = 171,
  Calls = 183,
  MessagesPosted = 187,
  SecondCount = 191,
};

inline constexpr std::size_t kNameOffset = 0;
inline constexpr std::size_t kSecondTextOffset = 31;
inline constexpr std::size_t kSkipFlagOffset = 276;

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
std::int32_t Int32At(std::span<const unsigned char> bytes, std::size_t offset);

std::int32_t CounterOf(const UserRecord& record, Counter counter);
bool IsSkipped(const UserRecord& record);
UserText NameOf(const UserRecord& record);
UserText SecondTextOf(const UserRecord& record);

// Callers type these texts, and every other caller sees them: an ESC or other control byte
// could drive their terminals, so each byte below 0x20 and 0x7F becomes "?".
UserText SafeUserText(std::span<const unsigned char> field);

}  // namespace bbsrank
