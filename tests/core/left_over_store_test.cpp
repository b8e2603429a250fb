#include "period/left_over_store.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace bbsrank {
namespace {

// A record to keep, every field its own: position, tag, counters, name and skip flag.
Kept Numbered(std::uint64_t n) {
  Kept kept;
  kept.position = n * 1000 + 3;
  kept.tag = static_cast<std::uint32_t>(n * 2654435761u);
  for (std::size_t c = 0; c < kept.counters.size(); ++c) {
    kept.counters[c] = static_cast<std::int32_t>(n * 10 + c) - 5;
  }
  const std::string name = "Kept " + std::to_string(n);
  kept.name[0] = static_cast<unsigned char>(name.size());
  std::copy(name.begin(), name.end(), kept.name.begin() + 1);
  kept.skip = static_cast<unsigned char>(n % 3);
  return kept;
}

bool Same(const Kept& a, const Kept& b) {
  return a.position == b.position && a.tag == b.tag && a.counters == b.counters &&
         a.name == b.name && a.skip == b.skip;
}

// Every record of a stream, chunk by chunk, as Read gives them.
std::vector<Kept> ReadAll(LeftOverStore& store, Side side, std::size_t partition) {
  std::vector<Kept> all;
  std::vector<Kept> buffer;
  for (std::size_t chunk = 0; chunk < store.Chunks(side, partition); ++chunk) {
    std::span<Kept> records;
    EXPECT_FALSE(store.Read(side, partition, chunk, buffer, records));
    all.insert(all.end(), records.begin(), records.end());
  }
  return all;
}

void ExpectSame(const std::vector<Kept>& got, const std::vector<Kept>& kept,
                const std::string& what) {
  ASSERT_EQ(got.size(), kept.size()) << what;
  for (std::size_t i = 0; i < kept.size(); ++i)
    EXPECT_TRUE(Same(got[i], kept[i])) << what << " " << i;
}

// Records kept in several streams of both files come back from each in the order kept,
// whether they stayed in memory or went to the scratch file, and memory stays within the
// limit: once it is passed, spilling stops at half of it.
TEST(LeftOverStore, StreamsComeBackInOrderWithinTheLimit) {
  const struct {
    std::string what;
    PeriodLimits limits;
    std::size_t records;  // per stream
    bool spills;
  } cases[] = {
      {"all in memory", {.held_bytes = 1 << 20, .chunk_records = 4}, 30, false},
      {"just at the limit", {.held_bytes = 6 * 18 * 72, .chunk_records = 3}, 18, false},
      {"just over it", {.held_bytes = 6 * 18 * 72 - 1, .chunk_records = 3}, 18, true},
      {"spilled", {.held_bytes = 10 * 72, .chunk_records = 2}, 25, true},
      {"a record a chunk", {.held_bytes = 3 * 72, .chunk_records = 1}, 9, true},
      {"no chunk size is one record", {.held_bytes = 3 * 72, .chunk_records = 0}, 9, true},
  };
  const std::size_t partitions[] = {0, 17, 63};
  for (const auto& c : cases) {
    LeftOverStore store(c.limits);
    std::vector<std::vector<Kept>> kept(2 * std::size(partitions));
    const std::size_t chunk_records = std::max<std::size_t>(c.limits.chunk_records, 1);
    for (std::uint64_t n = 0; n < c.records; ++n) {
      for (std::size_t s = 0; s < 2; ++s) {
        for (std::size_t p = 0; p < std::size(partitions); ++p) {
          const Kept record = Numbered(n * 100 + s * 10 + p);
          ASSERT_FALSE(store.Keep(static_cast<Side>(s), partitions[p], record)) << c.what;
          kept[s * std::size(partitions) + p].push_back(record);
        }
      }
    }
    EXPECT_EQ(store.ChunksSpilled() > 0, c.spills) << c.what;
    // The limit, and the chunks filling that pass it before they are full.
    EXPECT_LE(store.PeakHeldBytes(), std::max(c.limits.held_bytes, std::size_t{72}) +
                                         2 * std::size(partitions) * chunk_records * 72)
        << c.what;
    for (std::size_t s = 0; s < 2; ++s) {
      for (std::size_t p = 0; p < std::size(partitions); ++p) {
        const Side side = static_cast<Side>(s);
        EXPECT_EQ(store.Records(side, partitions[p]), c.records) << c.what;
        EXPECT_EQ(store.Chunks(side, partitions[p]), c.records / chunk_records + 1) << c.what;
        ExpectSame(ReadAll(store, side, partitions[p]), kept[s * std::size(partitions) + p],
                   c.what);
      }
    }
    // A stream never kept into is empty: its one chunk, the one filling, holds nothing.
    EXPECT_EQ(store.Records(kBoardSide, 5), 0u) << c.what;
    EXPECT_EQ(store.Chunks(kBoardSide, 5), 1u) << c.what;
  }
}

// The earliest chunks go first: with the limit passed, the first chunks of the first stream
// are in the scratch file and its last full chunk is still in memory.
TEST(LeftOverStore, TheEarliestChunksAreSpilledFirst) {
  LeftOverStore store({.held_bytes = 8 * 72, .chunk_records = 2});
  for (std::uint64_t n = 0; n < 10; ++n) ASSERT_FALSE(store.Keep(kSnapshotSide, 0, Numbered(n)));
  // The fifth chunk filled made 10 records held, past 8: chunks went until 4 were.
  EXPECT_EQ(store.ChunksSpilled(), 3u);
  std::vector<Kept> buffer;
  std::span<Kept> records;
  ASSERT_FALSE(store.Read(kSnapshotSide, 0, 2, buffer, records));
  EXPECT_EQ(records.data(), buffer.data());  // read from the scratch file
  ASSERT_FALSE(store.Read(kSnapshotSide, 0, 3, buffer, records));
  EXPECT_NE(records.data(), buffer.data());  // in place
  records[0].counters[0] = 4242;             // and changed there
  ASSERT_FALSE(store.Read(kSnapshotSide, 0, 3, buffer, records));
  EXPECT_EQ(records[0].counters[0], 4242);
}

// A chunk read from the scratch file and changed is written back: whole, or as its growths
// alone (position, skip flag, counters; the tag and name are not needed again).
TEST(LeftOverStore, ChunksWrittenBackWholeOrAsTheirGrowths) {
  LeftOverStore store({.held_bytes = 2 * 72, .chunk_records = 2});
  std::vector<Kept> kept;
  for (std::uint64_t n = 0; n < 8; ++n) {
    Kept record = Numbered(n);
    // Positions past 32 bits, beside the skip flag's bit.
    record.position = (std::uint64_t{0x7FFFFFFF} << 32) + n * 0x10001;
    record.skip = n % 2 == 0 ? 0 : 0xFF;
    kept.push_back(record);
    ASSERT_FALSE(store.Keep(kBoardSide, 9, record));
  }
  ASSERT_GT(store.ChunksSpilled(), 0u);
  std::vector<Kept> buffer;
  std::span<Kept> records;
  ASSERT_FALSE(store.Read(kBoardSide, 9, 0, buffer, records));
  ASSERT_EQ(records.data(), buffer.data());
  records[1].counters[6] = -77;
  kept[1].counters[6] = -77;
  ASSERT_FALSE(store.WriteBack(kBoardSide, 9, 0, records, false));
  ExpectSame(ReadAll(store, kBoardSide, 9), kept, "written back whole");

  for (std::size_t chunk = 0; chunk < store.Chunks(kBoardSide, 9); ++chunk) {
    ASSERT_FALSE(store.Read(kBoardSide, 9, chunk, buffer, records));
    for (Kept& record : records) record.position |= Kept::kResolved;
    ASSERT_FALSE(store.WriteBack(kBoardSide, 9, chunk, records, true));
  }
  const std::vector<Kept> grown = ReadAll(store, kBoardSide, 9);
  ASSERT_EQ(grown.size(), kept.size());
  for (std::size_t i = 0; i < kept.size(); ++i) {
    EXPECT_EQ(grown[i].position, kept[i].position | Kept::kResolved) << i;
    EXPECT_EQ(grown[i].skip != 0, kept[i].skip != 0) << i;
    EXPECT_EQ(grown[i].counters, kept[i].counters) << i;
  }
}

// A stream released holds nothing and gives back its memory; the scratch file's room is
// used again, and what is kept after is read back as kept.
TEST(LeftOverStore, ReleasedStreamsGiveBackTheirRoom) {
  LeftOverStore store({.held_bytes = 4 * 72, .chunk_records = 2});
  for (std::uint64_t n = 0; n < 12; ++n) {
    ASSERT_FALSE(store.Keep(n % 2 == 0 ? kSnapshotSide : kBoardSide, 1, Numbered(n)));
  }
  const std::size_t spilled = store.ChunksSpilled();
  ASSERT_GT(spilled, 0u);
  store.Release(kSnapshotSide, 1);
  EXPECT_EQ(store.Records(kSnapshotSide, 1), 0u);
  EXPECT_EQ(store.Chunks(kSnapshotSide, 1), 1u);
  std::vector<Kept> again;
  for (std::uint64_t n = 100; n < 110; ++n) {
    again.push_back(Numbered(n));
    ASSERT_FALSE(store.Keep(kSnapshotSide, 1, again.back()));
  }
  EXPECT_GT(store.ChunksSpilled(), spilled);
  ExpectSame(ReadAll(store, kSnapshotSide, 1), again, "kept after a release");
  std::vector<Kept> board;
  for (std::uint64_t n = 1; n < 12; n += 2) board.push_back(Numbered(n));
  ExpectSame(ReadAll(store, kBoardSide, 1), board, "the other file's stream");
  // Records held outside the store count in the peak.
  const std::size_t peak = store.PeakHeldBytes();
  store.NoteHeld(1000);
  EXPECT_GE(store.PeakHeldBytes(), 1000 * 72);
  EXPECT_GT(store.PeakHeldBytes(), peak);
}

}  // namespace
}  // namespace bbsrank
