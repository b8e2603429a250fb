// A period's figures: each user's growth since a snapshot of the board's files, taken when
// the period began. A period bulletin is what its program writes for a board whose counters
// are those growths.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "failure.h"
#include "platform.h"
#include "system_record.h"
#include "user_record.h"

namespace bbsrank {

// The seven counters that the bulletins rank, carry or total.
inline constexpr std::array kGrowingCounters{
    Counter::UploadFiles, Counter::DownloadFiles,  Counter::UploadBytes, Counter::DownloadBytes,
    Counter::Calls,       Counter::MessagesPosted, Counter::SecondCount,
};

// Now minus then, computed exactly: below 0 (a counter lowered or reset) it is 0, above the
// largest 32-bit value it is that value.
std::int32_t Growth(std::int32_t now, std::int32_t then);

// The four BBS.DAT totals of `now` become their growths since `then`.
void GrowSystemRecord(SystemRecord& now, const SystemRecord& then);

// A record whose growth was known only after later records had been read: its bytes, the
// counters already growths, and its place in the file (in records).
struct LateRecord {
  std::uint64_t position = 0;
  std::array<unsigned char, kUserRecordSize> bytes{};
};

// A hash of a record's name field (the length, read as at most 30, and that many bytes).
// The pairing uses it only to find records that may hold the same name; each pair is
// confirmed on the names themselves.
using NameHash = std::uint64_t (*)(const unsigned char* record);
std::uint64_t HashName(const unsigned char* record);

// The snapshot's USERS.DAT read side by side with the board's, block by block.
//
// The same user: first the snapshot record at the same position when its name is the same;
// then each record left over, in file order, takes the earliest snapshot record left over
// with the same name; else the user is new (a snapshot of 0). Per name that pairs the k-th
// record left over with the k-th snapshot record left over, so the left-overs of both files
// can be paired as they are read: a snapshot record left over waits for its user by name,
// and a record left over whose snapshot record has not been read yet waits for it (or for
// the end of the snapshot). Only records that moved are ever held, and a waiting record is
// held as its position and a tag of its name's hash: the record itself is read back from
// its file when a record of the other file may pair with it.
class PeriodGrowth {
 public:
  explicit PeriodGrowth(NameHash hash = HashName) : hash_(hash) {}

  // Opens the snapshot's USERS.DAT in `directory`. Fails with 2 when the snapshot or its
  // USERS.DAT is missing, else as the open failed or with 5 for anything but a regular file.
  Failure Open(std::string_view directory);

  // The board's USERS.DAT, open as the scan reads it, and its name as the console spells
  // it: a board record left waiting is read back from it instead of being kept. Without
  // it, a waiting record is copied whole.
  void ReadBackFrom(InputFile& board, std::string shown);

  // Turns a block of the board's whole records, in file order and the first at position
  // `first`, into growths in place. A record still waiting is left with counters of 0, so
  // that it ranks and sums nothing until it comes back through Late().
  Failure Grow(std::span<unsigned char> records, std::uint64_t first);

  // Once the board's file has ended: the rest of the snapshot is read and every record
  // still waiting is paired or counted as new. Finish takes every step at once; with a
  // board to read back from, one FinishStep leaves at most a block's records in Late(), and
  // is called until Done().
  Failure Finish();
  Failure FinishStep();
  bool Done() const { return ended_ && !table_in_use_ && next_new_ == new_.size(); }

  // The records whose growth became known since the last ClearLate, in no set order.
  std::span<const LateRecord> Late() const { return late_; }
  void ClearLate() { late_.clear(); }

  // The most bytes that the waiting records and their table ever held.
  std::size_t PeakHeldBytes() const { return peak_held_; }
  // The reads by position made so far, of either file.
  std::size_t ReadsBack() const { return reads_back_; }

 private:
  static constexpr std::uint32_t kNone = 0xFFFFFFFF;
  enum Side : std::size_t { kSnapshotSide = 0, kBoardSide = 1 };

  // A waiting record: 16 bytes.
  struct Waiting {
    std::uint64_t position = 0;
    std::uint32_t tag = 0;
    std::uint32_t next = kNone;
  };
  // Per side, the waiting records whose tags fall here, earliest first. A list is mixed once
  // it has held two tags at once; until then a look at its first record's tag tells whether
  // any record of it can pair, as on a board where many records share one name. `seen`
  // has a bit set for each tag's top four bits held since the list was last empty, so that
  // most tags that it does not hold are told without a walk along it.
  struct Bucket {
    std::array<std::uint32_t, 2> head{kNone, kNone};
    std::array<std::uint32_t, 2> tail{kNone, kNone};
    std::array<std::uint16_t, 2> seen{0, 0};
    std::array<bool, 2> mixed{false, false};
  };
  static std::uint16_t SeenBit(std::uint32_t tag) {
    return static_cast<std::uint16_t>(1U << (tag >> 28));
  }
  // The first record of `side` in `bucket` that may have `tag`, or kNone.
  std::uint32_t FirstFor(const Bucket& bucket, Side side, std::uint32_t tag) const;
  // Puts entry `index` last in its list of `side` in `bucket`.
  void Link(Bucket& bucket, Side side, std::uint32_t index);

  // Records of one file that a step will read back, read ahead in position order: a run of
  // them close together costs one read instead of one each.
  struct ReadAhead {
    struct Run {
      std::uint64_t first = 0;  // position
      std::size_t count = 0;
      std::size_t at = 0;  // in bytes
    };
    std::vector<std::uint64_t> wanted;
    std::vector<Run> runs;
    std::vector<unsigned char> bytes;
  };
  // Notes the position of the first waiting record of `side` with `tag`, the one that a
  // record of the other side with that tag is compared with first, if it lies below `below`.
  void Want(Side side, std::uint32_t tag, std::uint64_t below);
  // Reads what was noted for `side`. A read that fails or falls short is left to the read of
  // each record, which reports it.
  void ReadWanted(Side side);
  // The record at `position` of `side` if it was read ahead, else null.
  const unsigned char* Ahead(Side side, std::uint64_t position) const;

  // Reads up to `count` snapshot records into block_; their number.
  Failure ReadSnapshot(std::size_t count, std::size_t& read);
  Failure SnapshotLeftOver(const unsigned char* record, std::uint32_t tag, std::uint64_t position);
  Failure BoardLeftOver(unsigned char* record, std::uint32_t tag, std::uint64_t position);
  // The snapshot record at `position` into `record`.
  Failure ReadSnapshotRecord(std::uint64_t position, unsigned char* record);
  // The waiting board record of entry `index` at `position` into `record`.
  Failure ReadBoardRecord(std::uint32_t index, std::uint64_t position, unsigned char* record);
  std::uint32_t Tag(const unsigned char* record) const;
  // Its entry.
  std::uint32_t Append(Side side, std::uint32_t tag, std::uint64_t position);
  void Unlink(Side side, std::uint32_t tag, std::uint32_t previous, std::uint32_t index);
  void Regrow();
  void NoteHeld();
  // Ends the table: the board records still waiting, in file order, are all new.
  void EndTable();

  NameHash hash_;
  InputFile file_;
  std::string shown_;  // the snapshot's USERS.DAT as the console spells it
  std::vector<unsigned char> block_;
  std::uint64_t read_ = 0;      // snapshot records read
  std::size_t block_read_ = 0;  // of them, in block_ now
  bool ended_ = false;          // the snapshot is read to its end
  bool board_ended_ = false;

  InputFile* board_ = nullptr;
  std::string board_shown_;

  std::vector<Waiting> entries_;
  std::vector<Bucket> buckets_;
  std::uint32_t free_ = kNone;     // entries taken, for reuse
  std::vector<bool> board_waits_;  // by entry: it is a board record's, waiting
  std::array<std::size_t, 2> waiting_{0, 0};
  bool table_in_use_ = true;
  // Without a board to read back from: each waiting board record's copy, by entry.
  std::vector<std::array<unsigned char, kUserRecordSize>> copies_;
  std::size_t peak_held_ = 0;
  std::size_t reads_back_ = 0;

  // Once the table has ended: the new records, in file order, each with its entry as `next`.
  std::vector<Waiting> new_;
  std::size_t next_new_ = 0;

  std::array<ReadAhead, 2> ahead_;
  std::vector<std::uint32_t> tags_;  // of the block's records left over
  std::array<unsigned char, kUserRecordSize> scratch_{};
  std::vector<LateRecord> late_;
};

}  // namespace bbsrank
