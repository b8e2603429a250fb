// What a period's growth does behind PeriodGrowth (period.h): the snapshot read beside the
// board, the pairing of each block's records left over, then of each partition's, and the
// records paired at the end handed back in file order.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <new>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/failure.h"
#include "period/late_record.h"
#include "period/left_over_store.h"
#include "period/name_queues.h"
#include "period/period.h"
#include "platform/platform.h"

namespace bbsrank {

// The tags of one file's records kept: a bit for each tag's low kFineBits, and in front of
// them a small set by the low kCoarseBits, so that a few records kept touch a few pages.
class TagSet {
 public:
  bool empty() const { return coarse_.empty(); }
  bool Has(std::uint32_t tag) const;
  void Add(std::uint32_t tag);

 private:
  static constexpr std::size_t kFineBits = 23;
  static constexpr std::size_t kCoarseBits = 16;
  struct FreeBits {
    void operator()(std::uint64_t* bits) const { std::free(bits); }
  };

  std::vector<std::uint64_t> coarse_;
  std::unique_ptr<std::uint64_t[], FreeBits> fine_;
};

inline bool TagSet::Has(std::uint32_t tag) const {
  if (coarse_.empty()) return false;
  const std::uint32_t coarse = tag & ((1U << kCoarseBits) - 1);
  if ((coarse_[coarse / 64] >> (coarse % 64) & 1) == 0) return false;
  const std::uint32_t fine = tag & ((1U << kFineBits) - 1);
  return (fine_[fine / 64] >> (fine % 64) & 1) != 0;
}

inline void TagSet::Add(std::uint32_t tag) {
  if (coarse_.empty()) {
    coarse_.resize((std::size_t{1} << kCoarseBits) / 64);
    // Left to the system's zero pages: a few records kept touch a few of them.
    fine_.reset(static_cast<std::uint64_t*>(
        std::calloc((std::size_t{1} << kFineBits) / 64, sizeof(std::uint64_t))));
    if (!fine_) throw std::bad_alloc();
  }
  const std::uint32_t coarse = tag & ((1U << kCoarseBits) - 1);
  coarse_[coarse / 64] |= std::uint64_t{1} << (coarse % 64);
  const std::uint32_t fine = tag & ((1U << kFineBits) - 1);
  fine_[fine / 64] |= std::uint64_t{1} << (fine % 64);
}

class PeriodPairing {
 public:
  PeriodPairing(NameHash hash, PeriodLimits limits);

  Failure Open(std::string_view directory);
  Failure RefuseTheBoardsOwn(const InputFile& board) const;
  void ReadBackFrom(InputFile& board, std::string shown, LateForm form);
  Failure Grow(std::span<unsigned char> records, std::uint64_t first);
  Failure FinishStep();
  bool Done() const { return stage_ == Stage::kDone; }

  std::vector<LateRecord>& late() { return late_; }
  std::vector<LateFigures>& figures() { return figures_; }
  const LeftOverStore& store() const { return store_; }
  std::size_t ReadsBack() const { return reads_back_; }

 private:
  enum class Stage { kScanning, kRestOfSnapshot, kPairing, kResolving, kDone };

  // A board stream read in order at the end.
  struct Cursor {
    std::size_t chunk = 0;
    std::vector<Kept> buffer;  // a chunk read from the scratch file
    const Kept* at = nullptr;  // the next record, null at the end
    const Kept* end = nullptr;
  };
  // How far a partition's snapshot stream has been taken into pieces.
  struct PieceReader {
    std::size_t next_chunk = 0;
    bool tail_taken = false;
  };

  Failure ReadSnapshot(std::size_t count, std::size_t& read);
  std::uint32_t Tag(const unsigned char* record) const;
  bool Seen(Side side, std::uint32_t tag) const { return seen_[side].Has(tag); }
  Failure Keep(Side side, const unsigned char* record, std::uint64_t position, std::uint32_t tag);

  // A block's records left over: those that Grow found at no snapshot record of their name.
  Failure PairBlock(unsigned char* board, const unsigned char* snapshot, std::size_t count,
                    std::size_t read, std::uint64_t first);
  void CollectLeftOver(const unsigned char* board, const unsigned char* snapshot, std::size_t count,
                       std::size_t read);
  bool IndexSnapshotLeftOver(const unsigned char* snapshot, std::size_t read);
  void PairWithinBlock(unsigned char* board, const unsigned char* snapshot);
  Failure KeepBlockLeftOver(unsigned char* board, const unsigned char* snapshot, std::size_t read,
                            std::uint64_t first);
  Failure KeepRestOfSnapshot();

  // A partition's records kept, once both files have been read.
  std::size_t PieceRecords() const;
  Failure PairPartition(std::size_t partition);
  Failure NextPiece(std::size_t partition, PieceReader& reader, std::vector<Kept>& piece,
                    bool& last);
  Failure PairBoardStream(std::size_t partition, const std::vector<Kept>& piece, bool last);
  void PairKept(Kept& now, const std::vector<Kept>& piece, bool last);

  // The board records paired at the end, handed back a block at a time.
  Failure Advance(Cursor& cursor, std::size_t partition);
  std::optional<std::uint64_t> EarliestWaiting() const;
  Failure Resolve();
  Failure ResolveFigures(std::uint64_t below);
  Failure ResolveRecords(std::uint64_t from, std::uint64_t below);
  Failure LateRecordOf(const Kept& kept, std::uint64_t from, std::size_t got);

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

  std::array<TagSet, 2> seen_;  // by side: the tags of the records kept
  LeftOverStore store_;
  NameQueues names_;
  std::size_t partition_ = 0;  // the next to pair
  std::array<Cursor, kPartitions> cursors_;
  std::size_t reads_back_ = 0;

  // The block's records left over, by their index in the block, and their tags and fates.
  std::vector<std::uint32_t> board_left_;
  std::vector<std::uint32_t> snapshot_left_;
  std::vector<std::uint32_t> board_tags_;
  std::vector<std::uint32_t> snapshot_tags_;
  std::vector<bool> taken_;
  std::vector<bool> board_paired_;
  std::vector<Kept> loaded_;  // a chunk read from the scratch file while a partition is paired

  std::vector<LateRecord> late_;
  std::vector<LateFigures> figures_;
};

}  // namespace bbsrank
