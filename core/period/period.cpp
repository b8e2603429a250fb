#include "period/period.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <limits>
#include <new>
#include <system_error>
#include <utility>

#include "board/board_files.h"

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

// Two name fields: the length byte, read as at most 30, and that many bytes.
bool SameField(const unsigned char* a, const unsigned char* b) {
  // Most often the whole field is the same, length byte and all: a few word compares.
  if (SameWords(a, b)) return true;
  const std::size_t length = std::min(std::size_t{a[0]}, kNameRoom);
  return length == std::min(std::size_t{b[0]}, kNameRoom) && std::memcmp(a + 1, b + 1, length) == 0;
}

bool SameName(const unsigned char* a, const unsigned char* b) {
  return SameField(a + kNameOffset, b + kNameOffset);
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

PeriodGrowth::PeriodGrowth(NameHash hash, PeriodLimits limits) : hash_(hash), limits_(limits) {
  limits_.chunk_records = std::max<std::size_t>(limits_.chunk_records, 1);
}

Failure PeriodGrowth::Open(std::string_view directory) {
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
  ended_ = got < wanted.size();
  return {};
}

void PeriodGrowth::ReadBackFrom(InputFile& board, std::string shown, LateForm form) {
  board_ = &board;
  board_shown_ = std::move(shown);
  form_ = form;
}

std::uint32_t PeriodGrowth::Tag(const unsigned char* record) const {
  const std::uint64_t hash = hash_(record);
  return static_cast<std::uint32_t>(hash ^ (hash >> 32));
}

PeriodGrowth::Kept PeriodGrowth::KeptOf(const unsigned char* record, std::uint64_t position,
                                        std::uint32_t tag) const {
  Kept kept{.position = position,
            .tag = tag,
            .counters = {},
            .name = {},
            .skip = record[kSkipFlagOffset]};
  for (std::size_t i = 0; i < kGrowingCounters.size(); ++i) {
    kept.counters[i] = Int32At(record, static_cast<std::size_t>(kGrowingCounters[i]));
  }
  std::memcpy(kept.name.data(), record + kNameOffset, 1 + kNameRoom);
  return kept;
}

bool PeriodGrowth::Seen(Side side, std::uint32_t tag) const {
  const TagBits& bits = seen_[side];
  if (bits.coarse.empty()) return false;
  const std::uint32_t coarse = tag & ((1U << kCoarseTagBits) - 1);
  if ((bits.coarse[coarse / 64] >> (coarse % 64) & 1) == 0) return false;
  const std::uint32_t fine = tag & ((1U << kTagBits) - 1);
  return (bits.fine[fine / 64] >> (fine % 64) & 1) != 0;
}

Failure PeriodGrowth::ScratchFailure(FileStep step, SysError error) const {
  return IoFailure(FileRole::UserFile, step, scratch_.Shown(), error);
}

void PeriodGrowth::NoteHeld(std::size_t more) {
  peak_held_ = std::max(peak_held_, (held_ + more) * sizeof(Kept));
}

Failure PeriodGrowth::Keep(Side side, const Kept& kept) {
  TagBits& bits = seen_[side];
  if (bits.coarse.empty()) {
    bits.coarse.resize((std::size_t{1} << kCoarseTagBits) / 64);
    // Left to the system's zero pages: a few records kept touch a few of them.
    bits.fine.reset(static_cast<std::uint64_t*>(
        std::calloc((std::size_t{1} << kTagBits) / 64, sizeof(std::uint64_t))));
    if (!bits.fine) throw std::bad_alloc();
  }
  const std::uint32_t coarse = kept.tag & ((1U << kCoarseTagBits) - 1);
  bits.coarse[coarse / 64] |= std::uint64_t{1} << (coarse % 64);
  const std::uint32_t fine = kept.tag & ((1U << kTagBits) - 1);
  bits.fine[fine / 64] |= std::uint64_t{1} << (fine % 64);
  Stream& stream = streams_[side][kept.tag >> (32 - 6)];
  static_assert(kPartitions == 64);
  if (stream.tail.capacity() == 0) stream.tail.reserve(limits_.chunk_records);
  stream.tail.push_back(kept);
  ++held_;
  NoteHeld();
  if (stream.tail.size() < limits_.chunk_records) return {};
  stream.chunks.push_back(Chunk{.at = kInMemory, .held = std::move(stream.tail)});
  stream.tail = {};
  if (held_ * sizeof(Kept) > limits_.held_bytes) return SpillHalf();
  return {};
}

Failure PeriodGrowth::Spill(Chunk& chunk) {
  if (!scratch_.IsOpen()) {
    if (SysError error = scratch_.Open()) return ScratchFailure(FileStep::Create, error);
  }
  const std::size_t bytes = limits_.chunk_records * sizeof(Kept);
  std::uint64_t at = scratch_end_;
  if (!free_chunks_.empty()) {
    at = free_chunks_.back();
    free_chunks_.pop_back();
  } else {
    scratch_end_ += bytes;
  }
  const auto* data = reinterpret_cast<const unsigned char*>(chunk.held.data());
  if (SysError error = scratch_.WriteAt(at, std::span(data, bytes))) {
    return ScratchFailure(FileStep::Write, error);
  }
  chunk.at = at;
  held_ -= chunk.held.size();
  std::vector<Kept>().swap(chunk.held);
  ++chunks_spilled_;
  return {};
}

// Full chunks go to the scratch file, the earliest of each stream first, until half the
// limit is held: a pair of files just over it spills only what it must.
Failure PeriodGrowth::SpillHalf() {
  for (auto& side : streams_) {
    for (Stream& stream : side) {
      for (; stream.first_held < stream.chunks.size(); ++stream.first_held) {
        if (held_ * sizeof(Kept) <= limits_.held_bytes / 2) return {};
        Chunk& chunk = stream.chunks[stream.first_held];
        if (chunk.at != kInMemory) continue;
        if (Failure failure = Spill(chunk)) return failure;
      }
    }
  }
  return {};
}

Failure PeriodGrowth::Load(const Chunk& chunk, std::vector<Kept>& into) {
  into.resize(limits_.chunk_records);
  if (chunk.grown) grown_.resize(limits_.chunk_records);
  const std::span<unsigned char> bytes =
      chunk.grown
          ? std::span(reinterpret_cast<unsigned char*>(grown_.data()),
                      grown_.size() * sizeof(Grown))
          : std::span(reinterpret_cast<unsigned char*>(into.data()), into.size() * sizeof(Kept));
  std::size_t got = 0;
  if (SysError error = scratch_.ReadAt(chunk.at, bytes, got)) {
    return ScratchFailure(FileStep::Read, error);
  }
  if (got < bytes.size()) {
    return ShortRead(FileRole::UserFile, scratch_.Shown(),
                     "cut short at byte " + std::to_string(chunk.at + got));
  }
  if (!chunk.grown) return {};
  // Only what the end needs: the position, the skip flag and the growths.
  for (std::size_t i = 0; i < into.size(); ++i) {
    const Grown& grown = grown_[i];
    Kept& kept = into[i];
    kept.position = (std::uint64_t{grown[1] & ~kSkipBit} << 32 | grown[0]) | kResolved;
    kept.skip = (grown[1] & kSkipBit) != 0 ? 1 : 0;
    for (std::size_t c = 0; c < kept.counters.size(); ++c) {
      kept.counters[c] = static_cast<std::int32_t>(grown[2 + c]);
    }
  }
  return {};
}

void PeriodGrowth::Release(Stream& stream) {
  for (Chunk& chunk : stream.chunks) {
    if (chunk.at == kInMemory) {
      held_ -= chunk.held.size();
    } else {
      free_chunks_.push_back(chunk.at);
    }
  }
  held_ -= stream.tail.size();
  std::vector<Chunk>().swap(stream.chunks);
  std::vector<Kept>().swap(stream.tail);
  stream.first_held = 0;
}

Failure PeriodGrowth::PairBlock(unsigned char* board, const unsigned char* snapshot,
                                std::size_t count, std::size_t read, std::uint64_t first) {
  board_left_.clear();
  snapshot_left_.clear();
  for (std::size_t i = 0; i < count; ++i) {
    if (i >= read || !SameName(board + i * kUserRecordSize, snapshot + i * kUserRecordSize)) {
      board_left_.push_back(static_cast<std::uint32_t>(i));
      if (i < read) snapshot_left_.push_back(static_cast<std::uint32_t>(i));
    }
  }
  tags_.resize(count);
  for (std::uint32_t i : board_left_) tags_[i] = Tag(board + i * kUserRecordSize);
  // A name that nothing earlier holds back pairs within the block: its k-th board record
  // left over with its k-th snapshot record left over.
  constexpr std::size_t kSlots = 1024;
  static_assert(kSlots >= 2 * kRecordsPerBlock);
  slots_.assign(2 * kSlots, kNone);  // per slot: the first record of a name, the next untaken
  chain_.assign(read, kNone);
  taken_.assign(count, false);  // by position in the block: paired (snapshot side)
  std::vector<std::uint32_t>& snapshot_tag = snapshot_tags_;
  snapshot_tag.resize(read);
  std::vector<std::uint32_t>& tails = slot_tails_;
  tails.assign(kSlots, kNone);
  bool any = false;
  for (std::uint32_t i : snapshot_left_) {
    const unsigned char* then = snapshot + i * kUserRecordSize;
    const std::uint32_t tag = Tag(then);
    snapshot_tag[i] = tag;
    if (Seen(kSnapshotSide, tag) || Seen(kBoardSide, tag)) continue;
    any = true;
    for (std::size_t slot = tag & (kSlots - 1);; slot = (slot + 1) & (kSlots - 1)) {
      const std::uint32_t key = slots_[2 * slot];
      if (key == kNone) {
        slots_[2 * slot] = i;
        slots_[2 * slot + 1] = i;
        tails[slot] = i;
        break;
      }
      if (snapshot_tag[key] == tag && SameName(snapshot + key * kUserRecordSize, then)) {
        chain_[tails[slot]] = i;
        tails[slot] = i;
        break;
      }
    }
  }
  std::vector<bool>& board_paired = board_paired_;
  board_paired.assign(count, false);
  if (any) {
    for (std::uint32_t i : board_left_) {
      const std::uint32_t tag = tags_[i];
      if (Seen(kSnapshotSide, tag) || Seen(kBoardSide, tag)) continue;
      unsigned char* record = board + i * kUserRecordSize;
      for (std::size_t slot = tag & (kSlots - 1);; slot = (slot + 1) & (kSlots - 1)) {
        const std::uint32_t key = slots_[2 * slot];
        if (key == kNone) break;
        if (snapshot_tag[key] != tag || !SameName(snapshot + key * kUserRecordSize, record)) {
          continue;
        }
        const std::uint32_t then_at = slots_[2 * slot + 1];
        if (then_at == kNone) break;
        slots_[2 * slot + 1] = chain_[then_at];
        taken_[then_at] = true;
        board_paired[i] = true;
        const unsigned char* then = snapshot + then_at * kUserRecordSize;
        GrowRecord(record, [&](std::size_t c) {
          return Int32At(then, static_cast<std::size_t>(kGrowingCounters[c]));
        });
        break;
      }
    }
  }
  const std::uint64_t snapshot_first = read_ - read;
  for (std::uint32_t i : snapshot_left_) {
    if (taken_[i]) continue;
    if (Failure failure = Keep(kSnapshotSide, KeptOf(snapshot + i * kUserRecordSize,
                                                     snapshot_first + i, snapshot_tag[i]))) {
      return failure;
    }
  }
  for (std::uint32_t i : board_left_) {
    if (board_paired[i]) continue;
    unsigned char* record = board + i * kUserRecordSize;
    // With the snapshot at its end and no record of its tag kept, the user is new.
    if (ended_ && !Seen(kSnapshotSide, tags_[i])) {
      GrowRecord(record, [](std::size_t) { return 0; });
      continue;
    }
    if (Failure failure = Keep(kBoardSide, KeptOf(record, first + i, tags_[i]))) return failure;
    if (board_ == nullptr) {
      LateRecord copy{.position = first + i, .bytes = {}};
      std::memcpy(copy.bytes.data(), record, kUserRecordSize);
      copies_.push_back(copy);
    }
    for (Counter counter : kGrowingCounters)
      StoreInt32(record + static_cast<std::size_t>(counter), 0);
  }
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
  return PairBlock(board, snapshot, count, read, first);
}

// One partition's board records against its snapshot records, as many of those at a time
// as the limit allows: per name, the board's records left over by earlier passes take the
// next pass's snapshot records in order. The growths are written into the board's records.
Failure PeriodGrowth::PairPartition(std::size_t partition) {
  Stream& snapshot = streams_[kSnapshotSide][partition];
  Stream& board = streams_[kBoardSide][partition];
  if (board.chunks.empty() && board.tail.empty()) {
    Release(snapshot);
    return {};
  }
  const std::size_t most = std::max<std::size_t>(limits_.held_bytes / 4 / sizeof(Kept), 1);
  std::vector<Kept> piece;
  // Reserved once: a vector grown by doubling could hold twice the limit.
  piece.reserve(
      std::min(most, snapshot.chunks.size() * limits_.chunk_records + snapshot.tail.size()));
  std::vector<Kept> loaded;
  std::size_t next_chunk = 0;
  bool tail_taken = false;
  std::vector<std::uint32_t> keys;
  std::vector<std::uint32_t> heads;
  std::vector<std::uint32_t> tails;
  std::vector<std::uint32_t> chain;
  for (bool last = false; !last;) {
    piece.clear();
    while (next_chunk < snapshot.chunks.size() &&
           (piece.empty() || piece.size() + limits_.chunk_records <= most)) {
      const Chunk& chunk = snapshot.chunks[next_chunk++];
      const std::vector<Kept>* from = &chunk.held;
      if (chunk.at != kInMemory) {
        if (Failure failure = Load(chunk, loaded)) return failure;
        from = &loaded;
      }
      piece.insert(piece.end(), from->begin(), from->end());
    }
    if (next_chunk == snapshot.chunks.size() && !tail_taken &&
        (piece.empty() || piece.size() + snapshot.tail.size() <= most)) {
      piece.insert(piece.end(), snapshot.tail.begin(), snapshot.tail.end());
      tail_taken = true;
    }
    last = next_chunk == snapshot.chunks.size() && tail_taken;
    NoteHeld(piece.size());
    // Names by tag, open addressing; per name its records in file order.
    std::size_t slots = 64;
    while (slots < 2 * piece.size()) slots *= 2;
    keys.assign(slots, kNone);
    heads.assign(slots, kNone);
    tails.assign(slots, kNone);
    chain.assign(piece.size(), kNone);
    const std::size_t mask = slots - 1;
    for (std::uint32_t i = 0; i < piece.size(); ++i) {
      for (std::size_t slot = piece[i].tag & mask;; slot = (slot + 1) & mask) {
        const std::uint32_t key = keys[slot];
        if (key == kNone) {
          keys[slot] = heads[slot] = tails[slot] = i;
          break;
        }
        if (piece[key].tag == piece[i].tag &&
            SameField(piece[key].name.data(), piece[i].name.data())) {
          chain[tails[slot]] = i;
          tails[slot] = i;
          break;
        }
      }
    }
    // The name field as kept holds its bytes past the length too: compared as SameName does.
    const auto pair = [&](Kept& now) {
      if (now.position & kResolved) return;
      bool paired = false;
      if (!piece.empty()) {
        for (std::size_t slot = now.tag & mask;; slot = (slot + 1) & mask) {
          const std::uint32_t key = keys[slot];
          if (key == kNone) break;
          if (piece[key].tag != now.tag || !SameField(piece[key].name.data(), now.name.data())) {
            continue;
          }
          const std::uint32_t then = heads[slot];
          if (then != kNone) {
            heads[slot] = chain[then];
            for (std::size_t c = 0; c < now.counters.size(); ++c) {
              now.counters[c] = Growth(now.counters[c], piece[then].counters[c]);
            }
            paired = true;
          }
          break;
        }
      }
      if (!paired && last) {
        for (std::int32_t& counter : now.counters) counter = Growth(counter, 0);
        paired = true;
      }
      if (paired) now.position |= kResolved;
    };
    for (Chunk& chunk : board.chunks) {
      if (chunk.at == kInMemory) {
        for (Kept& now : chunk.held) pair(now);
        continue;
      }
      if (Failure failure = Load(chunk, loaded)) return failure;
      for (Kept& now : loaded) pair(now);
      std::span<const unsigned char> bytes(reinterpret_cast<const unsigned char*>(loaded.data()),
                                           loaded.size() * sizeof(Kept));
      if (last) {
        // Every record is paired now: the chunk goes back as its growths alone, half the bytes.
        grown_.resize(loaded.size());
        for (std::size_t i = 0; i < loaded.size(); ++i) {
          const Kept& now = loaded[i];
          const std::uint64_t position = now.position & ~kResolved;
          Grown& grown = grown_[i];
          grown[0] = static_cast<std::uint32_t>(position);
          grown[1] = static_cast<std::uint32_t>(position >> 32) | (now.skip != 0 ? kSkipBit : 0);
          for (std::size_t c = 0; c < now.counters.size(); ++c) {
            grown[2 + c] = static_cast<std::uint32_t>(now.counters[c]);
          }
        }
        bytes = std::span(reinterpret_cast<const unsigned char*>(grown_.data()),
                          grown_.size() * sizeof(Grown));
      }
      if (SysError error = scratch_.WriteAt(chunk.at, bytes)) {
        return ScratchFailure(FileStep::Write, error);
      }
      chunk.grown = last;
    }
    for (Kept& now : board.tail) pair(now);
  }
  Release(snapshot);
  return {};
}

Failure PeriodGrowth::Advance(Cursor& cursor, const Stream& stream) {
  if (cursor.at != nullptr && ++cursor.at != cursor.end) return {};
  cursor.at = cursor.end = nullptr;
  while (cursor.chunk <= stream.chunks.size()) {
    const std::size_t index = cursor.chunk++;
    const std::vector<Kept>* from = nullptr;
    if (index == stream.chunks.size()) {
      from = &stream.tail;
    } else if (stream.chunks[index].at == kInMemory) {
      from = &stream.chunks[index].held;
    } else {
      if (Failure failure = Load(stream.chunks[index], cursor.buffer)) return failure;
      from = &cursor.buffer;
    }
    if (!from->empty()) {
      cursor.at = from->data();
      cursor.end = from->data() + from->size();
      return {};
    }
  }
  return {};
}

// The board records paired at the end, a block of the board at a time in file order: each
// step reads the block from the earliest record left and takes every record within it.
Failure PeriodGrowth::Resolve() {
  Stream* const streams = streams_[kBoardSide].data();
  bool any = false;
  std::uint64_t from = 0;
  for (const Cursor& cursor : cursors_) {
    if (cursor.at == nullptr) continue;
    const std::uint64_t position = cursor.at->position & ~kResolved;
    if (!any || position < from) from = position;
    any = true;
  }
  if (!any) {
    for (std::size_t p = 0; p < kPartitions; ++p) {
      Release(streams[p]);
      cursors_[p] = Cursor{};
    }
    std::vector<LateRecord>().swap(copies_);
    stage_ = Stage::kDone;
    return {};
  }
  const std::uint64_t below = from + kRecordsPerBlock;
  if (board_ != nullptr && form_ == LateForm::kFigures) {
    // The figures alone: the caller reads back the texts of the few that keep a place.
    for (std::size_t p = 0; p < kPartitions; ++p) {
      Cursor& cursor = cursors_[p];
      while (cursor.at != nullptr) {
        const Kept& kept = *cursor.at;
        const std::uint64_t position = kept.position & ~kResolved;
        if (position >= below) break;
        figures_.push_back(
            LateFigures{.position = position, .growths = kept.counters, .skipped = kept.skip != 0});
        if (Failure failure = Advance(cursor, streams[p])) return failure;
      }
    }
    return {};
  }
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
      const Kept& kept = *cursor.at;
      const std::uint64_t position = kept.position & ~kResolved;
      if (position >= below) break;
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
        StoreInt32(record.bytes.data() + static_cast<std::size_t>(kGrowingCounters[c]),
                   kept.counters[c]);
      }
      if (Failure failure = Advance(cursor, streams[p])) return failure;
    }
  }
  return {};
}

Failure PeriodGrowth::FinishStep() {
  if (stage_ == Stage::kScanning) stage_ = Stage::kRestOfSnapshot;
  if (stage_ == Stage::kRestOfSnapshot) {
    if (!ended_) {
      std::size_t read = 0;
      if (Failure failure = ReadSnapshot(kRecordsPerBlock, read)) return failure;
      // Once the board has ended, a snapshot record matters only to a board record kept.
      if (seen_[kBoardSide].coarse.empty()) return {};
      const std::uint64_t snapshot_first = read_ - read;
      for (std::size_t i = 0; i < read; ++i) {
        const unsigned char* then = block_.data() + i * kUserRecordSize;
        const std::uint32_t tag = Tag(then);
        if (!Seen(kBoardSide, tag)) continue;
        if (Failure failure = Keep(kSnapshotSide, KeptOf(then, snapshot_first + i, tag))) {
          return failure;
        }
      }
      return {};
    }
    stage_ = Stage::kPairing;
    return {};
  }
  if (stage_ == Stage::kPairing) {
    if (partition_ < kPartitions) return PairPartition(partition_++);
    for (std::size_t p = 0; p < kPartitions; ++p) {
      if (Failure failure = Advance(cursors_[p], streams_[kBoardSide][p])) return failure;
    }
    stage_ = Stage::kResolving;
    return {};
  }
  if (stage_ == Stage::kResolving) return Resolve();
  return {};
}

Failure PeriodGrowth::Finish() {
  while (!Done()) {
    if (Failure failure = FinishStep()) return failure;
  }
  return {};
}

}  // namespace bbsrank
