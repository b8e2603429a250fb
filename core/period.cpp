#include "period.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <limits>
#include <system_error>
#include <utility>

#include "board_files.h"
#include "scan.h"

namespace bbsrank {
namespace {

// The name field: a length byte, read as at most 30, and that many bytes.
constexpr std::size_t kNameRoom = 30;

std::string_view NameOf(const unsigned char* record) {
  return {reinterpret_cast<const char*>(record + kNameOffset + 1),
          std::min(std::size_t{record[kNameOffset]}, kNameRoom)};
}

std::uint64_t Word(const unsigned char* at) {
  std::uint64_t word;
  std::memcpy(&word, at, sizeof word);
  return word;
}

// The 31 bytes of a name field, as three words and one overlapping the last.
bool SameWords(const unsigned char* a, const unsigned char* b) {
  static_assert(1 + kNameRoom == 31);
  return ((Word(a) ^ Word(b)) | (Word(a + 8) ^ Word(b + 8)) | (Word(a + 16) ^ Word(b + 16)) |
          (Word(a + 23) ^ Word(b + 23))) == 0;
}

bool SameName(const unsigned char* a, const unsigned char* b) {
  // Most often the whole field is the same, length byte and all: a few word compares.
  if (SameWords(a + kNameOffset, b + kNameOffset)) return true;
  const std::size_t length = std::min(std::size_t{a[kNameOffset]}, kNameRoom);
  return length == std::min(std::size_t{b[kNameOffset]}, kNameRoom) &&
         std::memcmp(a + kNameOffset + 1, b + kNameOffset + 1, length) == 0;
}

void StoreInt32(unsigned char* at, std::int32_t value) {
  const auto bits = static_cast<std::uint32_t>(value);
  at[0] = static_cast<unsigned char>(bits);
  at[1] = static_cast<unsigned char>(bits >> 8);
  at[2] = static_cast<unsigned char>(bits >> 16);
  at[3] = static_cast<unsigned char>(bits >> 24);
}

// The record's counters become their growths since `then`.
template <typename Then>
void GrowRecord(unsigned char* record, const Then& then) {
  for (std::size_t i = 0; i < kGrowingCounters.size(); ++i) {
    unsigned char* at = record + static_cast<std::size_t>(kGrowingCounters[i]);
    StoreInt32(at, Growth(Int32At(at, 0), then(i)));
  }
}

}  // namespace

std::int32_t Growth(std::int32_t now, std::int32_t then) {
  const std::int64_t growth = std::int64_t{now} - std::int64_t{then};
  return static_cast<std::int32_t>(
      std::clamp<std::int64_t>(growth, 0, std::numeric_limits<std::int32_t>::max()));
}

std::uint64_t HashName(const unsigned char* record) {
  // The field as read, zero after the name, as four words.
  std::array<unsigned char, 32> field{};
  const std::string_view name = NameOf(record);
  field[0] = static_cast<unsigned char>(name.size());
  std::memcpy(field.data() + 1, name.data(), name.size());
  std::uint64_t hash = 0x243F6A8885A308D3;
  for (std::size_t at = 0; at < field.size(); at += 8) {
    hash = (hash ^ Word(field.data() + at)) * 0x9E3779B97F4A7C15;
    hash ^= hash >> 29;
  }
  return hash;
}

void GrowSystemRecord(SystemRecord& now, const SystemRecord& then) {
  for (SystemCounter counter :
       {SystemCounter::TotalDownloadFiles, SystemCounter::TotalUploadFiles,
        SystemCounter::TotalDownloadBytes, SystemCounter::TotalUploadBytes}) {
    const auto offset = static_cast<std::size_t>(counter);
    StoreInt32(&now.bytes[offset], Growth(CounterOf(now, counter), CounterOf(then, counter)));
  }
}

Failure PeriodGrowth::Open(std::string_view directory) {
  shown_ = ShownIn(directory, kUserFileShown);
  std::error_code unknown;
  if (!std::filesystem::is_directory(std::filesystem::path(directory), unknown)) {
    return Failure{kFileNotFound, FileRole::UserFile, FileStep::Open, std::string(directory),
                   "no such snapshot directory"};
  }
  const Failure opened = OpenBoardFile(file_, kUserFileName, FileRole::UserFile, directory);
  if (IsMissing(opened)) {
    return Failure{kFileNotFound, FileRole::UserFile, FileStep::Open, shown_,
                   "not found in the snapshot"};
  }
  if (opened) return opened;
  shown_ = FindInDirectory(directory, kUserFileName);  // as it is on disk
  block_.resize(kUserRecordSize * kRecordsPerBlock);
  return {};
}

Failure PeriodGrowth::ReadSnapshot(std::size_t count, std::size_t& read) {
  read = 0;
  if (ended_) return {};
  const std::span<unsigned char> wanted = std::span(block_).first(count * kUserRecordSize);
  std::size_t got = 0;
  if (SysError error = file_.ReadFull(wanted, got)) {
    return IoFailure(FileRole::UserFile, FileStep::Read, shown_, error);
  }
  read = got / kUserRecordSize;
  if (got % kUserRecordSize != 0) {
    return ShortRead(FileRole::UserFile, shown_,
                     IncompleteRecord((read_ + read) * kUserRecordSize, got % kUserRecordSize));
  }
  read_ += read;
  block_read_ = read;
  ended_ = got < wanted.size();
  return {};
}

void PeriodGrowth::ReadBackFrom(InputFile& board, std::string shown) {
  board_ = &board;
  board_shown_ = std::move(shown);
}

std::uint32_t PeriodGrowth::Tag(const unsigned char* record) const {
  const std::uint64_t hash = hash_(record);
  return static_cast<std::uint32_t>(hash ^ (hash >> 32));
}

void PeriodGrowth::Want(Side side, std::uint32_t tag, std::uint64_t below) {
  if (waiting_[side] == 0) return;
  const Bucket& bucket = buckets_[tag & (buckets_.size() - 1)];
  for (std::uint32_t at = FirstFor(bucket, side, tag); at != kNone; at = entries_[at].next) {
    if (entries_[at].tag == tag) {
      if (entries_[at].position < below) ahead_[side].wanted.push_back(entries_[at].position);
      return;
    }
  }
}

void PeriodGrowth::ReadWanted(Side side) {
  // Reading a few records more costs less than a read of its own.
  constexpr std::uint64_t kLargestGap = 16;
  ReadAhead& ahead = ahead_[side];
  ahead.runs.clear();
  std::vector<std::uint64_t>& wanted = ahead.wanted;
  InputFile* const file = side == kSnapshotSide ? &file_ : board_;
  if (wanted.empty() || file == nullptr) {
    wanted.clear();
    return;
  }
  std::sort(wanted.begin(), wanted.end());
  ahead.bytes.resize(kUserRecordSize * kRecordsPerBlock);
  const std::size_t room = kRecordsPerBlock;
  std::size_t used = 0;
  for (std::size_t i = 0; i < wanted.size() && used < room;) {
    const std::uint64_t first = wanted[i];
    std::uint64_t last = first;
    std::size_t j = i + 1;
    while (j < wanted.size() && wanted[j] - last <= kLargestGap &&
           wanted[j] - first < room - used) {
      last = wanted[j++];
    }
    const std::size_t count = static_cast<std::size_t>(last - first + 1);
    const std::span<unsigned char> into =
        std::span(ahead.bytes).subspan(used * kUserRecordSize, count * kUserRecordSize);
    std::size_t got = 0;
    ++reads_back_;
    if (file->ReadAt(first * kUserRecordSize, into, got)) break;
    if (got / kUserRecordSize > 0) {
      ahead.runs.push_back(ReadAhead::Run{
          .first = first, .count = got / kUserRecordSize, .at = used * kUserRecordSize});
    }
    if (got < into.size()) break;
    used += count;
    i = j;
  }
  wanted.clear();
}

const unsigned char* PeriodGrowth::Ahead(Side side, std::uint64_t position) const {
  // The runs stand in position order.
  const std::vector<ReadAhead::Run>& runs = ahead_[side].runs;
  const auto after = std::upper_bound(
      runs.begin(), runs.end(), position,
      [](std::uint64_t wanted, const ReadAhead::Run& run) { return wanted < run.first; });
  if (after == runs.begin()) return nullptr;
  const ReadAhead::Run& run = *(after - 1);
  if (position - run.first >= run.count) return nullptr;
  return ahead_[side].bytes.data() + run.at +
         static_cast<std::size_t>(position - run.first) * kUserRecordSize;
}

Failure PeriodGrowth::ReadSnapshotRecord(std::uint64_t position, unsigned char* record) {
  if (const unsigned char* ahead = Ahead(kSnapshotSide, position)) {
    std::memcpy(record, ahead, kUserRecordSize);
    return {};
  }
  std::size_t got = 0;
  const std::uint64_t offset = position * kUserRecordSize;
  ++reads_back_;
  if (SysError error = file_.ReadAt(offset, std::span(record, kUserRecordSize), got)) {
    return IoFailure(FileRole::UserFile, FileStep::Read, shown_, error);
  }
  if (got < kUserRecordSize)
    return ShortRead(FileRole::UserFile, shown_, IncompleteRecord(offset, got));
  return {};
}

Failure PeriodGrowth::ReadBoardRecord(std::uint32_t index, std::uint64_t position,
                                      unsigned char* record) {
  if (board_ == nullptr) {
    std::memcpy(record, copies_[index].data(), kUserRecordSize);
    return {};
  }
  if (const unsigned char* ahead = Ahead(kBoardSide, position)) {
    std::memcpy(record, ahead, kUserRecordSize);
    return {};
  }
  std::size_t got = 0;
  const std::uint64_t offset = position * kUserRecordSize;
  ++reads_back_;
  if (SysError error = board_->ReadAt(offset, std::span(record, kUserRecordSize), got)) {
    return IoFailure(FileRole::UserFile, FileStep::Read, board_shown_, error);
  }
  if (got < kUserRecordSize) {
    return ShortRead(FileRole::UserFile, board_shown_, IncompleteRecord(offset, got));
  }
  return {};
}

void PeriodGrowth::NoteHeld() {
  const std::size_t held = entries_.capacity() * sizeof(Waiting) +
                           buckets_.capacity() * sizeof(Bucket) +
                           copies_.capacity() * kUserRecordSize + board_waits_.capacity() / 8;
  peak_held_ = std::max(peak_held_, held);
}

// The table grows as the records waiting outnumber its buckets four to one. Each bucket's
// records go to one of two, in their order, so that the earliest stays first.
void PeriodGrowth::Regrow() {
  std::vector<Bucket> grown(buckets_.empty() ? 64 : buckets_.size() * 2);
  const std::size_t mask = grown.size() - 1;
  for (const Bucket& bucket : buckets_) {
    for (std::size_t side : {kSnapshotSide, kBoardSide}) {
      for (std::uint32_t at = bucket.head[side]; at != kNone;) {
        Waiting& entry = entries_[at];
        const std::uint32_t next = entry.next;
        entry.next = kNone;
        Link(grown[entry.tag & mask], static_cast<Side>(side), at);
        at = next;
      }
    }
  }
  buckets_ = std::move(grown);
}

void PeriodGrowth::Link(Bucket& bucket, Side side, std::uint32_t index) {
  const std::uint32_t tail = bucket.tail[side];
  if (tail == kNone) {
    bucket.head[side] = index;
  } else {
    if (entries_[tail].tag != entries_[index].tag) bucket.mixed[side] = true;
    entries_[tail].next = index;
  }
  bucket.tail[side] = index;
  bucket.seen[side] = static_cast<std::uint16_t>(bucket.seen[side] | SeenBit(entries_[index].tag));
}

std::uint32_t PeriodGrowth::FirstFor(const Bucket& bucket, Side side, std::uint32_t tag) const {
  const std::uint32_t head = bucket.head[side];
  if (head == kNone || (bucket.seen[side] & SeenBit(tag)) == 0) return kNone;
  if (bucket.mixed[side] || entries_[head].tag == tag) return head;
  return kNone;
}

std::uint32_t PeriodGrowth::Append(Side side, std::uint32_t tag, std::uint64_t position) {
  if (waiting_[0] + waiting_[1] >= buckets_.size() * 4) Regrow();
  std::uint32_t index = free_;
  if (index == kNone) {
    index = static_cast<std::uint32_t>(entries_.size());
    entries_.emplace_back();
    board_waits_.push_back(false);
    if (board_ == nullptr) copies_.emplace_back();
  } else {
    free_ = entries_[index].next;
  }
  board_waits_[index] = side == kBoardSide;
  entries_[index] = Waiting{.position = position, .tag = tag, .next = kNone};
  Link(buckets_[tag & (buckets_.size() - 1)], side, index);
  ++waiting_[side];
  NoteHeld();
  return index;
}

void PeriodGrowth::Unlink(Side side, std::uint32_t tag, std::uint32_t previous,
                          std::uint32_t index) {
  Bucket& bucket = buckets_[tag & (buckets_.size() - 1)];
  const std::uint32_t next = entries_[index].next;
  if (previous == kNone) {
    bucket.head[side] = next;
  } else {
    entries_[previous].next = next;
  }
  if (bucket.tail[side] == index) bucket.tail[side] = previous;
  if (bucket.head[side] == kNone) {
    bucket.mixed[side] = false;
    bucket.seen[side] = 0;
  }
  entries_[index].next = free_;
  board_waits_[index] = false;
  free_ = index;
  --waiting_[side];
}

Failure PeriodGrowth::SnapshotLeftOver(const unsigned char* record, std::uint32_t tag,
                                       std::uint64_t position) {
  if (waiting_[kBoardSide] > 0) {
    const Bucket& bucket = buckets_[tag & (buckets_.size() - 1)];
    std::uint32_t previous = kNone;
    for (std::uint32_t at = FirstFor(bucket, kBoardSide, tag); at != kNone;
         previous = at, at = entries_[at].next) {
      if (entries_[at].tag != tag) continue;
      LateRecord paired{.position = entries_[at].position, .bytes = {}};
      if (Failure failure = ReadBoardRecord(at, paired.position, paired.bytes.data())) {
        return failure;
      }
      // Tags can be the same for other names.
      if (!SameName(paired.bytes.data(), record)) continue;
      Unlink(kBoardSide, tag, previous, at);
      GrowRecord(paired.bytes.data(), [&](std::size_t i) {
        return Int32At(record, static_cast<std::size_t>(kGrowingCounters[i]));
      });
      late_.push_back(paired);
      return {};
    }
  }
  // Once the board has ended, no record can ask for it.
  if (table_in_use_ && !board_ended_) Append(kSnapshotSide, tag, position);
  return {};
}

Failure PeriodGrowth::BoardLeftOver(unsigned char* record, std::uint32_t tag,
                                    std::uint64_t position) {
  if (waiting_[kSnapshotSide] > 0) {
    const Bucket& bucket = buckets_[tag & (buckets_.size() - 1)];
    std::uint32_t previous = kNone;
    for (std::uint32_t at = FirstFor(bucket, kSnapshotSide, tag); at != kNone;
         previous = at, at = entries_[at].next) {
      if (entries_[at].tag != tag) continue;
      const std::uint64_t then_at = entries_[at].position;
      const unsigned char* then = scratch_.data();
      // The snapshot's block in hand holds the latest records read.
      const std::uint64_t block_first = read_ - block_read_;
      if (then_at >= block_first && then_at < read_) {
        then = block_.data() + (then_at - block_first) * kUserRecordSize;
      } else if (Failure failure = ReadSnapshotRecord(then_at, scratch_.data())) {
        return failure;
      }
      if (!SameName(record, then)) continue;
      Unlink(kSnapshotSide, tag, previous, at);
      GrowRecord(record, [&](std::size_t i) {
        return Int32At(then, static_cast<std::size_t>(kGrowingCounters[i]));
      });
      return {};
    }
  }
  if (ended_) {
    GrowRecord(record, [](std::size_t) { return 0; });
    return {};
  }
  const std::uint32_t index = Append(kBoardSide, tag, position);
  if (board_ == nullptr) std::memcpy(copies_[index].data(), record, kUserRecordSize);
  for (Counter counter : kGrowingCounters)
    StoreInt32(record + static_cast<std::size_t>(counter), 0);
  return {};
}

Failure PeriodGrowth::Grow(std::span<unsigned char> records, std::uint64_t first) {
  const std::size_t count = records.size() / kUserRecordSize;
  std::size_t read = 0;
  if (Failure failure = ReadSnapshot(count, read)) return failure;
  unsigned char* const board = records.data();
  const unsigned char* const snapshot = block_.data();
  // The same user at the same position: most records of most boards.
  bool any_left = read < count;
  for (std::size_t i = 0; i < read; ++i) {
    unsigned char* record = board + i * kUserRecordSize;
    const unsigned char* then = snapshot + i * kUserRecordSize;
    if (SameName(record, then)) {
      GrowRecord(record, [&](std::size_t c) {
        return Int32At(then, static_cast<std::size_t>(kGrowingCounters[c]));
      });
    } else {
      any_left = true;
    }
  }
  if (!any_left) return {};
  tags_.resize(count);
  // The block's snapshot records left over first, so that a record left over finds those
  // already read; pairing per name in each file's order does not depend on which comes first.
  // Each side's records that may pair are read back ahead, before the other side's are
  // taken in turn.
  const std::uint64_t snapshot_first = read_ - read;
  for (std::size_t i = 0; i < read; ++i) {
    const unsigned char* then = snapshot + i * kUserRecordSize;
    if (!SameName(board + i * kUserRecordSize, then)) {
      tags_[i] = Tag(then);
      Want(kBoardSide, tags_[i], std::numeric_limits<std::uint64_t>::max());
    }
  }
  ReadWanted(kBoardSide);
  for (std::size_t i = 0; i < read; ++i) {
    const unsigned char* then = snapshot + i * kUserRecordSize;
    if (!SameName(board + i * kUserRecordSize, then)) {
      if (Failure failure = SnapshotLeftOver(then, tags_[i], snapshot_first + i)) return failure;
    }
  }
  for (std::size_t i = 0; i < count; ++i) {
    unsigned char* record = board + i * kUserRecordSize;
    if (i >= read || !SameName(record, snapshot + i * kUserRecordSize)) {
      tags_[i] = Tag(record);
      // The snapshot's block in hand needs no reading back.
      Want(kSnapshotSide, tags_[i], snapshot_first);
    }
  }
  ReadWanted(kSnapshotSide);
  for (std::size_t i = 0; i < count; ++i) {
    unsigned char* record = board + i * kUserRecordSize;
    if (i >= read || !SameName(record, snapshot + i * kUserRecordSize)) {
      if (Failure failure = BoardLeftOver(record, tags_[i], first + i)) return failure;
    }
  }
  return {};
}

void PeriodGrowth::EndTable() {
  // Whoever still waits is not in the snapshot. The entries become the list of them in
  // file order, in place: those of waiting board records moved down over the others. Taken
  // in the order of the entries, they are in file order unless an entry was reused.
  std::vector<Bucket>().swap(buckets_);
  std::size_t kept = 0;
  for (std::size_t at = 0; at < entries_.size(); ++at) {
    if (!board_waits_[at]) continue;
    entries_[kept++] = Waiting{
        .position = entries_[at].position, .tag = 0, .next = static_cast<std::uint32_t>(at)};
  }
  entries_.resize(kept);
  std::vector<bool>().swap(board_waits_);
  const auto earlier = [](const Waiting& a, const Waiting& b) { return a.position < b.position; };
  if (!std::is_sorted(entries_.begin(), entries_.end(), earlier)) {
    std::sort(entries_.begin(), entries_.end(), earlier);
  }
  new_ = std::move(entries_);
  waiting_ = {0, 0};
  free_ = kNone;
  table_in_use_ = false;
}

Failure PeriodGrowth::FinishStep() {
  board_ended_ = true;
  if (!ended_) {
    std::size_t read = 0;
    if (Failure failure = ReadSnapshot(kRecordsPerBlock, read)) return failure;
    const std::uint64_t snapshot_first = read_ - read;
    if (waiting_[kBoardSide] == 0) return {};
    tags_.resize(read);
    for (std::size_t i = 0; i < read; ++i) {
      tags_[i] = Tag(block_.data() + i * kUserRecordSize);
      Want(kBoardSide, tags_[i], std::numeric_limits<std::uint64_t>::max());
    }
    ReadWanted(kBoardSide);
    for (std::size_t i = 0; i < read && waiting_[kBoardSide] > 0; ++i) {
      if (Failure failure =
              SnapshotLeftOver(block_.data() + i * kUserRecordSize, tags_[i], snapshot_first + i)) {
        return failure;
      }
    }
    return {};
  }
  if (table_in_use_) {
    EndTable();
    return {};
  }
  // The new records a block at a time: one read serves those that lie close together.
  if (next_new_ == new_.size()) return {};
  const std::uint64_t from = new_[next_new_].position;
  std::size_t got = 0;
  if (board_ != nullptr) {
    std::size_t span = 0;
    while (next_new_ + span < new_.size() &&
           new_[next_new_ + span].position < from + kRecordsPerBlock)
      ++span;
    const std::uint64_t last = new_[next_new_ + span - 1].position;
    const std::span<unsigned char> wanted =
        std::span(block_).first(static_cast<std::size_t>(last - from + 1) * kUserRecordSize);
    ++reads_back_;
    if (SysError error = board_->ReadAt(from * kUserRecordSize, wanted, got)) {
      return IoFailure(FileRole::UserFile, FileStep::Read, board_shown_, error);
    }
  }
  for (; next_new_ < new_.size(); ++next_new_) {
    const std::uint64_t position = new_[next_new_].position;
    const std::uint32_t index = new_[next_new_].next;
    if (board_ != nullptr && position >= from + kRecordsPerBlock) break;
    LateRecord record{.position = position, .bytes = {}};
    if (board_ == nullptr) {
      record.bytes = copies_[index];
    } else {
      const std::size_t at = static_cast<std::size_t>(position - from) * kUserRecordSize;
      if (at + kUserRecordSize > got) {
        return ShortRead(FileRole::UserFile, board_shown_,
                         IncompleteRecord(position * kUserRecordSize, got > at ? got - at : 0));
      }
      std::memcpy(record.bytes.data(), block_.data() + at, kUserRecordSize);
    }
    GrowRecord(record.bytes.data(), [](std::size_t) { return 0; });
    late_.push_back(record);
  }
  if (next_new_ == new_.size()) {
    std::vector<Waiting>().swap(new_);
    std::vector<std::array<unsigned char, kUserRecordSize>>().swap(copies_);
    next_new_ = 0;
  }
  return {};
}

Failure PeriodGrowth::Finish() {
  while (!Done()) {
    if (Failure failure = FinishStep()) return failure;
  }
  return {};
}

}  // namespace bbsrank
