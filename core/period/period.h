// A period's figures: each user's growth since a snapshot of the board's files, taken when
// the period began. A period bulletin is what its program writes for a board whose counters
// are those growths.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "base/failure.h"
#include "board/system_record.h"
#include "period/late_record.h"
#include "platform/platform.h"

namespace bbsrank {

// Now minus then, computed exactly: below 0 (a counter lowered or reset) it is 0, above the
// largest 32-bit value it is that value. Inline: the pairing grows every record with it.
inline std::int32_t Growth(std::int32_t now, std::int32_t then) {
  const std::int64_t growth = std::int64_t{now} - std::int64_t{then};
  return static_cast<std::int32_t>(
      std::clamp<std::int64_t>(growth, 0, std::numeric_limits<std::int32_t>::max()));
}

// The four BBS.DAT totals of `now` become their growths since `then`.
void GrowSystemRecord(SystemRecord& now, const SystemRecord& then);

// How the records paired at the end come back: as figures (their texts read back later from
// the board, only for those that keep a place), or whole, read back from the board.
enum class LateForm { kFigures, kWholeRecords };

// A hash of a record's name field (the length, read as at most 30, and that many bytes).
// The pairing uses it only to find records that may hold the same name; each pair is
// confirmed on the names themselves.
using NameHash = std::uint64_t (*)(const unsigned char* record);
std::uint64_t HashName(const unsigned char* record);

// How much a pairing may hold in memory. The left-over records are held as 72 bytes each in
// chunks of `chunk_records`; once more than `held_bytes` of them are held, full chunks go to
// a scratch file until half of that is held. Pairing a partition holds at most a quarter of
// `held_bytes` of its snapshot records at once, and takes more passes over its board
// records when it has more.
struct PeriodLimits {
  std::size_t held_bytes = std::size_t{24} << 20;
  std::size_t chunk_records = 256;
};

class PeriodPairing;  // pairing.h: what a PeriodGrowth does, and all it holds

// The snapshot's USERS.DAT read side by side with the board's, block by block.
//
// The same user: first the snapshot record at the same position when its name is the same;
// then each record left over, in file order, takes the earliest snapshot record left over
// with the same name; else the user is new (a snapshot of 0). Per name that pairs the k-th
// record left over with the k-th snapshot record left over. Records left over pair within
// their block when no earlier record of either file with their name's tag is kept;
// the others are kept (position, tag, counters, name) in partitions by tag, in file order,
// and each partition is paired once both files have been read. The board records paired
// so are then read back from the board in file order, a block at a time.
class PeriodGrowth {
 public:
  explicit PeriodGrowth(NameHash hash = HashName, PeriodLimits limits = {});
  PeriodGrowth(PeriodGrowth&&) noexcept;
  PeriodGrowth& operator=(PeriodGrowth&&) noexcept;
  ~PeriodGrowth();

  // Opens the snapshot's USERS.DAT in `directory`. Fails with 2 when the snapshot or its
  // USERS.DAT is missing, else as the open failed or with 5 for anything but a regular file.
  Failure Open(std::string_view directory);
  // Fails with 5 when the snapshot's USERS.DAT, once open, is the board's own `board` (the
  // same name, or a hard link of it): every growth would be 0.
  Failure RefuseTheBoardsOwn(const InputFile& board) const;

  // The board's USERS.DAT, open as the scan reads it, and its name as the console spells
  // it: a board record left over is not copied whole but read back from it, either whole at
  // the end (`form` kWholeRecords) or by the caller, once it knows which records need their
  // texts (kFigures: the records paired at the end come back through Figures()). Without it,
  // a record left over is copied whole.
  void ReadBackFrom(InputFile& board, std::string shown, LateForm form);

  // Turns a block of the board's whole records, in file order and the first at position
  // `first`, into growths in place. A record still waiting is left with counters of 0, so
  // that it ranks and sums nothing until it comes back through Late().
  Failure Grow(std::span<unsigned char> records, std::uint64_t first);

  // Once the board's file has ended: the rest of the snapshot is read and every record
  // still waiting is paired or counted as new. Finish takes every step at once; one
  // FinishStep leaves at most a block's records in Late(), and is called until Done().
  Failure Finish();
  Failure FinishStep();
  bool Done() const;

  // The records whose growth became known since the last ClearLate, in no set order: whole,
  // or as their figures when read back as kFigures.
  std::span<const LateRecord> Late() const;
  std::span<const LateFigures> Figures() const;
  void ClearLate();

  // The most bytes of left-over records ever held in memory at once.
  std::size_t PeakHeldBytes() const;
  // The reads by position made so far, of the board.
  std::size_t ReadsBack() const;
  // The chunks written to the scratch file so far.
  std::size_t ChunksSpilled() const;

 private:
  std::unique_ptr<PeriodPairing> run_;
};

}  // namespace bbsrank
