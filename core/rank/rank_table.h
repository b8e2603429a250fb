// The ranked places that a scan of the user file fills.
#pragma once

#include <algorithm>
#include <array>
#include <climits>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <string_view>

#include "board/user_record.h"

namespace bbsrank {

struct LateRecord;
struct LateFigures;

inline constexpr int kMaxPlaces = 100;

// What a table ranks by and what it keeps of each user.
struct RankOptions {
  Counter key = Counter::Calls;
  int places = 1;                  // 1 to 100: the places that can take a user
  bool honour_skip = true;         // a record with its skip flag set takes no place
  bool keep_second_text = false;   // hold the user's second text with the name
  std::optional<Counter> carried;  // one counter shown beside the key
};

// What a place holds; an empty place holds 0 and empty texts.
struct RankedPlace {
  std::int32_t value = 0;
  std::int32_t carried = 0;
  std::string_view name;
  std::string_view second_text;
};

// Places 1 to `places`, best first. Equal keys stand in file order, the earlier higher;
// a key of 0 or less never takes a place. ScanUsers fills it.
class RankTable {
 public:
  explicit RankTable(const RankOptions& options);

  // Place `place`, 1 to places(), once the scan is finished.
  RankedPlace Place(int place) const;
  int places() const { return options_.places; }
  Counter key() const { return options_.key; }

 private:
  // The scan (scan.cpp) offers the records, ends the blocks and finishes the table.
  friend struct TableScan;

  // Offers each of a short run of whole records, in file order. Inline (rank_table_loops.h),
  // so that its loops keep the table's key and the value of its last place in registers. On most
  // boards most runs hold no record that beats the last place, and end after the first loop. With
  // `total`, the run's keys are added to it in that loop too: a sum over the key's counter
  // then reads no record again.
  void OfferRecords(std::span<const unsigned char> records, std::int64_t* total = nullptr);

  // Ends a block of records, the first of them at file position `first` (in records): the
  // places that a record of the block took copy its texts and note their positions now,
  // before the block is read over. Most newcomers in a block of a file in rising order are
  // pushed off again within it, so their texts are never copied.
  void EndBlock(const unsigned char* block, std::uint64_t first) {
    if (texts_pending_) CopyPendingTexts(block, first);
  }

  // Offers one record out of file order, after EndBlock: a record at file position
  // `position` whose figures were known only once later records had been read. It takes
  // the place it would have taken had it come in file order.
  void OfferLate(const unsigned char* record, std::uint64_t position);
  // Offers a batch of such records, in any order, as OfferLate would one by one. The texts
  // of those that still hold a place at the end are copied then, once each, so the records
  // must stay in place until it returns.
  void OfferLateRecords(std::span<const LateRecord> records);
  // Offers a batch of late records by their figures alone, as OfferLateRecords would the
  // records. The places they keep wait for their texts (TextsToReadBack, TakeTexts).
  void OfferLateFigures(std::span<const LateFigures> figures);
  // The file positions of the places still waiting for their texts, added to `positions`.
  void TextsToReadBack(std::span<std::uint64_t> positions, std::size_t& count) const;
  // The record at file position `position`, read back: the places waiting for it copy their
  // texts from it.
  void TakeTexts(const unsigned char* record, std::uint64_t position);

  // Ends the scan, after the last EndBlock: the texts of the places are made safe to show
  // (MakeSafe), each once.
  void Finish();

  struct Entry {
    std::int32_t value = 0;
    std::int32_t carried = 0;
    const unsigned char* record = nullptr;  // in the current block, texts not yet copied
    std::uint64_t position = 0;             // in the file, in records; noted with the texts
    UserText name;
    UserText second_text;
  };

  // Puts a record whose key beats the last place into its place.
  void Insert(const unsigned char* record, std::int32_t key);
  // Puts a record whose key beats place 1 there: every record of a file in rising order.
  // Takes and returns the window's start; leaves first_, top_, floor_ and texts_pending_ to
  // the caller.
  int PushOnTop(int first, int count, std::size_t carried, const unsigned char* record,
                std::int32_t key);
  // After pushes onto place 1: the members take the window's start and the top value, and
  // the value of the new last place.
  void SettlePushes(int first, std::int32_t top);
  // Puts it at `place`, moving those from there on down one.
  void InsertAt(int place, const unsigned char* record, std::int32_t key);
  void CopyPendingTexts(const unsigned char* block, std::uint64_t first);
  // The late record at `position` takes its place, if it beats the last; its entry then
  // holds the position and the record, its texts not yet copied.
  void PlaceLate(const unsigned char* record, std::uint64_t position);
  // The place that a late record with `key` at `position` takes, or 0 when it beats none.
  int LatePlace(std::int32_t key, std::uint64_t position) const;
  void CopyTexts(Entry& entry);

  // The index of the entry at place `place`.
  std::uint8_t& EntryAt(int place) { return order_[static_cast<std::size_t>(first_ + place - 1)]; }
  const std::uint8_t& EntryAt(int place) const {
    return order_[static_cast<std::size_t>(first_ + place - 1)];
  }

  RankOptions options_;
  // The carried counter's offset in a record; the key's in a table without one, so that the
  // scan reads it without a test (Place shows 0 then).
  std::size_t carried_ = 0;
  std::int32_t floor_ = 0;      // the value of the last place
  std::int32_t top_ = 0;        // the value of place 1
  bool texts_pending_ = false;  // a place took a record of the current block
  std::array<Entry, kMaxPlaces> entries_{};
  // The places hold indexes of entries: an insertion moves these, not the texts. They sit in
  // a window, order_[first_] onwards, with room for it to slide toward the front, so that a
  // newcomer moves whichever is fewer, the places above it or those below.
  std::array<std::uint8_t, 2 * kMaxPlaces> order_{};
  int first_ = 0;
};

}  // namespace bbsrank
