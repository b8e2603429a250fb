// What a period's pairing hands the tables for a record whose growth was known only after
// later records had been read: the record, or its figures alone.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "board/record_layout.h"

namespace bbsrank {

// The seven counters that the bulletins rank, carry or total.
inline constexpr std::array kGrowingCounters{
    Counter::UploadFiles, Counter::DownloadFiles,  Counter::UploadBytes, Counter::DownloadBytes,
    Counter::Calls,       Counter::MessagesPosted, Counter::SecondCount,
};

// A record whose growth was known only after later records had been read: its bytes, the
// counters already growths, and its place in the file (in records).
struct LateRecord {
  std::uint64_t position = 0;
  std::array<unsigned char, kUserRecordSize> bytes{};
};

// Such a record as the tables rank and sum it, when its texts can be read back from the board
// by its position once the tables know which records keep a place: its skip flag and its
// counters' growths, in the order of kGrowingCounters.
struct LateFigures {
  std::uint64_t position = 0;
  std::array<std::int32_t, kGrowingCounters.size()> growths{};
  bool skipped = false;
};

// Where `counter` stands in kGrowingCounters.
constexpr std::size_t GrowingIndex(Counter counter) {
  std::size_t index = 0;
  while (index + 1 < kGrowingCounters.size() && kGrowingCounters[index] != counter) ++index;
  return index;
}
static_assert(GrowingIndex(Counter::SecondCount) == 6 && GrowingIndex(Counter::UploadFiles) == 0);

}  // namespace bbsrank
