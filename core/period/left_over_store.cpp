#include "period/left_over_store.h"

#include <algorithm>
#include <string>

namespace bbsrank {

LeftOverStore::LeftOverStore(PeriodLimits limits) : limits_(limits) {
  limits_.chunk_records = std::max<std::size_t>(limits_.chunk_records, 1);
}

Failure LeftOverStore::ScratchFailure(FileStep step, SysError error) const {
  return IoFailure(FileRole::UserFile, step, scratch_.Shown(), error);
}

void LeftOverStore::NoteHeld(std::size_t more) {
  peak_held_ = std::max(peak_held_, (held_ + more) * sizeof(Kept));
}

Failure LeftOverStore::Keep(Side side, std::size_t partition, const Kept& kept) {
  Stream& stream = StreamOf(side, partition);
  if (stream.tail.capacity() == 0) stream.tail.reserve(limits_.chunk_records);
  stream.tail.push_back(kept);
  ++held_;
  NoteHeld();
  if (stream.tail.size() < limits_.chunk_records) return {};
  stream.chunks.push_back(Chunk{.at = kInMemory, .held = std::move(stream.tail), .grown = false});
  stream.tail = {};
  if (held_ * sizeof(Kept) > limits_.held_bytes) return SpillHalf();
  return {};
}

std::size_t LeftOverStore::Records(Side side, std::size_t partition) const {
  const Stream& stream = StreamOf(side, partition);
  return stream.chunks.size() * limits_.chunk_records + stream.tail.size();
}

std::size_t LeftOverStore::Chunks(Side side, std::size_t partition) const {
  return StreamOf(side, partition).chunks.size() + 1;
}

Failure LeftOverStore::Spill(Chunk& chunk) {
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

// The earliest full chunk of each stream first, until half the limit is held: a pair of
// files just over it spills only what it must.
Failure LeftOverStore::SpillHalf() {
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

Failure LeftOverStore::Load(const Chunk& chunk, std::vector<Kept>& into) {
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
    kept.position = (std::uint64_t{grown[1] & ~kSkipBit} << 32 | grown[0]) | Kept::kResolved;
    kept.skip = (grown[1] & kSkipBit) != 0 ? 1 : 0;
    for (std::size_t c = 0; c < kept.counters.size(); ++c) {
      kept.counters[c] = static_cast<std::int32_t>(grown[2 + c]);
    }
  }
  return {};
}

Failure LeftOverStore::Read(Side side, std::size_t partition, std::size_t chunk,
                            std::vector<Kept>& buffer, std::span<Kept>& records) {
  Stream& stream = StreamOf(side, partition);
  if (chunk == stream.chunks.size()) {
    records = stream.tail;
    return {};
  }
  Chunk& read = stream.chunks[chunk];
  if (read.at == kInMemory) {
    records = read.held;
    return {};
  }
  if (Failure failure = Load(read, buffer)) return failure;
  records = buffer;
  return {};
}

Failure LeftOverStore::WriteBack(Side side, std::size_t partition, std::size_t chunk,
                                 std::span<const Kept> records, bool grown) {
  Stream& stream = StreamOf(side, partition);
  if (chunk == stream.chunks.size() || stream.chunks[chunk].at == kInMemory) return {};
  Chunk& written = stream.chunks[chunk];
  std::span<const unsigned char> bytes(reinterpret_cast<const unsigned char*>(records.data()),
                                       records.size() * sizeof(Kept));
  if (grown) {
    grown_.resize(records.size());
    for (std::size_t i = 0; i < records.size(); ++i) {
      const Kept& now = records[i];
      const std::uint64_t position = now.position & ~Kept::kResolved;
      Grown& record = grown_[i];
      record[0] = static_cast<std::uint32_t>(position);
      record[1] = static_cast<std::uint32_t>(position >> 32) | (now.skip != 0 ? kSkipBit : 0);
      for (std::size_t c = 0; c < now.counters.size(); ++c) {
        record[2 + c] = static_cast<std::uint32_t>(now.counters[c]);
      }
    }
    bytes = std::span(reinterpret_cast<const unsigned char*>(grown_.data()),
                      grown_.size() * sizeof(Grown));
  }
  if (SysError error = scratch_.WriteAt(written.at, bytes)) {
    return ScratchFailure(FileStep::Write, error);
  }
  written.grown = grown;
  return {};
}

void LeftOverStore::Release(Side side, std::size_t partition) {
  Stream& stream = StreamOf(side, partition);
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

}  // namespace bbsrank
