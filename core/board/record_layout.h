// The board's two record formats, byte by byte: where each field the suite reads or writes
// lies. The programs read them (user_record.h, system_record.h) and bbsboard writes them
// (tools/board/boardfile.h) from this one table.
#pragma once

#include <cstddef>
#include <cstdint>

namespace bbsrank {

// USERS.DAT: a plain sequence of these records, no header, no trailer.
inline constexpr std::size_t kUserRecordSize = 364;
// BBS.DAT: the programs read its first record only.
inline constexpr std::size_t kSystemRecordSize = 241;

// A text as a record stores it: a length byte at `offset`, then `room` bytes. A length byte
// may claim more than the room.
struct TextField {
  std::size_t offset;
  std::size_t room;
};

inline constexpr TextField kNameField{.offset = 0, .room = 30};
inline constexpr TextField kSecondTextField{.offset = 31, .room = 127};
inline constexpr std::size_t kSkipFlagOffset = 276;

// The 32-bit counters of a user record, stored least significant byte first, by their
// offsets.
enum class Counter : std::uint16_t {
  UploadFiles = 159,
  DownloadFiles = 163,
  UploadBytes = 167,
  DownloadBytes = 171,
  Calls = 183,
  MessagesPosted = 187,
  SecondCount = 191,
};

// The four board totals of the system record, likewise. Unlike a user record, each pair here
// puts the download counter first.
enum class SystemCounter : std::uint16_t {
  TotalDownloadFiles = 159,
  TotalUploadFiles = 163,
  TotalDownloadBytes = 167,
  TotalUploadBytes = 171,
};

inline constexpr std::size_t OffsetOf(Counter counter) {
  return static_cast<std::size_t>(counter);
}
inline constexpr std::size_t OffsetOf(SystemCounter counter) {
  return static_cast<std::size_t>(counter);
}

}  // namespace bbsrank
