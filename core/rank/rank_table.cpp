#include "rank/rank_table.h"

#include <algorithm>
#include <array>

#include "period/late_record.h"
#include "rank/rank_table_loops.h"

namespace bbsrank {
namespace {

// What a place taken by a late record's figures points at until its texts are read back:
// a record of zeros, so that the steps shared with whole records read nothing else.
constexpr std::array<unsigned char, kUserRecordSize> kAwaitingTexts{};

}  // namespace

RankTable::RankTable(const RankOptions& options) : options_(options) {
  options_.places = std::clamp(options_.places, 1, kMaxPlaces);
  carried_ = OffsetOf(options_.carried.value_or(options_.key));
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
    if (entry.record == nullptr || entry.record == kAwaitingTexts.data()) continue;
    entry.position = first + static_cast<std::uint64_t>(entry.record - block) / kUserRecordSize;
    const UserRecord record{
        std::span<const unsigned char, kUserRecordSize>(entry.record, kUserRecordSize)};
    ReadName(record, entry.name);
    // A table without second texts keeps them all empty.
    if (options_.keep_second_text) ReadSecondText(record, entry.second_text);
    entry.record = nullptr;
  }
}

int RankTable::LatePlace(std::int32_t key, std::uint64_t position) const {
  // A place stands above the newcomer when its value is greater, or equal and earlier in the
  // file. An empty place holds 0, below any key that takes a place. Most late records do not
  // beat the last place, and the places stand in that order, so the last is tried first and
  // the newcomer's place found by halving.
  const auto above = [&](int place) {
    const Entry& entry = entries_[EntryAt(place)];
    return entry.value > key || (entry.value == key && entry.position < position);
  };
  if (above(options_.places)) return 0;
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
  return place;
}

void RankTable::PlaceLate(const unsigned char* record, std::uint64_t position) {
  if (options_.honour_skip && record[kSkipFlagOffset] != 0) return;
  const std::int32_t key = Int32At(record, OffsetOf(options_.key));
  if (key <= 0) return;
  const int place = LatePlace(key, position);
  if (place == 0) return;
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
    if (entry.record != nullptr && entry.record != kAwaitingTexts.data()) CopyTexts(entry);
  }
}

void RankTable::OfferLateFigures(std::span<const LateFigures> figures) {
  const std::size_t key_index = GrowingIndex(options_.key);
  const int carried = options_.carried ? static_cast<int>(GrowingIndex(*options_.carried)) : -1;
  const bool pending = texts_pending_;
  for (const LateFigures& late : figures) {
    if (options_.honour_skip && late.skipped) continue;
    const std::int32_t key = late.growths[key_index];
    if (key <= 0) continue;
    const int place = LatePlace(key, late.position);
    if (place == 0) continue;
    InsertAt(place, kAwaitingTexts.data(), key);
    Entry& entry = entries_[EntryAt(place)];
    entry.position = late.position;
    entry.carried = carried >= 0 ? late.growths[static_cast<std::size_t>(carried)] : 0;
  }
  // The places taken wait for their texts, which no block holds.
  texts_pending_ = pending;
}

void RankTable::TextsToReadBack(std::span<std::uint64_t> positions, std::size_t& count) const {
  for (int place = 1; place <= options_.places && count < positions.size(); ++place) {
    const Entry& entry = entries_[EntryAt(place)];
    if (entry.record == kAwaitingTexts.data()) positions[count++] = entry.position;
  }
}

void RankTable::TakeTexts(const unsigned char* record, std::uint64_t position) {
  for (int place = 1; place <= options_.places; ++place) {
    Entry& entry = entries_[EntryAt(place)];
    if (entry.record != kAwaitingTexts.data() || entry.position != position) continue;
    entry.record = record;
    CopyTexts(entry);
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
