#include "period/pairing.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <new>
#include <system_error>
#include <utility>

#include "board/board_files.h"
#include "board/user_record.h"

namespace bbsrank {
namespace {

void StoreInt32(unsigned char* at, std::int32_t value) {
  const auto bits = static_cast<std::uint32_t>(value);
  at[0] = static_cast<unsigned char>(bits);
  at[1] = static_cast<unsigned char>(bits >> 8);
  at[2] = static_cast<unsigned char>(bits >> 16);
  at[3] = static_cast<unsigned char>(bits >> 24);
}

// The record's counters become their growths since the snapshot's record `then`.
void GrowFrom(unsigned char* record, const unsigned char* then) {
  for (Counter counter : kGrowingCounters) {
    unsigned char* at = record + OffsetOf(counter);
    StoreInt32(at, Growth(Int32At(at, 0), Int32At(then, OffsetOf(counter))));
  }
}

// A new user's: since nothing.
void GrowFromNothing(unsigned char* record) {
  for (Counter counter : kGrowingCounters) {
    unsigned char* at = record + OffsetOf(counter);
    StoreInt32(at, Growth(Int32At(at, 0), 0));
  }
}

bool SameName(const unsigned char* a, const unsigned char* b) {
  return SameNameField(a + kNameField.offset, b + kNameField.offset);
}

}  // namespace

PeriodPairing::PeriodPairing(NameHash hash, PeriodLimits limits)
    : hash_(hash), limits_(limits), store_(limits) {
  limits_.chunk_records = std::max<std::size_t>(limits_.chunk_records, 1);
}

Failure PeriodPairing::Open(std::string_view directory) {
  shown_ = ShownIn(directory, kUserFileShown);
  std::error_code unknown;
  if (!std::filesystem::is_directory(FileSystemPath(directory), unknown)) {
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

Failure PeriodPairing::RefuseTheBoardsOwn(const InputFile& board) const {
  if (!file_.IsSameFileAs(board)) return {};
  return Failure{kAccessDenied, FileRole::UserFile, FileStep::Open, shown_,
                 "the board's own user file, not a snapshot of it"};
}

Failure PeriodPairing::ReadSnapshot(std::size_t count, std::size_t& read) {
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
  ended_ = got < wanted.size();
  return {};
}

void PeriodPairing::ReadBackFrom(InputFile& board, std::string shown, LateForm form) {
  board_ = &board;
  board_shown_ = std::move(shown);
  form_ = form;
}

std::uint32_t PeriodPairing::Tag(const unsigned char* record) const {
  const std::uint64_t hash = hash_(record);
  return static_cast<std::uint32_t>(hash ^ (hash >> 32));
}

Failure PeriodPairing::Keep(Side side, const unsigned char* record, std::uint64_t position,
                            std::uint32_t tag) {
  Kept kept{.position = position,
            .tag = tag,
            .counters = {},
            .name = {},
            .skip = record[kSkipFlagOffset]};
  for (std::size_t i = 0; i < kGrowingCounters.size(); ++i) {
    kept.counters[i] = Int32At(record, OffsetOf(kGrowingCounters[i]));
  }
  std::memcpy(kept.name.data(), record + kNameField.offset, kept.name.size());
  seen_[side].Add(tag);
  return store_.Keep(side, PartitionOf(tag), kept);
}

Failure PeriodPairing::Grow(std::span<unsigned char> records, std::uint64_t first) {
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
      GrowFrom(record, then);
    } else {
      any_left = true;
    }
  }
  if (!any_left) return {};
  return PairBlock(board, snapshot, count, read, first);
}

// Records left over pair within their block where nothing earlier can claim them (no record
// of either file with their name's tag is kept); the others are kept.
Failure PeriodPairing::PairBlock(unsigned char* board, const unsigned char* snapshot,
                                 std::size_t count, std::size_t read, std::uint64_t first) {
  CollectLeftOver(board, snapshot, count, read);
  const bool any = IndexSnapshotLeftOver(snapshot, read);
  board_paired_.assign(count, false);
  if (any) PairWithinBlock(board, snapshot);
  return KeepBlockLeftOver(board, snapshot, read, first);
}

void PeriodPairing::CollectLeftOver(const unsigned char* board, const unsigned char* snapshot,
                                    std::size_t count, std::size_t read) {
  board_left_.clear();
  snapshot_left_.clear();
  for (std::size_t i = 0; i < count; ++i) {
    if (i >= read || !SameName(board + i * kUserRecordSize, snapshot + i * kUserRecordSize)) {
      board_left_.push_back(static_cast<std::uint32_t>(i));
      if (i < read) snapshot_left_.push_back(static_cast<std::uint32_t>(i));
    }
  }
  board_tags_.resize(count);
  for (std::uint32_t i : board_left_) board_tags_[i] = Tag(board + i * kUserRecordSize);
  taken_.assign(count, false);
}

// The snapshot's records left over by name, those alone whose tag no earlier record kept
// holds; true when there is any.
bool PeriodPairing::IndexSnapshotLeftOver(const unsigned char* snapshot, std::size_t read) {
  names_.Reset(snapshot + kNameField.offset, kUserRecordSize, read, snapshot_left_.size());
  snapshot_tags_.resize(read);
  bool any = false;
  for (std::uint32_t i : snapshot_left_) {
    const std::uint32_t tag = Tag(snapshot + i * kUserRecordSize);
    snapshot_tags_[i] = tag;
    if (Seen(kSnapshotSide, tag) || Seen(kBoardSide, tag)) continue;
    names_.Add(i, tag);
    any = true;
  }
  return any;
}

// Per name, the k-th board record left over takes the k-th snapshot record left over.
void PeriodPairing::PairWithinBlock(unsigned char* board, const unsigned char* snapshot) {
  for (std::uint32_t i : board_left_) {
    const std::uint32_t tag = board_tags_[i];
    if (Seen(kSnapshotSide, tag) || Seen(kBoardSide, tag)) continue;
    unsigned char* record = board + i * kUserRecordSize;
    const std::uint32_t then = names_.Take(tag, record + kNameField.offset);
    if (then == NameQueues::kNone) continue;
    taken_[then] = true;
    board_paired_[i] = true;
    GrowFrom(record, snapshot + then * kUserRecordSize);
  }
}

// The snapshot's records not taken, then the board's not paired, are kept; a board record
// kept waits with counters of 0, unless the user is new.
Failure PeriodPairing::KeepBlockLeftOver(unsigned char* board, const unsigned char* snapshot,
                                         std::size_t read, std::uint64_t first) {
  const std::uint64_t snapshot_first = read_ - read;
  for (std::uint32_t i : snapshot_left_) {
    if (taken_[i]) continue;
    if (Failure failure = Keep(kSnapshotSide, snapshot + i * kUserRecordSize, snapshot_first + i,
                               snapshot_tags_[i])) {
      return failure;
    }
  }
  for (std::uint32_t i : board_left_) {
    if (board_paired_[i]) continue;
    unsigned char* record = board + i * kUserRecordSize;
    // With the snapshot at its end and no record of its tag kept, the user is new.
    if (ended_ && !Seen(kSnapshotSide, board_tags_[i])) {
      GrowFromNothing(record);
      continue;
    }
    if (Failure failure = Keep(kBoardSide, record, first + i, board_tags_[i])) return failure;
    if (board_ == nullptr) {
      LateRecord copy{.position = first + i, .bytes = {}};
      std::memcpy(copy.bytes.data(), record, kUserRecordSize);
      copies_.push_back(copy);
    }
    for (Counter counter : kGrowingCounters) StoreInt32(record + OffsetOf(counter), 0);
  }
  return {};
}

// Once the board has ended, a snapshot record matters only to a board record kept.
Failure PeriodPairing::KeepRestOfSnapshot() {
  std::size_t read = 0;
  if (Failure failure = ReadSnapshot(kRecordsPerBlock, read)) return failure;
  if (seen_[kBoardSide].empty()) return {};
  const std::uint64_t snapshot_first = read_ - read;
  for (std::size_t i = 0; i < read; ++i) {
    const unsigned char* then = block_.data() + i * kUserRecordSize;
    const std::uint32_t tag = Tag(then);
    if (!Seen(kBoardSide, tag)) continue;
    if (Failure failure = Keep(kSnapshotSide, then, snapshot_first + i, tag)) return failure;
  }
  return {};
}

// One partition's board records against its snapshot records, as many of those at a time
// as the limit allows: per name, the board's records left over by earlier passes take the
// next pass's snapshot records in order. The growths are written into the board's records.
Failure PeriodPairing::PairPartition(std::size_t partition) {
  if (store_.Records(kBoardSide, partition) == 0) {
    store_.Release(kSnapshotSide, partition);
    return {};
  }
  std::vector<Kept> piece;
  // Reserved once: a vector grown by doubling could hold twice the limit.
  piece.reserve(std::min(PieceRecords(), store_.Records(kSnapshotSide, partition)));
  PieceReader reader;
  for (bool last = false; !last;) {
    if (Failure failure = NextPiece(partition, reader, piece, last)) return failure;
    store_.NoteHeld(piece.size());
    names_.Reset(piece.empty() ? nullptr : piece.front().name.data(), sizeof(Kept), piece.size(),
                 piece.size());
    for (std::uint32_t i = 0; i < piece.size(); ++i) names_.Add(i, piece[i].tag);
    if (Failure failure = PairBoardStream(partition, piece, last)) return failure;
  }
  store_.Release(kSnapshotSide, partition);
  // The next partition's may be smaller: memory held for this one's is given back now.
  names_.Release();
  std::vector<Kept>().swap(loaded_);
  return {};
}

// The most snapshot records a partition's pass holds: a quarter of the limit, at least one.
std::size_t PeriodPairing::PieceRecords() const {
  return std::max<std::size_t>(limits_.held_bytes / 4 / sizeof(Kept), 1);
}

// The partition's next snapshot records, whole chunks up to PieceRecords() (at least one);
// `last` once the stream is taken.
Failure PeriodPairing::NextPiece(std::size_t partition, PieceReader& reader,
                                 std::vector<Kept>& piece, bool& last) {
  const std::size_t most = PieceRecords();
  const std::size_t full = store_.Chunks(kSnapshotSide, partition) - 1;
  piece.clear();
  std::span<Kept> records;
  while (reader.next_chunk < full &&
         (piece.empty() || piece.size() + limits_.chunk_records <= most)) {
    if (Failure failure =
            store_.Read(kSnapshotSide, partition, reader.next_chunk++, loaded_, records)) {
      return failure;
    }
    piece.insert(piece.end(), records.begin(), records.end());
  }
  if (reader.next_chunk == full && !reader.tail_taken) {
    if (Failure failure = store_.Read(kSnapshotSide, partition, full, loaded_, records)) {
      return failure;
    }
    if (piece.empty() || piece.size() + records.size() <= most) {
      piece.insert(piece.end(), records.begin(), records.end());
      reader.tail_taken = true;
    }
  }
  last = reader.next_chunk == full && reader.tail_taken;
  return {};
}

// Every board record of the partition not yet paired takes its name's next record of the
// piece; in the last piece, one that finds none is a new user's. Chunks from the scratch
// file go back there, as their growths alone after the last piece.
Failure PeriodPairing::PairBoardStream(std::size_t partition, const std::vector<Kept>& piece,
                                       bool last) {
  const std::size_t chunks = store_.Chunks(kBoardSide, partition);
  for (std::size_t chunk = 0; chunk < chunks; ++chunk) {
    std::span<Kept> records;
    if (Failure failure = store_.Read(kBoardSide, partition, chunk, loaded_, records)) {
      return failure;
    }
    for (Kept& now : records) PairKept(now, piece, last);
    if (Failure failure = store_.WriteBack(kBoardSide, partition, chunk, records, last)) {
      return failure;
    }
  }
  return {};
}

void PeriodPairing::PairKept(Kept& now, const std::vector<Kept>& piece, bool last) {
  if (now.position & Kept::kResolved) return;
  bool paired = false;
  const std::uint32_t then = names_.Take(now.tag, now.name.data());
  if (then != NameQueues::kNone) {
    for (std::size_t c = 0; c < now.counters.size(); ++c) {
      now.counters[c] = Growth(now.counters[c], piece[then].counters[c]);
    }
    paired = true;
  } else if (last) {
    for (std::int32_t& counter : now.counters) counter = Growth(counter, 0);
    paired = true;
  }
  if (paired) now.position |= Kept::kResolved;
}

Failure PeriodPairing::Advance(Cursor& cursor, std::size_t partition) {
  if (cursor.at != nullptr && ++cursor.at != cursor.end) return {};
  cursor.at = cursor.end = nullptr;
  const std::size_t chunks = store_.Chunks(kBoardSide, partition);
  while (cursor.chunk < chunks) {
    std::span<Kept> records;
    if (Failure failure =
            store_.Read(kBoardSide, partition, cursor.chunk++, cursor.buffer, records)) {
      return failure;
    }
    if (!records.empty()) {
      cursor.at = records.data();
      cursor.end = records.data() + records.size();
      return {};
    }
  }
  return {};
}

// The position of the earliest board record still to hand back, if any.
std::optional<std::uint64_t> PeriodPairing::EarliestWaiting() const {
  std::optional<std::uint64_t> from;
  for (const Cursor& cursor : cursors_) {
    if (cursor.at == nullptr) continue;
    const std::uint64_t position = cursor.at->position & ~Kept::kResolved;
    if (!from || position < *from) from = position;
  }
  return from;
}

// The board records paired at the end, a block of the board at a time in file order: each
// step reads the block from the earliest record left and takes every record within it.
Failure PeriodPairing::Resolve() {
  const std::optional<std::uint64_t> from = EarliestWaiting();
  if (!from) {
    for (std::size_t p = 0; p < kPartitions; ++p) {
      store_.Release(kBoardSide, p);
      cursors_[p] = Cursor{};
    }
    std::vector<LateRecord>().swap(copies_);
    stage_ = Stage::kDone;
    return {};
  }
  const std::uint64_t below = *from + kRecordsPerBlock;
  if (board_ != nullptr && form_ == LateForm::kFigures) return ResolveFigures(below);
  return ResolveRecords(*from, below);
}

// The figures alone: the caller reads back the texts of the few that keep a place.
Failure PeriodPairing::ResolveFigures(std::uint64_t below) {
  for (std::size_t p = 0; p < kPartitions; ++p) {
    Cursor& cursor = cursors_[p];
    while (cursor.at != nullptr) {
      const Kept& kept = *cursor.at;
      const std::uint64_t position = kept.position & ~Kept::kResolved;
      if (position >= below) break;
      figures_.push_back(
          LateFigures{.position = position, .growths = kept.counters, .skipped = kept.skip != 0});
      if (Failure failure = Advance(cursor, p)) return failure;
    }
  }
  return {};
}

Failure PeriodPairing::ResolveRecords(std::uint64_t from, std::uint64_t below) {
  std::size_t got = 0;
  if (board_ != nullptr) {
    ++reads_back_;
    if (SysError error = board_->ReadAt(from * kUserRecordSize, block_, got)) {
      return IoFailure(FileRole::UserFile, FileStep::Read, board_shown_, error);
    }
  }
  for (std::size_t p = 0; p < kPartitions; ++p) {
    Cursor& cursor = cursors_[p];
    while (cursor.at != nullptr) {
      if ((cursor.at->position & ~Kept::kResolved) >= below) break;
      if (Failure failure = LateRecordOf(*cursor.at, from, got)) return failure;
      if (Failure failure = Advance(cursor, p)) return failure;
    }
  }
  return {};
}

// The board record `kept` whole, from the block read back from position `from` (`got`
// bytes) or from its copy, with its growths.
Failure PeriodPairing::LateRecordOf(const Kept& kept, std::uint64_t from, std::size_t got) {
  const std::uint64_t position = kept.position & ~Kept::kResolved;
  LateRecord& record = late_.emplace_back();
  record.position = position;
  if (board_ == nullptr) {
    const auto at = std::lower_bound(
        copies_.begin(), copies_.end(), position,
        [](const LateRecord& copy, std::uint64_t wanted) { return copy.position < wanted; });
    record.bytes = at->bytes;
  } else {
    const std::size_t at = static_cast<std::size_t>(position - from) * kUserRecordSize;
    if (at + kUserRecordSize > got) {
      return ShortRead(FileRole::UserFile, board_shown_,
                       IncompleteRecord(position * kUserRecordSize, got > at ? got - at : 0));
    }
    std::memcpy(record.bytes.data(), block_.data() + at, kUserRecordSize);
  }
  for (std::size_t c = 0; c < kGrowingCounters.size(); ++c) {
    StoreInt32(record.bytes.data() + OffsetOf(kGrowingCounters[c]), kept.counters[c]);
  }
  return {};
}

Failure PeriodPairing::FinishStep() {
  if (stage_ == Stage::kScanning) stage_ = Stage::kRestOfSnapshot;
  if (stage_ == Stage::kRestOfSnapshot) {
    if (!ended_) return KeepRestOfSnapshot();
    stage_ = Stage::kPairing;
    return {};
  }
  if (stage_ == Stage::kPairing) {
    if (partition_ < kPartitions) return PairPartition(partition_++);
    for (std::size_t p = 0; p < kPartitions; ++p) {
      if (Failure failure = Advance(cursors_[p], p)) return failure;
    }
    stage_ = Stage::kResolving;
    return {};
  }
  if (stage_ == Stage::kResolving) return Resolve();
  return {};
}

}  // namespace bbsrank
