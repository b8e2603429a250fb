// The users a run leaves out: names read from a text file, matched against each record's
// Name in the scan, so that a left-out user takes no place and no part in any sum.
#pragma once

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "base/failure.h"
#include "board/record_layout.h"

namespace bbsrank {

// The most bytes a name holds: the room of the record's Name.
inline constexpr std::size_t kLeftOutNameLength = kNameField.room;

// The largest leave-out file read: a name a line, the names of thousands of users take a few
// dozen KiB. A larger one is refused by its size, before it is read.
inline constexpr std::uint64_t kMaxLeaveOutFileSize = std::uint64_t{1} << 20;

// A name as it is compared: ASCII letters in capitals, trailing spaces dropped.
struct FoldedName {
  std::array<unsigned char, kLeftOutNameLength> bytes{};
  std::uint8_t length = 0;

  auto operator<=>(const FoldedName&) const = default;
};

namespace leave_out_detail {

// ASCII letters in capitals; every other byte as it is.
constexpr std::array<unsigned char, 256> kFold = [] {
  std::array<unsigned char, 256> fold{};
  for (int byte = 0; byte < 256; ++byte) {
    fold[byte] = static_cast<unsigned char>(byte >= 'a' && byte <= 'z' ? byte - 'a' + 'A' : byte);
  }
  return fold;
}();

constexpr std::size_t kQuickBits = 1 << 16;

// The quick test reads a name as four 8-byte words, from the byte after its length byte.
constexpr std::size_t kQuickWords = 4;
static_assert(kQuickWords * 8 >= kNameField.room);

// Per length, the bytes of the four words that are the name's, all bits set.
constexpr auto kQuickMasks = [] {
  std::array<std::array<std::uint64_t, kQuickWords>, kNameField.room + 1> masks{};
  for (std::size_t length = 0; length <= kNameField.room; ++length) {
    for (std::size_t byte = 0; byte < length; ++byte) {
      masks[length][byte / 8] |= std::uint64_t{0xFF} << (8 * (byte % 8));
    }
  }
  return masks;
}();

// A name's length once its trailing spaces are dropped.
inline std::size_t TrimmedLength(const unsigned char* text, std::size_t length) {
  while (length > 0 && text[length - 1] == ' ') --length;
  return length;
}

// Per length up to 4, the bytes of a 4-byte load from a name's start that are the name's.
constexpr std::array<std::uint32_t, 5> kTailMasks = {
    std::bit_cast<std::uint32_t>(std::array<unsigned char, 4>{0, 0, 0, 0}),
    std::bit_cast<std::uint32_t>(std::array<unsigned char, 4>{0xFF, 0, 0, 0}),
    std::bit_cast<std::uint32_t>(std::array<unsigned char, 4>{0xFF, 0xFF, 0, 0}),
    std::bit_cast<std::uint32_t>(std::array<unsigned char, 4>{0xFF, 0xFF, 0xFF, 0}),
    std::bit_cast<std::uint32_t>(std::array<unsigned char, 4>{0xFF, 0xFF, 0xFF, 0xFF}),
};

// The first quick test's slot of a name of `length` bytes, trailing spaces dropped: its
// length and its last four bytes (all of a shorter name), read at once, each byte with bit 5
// set, so that letters in either case give the same slot. Cheap, and enough to turn away
// most records. `text` must have 4 bytes to read (a record has 30 after its length byte).
inline std::uint32_t TailSlot(const unsigned char* text, std::size_t length) {
  std::uint32_t tail = 0;
  std::memcpy(&tail, text + (length < 4 ? 0 : length - 4), sizeof tail);
  tail = (tail | 0x20202020u) & kTailMasks[std::min<std::size_t>(length, 4)];
  const std::uint64_t key = std::uint64_t{length} << 32 | tail;
  return static_cast<std::uint32_t>((key * 0x9E3779B97F4A7C15u) >> 48);
}

// The second quick test's slot: every byte of the name, the same way, for the records whose
// ends pass the first (names alike but for their middle). `text` must have 32 bytes to read
// (a record has them after its length byte).
inline std::uint32_t WholeSlot(const unsigned char* text, std::size_t length) {
  std::uint64_t words[kQuickWords];
  std::memcpy(words, text, sizeof words);
  const auto& mask = kQuickMasks[length];
  const auto word = [&](std::size_t i) { return (words[i] | 0x2020202020202020u) & mask[i]; };
  // Rotated apart, so that the same bytes in two words do not cancel.
  const std::uint64_t mixed =
      word(0) ^ std::rotl(word(1), 17) ^ std::rotl(word(2), 31) ^ std::rotl(word(3), 47) ^ length;
  return static_cast<std::uint32_t>((mixed * 0x9E3779B97F4A7C15u) >> 48);
}

}  // namespace leave_out_detail

// The names of a leave-out file, and which of them a record has matched.
class LeaveOut {
 public:
  // True when the record's Name (cut to its room) is one of the names, letter case aside;
  // notes the name as matched. Two quick tests, of the name's end and then of all of it,
  // turn away almost every other record before any full compare; nothing is allocated.
  bool Leaves(const unsigned char* record) {
    const unsigned char* const name = record + kNameField.offset + 1;
    const std::size_t length = std::min<std::size_t>(record[kNameField.offset], kNameField.room);
    // A name that ends in a space (rare) has them dropped first. The byte before the name's
    // first is its length byte: an empty name "ends" in that 0.
    if (record[kNameField.offset + length] == ' ') return LeavesSpaced(name, length);
    return PassesTail(name, length) && LeavesPastTail(name, length);
  }

  bool empty() const { return names_.empty(); }

  // The names no record matched, each once, as the file first spelled them (code page 437),
  // in the file's order.
  std::vector<std::string> Unmatched() const;

 private:
  friend Refusal ReadLeaveOut(std::string_view path, LeaveOut& leave_out);

  void Add(std::string_view name, std::size_t line);
  // Once every name is added: sorted, and each name kept once, as the file first has it.
  void Sort();
  bool LeavesName(const unsigned char* name, std::size_t length);
  // The first quick test, inline in the scan's loop; the rest out of it.
  bool PassesTail(const unsigned char* name, std::size_t length) const {
    const std::uint32_t tail = leave_out_detail::TailSlot(name, length);
    return (tails_[tail / 64] >> (tail % 64) & 1) != 0;
  }
  bool LeavesPastTail(const unsigned char* name, std::size_t length);
  bool LeavesSpaced(const unsigned char* name, std::size_t length);

  // The two quick tests: a bit per slot that some name has.
  std::array<std::uint64_t, leave_out_detail::kQuickBits / 64> tails_{};
  std::array<std::uint64_t, leave_out_detail::kQuickBits / 64> whole_{};
  std::vector<FoldedName> names_;        // sorted, no two alike, once Sort() has run
  std::vector<std::string> spelled_;     // each name as the file first spelled it
  std::vector<std::size_t> first_line_;  // by name: where the file first has it
  std::vector<unsigned char> matched_;   // by name: a record matched it
};

// The names of the text file at `path`: one a line, UTF-8 or code page 437; blank lines and
// lines starting with '#' skipped, trailing spaces, tabs and CRs dropped. Refuses a file that
// cannot be opened or read, is not a regular file, is over kMaxLeaveOutFileSize bytes (its
// size named, before it is read), or has a name over 30 bytes (the reading ends at that line).
Refusal ReadLeaveOut(std::string_view path, LeaveOut& leave_out);

// One line's name in code page 437: a line that is UTF-8 whose every character code page 437
// has becomes those bytes; any other line is taken as code page 437 already.
std::string LeaveOutName(std::string_view line);

}  // namespace bbsrank
