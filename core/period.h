// A period's figures: each user's growth since a snapshot of the board's files, taken when
// the period began. A period bulletin is what its program writes for a board whose counters
// are those growths.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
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

// The snapshot's USERS.DAT read side by side with the board's, block by block.
//
// The same user: first the snapshot record at the same position when its name is the same;
// then each record left over, in file order, takes the earliest snapshot record left over
// with the same name; else the user is new (a snapshot of 0). Per name that pairs the k-th
// record left over with the k-th snapshot record left over, so the left-overs of both files
// can be paired as they are read: a snapshot record left over waits for its user by name,
// and a record left over whose snapshot record has not been read yet waits for it (or for
// the end of the snapshot). Only records that moved are ever held.
class PeriodGrowth {
 public:
  // Opens the snapshot's USERS.DAT in `directory`. Fails with 2 when the snapshot or its
  // USERS.DAT is missing, else as the open failed or with 5 for anything but a regular file.
  Failure Open(std::string_view directory);

  // Turns a block of the board's whole records, in file order and the first at position
  // `first`, into growths in place. A record still waiting is left with counters of 0, so
  // that it ranks and sums nothing until it comes back through Late().
  Failure Grow(std::span<unsigned char> records, std::uint64_t first);

  // Once the board's file has ended: the rest of the snapshot is read and every record
  // still waiting is paired or counted as new.
  Failure Finish();

  // The records whose growth became known since the last ClearLate, in no set order.
  std::span<const LateRecord> Late() const { return late_; }
  void ClearLate() { late_.clear(); }

 private:
  using Counters = std::array<std::int32_t, kGrowingCounters.size()>;

  // What is left over under one name: the snapshot's counters waiting for a record, or the
  // records waiting for a snapshot record; never both. Each a queue, earliest first.
  template <typename T>
  struct Queue {
    std::vector<T> items;
    std::size_t head = 0;
    bool empty() const { return head == items.size(); }
    T Take() {
      T item = std::move(items[head++]);
      if (empty()) {
        items.clear();
        head = 0;
      }
      return item;
    }
  };
  struct LeftOver {
    Queue<Counters> snapshot;
    Queue<LateRecord> waiting;
  };

  // Reads up to `count` snapshot records into block_; their number.
  Failure ReadSnapshot(std::size_t count, std::size_t& read);
  void SnapshotLeftOver(const unsigned char* record);
  void BoardLeftOver(unsigned char* record, std::uint64_t position);

  InputFile file_;
  std::string shown_;  // the snapshot's USERS.DAT as the console spells it
  std::vector<unsigned char> block_;
  std::uint64_t read_ = 0;  // snapshot records read
  bool ended_ = false;      // the snapshot is read to its end
  std::map<std::string, LeftOver, std::less<>> left_over_;
  std::vector<LateRecord> late_;
};

}  // namespace bbsrank
