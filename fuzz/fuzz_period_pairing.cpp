// Two small user files made from compact input, the board's and its snapshot's, paired as
// `bbsrank --since` pairs them: every board record must come out with the growths that a
// brute-force model of the rule of bbsrank(1) gives (the record at the same place when its
// name is the same; else, in file order, the first snapshot record left over with that name;
// else a new user's, from 0), exactly once, its other bytes its own. The input picks the
// block size (every one from 1 to the scan's), the hash (the real one, or hashes that make
// names collide), how records paired at the end come back, and memory limits small enough
// that left-overs go to the scratch file and partitions are paired in several passes.
//
// Input: a byte of modes, two of block size, one of held records, one of chunk records, then
// four bytes a record (see Records below).
#include <algorithm>
#include <array>
#include <climits>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "board/board_files.h"
#include "board/record_layout.h"
#include "period/period.h"
#include "platform/platform.h"
#include "scratch.h"

namespace {

using namespace bbsrank;
using fuzz::Require;

constexpr std::size_t kRecord = kUserRecordSize;
constexpr std::array kCounters{
    Counter::UploadFiles, Counter::DownloadFiles,  Counter::UploadBytes, Counter::DownloadBytes,
    Counter::Calls,       Counter::MessagesPosted, Counter::SecondCount};

std::uint64_t OneHashForAll(const unsigned char*) {
  return 0;
}
std::uint64_t OneBitHash(const unsigned char* record) {
  return HashName(record) & 1;
}
// Tags that share their top bits (one partition) but not all of them.
std::uint64_t OnePartition(const unsigned char* record) {
  return HashName(record) & 0xFF;
}
constexpr std::array<NameHash, 4> kHashes = {&HashName, &OneBitHash, &OneHashForAll, &OnePartition};

// Names that are alike but for one thing: letter case, a trailing space, one letter of 30, a
// length byte past the room (read as 30), a name of none; then plain distinct names.
struct Name {
  std::string bytes;
  int length;  // the length byte; -1: the bytes' own
};
const std::vector<Name>& Names() {
  static const std::vector<Name> names = [] {
    const std::string thirty(30, 'A');
    std::vector<Name> made = {
        {"Bob", -1},
        {"BOB", -1},
        {"Bob ", -1},
        {"", -1},
        {" ", -1},
        {thirty, -1},
        {thirty, 31},
        {thirty, 255},
        {thirty.substr(0, 29) + "B", -1},
        {thirty.substr(0, 29), -1},
        {"Ren\x82"
         "e",
         -1},
        {std::string(1, '\0'), -1},
        {std::string(30, '\xFF'), 200},
        {"Twin", -1},
        {"Twin", 3},
        {"Same Name", -1},
    };
    for (int i = 0; made.size() < 32; ++i) made.push_back({"User " + std::to_string(i), -1});
    return made;
  }();
  return names;
}

constexpr std::array<std::int32_t, 16> kValues = {
    0, 1, 2, 3, 7, 50, 100, 1000, 65535, 1 << 20, INT32_MAX, INT32_MAX - 1, INT32_MIN, -1, -100, 9};

void Store32(unsigned char* at, std::int32_t value) {
  const auto bits = static_cast<std::uint32_t>(value);
  for (int i = 0; i < 4; ++i) at[i] = static_cast<unsigned char>(bits >> (8 * i));
}

std::int32_t Load32(const unsigned char* at) {
  std::uint32_t value = 0;
  for (int i = 3; i >= 0; --i) value = value << 8 | at[i];
  return static_cast<std::int32_t>(value);
}

// Four bytes a record: the file (top bit) and the name; two bytes the seven counters are
// drawn from; the skip flag (low bit) and what the name field holds past the name. Every
// byte the programs do not read is the file's own, so that a byte from the wrong file shows.
struct Records {
  std::string board;
  std::string snapshot;
};
Records RecordsOf(const unsigned char* data, std::size_t size) {
  Records files;
  for (std::size_t at = 0; at + 4 <= size; at += 4) {
    const bool in_board = (data[at] & 0x80) == 0;
    const Name& name = Names()[data[at] & 31];
    std::string record(kRecord, in_board ? '\x11' : '\x22');
    auto* bytes = reinterpret_cast<unsigned char*>(record.data());
    const unsigned char after = (data[at + 3] >> 1) % 3 == 0 ? 0 : data[at + 3];
    std::fill(bytes + 1, bytes + 1 + kNameField.room, after);
    bytes[kNameField.offset] = static_cast<unsigned char>(
        name.length < 0 ? static_cast<int>(name.bytes.size()) : name.length);
    std::memcpy(bytes + kNameField.offset + 1, name.bytes.data(), name.bytes.size());
    for (std::size_t c = 0; c < kCounters.size(); ++c) {
      const std::size_t pick = (data[at + 1] + c * (data[at + 2] | 1)) % kValues.size();
      Store32(bytes + OffsetOf(kCounters[c]), kValues[pick]);
    }
    bytes[kSkipFlagOffset] = data[at + 3] & 1;
    (in_board ? files.board : files.snapshot) += record;
  }
  return files;
}

// The name as the rule compares it: the length byte, at most 30, and that many bytes.
std::string ModelName(const std::string& file, std::size_t record) {
  const char* field = file.data() + record * kRecord + kNameField.offset;
  return std::string(field + 1,
                     std::min<std::size_t>(static_cast<unsigned char>(*field), kNameField.room));
}

// The board with its counters turned into growths, by the rule as plainly as it can be
// written.
std::string ModelGrowths(const std::string& board, const std::string& snapshot) {
  const std::size_t records = board.size() / kRecord;
  const std::size_t snapshots = snapshot.size() / kRecord;
  std::vector<std::optional<std::size_t>> paired(records);
  std::vector<bool> taken(snapshots, false);
  for (std::size_t i = 0; i < std::min(records, snapshots); ++i) {
    if (ModelName(board, i) == ModelName(snapshot, i)) {
      paired[i] = i;
      taken[i] = true;
    }
  }
  for (std::size_t i = 0; i < records; ++i) {
    if (paired[i]) continue;
    for (std::size_t j = 0; j < snapshots; ++j) {
      if (!taken[j] && ModelName(snapshot, j) == ModelName(board, i)) {
        paired[i] = j;
        taken[j] = true;
        break;
      }
    }
  }
  std::string growths = board;
  for (std::size_t i = 0; i < records; ++i) {
    for (Counter counter : kCounters) {
      const std::size_t offset = i * kRecord + OffsetOf(counter);
      const std::int64_t now =
          Load32(reinterpret_cast<const unsigned char*>(board.data()) + offset);
      const std::int64_t then =
          paired[i] ? Load32(reinterpret_cast<const unsigned char*>(snapshot.data()) +
                             *paired[i] * kRecord + OffsetOf(counter))
                    : 0;
      Store32(reinterpret_cast<unsigned char*>(growths.data()) + offset,
              static_cast<std::int32_t>(std::clamp<std::int64_t>(now - then, 0, INT32_MAX)));
    }
  }
  return growths;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 5) return 0;
  fuzz::EnterScratchDir();
  const std::uint8_t modes = data[0];
  const NameHash hash = kHashes[modes & 3];
  // 0: each board record kept is copied; 1: read back whole; 2: read back as figures.
  const int read_back = (modes >> 2) % 3;
  const bool one_step_at_a_time = (modes & 0x10) != 0;
  const std::size_t per_block = 1 + (std::size_t{data[1]} << 8 | data[2]) % kRecordsPerBlock;
  PeriodLimits limits;
  if ((modes & 0x20) == 0) {
    // Small enough that a few records kept spill, and a partition takes several passes.
    limits.held_bytes = 72 * static_cast<std::size_t>(data[3] % 64);
    limits.chunk_records = static_cast<std::size_t>(data[4] % 9);  // 0 is taken as 1
  }
  const Records files = RecordsOf(data + 5, size - 5);
  fuzz::WriteFile("USERS.DAT", files.board);
  Require(std::filesystem::create_directories("snap") || std::filesystem::is_directory("snap"),
          "snapshot directory");
  fuzz::WriteFile("snap/USERS.DAT", files.snapshot);

  PeriodGrowth period(hash, limits);
  const Failure opened = period.Open("snap");
  Require(!opened, "the snapshot opens");
  InputFile board_file;
  if (read_back != 0) {
    Require(!board_file.Open("USERS.DAT"), "the board opens");
    period.ReadBackFrom(board_file, "USERS.DAT",
                        read_back == 1 ? LateForm::kWholeRecords : LateForm::kFigures);
  }
  const std::size_t records = files.board.size() / kRecord;
  std::string growths = files.board;
  auto* const grown = reinterpret_cast<unsigned char*>(growths.data());
  std::vector<bool> late(records, false);
  // Each record that comes late comes once, waited with counters of 0, and is the board's.
  const auto take_late = [&] {
    Require(period.Late().size() + period.Figures().size() <= kRecordsPerBlock,
            "at most a block's records late at once");
    for (const LateRecord& record : period.Late()) {
      Require(read_back != 2, "whole records only when not read back as figures");
      Require(record.position < records && !late[record.position], "a late record, once");
      late[record.position] = true;
      unsigned char* at = grown + record.position * kRecord;
      for (Counter counter : kCounters) Require(Load32(at + OffsetOf(counter)) == 0, "waited at 0");
      std::memcpy(at, record.bytes.data(), kRecord);
    }
    for (const LateFigures& record : period.Figures()) {
      Require(read_back == 2, "figures only when read back as figures");
      Require(record.position < records && !late[record.position], "late figures, once");
      late[record.position] = true;
      unsigned char* at = grown + record.position * kRecord;
      Require(record.skipped == (at[kSkipFlagOffset] != 0), "the board record's skip flag");
      for (std::size_t c = 0; c < kCounters.size(); ++c) {
        Require(Load32(at + OffsetOf(kCounters[c])) == 0, "waited at 0");
        Store32(at + OffsetOf(kCounters[c]), record.growths[c]);
      }
    }
    period.ClearLate();
  };
  for (std::size_t first = 0; first < records; first += per_block) {
    const std::size_t count = std::min(per_block, records - first);
    Require(!period.Grow(std::span(grown + first * kRecord, count * kRecord), first), "Grow");
    take_late();
  }
  if (one_step_at_a_time) {
    while (!period.Done()) {
      Require(!period.FinishStep(), "FinishStep");
      take_late();
    }
  } else {
    Require(!period.Finish(), "Finish");
    take_late();
  }
  Require(growths == ModelGrowths(files.board, files.snapshot), "growths as the rule gives them");
  // The limit; a chunk just filled, and in each of the 128 streams one filling, until they
  // are spilled; and a partition's piece, a quarter of the limit or one record, while it is
  // paired.
  const std::size_t chunk = std::max<std::size_t>(limits.chunk_records, 1);
  const std::size_t piece = std::max<std::size_t>(limits.held_bytes / 4, 72);
  Require(period.PeakHeldBytes() <= limits.held_bytes + piece + (2 * 64 * (chunk - 1) + chunk) * 72,
          "memory within the limit");
  return 0;
}
