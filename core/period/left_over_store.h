// The records that the pairing of a period leaves over until both files have been read: kept
// in memory in chunks, by file and by partition of their names' tags, in file order, and
// spilled to a scratch file once more than the limit is held, so that memory stays bounded
// whatever the files hold.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "base/failure.h"
#include "board/record_layout.h"
#include "period/period.h"
#include "platform/platform.h"

namespace bbsrank {

// A record left over as it is kept: 72 bytes.
struct Kept {
  static constexpr std::uint64_t kResolved = std::uint64_t{1} << 63;  // in a position

  std::uint64_t position = 0;  // in its file, in records; for a board record paired, kResolved
  std::uint32_t tag = 0;
  std::array<std::int32_t, 7> counters{};  // a board record's become growths once paired
  std::array<unsigned char, 1 + kNameField.room> name{};  // the name field as the record has it
  unsigned char skip = 0;                                 // the record's skip flag
};
static_assert(sizeof(Kept) == 72);

// Which file a record left over is from.
enum Side : std::size_t { kSnapshotSide = 0, kBoardSide = 1 };

// The partitions of each file's records left over, by the top bits of their tags.
inline constexpr std::size_t kPartitions = 64;
inline constexpr std::size_t PartitionOf(std::uint32_t tag) {
  static_assert(kPartitions == 64);
  return tag >> (32 - 6);
}

// Per file and partition a stream of records, in the order kept: full chunks of
// PeriodLimits::chunk_records, each in memory or in the scratch file, then the chunk filling
// (the last of the stream's chunks, always in memory). More than PeriodLimits::held_bytes in
// memory spills full chunks, the earliest of each stream first, until half of it is held.
class LeftOverStore {
 public:
  explicit LeftOverStore(PeriodLimits limits);

  // Adds `kept` at the end of the stream of `side` and `partition`. Fails as the scratch file
  // fails when chunks are spilled.
  Failure Keep(Side side, std::size_t partition, const Kept& kept);

  // The stream's records; its chunks, the one filling counted last.
  std::size_t Records(Side side, std::size_t partition) const;
  std::size_t Chunks(Side side, std::size_t partition) const;

  // The records of chunk `chunk` of a stream: in place when it is in memory (they may be
  // changed there), else read from the scratch file into `buffer`.
  Failure Read(Side side, std::size_t partition, std::size_t chunk, std::vector<Kept>& buffer,
               std::span<Kept>& records);
  // A chunk read from the scratch file, its records changed in `records`, written back over
  // itself; a chunk in memory was changed in place. `grown`: every record is a board record
  // paired, and only its position, skip flag and growths go back, in half the bytes.
  Failure WriteBack(Side side, std::size_t partition, std::size_t chunk,
                    std::span<const Kept> records, bool grown);

  // Drops every record of the stream; its chunks in the scratch file are reused.
  void Release(Side side, std::size_t partition);

  // Counts `more` records held in memory outside the store in the peak.
  void NoteHeld(std::size_t more = 0);
  // The most bytes of records left over ever held in memory at once.
  std::size_t PeakHeldBytes() const { return peak_held_; }
  // The chunks written to the scratch file so far.
  std::size_t ChunksSpilled() const { return chunks_spilled_; }

 private:
  static constexpr std::uint64_t kInMemory = ~std::uint64_t{0};

  // A board record once paired, as its chunk is written back: the position (with the skip
  // flag in its top bit) and the seven growths, 36 bytes.
  using Grown = std::array<std::uint32_t, 9>;
  static constexpr std::uint32_t kSkipBit = std::uint32_t{1} << 31;  // in a Grown's second word

  struct Chunk {
    std::uint64_t at = kInMemory;  // in the scratch file
    std::vector<Kept> held;        // in memory
    bool grown = false;            // in the scratch file as Grown records
  };
  struct Stream {
    std::vector<Chunk> chunks;
    std::vector<Kept> tail;
    std::size_t first_held = 0;  // chunks before it are in the scratch file
  };

  Stream& StreamOf(Side side, std::size_t partition) { return streams_[side][partition]; }
  const Stream& StreamOf(Side side, std::size_t partition) const {
    return streams_[side][partition];
  }
  Failure Spill(Chunk& chunk);
  Failure SpillHalf();
  Failure Load(const Chunk& chunk, std::vector<Kept>& into);
  Failure ScratchFailure(FileStep step, SysError error) const;

  PeriodLimits limits_;
  std::array<std::array<Stream, kPartitions>, 2> streams_;
  std::size_t held_ = 0;  // records in memory
  ScratchFile scratch_;
  std::uint64_t scratch_end_ = 0;
  std::vector<std::uint64_t> free_chunks_;  // in the scratch file, for reuse
  std::vector<Grown> grown_;                // a chunk's, written or read
  std::size_t peak_held_ = 0;
  std::size_t chunks_spilled_ = 0;
};

}  // namespace bbsrank
