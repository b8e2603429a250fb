#include "rank_table.h"

#include <algorithm>

namespace bbsrank {

RankTable::RankTable(const RankOptions& options) : options_(options) {
  options_.places = std::clamp(options_.places, 1, kMaxPlaces);
  first_ = static_cast<int>(order_.size()) - options_.places;
  for (int place = 1; place <= options_.places; ++place) {
    EntryAt(place) = static_cast<std::uint8_t>(place - 1);
  }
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
