// The ranking table's inner loops, inline so that the scan's loop pays no call for a record:
// included by the scan and the table alone (rank_table.h declares them).
#pragma once

#include <algorithm>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

#include "board/user_record.h"
#include "rank/rank_table.h"

namespace bbsrank {

inline void RankTable::OfferRecords(std::span<const unsigned char> records, std::int64_t* total) {
  const auto key_offset = OffsetOf(options_.key);
  const unsigned char* const end = records.data() + records.size();
  // A run whose greatest key does not beat the last place changes nothing, whatever the
  // skip flags say; finding that out takes no branch per record. Two records a step, each
  // to its own greatest, so that each compare waits on the one two records back.
  std::int32_t even = INT32_MIN;
  std::int32_t odd = INT32_MIN;
  const unsigned char* pair = records.data();
  constexpr auto kPair = static_cast<std::ptrdiff_t>(2 * kUserRecordSize);
  if (total == nullptr) {
    for (; end - pair >= kPair; pair += kPair) {
      even = std::max(even, Int32At(pair, key_offset));
      odd = std::max(odd, Int32At(pair + kUserRecordSize, key_offset));
    }
    if (pair < end) even = std::max(even, Int32At(pair, key_offset));
  } else {
    std::int64_t sum = 0;
    for (; end - pair >= kPair; pair += kPair) {
      const std::int32_t at_even = Int32At(pair, key_offset);
      const std::int32_t at_odd = Int32At(pair + kUserRecordSize, key_offset);
      even = std::max(even, at_even);
      odd = std::max(odd, at_odd);
      sum += at_even;
      sum += at_odd;
    }
    if (pair < end) {
      const std::int32_t last = Int32At(pair, key_offset);
      even = std::max(even, last);
      sum += last;
    }
    *total += sum;
  }
  const std::int32_t greatest = std::max(even, odd);
  if (greatest <= floor_) return;
  // A file in rising order pushes every record onto place 1. Those steps keep the window's
  // start and the top value in locals (the stores into the byte-wide window could alias any
  // member), and leave the last place's value to be read once after them: until then the
  // local floor is the one before them, no higher than the last place's value, so a record
  // that does not beat it still does not beat the last place.
  const bool honour_skip = options_.honour_skip;
  const int count = options_.places;
  const std::size_t carried = carried_;
  int first = first_;
  std::int32_t top = top_;
  std::int32_t floor = floor_;
  bool pushed = false;
  for (const unsigned char* record = records.data(); record < end; record += kUserRecordSize) {
    if (honour_skip && record[kSkipFlagOffset] != 0) continue;
    const std::int32_t key = Int32At(record, key_offset);
    if (key > top) {
      first = PushOnTop(first, count, carried, record, key);
      top = key;
      pushed = true;
    } else if (key > floor) {
      if (pushed) {
        SettlePushes(first, top);
        pushed = false;
        floor = floor_;
        if (key <= floor) continue;
      }
      Insert(record, key);
      first = first_;
      top = top_;
      floor = floor_;
    }
  }
  if (pushed) SettlePushes(first, top);
}

inline void RankTable::SettlePushes(int first, std::int32_t top) {
  first_ = first;
  top_ = top;
  floor_ = entries_[EntryAt(options_.places)].value;
  texts_pending_ = true;
}

// Inline: in a file in rising order every record comes here, and the loop that offers them
// should not pay a call for each.
inline void RankTable::Insert(const unsigned char* record, std::int32_t key) {
  const int count = options_.places;
  // Values never rise down the table, so the first place below the key is found by halving.
  // A key that beats place 1 (a file in rising order) needs no halving, and no look into the
  // entries that the last insertion has just written.
  int place = 1;
  if (key <= top_) {
    int high = count;
    while (place < high) {
      const int middle = (place + high) / 2;
      if (entries_[EntryAt(middle)].value < key) {
        high = middle;
      } else {
        place = middle + 1;
      }
    }
  }
  InsertAt(place, record, key);
}

// The window starts one earlier: every place moves down by one, and the entry pushed off
// the last place takes place 1.
inline int RankTable::PushOnTop(int first, int count, std::size_t carried,
                                const unsigned char* record, std::int32_t key) {
  if (first == 0) {
    first = static_cast<int>(order_.size()) - count;
    std::memmove(&order_[static_cast<std::size_t>(first)], &order_[0],
                 static_cast<std::size_t>(count));
  }
  const std::uint8_t slot = order_[static_cast<std::size_t>(first + count - 1)];
  --first;
  order_[static_cast<std::size_t>(first)] = slot;
  Entry& entry = entries_[slot];
  entry.value = key;
  entry.carried = Int32At(record, carried);
  entry.record = record;
  return first;
}

inline void RankTable::InsertAt(int place, const unsigned char* record, std::int32_t key) {
  const int count = options_.places;
  // The entry pushed off the last place is reused for the newcomer. The new last place is
  // the newcomer or the one that moves down onto it.
  const std::uint8_t slot = EntryAt(count);
  floor_ = place == count ? key : entries_[EntryAt(count - 1)].value;
  if (place - 1 < count - place) {
    // Starting the window one earlier moves every place down by one; the places above the
    // newcomer then step back up. At the front of its room the window goes back to the end.
    if (first_ == 0) {
      first_ = static_cast<int>(order_.size()) - count;
      std::memmove(&EntryAt(1), &order_[0], static_cast<std::size_t>(count));
    }
    --first_;
    for (int above = 1; above < place; ++above) EntryAt(above) = EntryAt(above + 1);
  } else {
    // The places below move down one step, over the last.
    for (int below = count; below > place; --below) EntryAt(below) = EntryAt(below - 1);
  }
  EntryAt(place) = slot;
  if (place == 1) top_ = key;

  Entry& entry = entries_[slot];
  entry.value = key;
  entry.carried = Int32At(record, carried_);
  entry.record = record;
  texts_pending_ = true;
}

}  // namespace bbsrank
