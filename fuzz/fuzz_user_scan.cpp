// Arbitrary bytes as USERS.DAT. The scan must rank exactly as a plain model of the ranking
// does (the largest positive keys, equal keys in file order, skipped records left out), sum
// every whole record, and fail with error 100 for an empty file or a partial last record. A
// first byte of 0xA5 puts the input behind one record less than the scan's block of zeros, so
// that an input of two records or more straddles the block's end.
#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "board/user_record.h"
#include "platform/platform.h"
#include "rank/rank_table.h"
#include "rank/scan.h"
#include "scratch.h"

namespace {

using namespace bbsrank;
using fuzz::Require;

constexpr std::size_t kRecord = 364;

std::int32_t Le32(const unsigned char* at) {
  std::uint32_t value = 0;
  for (int i = 3; i >= 0; --i) value = value << 8 | at[i];
  return static_cast<std::int32_t>(value);
}

// A user text as a bulletin shows it: the length byte, at most 24 characters, every control
// byte a question mark.
std::string ModelText(const unsigned char* field) {
  std::string text;
  for (int i = 0; i < std::min<int>(field[0], 24); ++i) {
    const unsigned char c = field[1 + i];
    text += c < 0x20 || c == 0x7F ? '?' : static_cast<char>(c);
  }
  return text;
}

const std::array kTableOptions{
    RankOptions{.key = Counter::Calls,
                .places = 100,
                .honour_skip = true,
                .keep_second_text = true,
                .carried = std::nullopt},
    RankOptions{.key = Counter::UploadBytes,
                .places = 10,
                .honour_skip = true,
                .keep_second_text = false,
                .carried = Counter::DownloadBytes},
    RankOptions{.key = Counter::MessagesPosted,
                .places = 1,
                .honour_skip = false,
                .keep_second_text = true,
                .carried = Counter::SecondCount},
    RankOptions{.key = Counter::DownloadFiles,
                .places = 3,
                .honour_skip = false,
                .keep_second_text = false,
                .carried = Counter::UploadFiles},
};

void CheckTable(const RankTable& table, const RankOptions& options, const std::string& file,
                std::size_t records) {
  // The model: every eligible record with a positive key, stably sorted by key, best first.
  const auto* bytes = reinterpret_cast<const unsigned char*>(file.data());
  std::vector<std::size_t> ranked;
  for (std::size_t r = 0; r < records; ++r) {
    const unsigned char* record = bytes + r * kRecord;
    if (options.honour_skip && record[276] != 0) continue;
    if (Le32(record + static_cast<std::size_t>(options.key)) > 0) ranked.push_back(r);
  }
  std::stable_sort(ranked.begin(), ranked.end(), [&](std::size_t a, std::size_t b) {
    return Le32(bytes + a * kRecord + static_cast<std::size_t>(options.key)) >
           Le32(bytes + b * kRecord + static_cast<std::size_t>(options.key));
  });

  std::int32_t previous = INT32_MAX;
  for (int place = 1; place <= options.places; ++place) {
    const RankedPlace got = table.Place(place);
    Require(got.value <= previous, "values never rise down the table");
    previous = got.value;
    for (std::string_view text : {got.name, got.second_text}) {
      Require(text.size() <= 24, "a user text holds at most 24 characters");
      for (unsigned char c : text) Require(c >= 0x20 && c != 0x7F, "no control byte from a user");
    }
    if (static_cast<std::size_t>(place) > ranked.size()) {
      Require(got.value == 0 && got.carried == 0 && got.name.empty() && got.second_text.empty(),
              "a place nobody took is empty");
      continue;
    }
    const unsigned char* record = bytes + ranked[place - 1] * kRecord;
    Require(got.value == Le32(record + static_cast<std::size_t>(options.key)), "ranked value");
    Require(got.carried ==
                (options.carried ? Le32(record + static_cast<std::size_t>(*options.carried)) : 0),
            "carried value");
    Require(got.name == ModelText(record), "name");
    Require(got.second_text == (options.keep_second_text ? ModelText(record + 31) : ""),
            "second text");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::EnterScratchDir();
  std::string file;
  if (size >= 1 && data[0] == 0xA5) file.assign((kRecordsPerBlock - 1) * kRecord, '\0');
  file.append(reinterpret_cast<const char*>(data), size);
  fuzz::WriteFile("USERS.DAT", file);

  std::vector<RankTable> tables;
  for (const RankOptions& options : kTableOptions) tables.emplace_back(options);
  RankTable* const table_list[] = {&tables[0], &tables[1], &tables[2], &tables[3]};
  std::array sums{RecordSum{.counter = Counter::Calls, .total = 0},
                  RecordSum{.counter = Counter::SecondCount, .total = 0}};
  InputFile users;
  Require(!users.Open("USERS.DAT"), "open");
  const Failure failure = ScanUsers(users, table_list, sums);

  // The model's sums: every whole record, skipped ones included.
  const std::size_t whole = file.size() / kRecord;
  for (const RecordSum& sum : sums) {
    std::int64_t total = 0;
    for (std::size_t r = 0; r < whole; ++r) {
      total += Le32(reinterpret_cast<const unsigned char*>(file.data()) + r * kRecord +
                    OffsetOf(sum.counter));
    }
    Require(sum.total == total, "every whole record is summed");
  }
  if (file.empty() || file.size() % kRecord != 0) {
    Require(failure.dos_number == 100, "a short read is error 100");
    Require(failure.role == FileRole::UserFile && failure.step == FileStep::Read,
            "a short read of the user file");
    Require(failure.file == "USERS.DAT", "the failure names USERS.DAT");
    Require(failure.detail == "incomplete record at byte " + std::to_string(whole * kRecord) +
                                  " (" + std::to_string(file.size() % kRecord) + " of 364 bytes)",
            "the failure says where the record breaks off");
    return 0;
  }
  Require(!failure, "a file of whole records scans");
  for (std::size_t i = 0; i < kTableOptions.size(); ++i)
    CheckTable(tables[i], kTableOptions[i], file, whole);
  return 0;
}
