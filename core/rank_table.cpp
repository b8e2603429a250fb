#include "rank_table.h"

#include <algorithm>
#include <cstring>

namespace bbsrank {

RankTable::RankTable(const RankOptions& options) : options_(options) {
  options_.places = std::clamp(options_.places, 1, kMaxPlaces);
  first_ = static_cast<int>(order_.size()) - options_.places;
  for (int place = 1; place <= options_.places; ++place) {
    EntryAt(place) = static_cast<std::uint8_t>(place - 1);
  }
}

void RankTable::Insert(const unsigned char* record, std::int32_t key) {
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
  entry.carried =
      options_.carried ? Int32At(record, static_cast<std::size_t>(*options_.carried)) : 0;
  entry.record = record;
  texts_pending_ = true;
}

void RankTable::CopyPendingTexts() {
  texts_pending_ = false;
  for (int place = 1; place <= options_.places; ++place) {
    Entry& entry = entries_[EntryAt(place)];
    if (entry.record == nullptr) continue;
    const UserRecord record{
        std::span<const unsigned char, kUserRecordSize>(entry.record, kUserRecordSize)};
    ReadName(record, entry.name);
    // A table without second texts keeps them all empty.
    if (options_.keep_second_text) ReadSecondText(record, entry.second_text);
    entry.record = nullptr;
  }
}

void RankTable::Finish() {
  for (int place = 1; place <= options_.places; ++place) {
    Entry& entry = entries_[EntryAt(place)];
    MakeSafe(entry.name);
    MakeSafe(entry.second_text);
  }
}

RankedPlace RankTable::Place(int place) const {
  const Entry& entry = entries_[EntryAt(std::clamp(place, 1, options_.places))];
  return RankedPlace{entry.value, entry.carried, entry.name.view(), entry.second_text.view()};
}

}  // namespace bbsrank
