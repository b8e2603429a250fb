#include "period.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <limits>
#include <system_error>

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
  ended_ = got < wanted.size();
  return {};
}

void PeriodGrowth::SnapshotLeftOver(const unsigned char* record) {
  Counters then;
  for (std::size_t i = 0; i < kGrowingCounters.size(); ++i) {
    then[i] = Int32At(record, static_cast<std::size_t>(kGrowingCounters[i]));
  }
  const std::string_view name = NameOf(record);
  auto found = left_over_.find(name);
  if (found == left_over_.end()) {
    found = left_over_.emplace(std::string(name), LeftOver{}).first;
  } else if (!found->second.waiting.empty()) {
    LateRecord paired = found->second.waiting.Take();
    GrowRecord(paired.bytes.data(), [&](std::size_t i) { return then[i]; });
    late_.push_back(paired);
    if (found->second.waiting.empty()) left_over_.erase(found);
    return;
  }
  found->second.snapshot.items.push_back(then);
}

void PeriodGrowth::BoardLeftOver(unsigned char* record, std::uint64_t position) {
  const auto found = left_over_.find(NameOf(record));
  if (found != left_over_.end() && !found->second.snapshot.empty()) {
    const Counters then = found->second.snapshot.Take();
    GrowRecord(record, [&](std::size_t i) { return then[i]; });
    if (found->second.snapshot.empty()) left_over_.erase(found);
    return;
  }
  if (ended_) {
    GrowRecord(record, [](std::size_t) { return 0; });
    return;
  }
  LateRecord waiting{.position = position, .bytes = {}};
  std::memcpy(waiting.bytes.data(), record, kUserRecordSize);
  if (found == left_over_.end()) {
    left_over_[std::string(NameOf(record))].waiting.items.push_back(waiting);
  } else {
    found->second.waiting.items.push_back(waiting);
  }
  for (Counter counter : kGrowingCounters)
    StoreInt32(record + static_cast<std::size_t>(counter), 0);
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
  // The block's snapshot records left over first, so that a record left over finds those
  // already read; pairing per name in each file's order does not depend on which comes first.
  for (std::size_t i = 0; i < read; ++i) {
    const unsigned char* then = snapshot + i * kUserRecordSize;
    if (!SameName(board + i * kUserRecordSize, then)) SnapshotLeftOver(then);
  }
  for (std::size_t i = 0; i < count; ++i) {
    unsigned char* record = board + i * kUserRecordSize;
    if (i >= read || !SameName(record, snapshot + i * kUserRecordSize)) {
      BoardLeftOver(record, first + i);
    }
  }
  return {};
}

Failure PeriodGrowth::Finish() {
  while (!ended_) {
    std::size_t read = 0;
    if (Failure failure = ReadSnapshot(kRecordsPerBlock, read)) return failure;
    for (std::size_t i = 0; i < read; ++i) SnapshotLeftOver(block_.data() + i * kUserRecordSize);
  }
  // Whoever still waits is not in the snapshot.
  for (auto& [name, left] : left_over_) {
    while (!left.waiting.empty()) {
      LateRecord record = left.waiting.Take();
      GrowRecord(record.bytes.data(), [](std::size_t) { return 0; });
      late_.push_back(record);
    }
  }
  left_over_.clear();
  return {};
}

}  // namespace bbsrank
