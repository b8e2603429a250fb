#include "rank_table.h"

#include <algorithm>

#include "period.h"

namespace bbsrank {

RankTable::RankTable(const RankOptions& options) : options_(options) {
  options_.places = std::clamp(options_.places, 1, kMaxPlaces);
  carried_ = static_cast<std::size_t>(options_.carried.value_or(options_.key));
  first_ = static_cast<int>(order_.size()) - options_.places;
  for (int place = 1; place <= options_.places; ++place) {
    EntryAt(place) = static_cast<std::uint8_t>(place - 1);
  }
}

void RankTable::CopyTexts(Entry& entry) {
  const UserRecord record{
      std::span<const unsigned char, kUserRecordSize>(entry.record, kUserRecordSize)};
  ReadName(record, entry.name);
  // A table without second texts keeps them all empty.
  if (options_.keep_second_text) ReadSecondText(record, entry.second_text);
  entry.record = nullptr;
}

void RankTable::CopyPendingTexts(const unsigned char* block, std::uint64_t first) {
  texts_pending_ = false;
  for (int place = 1; place <= options_.places; ++place) {
    Entry& entry = entries_[EntryAt(place)];
    if (entry.record == nullptr) continue;
    entry.position = first + static_cast<std::uint64_t>(entry.record - block) / kUserRecordSize;
    const UserRecord record{
        std::span<const unsigned char, kUserRecordSize>(entry.record, kUserRecordSize)};
    ReadName(record, entry.name);
    // A table without second texts keeps them all empty.
    if (options_.keep_second_text) ReadSecondText(record, entry.second_text);
    entry.record = nullptr;
  }
}

void RankTable::PlaceLate(const unsigned char* record, std::uint64_t position) {
  if (options_.honour_skip && record[kSkipFlagOffset] != 0) return;
  const std::int32_t key = Int32At(record, static_cast<std::size_t>(options_.key));
  if (key <= 0) return;
  // A place stands above the newcomer when its value is greater, or equal and earlier in the
  // file. An empty place holds 0, below any key that takes a place. Most late records do not
  // beat the last place, and the places stand in that order, so the last is tried first and
  // the newcomer's place found by halving.
  const auto above = [&](int place) {
    const Entry& entry = entries_[EntryAt(place)];
    return entry.value > key || (entry.value == key && entry.position < position);
  };
  if (above(options_.places)) return;
  int place = 1;
  int high = options_.places;
  while (place < high) {
    const int middle = (place + high) / 2;
    if (above(middle)) {
      place = middle + 1;
    } else {
      high = middle;
    }
  }
  InsertAt(place, record, key);
  entries_[EntryAt(place)].position = position;
}

void RankTable::OfferLate(const unsigned char* record, std::uint64_t position) {
  PlaceLate(record, position);
  if (texts_pending_) CopyPendingTexts(record, position);
}

void RankTable::OfferLateRecords(std::span<const LateRecord> records) {
  for (const LateRecord& late : records) PlaceLate(late.bytes.data(), late.position);
  if (!texts_pending_) return;
  texts_pending_ = false;
  for (int place = 1; place <= options_.places; ++place) {
    Entry& entry = entries_[EntryAt(place)];
    if (entry.record != nullptr) CopyTexts(entry);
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
  return RankedPlace{entry.value, options_.carried ? entry.carried : 0, entry.name.view(),
                     entry.second_text.view()};
}

}  // namespace bbsrank
