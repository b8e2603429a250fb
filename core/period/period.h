// A period's figures: each user's growth since a snapshot of the board's files, taken when
// the period began. A period bulletin is what its program writes for a board whose counters
// are those growths.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/failure.h"
#include "board/system_record.h"
#include "board/user_record.h"
#include "period/late_record.h"
#include "platform/platform.h"

namespace bbsrank {

// Now minus then, computed exactly: below 0 (a counter lowered or reset) it is 0, above the
// largest 32-bit value it is that value.
std::int32_t Growth(std::int32_t now, std::int32_t then);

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

  // Opens the snapshot's USERS.DAT in `directory`. Fails with 2 when the snapshot or its
  // USERS.DAT is missing, else as the open failed or with 5 for anything but a regular file.
  Failure Open(std::string_view directory);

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
  bool Done() const { return stage_ == Stage::kDone; }

  // The records whose growth became known since the last ClearLate, in no set order: whole,
  // or as their figures when read back as kFigures.
  std::span<const LateRecord> Late() const { return late_; }
  std::span<const LateFigures> Figures() const { return figures_; }
  void ClearLate() {
    late_.clear();
    figures_.clear();
  }

  // The most bytes of left-over records ever held in memory at once.
  std::size_t PeakHeldBytes() const { return peak_held_; }
  // The reads by position made so far, of the board.
  std::size_t ReadsBack() const { return reads_back_; }
  // The chunks written to the scratch file so far.
  std::size_t ChunksSpilled() const { return chunks_spilled_; }

 private:
  static constexpr std::uint32_t kNone = 0xFFFFFFFF;
  static constexpr std::size_t kPartitions = 64;
  static constexpr std::size_t kTagBits = 23;  // of the tags of records kept, per file
  static constexpr std::size_t kCoarseTagBits = 16;
  static constexpr std::uint64_t kResolved = std::uint64_t{1} << 63;  // in a position
  static constexpr std::uint64_t kInMemory = ~std::uint64_t{0};
  enum Side : std::size_t { kSnapshotSide = 0, kBoardSide = 1 };
  enum class Stage { kScanning, kRestOfSnapshot, kPairing, kResolving, kDone };

  // A record left over as it is kept: 72 bytes.
  struct Kept {
    std::uint64_t position = 0;  // and, for a board record paired, kResolved
    std::uint32_t tag = 0;
    std::array<std::int32_t, 7> counters{};  // a board record's become growths once paired
    std::array<unsigned char, 31> name{};    // the name field as it is in the record
    unsigned char skip = 0;                  // the record's skip flag
  };
  static_assert(sizeof(Kept) == 72);
  // A board record once paired, as its chunk is written back to the scratch file: the
  // position (with the skip flag in its top bit) and the seven growths, 36 bytes.
  using Grown = std::array<std::uint32_t, 9>;
  static constexpr std::uint32_t kSkipBit = std::uint32_t{1} << 31;  // in a Grown's second word
  // Full chunks, each in memory or at an offset of the scratch file, and the last one filling.
  struct Chunk {
    std::uint64_t at = kInMemory;
    std::vector<Kept> held;
    bool grown = false;  // in the scratch file as Grown records
  };
  struct Stream {
    std::vector<Chunk> chunks;
    std::vector<Kept> tail;
    std::size_t first_held = 0;  // chunks before it are in the scratch file
  };
  // A board stream read in order at the end.
  struct Cursor {
    std::size_t chunk = 0;
    std::size_t index = 0;
    std::vector<Kept> buffer;  // a chunk read from the scratch file
    const Kept* at = nullptr;  // the next record, null at the end
    const Kept* end = nullptr;
  };

  Failure ReadSnapshot(std::size_t count, std::size_t& read);
  std::uint32_t Tag(const unsigned char* record) const;
  Kept KeptOf(const unsigned char* record, std::uint64_t position, std::uint32_t tag) const;
  bool Seen(Side side, std::uint32_t tag) const;
  Failure Keep(Side side, const Kept& kept);
  Failure Spill(Chunk& chunk);
  Failure SpillHalf();
  Failure Load(const Chunk& chunk, std::vector<Kept>& into);
  void Release(Stream& stream);
  void NoteHeld(std::size_t more = 0);
  // Pairs the block's records left over among themselves where nothing earlier can claim
  // them; keeps the others.
  Failure PairBlock(unsigned char* board, const unsigned char* snapshot, std::size_t count,
                    std::size_t read, std::uint64_t first);
  Failure PairPartition(std::size_t partition);
  Failure Advance(Cursor& cursor, const Stream& stream);
  Failure Resolve();
  Failure ScratchFailure(FileStep step, SysError error) const;

  NameHash hash_;
  PeriodLimits limits_;
  InputFile file_;
  std::string shown_;  // the snapshot's USERS.DAT as the console spells it
  std::vector<unsigned char> block_;
  std::uint64_t read_ = 0;  // snapshot records read
  bool ended_ = false;      // the snapshot is read to its end
  Stage stage_ = Stage::kScanning;

  InputFile* board_ = nullptr;
  std::string board_shown_;
  LateForm form_ = LateForm::kWholeRecords;
  // Without a board to read back from: each board record kept, whole, in file order.
  std::vector<LateRecord> copies_;

  std::array<std::array<Stream, kPartitions>, 2> streams_;
  // Per file, a bit for each tag (its low kTagBits) of a record kept, and in front of them a
  // small set (by the low kCoarseTagBits), so that a few records kept touch a few pages.
  struct FreeBits {
    void operator()(std::uint64_t* bits) const { std::free(bits); }
  };
  struct TagBits {
    std::vector<std::uint64_t> coarse;
    std::unique_ptr<std::uint64_t[], FreeBits> fine;
  };
  std::array<TagBits, 2> seen_;
  std::size_t held_ = 0;  // records kept in memory
  ScratchFile scratch_;
  std::uint64_t scratch_end_ = 0;
  std::vector<std::uint64_t> free_chunks_;  // in the scratch file, for reuse
  std::vector<Grown> grown_;                // a chunk's, written or read
  std::size_t partition_ = 0;               // the next to pair
  std::array<Cursor, kPartitions> cursors_;

  std::size_t peak_held_ = 0;
  std::size_t reads_back_ = 0;
  std::size_t chunks_spilled_ = 0;

  // The block's records left over, and the snapshot's by tag while the block is paired.
  std::vector<std::uint32_t> board_left_;
  std::vector<std::uint32_t> snapshot_left_;
  std::vector<std::uint32_t> tags_;
  std::vector<std::uint32_t> slots_;
  std::vector<std::uint32_t> chain_;
  std::vector<std::uint32_t> snapshot_tags_;
  std::vector<std::uint32_t> slot_tails_;
  std::vector<bool> taken_;
  std::vector<bool> board_paired_;
  std::vector<LateRecord> late_;
  std::vector<LateFigures> figures_;
};

}  // namespace bbsrank
