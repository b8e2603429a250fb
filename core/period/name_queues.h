// Records by name, for the pairing: each name's records a queue, in the order they were added,
// from which the other file's records of that name take them one by one. Both passes of the
// pairing look records up here: a block's records left over, and a partition's.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "board/record_layout.h"

namespace bbsrank {

namespace name_queues_detail {

inline std::uint64_t Word(const unsigned char* at) {
  std::uint64_t word;
  std::memcpy(&word, at, sizeof word);
  return word;
}

// The whole field, length byte and all, as three words and one overlapping the last.
inline bool SameWords(const unsigned char* a, const unsigned char* b) {
  static_assert(1 + kNameField.room == 31);
  return ((Word(a) ^ Word(b)) | (Word(a + 8) ^ Word(b + 8)) | (Word(a + 16) ^ Word(b + 16)) |
          (Word(a + 23) ^ Word(b + 23))) == 0;
}

}  // namespace name_queues_detail

// A name field's name: its length byte, read as at most the field's room, and that many bytes.
// Two name fields hold the same name when those are the same, whatever follows. Inline, as
// are Add and Take: the pairing compares every record with the snapshot's at its place.
inline bool SameNameField(const unsigned char* a, const unsigned char* b) {
  // Most often the whole field is the same, length byte and all: a few word compares.
  if (name_queues_detail::SameWords(a, b)) return true;
  const std::size_t length = std::min(std::size_t{a[0]}, kNameField.room);
  return length == std::min(std::size_t{b[0]}, kNameField.room) &&
         std::memcmp(a + 1, b + 1, length) == 0;
}

// The records are found by their name's tag (a hash), by open addressing; each candidate is
// confirmed on its name field. Nothing is allocated once the queues have had room for as many
// records.
class NameQueues {
 public:
  static constexpr std::uint32_t kNone = 0xFFFFFFFF;

  // Empties the queues for records 0 to `records` - 1, whose name fields lie `stride` bytes
  // apart from `names`, with room for `most` names.
  void Reset(const unsigned char* names, std::size_t stride, std::size_t records, std::size_t most);

  // Gives back the memory of the queues.
  void Release();

  // Adds `record`, whose name has `tag`, at the end of its name's queue.
  void Add(std::uint32_t record, std::uint32_t tag);

  // Takes the first record of the queue of the name in `name` (a name field, with `tag`),
  // or kNone when the queue is empty or there is none.
  std::uint32_t Take(std::uint32_t tag, const unsigned char* name);

 private:
  const unsigned char* NameOf(std::uint32_t record) const { return names_ + record * stride_; }

  const unsigned char* names_ = nullptr;
  std::size_t stride_ = 0;
  std::size_t mask_ = 0;
  // By slot, a name: its tag, the next record to take and the last added (kNone: a free
  // slot). Every record of a queue holds the same name, so the last stands for it.
  std::vector<std::uint32_t> tags_;
  std::vector<std::uint32_t> next_;
  std::vector<std::uint32_t> last_;
  std::vector<std::uint32_t> after_;  // by record: the next of its name, or kNone
};

inline void NameQueues::Add(std::uint32_t record, std::uint32_t tag) {
  for (std::size_t at = tag & mask_;; at = (at + 1) & mask_) {
    const std::uint32_t last = last_[at];
    if (last == kNone) {
      tags_[at] = tag;
      next_[at] = last_[at] = record;
      return;
    }
    if (tags_[at] == tag && SameNameField(NameOf(last), NameOf(record))) {
      after_[last] = record;
      last_[at] = record;
      // A queue that was emptied takes the newcomer next.
      if (next_[at] == kNone) next_[at] = record;
      return;
    }
  }
}

inline std::uint32_t NameQueues::Take(std::uint32_t tag, const unsigned char* name) {
  for (std::size_t at = tag & mask_;; at = (at + 1) & mask_) {
    const std::uint32_t last = last_[at];
    if (last == kNone) return kNone;
    if (tags_[at] != tag || !SameNameField(NameOf(last), name)) continue;
    const std::uint32_t taken = next_[at];
    if (taken != kNone) next_[at] = after_[taken];
    return taken;
  }
}

}  // namespace bbsrank
