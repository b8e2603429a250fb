#include "period/period.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <algorithm>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "rank/scan.h"
#include "testkit.h"

namespace bbsrank {
namespace {

using boardfile::User;

constexpr std::size_t kRecord = 364;
constexpr std::size_t kCounterOffsets[] = {159, 163, 167, 171, 183, 187, 191};

User Member(std::string name, std::int32_t calls) {
  User user;
  user.name = std::move(name);
  user.second_text = user.name + " Town";
  user.calls = calls;
  return user;
}

// Board and snapshot records differ in every byte the programs do not read, so that a byte
// taken from the wrong file shows.
std::string BoardFile(const std::vector<User>& users) {
  std::string file;
  for (const User& user : users) file += boardfile::EncodeUser(user, '\x11');
  return file;
}

std::string SnapshotFile(const std::vector<User>& users) {
  std::string file;
  for (const User& user : users) file += boardfile::EncodeUser(user, '\x22');
  return file;
}

std::int32_t CounterAt(const std::string& file, std::size_t record, std::size_t offset) {
  std::uint32_t value = 0;
  std::memcpy(&value, file.data() + record * kRecord + offset, 4);  // little-endian hosts
  return static_cast<std::int32_t>(value);
}

// The pairing rule as plainly as it can be written, over whole files: the same position and
// name first; then each record left over, in file order, takes the earliest snapshot record
// left over with the same name. The streaming pairing must agree with it.
std::string ReferenceGrowths(const std::string& board, const std::string& snapshot) {
  const std::size_t records = board.size() / kRecord;
  const std::size_t snapshots = snapshot.size() / kRecord;
  auto name = [](const std::string& file, std::size_t record) {
    const char* field = file.data() + record * kRecord;
    return std::string(field + 1, std::min<std::size_t>(static_cast<unsigned char>(*field), 30));
  };
  std::vector<std::optional<std::size_t>> paired(records);
  std::vector<bool> taken(snapshots, false);
  for (std::size_t i = 0; i < std::min(records, snapshots); ++i) {
    if (name(board, i) == name(snapshot, i)) {
      paired[i] = i;
      taken[i] = true;
    }
  }
  for (std::size_t i = 0; i < records; ++i) {
    if (paired[i]) continue;
    for (std::size_t j = 0; j < snapshots; ++j) {
      if (!taken[j] && name(snapshot, j) == name(board, i)) {
        paired[i] = j;
        taken[j] = true;
        break;
      }
    }
  }
  std::string growths = board;
  for (std::size_t i = 0; i < records; ++i) {
    for (std::size_t offset : kCounterOffsets) {
      const std::int64_t then = paired[i] ? CounterAt(snapshot, *paired[i], offset) : 0;
      const std::int64_t growth =
          std::clamp<std::int64_t>(CounterAt(board, i, offset) - then, 0, std::int64_t{INT32_MAX});
      const auto bits = static_cast<std::uint32_t>(growth);
      std::memcpy(growths.data() + i * kRecord + offset, &bits, 4);
    }
  }
  return growths;
}

// The growth records as PeriodGrowth gives them, the board offered `per_block` records at a
// time: those known at once in place, the others from Late() at their positions.
std::string PeriodGrowths(const std::string& board, const std::string& snapshot,
                          std::size_t per_block) {
  testkit::TempDir dir;
  dir.Write("USERS.DAT", snapshot);
  PeriodGrowth period;
  EXPECT_FALSE(period.Open(dir.path().string()));
  std::string growths = board;
  std::vector<LateRecord> late;
  auto take_late = [&] {
    late.insert(late.end(), period.Late().begin(), period.Late().end());
    period.ClearLate();
  };
  const std::size_t records = board.size() / kRecord;
  for (std::size_t first = 0; first < records; first += per_block) {
    const std::size_t count = std::min(per_block, records - first);
    const std::span<unsigned char> block(
        reinterpret_cast<unsigned char*>(growths.data()) + first * kRecord, count * kRecord);
    EXPECT_FALSE(period.Grow(block, first));
    take_late();
  }
  EXPECT_FALSE(period.Finish());
  take_late();
  for (const LateRecord& record : late) {
    std::memcpy(growths.data() + record.position * kRecord, record.bytes.data(), kRecord);
  }
  return growths;
}

std::vector<std::int32_t> Calls(const std::string& file) {
  std::vector<std::int32_t> calls;
  for (std::size_t i = 0; i < file.size() / kRecord; ++i) calls.push_back(CounterAt(file, i, 183));
  return calls;
}

User WithNameLength(User user, std::uint8_t length) {
  user.name_length = length;
  return user;
}

TEST(PeriodMatching, EachCaseOfTheSameUser) {
  const std::string kLong(30, 'L');
  const struct {
    std::string what;
    std::vector<User> snapshot;
    std::vector<User> board;
    std::vector<std::int32_t> calls;  // each board record's growth
  } cases[] = {
      {"same position and name",
       {Member("A", 10), Member("B", 20)},
       {Member("A", 15), Member("B", 20)},
       {5, 0}},
      {"a counter reset", {Member("A", 500)}, {Member("A", 3)}, {0}},
      {"growth past the 32-bit range",
       {Member("A", INT32_MIN), Member("B", -5)},
       {Member("A", INT32_MAX), Member("B", INT32_MAX)},
       {INT32_MAX, INT32_MAX}},
      {"a packed file",
       {Member("A", 1), Member("B", 2), Member("C", 3), Member("D", 4)},
       {Member("A", 2), Member("C", 5), Member("D", 9)},
       {1, 2, 5}},
      {"two records swapped",
       {Member("A", 10), Member("B", 20), Member("C", 30)},
       {Member("B", 25), Member("A", 11), Member("C", 30)},
       {5, 1, 0}},
      {"a renamed user",
       {Member("A", 10), Member("B", 20)},
       {Member("A", 12), Member("B Renamed", 25)},
       {2, 25}},
      {"a reused record",
       {Member("A", 10), Member("B", 20), Member("C", 30)},
       {Member("A", 10), Member("X", 4), Member("C", 31)},
       {0, 4, 1}},
      {"new users appended",
       {Member("A", 1)},
       {Member("A", 2), Member("N", 5), Member("M", 6)},
       {1, 5, 6}},
      {"a user gone from the file",
       {Member("A", 1), Member("B", 2), Member("C", 3)},
       {Member("A", 2), Member("B", 3)},
       {1, 1}},
      {"equal names, in file order",
       {Member("A", 1), Member("A", 2), Member("B", 0), Member("A", 3)},
       {Member("B", 1), Member("A", 5), Member("A", 6), Member("A", 7), Member("A", 8)},
       {1, 3, 5, 4, 8}},
      {"a left-over duplicate takes the earliest left over",
       {Member("X", 0), Member("A", 10), Member("A", 20)},
       {Member("A", 15), Member("A", 25), Member("Y", 0)},
       {0, 15, 0}},
      {"two left over under one name, paired in file order",
       {Member("A", 1), Member("A", 2), Member("X", 0)},
       {Member("Y", 3), Member("Z", 4), Member("A", 5), Member("A", 9)},
       {3, 4, 4, 7}},
      {"two waiting under one name, paired in file order",
       {Member("X", 0), Member("Y", 0), Member("A", 1), Member("A", 2)},
       {Member("A", 5), Member("A", 9), Member("Q", 3), Member("R", 6)},
       {4, 7, 3, 6}},
      {"the snapshot longer than the board",
       {Member("A", 1), Member("B", 2), Member("C", 3), Member("D", 4), Member("E", 5)},
       {Member("E", 9), Member("A", 1)},
       {4, 0}},
      {"the snapshot shorter than the board",
       {Member("B", 1)},
       {Member("A", 2), Member("B", 3)},
       {2, 2}},
      {"an empty snapshot", {}, {Member("A", 3)}, {3}},
      {"a new user with a negative counter", {Member("B", 1)}, {Member("A", -7)}, {0}},
      {"a length byte past the room reads as 30",
       {WithNameLength(Member(kLong, 4), 200)},
       {WithNameLength(Member(kLong, 9), 31)},
       {5}},
      {"names differing past what a bulletin shows",
       {Member("Abcdefghijklmnopqrstuvwxyz-1", 4)},
       {Member("Abcdefghijklmnopqrstuvwxyz-2", 9)},
       {9}},
      {"names differing in letter case", {Member("Wen Zhao", 4)}, {Member("WEN ZHAO", 9)}, {9}},
  };
  for (const auto& c : cases) {
    const std::string board = BoardFile(c.board);
    const std::string snapshot = SnapshotFile(c.snapshot);
    const std::string reference = ReferenceGrowths(board, snapshot);
    EXPECT_EQ(Calls(reference), c.calls) << c.what;
    for (std::size_t per_block : {1, 2, 3, 360}) {
      const std::string growths = PeriodGrowths(board, snapshot, per_block);
      EXPECT_EQ(Calls(growths), c.calls) << c.what << ", " << per_block << " a block";
      EXPECT_EQ(growths, reference) << c.what << ", " << per_block << " a block";
    }
  }
}

TEST(PeriodMatching, EverySevenCountersGrowWithTheirBounds) {
  User then = Member("A", 100);
  then.messages_posted = 50;
  then.second_count = INT32_MIN;
  then.upload_files = 7;
  then.download_files = -3;
  then.upload_bytes = 1000;
  then.download_bytes = INT32_MAX;
  User now = Member("A", 90);  // lowered
  now.messages_posted = 51;
  now.second_count = 1;  // 2^31 + 1 more
  now.upload_files = 7;
  now.download_files = 4;
  now.upload_bytes = 1 << 30;
  now.download_bytes = 0;
  now.skip_flag = 1;
  const std::string growths = PeriodGrowths(BoardFile({now}), SnapshotFile({then}), 360);
  const User grown = boardfile::DecodeUser(growths);
  EXPECT_EQ(grown.calls, 0);
  EXPECT_EQ(grown.messages_posted, 1);
  EXPECT_EQ(grown.second_count, INT32_MAX);
  EXPECT_EQ(grown.upload_files, 0);
  EXPECT_EQ(grown.download_files, 7);
  EXPECT_EQ(grown.upload_bytes, (1 << 30) - 1000);
  EXPECT_EQ(grown.download_bytes, 0);
  EXPECT_EQ(grown.skip_flag, 1);
  EXPECT_EQ(grown.second_text, "A Town");
}

TEST(PeriodMatching, SystemTotalsGrowWithTheSameBounds) {
  const std::string now = boardfile::EncodeSystem({.total_download_files = 120,
                                                   .total_upload_files = 5,
                                                   .total_download_bytes = INT32_MAX,
                                                   .total_upload_bytes = 9},
                                                  '\x33');
  const std::string then = boardfile::EncodeSystem({.total_download_files = 100,
                                                    .total_upload_files = 8,
                                                    .total_download_bytes = -2,
                                                    .total_upload_bytes = 9},
                                                   '\x44');
  SystemRecord grown;
  SystemRecord snapshot;
  std::memcpy(grown.bytes.data(), now.data(), grown.bytes.size());
  std::memcpy(snapshot.bytes.data(), then.data(), snapshot.bytes.size());
  GrowSystemRecord(grown, snapshot);
  const std::string bytes(reinterpret_cast<const char*>(grown.bytes.data()), grown.bytes.size());
  EXPECT_EQ(bytes, boardfile::EncodeSystem({.total_download_files = 20,
                                            .total_upload_files = 0,
                                            .total_download_bytes = INT32_MAX,
                                            .total_upload_bytes = 0},
                                           '\x33'));
}

// Boards a month on from their snapshots: packed, shuffled, renamed, grown; few names, so
// that many are shared.
struct MonthLater {
  std::vector<User> snapshot;
  std::vector<User> board;
};

MonthLater MakeMonthLater(std::uint32_t seed, int users, int value_range) {
  std::mt19937 random(seed);
  auto pick = [&](int range) { return static_cast<int>(random() % static_cast<unsigned>(range)); };
  MonthLater made;
  for (int i = 0; i < users; ++i) {
    User user = Member("User " + std::to_string(pick(users / 3 + 1)), pick(value_range));
    user.messages_posted = pick(value_range);
    user.second_count = pick(value_range);
    user.upload_files = pick(value_range);
    user.download_files = pick(value_range);
    user.upload_bytes = pick(value_range);
    user.download_bytes = pick(value_range);
    user.skip_flag = pick(10) == 0 ? 1 : 0;
    made.snapshot.push_back(user);
  }
  made.board = made.snapshot;
  for (User& user : made.board) {
    user.calls += pick(value_range) - value_range / 4;
    user.download_bytes += pick(value_range);
    user.messages_posted += pick(3);
  }
  for (int change = 0; change < users / 20 + 1; ++change) {
    const std::size_t at = static_cast<std::size_t>(pick(static_cast<int>(made.board.size())));
    switch (pick(4)) {
      case 0:
        made.board.erase(made.board.begin() + static_cast<std::ptrdiff_t>(at));
        break;
      case 1:
        std::swap(made.board[at],
                  made.board[static_cast<std::size_t>(pick(static_cast<int>(made.board.size())))]);
        break;
      case 2:
        made.board[at].name = "Renamed " + std::to_string(change);
        break;
      default:
        made.board.push_back(Member("Newcomer " + std::to_string(change), pick(value_range)));
        break;
    }
    if (made.board.empty()) made.board.push_back(Member("Last", 1));
  }
  return made;
}

// A month's board and snapshot in directories of their own, and beside them a board that
// holds the growths themselves, for the scan to match.
struct MonthBoards {
  testkit::TempDir board;
  testkit::TempDir snapshot;
  testkit::TempDir grown;

  explicit MonthBoards(const MonthLater& month) {
    board.Write("USERS.DAT", BoardFile(month.board));
    snapshot.Write("USERS.DAT", SnapshotFile(month.snapshot));
    grown.Write("USERS.DAT",
                ReferenceGrowths(BoardFile(month.board), SnapshotFile(month.snapshot)));
  }
};

TEST(PeriodMatching, AgreesWithTheRuleOnShuffledBoards) {
  for (std::uint32_t seed = 1; seed <= 40; ++seed) {
    const MonthLater month = MakeMonthLater(seed, 10 + static_cast<int>(seed) * 17, 50);
    const std::string board = BoardFile(month.board);
    const std::string snapshot = SnapshotFile(month.snapshot);
    const std::string reference = ReferenceGrowths(board, snapshot);
    for (std::size_t per_block : {1, 7, 360}) {
      EXPECT_EQ(PeriodGrowths(board, snapshot, per_block), reference)
          << "seed " << seed << ", " << per_block << " a block";
    }
  }
}

// Every table the bulletins use, each ranking one counter.
std::vector<RankOptions> EveryTable() {
  std::vector<RankOptions> tables;
  for (Counter key : kGrowingCounters) {
    tables.push_back(RankOptions{.key = key,
                                 .places = 100,
                                 .honour_skip = true,
                                 .keep_second_text = true,
                                 .carried = Counter::Calls});
    tables.push_back(RankOptions{.key = key,
                                 .places = 7,
                                 .honour_skip = false,
                                 .keep_second_text = false,
                                 .carried = std::nullopt});
  }
  return tables;
}

struct ScanOutcome {
  std::vector<std::vector<std::string>> places;
  std::vector<std::int64_t> sums;
  bool operator==(const ScanOutcome&) const = default;
};

ScanOutcome ScanWith(const testkit::TempDir& dir, PeriodGrowth* period,
                     const std::vector<RankOptions>& options_of_tables) {
  std::vector<RankTable> tables;
  for (const RankOptions& options : options_of_tables) tables.emplace_back(options);
  std::vector<RankTable*> pointers;
  for (RankTable& table : tables) pointers.push_back(&table);
  std::vector<RecordSum> sums;
  for (Counter counter : kGrowingCounters) sums.push_back({.counter = counter, .total = 0});
  testkit::InDir in(dir.path());
  InputFile users;
  EXPECT_FALSE(users.Open(FindInCurrentDir("users.dat")));
  EXPECT_FALSE(ScanUsers(users, pointers, sums, period));
  ScanOutcome outcome;
  for (const RankTable& table : tables) {
    std::vector<std::string> places;
    for (int place = 1; place <= table.places(); ++place) {
      const RankedPlace entry = table.Place(place);
      places.push_back(std::to_string(entry.value) + "/" + std::to_string(entry.carried) + " " +
                       std::string(entry.name) + "|" + std::string(entry.second_text));
    }
    outcome.places.push_back(places);
  }
  for (const RecordSum& sum : sums) outcome.sums.push_back(sum.total);
  return outcome;
}

ScanOutcome ScanIn(const testkit::TempDir& dir, PeriodGrowth* period) {
  return ScanWith(dir, period, EveryTable());
}

// A board record and its snapshot's calls. A late record's snapshot record is not at its
// place but follows a block of others past the board's end, so that it pairs only once the
// snapshot has been read to its end; a new late record (`then` unset) has none.
struct Placed {
  User now;
  std::optional<std::int32_t> then;
  bool late = false;
};

Placed Early(User now, std::int32_t then) {
  return {std::move(now), then, false};
}
Placed Late(User now, std::optional<std::int32_t> then) {
  return {std::move(now), then, true};
}

// `count` early records of the given calls, each paired in place with a snapshot of 0.
std::vector<Placed> Fillers(std::size_t count, std::int32_t calls = 0) {
  std::vector<Placed> fillers;
  for (std::size_t i = 0; i < count; ++i) {
    fillers.push_back(Early(Member("Filler " + std::to_string(i), calls), 0));
  }
  return fillers;
}

void WriteLateBoard(const testkit::TempDir& board, const testkit::TempDir& snapshot,
                    const std::vector<Placed>& placed) {
  std::vector<User> now;
  std::vector<User> then;
  std::vector<User> partners;
  for (std::size_t i = 0; i < placed.size(); ++i) {
    now.push_back(placed[i].now);
    User before = placed[i].now;
    before.calls = placed[i].then.value_or(0);
    before.messages_posted = 0;
    if (!placed[i].late) {
      then.push_back(before);
      continue;
    }
    then.push_back(Member("Gone " + std::to_string(i), 0));
    if (placed[i].then) partners.push_back(before);
  }
  for (int i = 0; i < 360; ++i) then.push_back(Member("Away " + std::to_string(i), 0));
  // In the opposite order, so that pairing by name, not by place, is what finds them.
  then.insert(then.end(), partners.rbegin(), partners.rend());
  board.Write("USERS.DAT", BoardFile(now));
  snapshot.Write("USERS.DAT", SnapshotFile(then));
}

// Records paired only at the snapshot's end reach the tables by their figures and position;
// only those that keep a place are read back from the board, for their texts. Each case is
// worked out by hand: values, then file position; the texts those of the record itself.
TEST(PeriodMatching, LateRecordsTakeTheirPlacesByValueThenPosition) {
  const auto calls = [](Counter carried, int places, bool honour_skip = true) {
    return RankOptions{.key = Counter::Calls,
                       .places = places,
                       .honour_skip = honour_skip,
                       .keep_second_text = true,
                       .carried = carried};
  };
  const auto with = [](User user, std::int32_t messages, std::uint8_t skip = 0) {
    user.messages_posted = messages;
    user.skip_flag = skip;
    return user;
  };
  const auto at = [](std::vector<Placed> placed, std::size_t position, Placed record) {
    placed[position] = std::move(record);
    return placed;
  };
  const struct {
    std::string what;
    std::vector<Placed> board;
    RankOptions table;
    std::vector<std::string> places;
    std::int64_t calls_sum;
  } cases[] = {
      {"a late record ties the early records before and after it",
       {Early(Member("First", 9), 4), Late(Member("Second", 7), 2), Early(Member("Third", 5), 0),
        Late(Member("Fourth", 5), std::nullopt)},
       calls(Counter::MessagesPosted, 4),
       {"5/0 First|First Town", "5/0 Second|Second Town", "5/0 Third|Third Town",
        "5/0 Fourth|Fourth Town"},
       20},
      {"late records that beat each other within one batch: only the last holder shows",
       {Late(Member("Low", 1), std::nullopt), Late(Member("Middle", 6), 1),
        Early(Member("Tied", 5), 0), Late(Member("High", 9), std::nullopt),
        Late(Member("Tied later", 5), std::nullopt)},
       calls(Counter::MessagesPosted, 2),
       {"9/0 High|High Town", "5/0 Middle|Middle Town"},
       25},
      {"a late record taking the last place, behind an early record of its value",
       {Early(Member("Early", 3), 0), Late(Member("Late", 3), 0), Early(Member("Top", 8), 0)},
       calls(Counter::MessagesPosted, 2),
       {"8/0 Top|Top Town", "3/0 Early|Early Town"},
       14},
      {"a skipped late record takes no place where skips are honoured, but is summed",
       {Late(with(Member("Skipped", 50), 0, 1), 0), Late(Member("Counted", 4), 0)},
       calls(Counter::MessagesPosted, 2),
       {"4/0 Counted|Counted Town", "0/0 |"},
       54},
      {"... and takes its place where they are not",
       {Late(with(Member("Skipped", 50), 0, 1), 0), Late(Member("Counted", 4), 0)},
       calls(Counter::MessagesPosted, 2, false),
       {"50/0 Skipped|Skipped Town", "4/0 Counted|Counted Town"},
       54},
      {"the carried counter is the late record's own growth",
       {Late(with(Member("Carrier", 12), 31), 2), Early(with(Member("Other", 11), 17), 0)},
       calls(Counter::MessagesPosted, 2),
       {"11/17 Other|Other Town", "10/31 Carrier|Carrier Town"},
       21},
      {"texts read back from records close together and far apart, past the first batch",
       at(at(at(at(Fillers(800, 1), 3, Late(Member("Near A", 7), 1)), 5,
                Late(Member("Near B", 6), 0)),
             420, Late(Member("Far", 8), std::nullopt)),
          799, Late(Member("Last record", 6), 0)),
       calls(Counter::MessagesPosted, 5),
       {"8/0 Far|Far Town", "6/0 Near A|Near A Town", "6/0 Near B|Near B Town",
        "6/0 Last record|Last record Town", "1/0 Filler 0|Filler 0 Town"},
       796 + 6 + 6 + 8 + 6},
  };
  for (const auto& c : cases) {
    testkit::TempDir board;
    testkit::TempDir snapshot;
    WriteLateBoard(board, snapshot, c.board);
    PeriodGrowth period;
    ASSERT_FALSE(period.Open(snapshot.path().string()));
    const ScanOutcome got = ScanWith(board, &period, {c.table});
    EXPECT_EQ(got.places.at(0), c.places) << c.what;
    EXPECT_EQ(got.sums.at(4), c.calls_sum) << c.what;
  }
}

// Records paired late (moved across the scan's blocks, or waiting for the snapshot's end)
// rank as if offered in file order: equal values keep the earlier record ahead.
TEST(PeriodMatching, TablesAndSumsAreThoseOfABoardHoldingTheGrowths) {
  for (std::uint32_t seed = 1; seed <= 6; ++seed) {
    const MonthLater month = MakeMonthLater(seed, 1500 + static_cast<int>(seed) * 97, 6);
    const MonthBoards boards(month);

    PeriodGrowth period;
    ASSERT_FALSE(period.Open(boards.snapshot.path().string()));
    EXPECT_EQ(ScanIn(boards.board, &period), ScanIn(boards.grown, nullptr)) << "seed " << seed;
  }
}

TEST(PeriodMatching, ASnapshotEndingInAPartialRecordFailsTheScan) {
  testkit::TempDir board;
  board.Write("USERS.DAT", BoardFile({Member("A", 1), Member("B", 2)}));
  testkit::TempDir snapshot;
  snapshot.Write("users.dat", SnapshotFile({Member("A", 1)}) + std::string(100, 'x'));
  PeriodGrowth period;
  ASSERT_FALSE(period.Open(snapshot.path().string()));
  RankTable table(RankOptions{.key = Counter::Calls,
                              .places = 3,
                              .honour_skip = true,
                              .keep_second_text = false,
                              .carried = std::nullopt});
  RankTable* const tables[] = {&table};
  testkit::InDir in(board.path());
  InputFile users;
  ASSERT_FALSE(users.Open(FindInCurrentDir("users.dat")));
  const Failure failure = ScanUsers(users, tables, {}, &period);
  EXPECT_EQ(failure.dos_number, 100);
  EXPECT_EQ(failure.file, snapshot.path().string() + "/users.dat");
  EXPECT_EQ(failure.detail, "incomplete record at byte 364 (100 of 364 bytes)");
}

// Hashes that make names share a tag: every name, and about half of them.
std::uint64_t OneHashForAll(const unsigned char*) {
  return 0;
}
std::uint64_t OneBitHash(const unsigned char* record) {
  return HashName(record) & 1;
}

struct GrowthRun {
  std::string growths;
  std::size_t most_late_at_once = 0;  // in one step of the end
  std::size_t peak_held = 0;
  std::size_t reads_back = 0;
  std::size_t spilled = 0;  // chunks written to the scratch file
  Failure failure;          // the first step that failed
};

// As PeriodGrowths, with the hash given and, with `read_back`, the board's records read
// back from its file as the scan does; the end taken a step at a time.
GrowthRun GrowthsWith(const std::string& board, const std::string& snapshot, std::size_t per_block,
                      NameHash hash, bool read_back, PeriodLimits limits = {},
                      bool expect_success = true, LateForm form = LateForm::kFigures) {
  testkit::TempDir dir;
  dir.Write("USERS.DAT", snapshot);
  testkit::TempDir board_dir;
  board_dir.Write("USERS.DAT", board);
  InputFile board_file;
  EXPECT_FALSE(board_file.Open((board_dir / "USERS.DAT").string()));
  PeriodGrowth period(hash, limits);
  EXPECT_FALSE(period.Open(dir.path().string()));
  if (read_back) period.ReadBackFrom(board_file, "USERS.DAT", form);
  GrowthRun run;
  run.growths = board;
  const auto failed = [&](Failure failure) {
    if (!failure) return false;
    if (expect_success) ADD_FAILURE() << failure.file << ": " << failure.detail;
    run.failure = std::move(failure);
    return true;
  };
  std::vector<LateRecord> late;
  std::vector<LateFigures> figures;
  auto take_late = [&] {
    late.insert(late.end(), period.Late().begin(), period.Late().end());
    figures.insert(figures.end(), period.Figures().begin(), period.Figures().end());
    period.ClearLate();
  };
  const std::size_t records = board.size() / kRecord;
  for (std::size_t first = 0; first < records; first += per_block) {
    const std::size_t count = std::min(per_block, records - first);
    const std::span<unsigned char> block(
        reinterpret_cast<unsigned char*>(run.growths.data()) + first * kRecord, count * kRecord);
    if (failed(period.Grow(block, first))) return run;
    take_late();
  }
  while (!period.Done()) {
    if (failed(period.FinishStep())) return run;
    run.most_late_at_once =
        std::max(run.most_late_at_once, period.Late().size() + period.Figures().size());
    take_late();
  }
  for (const LateRecord& record : late) {
    std::memcpy(run.growths.data() + record.position * kRecord, record.bytes.data(), kRecord);
  }
  // Figures are the growths of the record at their position, which is the board's own; its
  // skip flag must be the board's too.
  EXPECT_TRUE(figures.empty() || form == LateForm::kFigures);
  for (const LateFigures& record : figures) {
    unsigned char* at =
        reinterpret_cast<unsigned char*>(run.growths.data()) + record.position * kRecord;
    EXPECT_EQ(record.skipped, at[kSkipFlagOffset] != 0) << "at " << record.position;
    for (std::size_t c = 0; c < record.growths.size(); ++c) {
      std::memcpy(at + kCounterOffsets[c], &record.growths[c], 4);
    }
  }
  run.peak_held = period.PeakHeldBytes();
  run.reads_back = period.ReadsBack();
  run.spilled = period.ChunksSpilled();
  return run;
}

// A hash only finds records that may pair: names that share one are told apart on the
// names themselves, whether the board's records are copied or read back.
TEST(PeriodMatching, NamesSharingAHashAreNeverPaired) {
  const struct {
    std::string what;
    std::vector<User> snapshot;
    std::vector<User> board;
    std::vector<std::int32_t> calls;
  } cases[] = {
      {"two records swapped",
       {Member("A", 10), Member("B", 20)},
       {Member("B", 25), Member("A", 11)},
       {5, 1}},
      {"a waiting record passed over for a later one",
       {Member("X", 0), Member("Y", 0), Member("A", 1), Member("B", 2)},
       {Member("B", 5), Member("A", 9), Member("Q", 3), Member("R", 6)},
       {3, 8, 3, 6}},
      {"a snapshot record passed over for a later one",
       {Member("A", 1), Member("B", 2), Member("X", 0)},
       {Member("Y", 3), Member("Z", 4), Member("B", 5), Member("A", 9)},
       {3, 4, 3, 8}},
      {"no record of the name in the snapshot",
       {Member("A", 1), Member("B", 2)},
       {Member("C", 5), Member("D", 7)},
       {5, 7}},
  };
  for (const auto& c : cases) {
    const std::string board = BoardFile(c.board);
    const std::string snapshot = SnapshotFile(c.snapshot);
    const std::string reference = ReferenceGrowths(board, snapshot);
    EXPECT_EQ(Calls(reference), c.calls) << c.what;
    for (NameHash hash : {&HashName, &OneHashForAll, &OneBitHash}) {
      for (bool read_back : {false, true}) {
        for (std::size_t per_block : {1, 2, 360}) {
          EXPECT_EQ(GrowthsWith(board, snapshot, per_block, hash, read_back).growths, reference)
              << c.what << ", " << per_block << " a block, read back " << read_back;
        }
      }
      // Read back whole, as with names left out.
      EXPECT_EQ(
          GrowthsWith(board, snapshot, 2, hash, true, {}, true, LateForm::kWholeRecords).growths,
          reference)
          << c.what << ", read back whole";
    }
  }
  for (std::uint32_t seed = 1; seed <= 12; ++seed) {
    const MonthLater month = MakeMonthLater(seed, 40 + static_cast<int>(seed) * 23, 50);
    const std::string board = BoardFile(month.board);
    const std::string snapshot = SnapshotFile(month.snapshot);
    const std::string reference = ReferenceGrowths(board, snapshot);
    for (NameHash hash : {&OneHashForAll, &OneBitHash}) {
      for (bool read_back : {false, true}) {
        EXPECT_EQ(GrowthsWith(board, snapshot, 7, hash, read_back).growths, reference)
            << "seed " << seed << ", read back " << read_back;
      }
    }
  }
}

// Boards whose records pair by name far from their places, or not at all: the records left
// over are held in memory only up to the limit, the rest in the scratch file, and the
// records known only at the end come a block at a time.
TEST(PeriodMatching, WaitingRecordsAreHeldWithinTheLimit) {
  constexpr int kUsers = 3000;
  std::vector<User> named;
  std::vector<User> others;
  for (int i = 0; i < kUsers; ++i) {
    named.push_back(Member("User " + std::to_string(i), i));
    others.push_back(Member("Other " + std::to_string(i), i / 2));
  }
  std::vector<User> reversed(named.rbegin(), named.rend());
  std::vector<User> reversed_then_others = reversed;
  reversed_then_others.insert(reversed_then_others.end(), others.begin(), others.end());
  std::vector<User> named_then_gone = named;
  for (int i = 0; i < kUsers; ++i)
    named_then_gone.push_back(Member("Gone " + std::to_string(i), i));
  std::vector<User> last_tenth(named.end() - kUsers / 10, named.end());
  const struct {
    std::string what;
    std::vector<User> snapshot;
    std::vector<User> board;
    std::size_t may_wait;  // at most at once, both files
  } cases[] = {
      {"another board's snapshot", others, named, 2 * kUsers},
      {"the board in reverse", named, reversed, 2 * kUsers},
      // The new users wait in entries freed by the pairs, out of file order.
      {"the board in reverse, then new users", named_then_gone, reversed_then_others, 4 * kUsers},
      // Once the board has ended, a snapshot record that nobody waits for is not kept.
      {"all but the last tenth gone", named, last_tenth, 2 * kUsers / 10},
  };
  for (const auto& c : cases) {
    const std::string board = BoardFile(c.board);
    const std::string snapshot = SnapshotFile(c.snapshot);
    // 72 bytes a record kept: the limit holds a tenth of the smallest case's.
    const PeriodLimits limits{.held_bytes = c.may_wait * 72 / 10 / 4, .chunk_records = 4};
    const GrowthRun run = GrowthsWith(board, snapshot, 360, &HashName, true, limits);
    EXPECT_EQ(run.growths, ReferenceGrowths(board, snapshot)) << c.what;
    // The limit, a quarter of it more while a partition is paired, and the chunks filling:
    // 64 partitions of each file.
    EXPECT_LE(run.peak_held, limits.held_bytes * 5 / 4 + 2 * 64 * 4 * 72) << c.what;
    EXPECT_GT(run.spilled, 0U) << c.what;
    EXPECT_LE(run.most_late_at_once, kRecordsPerBlock) << c.what;
  }
}

// Left-overs kept past a small limit go to the scratch file, and a partition whose snapshot
// records outnumber what a pass may hold is paired in several passes: the pairs are still
// those of the rule, whichever partition, pass or chunk each record ends up in.
TEST(PeriodMatching, LeftOversSpilledAndPairedInPassesKeepTheRule) {
  std::vector<User> named;
  for (int i = 0; i < 40; ++i) named.push_back(Member("User " + std::to_string(i), i));
  std::vector<User> reversed(named.rbegin(), named.rend());
  for (User& user : reversed) user.calls += 100;
  // Twins: the same name on several records of both files, each with its own figures, so
  // that a k-th record paired with any but the k-th snapshot record shows.
  std::vector<User> twins_then;
  std::vector<User> twins_now;
  for (int i = 0; i < 24; ++i) {
    twins_then.push_back(Member(i % 2 == 0 ? "Twin" : "Other " + std::to_string(i), 10 * i));
    twins_now.push_back(Member(i % 3 == 0 ? "Twin" : "New " + std::to_string(i), 10 * i + 500));
  }
  // The board's first record is the snapshot's last, and its last the snapshot's first.
  std::vector<User> ends_then = named;
  std::vector<User> ends_now(named.begin() + 1, named.end() - 1);
  ends_now.insert(ends_now.begin(), Member("User 39", 1000));
  ends_now.push_back(Member("User 0", 2000));
  // Most records at their places, a few moved among them, one name at its place and again
  // elsewhere.
  std::vector<User> places_now = named;
  std::swap(places_now[3], places_now[30]);
  std::swap(places_now[10], places_now[11]);
  places_now[20] = Member("User 5", 77);
  places_now.push_back(Member("User 5", 88));
  // Every counter its own figures, and some records skipped: a chunk written back once
  // paired must keep each growth in its column and each skip flag.
  const MonthLater month = MakeMonthLater(5, 60, 50);
  const std::vector<User> month_reversed(month.board.rbegin(), month.board.rend());
  const struct {
    std::string what;
    std::vector<User> snapshot;
    std::vector<User> board;
  } cases[] = {
      {"every record moved: pairs across partitions and chunks", named, reversed},
      {"duplicate names, more than a pass holds", twins_then, twins_now},
      {"pairs with the last record of the other file", ends_then, ends_now},
      {"records at their places among those moved", named, places_now},
      {"every counter and skip flag, every record moved", month.snapshot, month_reversed},
  };
  // A record a chunk, one a pass: all but two records kept go to the scratch file.
  const PeriodLimits limits{.held_bytes = 2 * 72, .chunk_records = 1};
  for (const auto& c : cases) {
    const std::string board = BoardFile(c.board);
    const std::string snapshot = SnapshotFile(c.snapshot);
    const std::string reference = ReferenceGrowths(board, snapshot);
    ASSERT_NE(reference, PeriodGrowths(board, snapshot.substr(0, 0), 360)) << c.what;
    for (NameHash hash : {&HashName, &OneBitHash, &OneHashForAll}) {
      for (bool read_back : {false, true}) {
        for (std::size_t per_block : {1, 3, 360}) {
          const GrowthRun run = GrowthsWith(board, snapshot, per_block, hash, read_back, limits);
          EXPECT_EQ(run.growths, reference)
              << c.what << ", " << per_block << " a block, read back " << read_back;
          // In a whole block, the records moved within it pair there and none is kept.
          if (per_block < 360) {
            EXPECT_GT(run.spilled, 0U) << c.what << ", " << per_block;
          }
        }
      }
    }
  }
}

// The scratch file's failures fail the run, naming the temporary file: one that cannot be
// made, and a write that fails after the first chunks were written (a file size limit here,
// as a full disk would).
TEST(PeriodMatching, AScratchFileThatFailsFailsTheRun) {
  std::vector<User> named;
  std::vector<User> others;
  for (int i = 0; i < 200; ++i) {
    named.push_back(Member("User " + std::to_string(i), i));
    others.push_back(Member("Other " + std::to_string(i), i));
  }
  const std::string board = BoardFile(named);
  const std::string snapshot = SnapshotFile(others);
  testkit::TempDir snapshot_dir;
  snapshot_dir.Write("USERS.DAT", snapshot);
  const PeriodLimits limits{.held_bytes = 4 * 72, .chunk_records = 2};
  const auto run = [&] {
    PeriodGrowth period(&HashName, limits);
    EXPECT_FALSE(period.Open(snapshot_dir.path().string()));
    std::string growths = board;
    Failure failure =
        period.Grow(std::span(reinterpret_cast<unsigned char*>(growths.data()), growths.size()), 0);
    while (!failure && !period.Done()) failure = period.FinishStep();
    return std::pair(failure, period.ChunksSpilled());
  };
  const char* const was = std::getenv("TMPDIR");
  const std::string kept_tmpdir = was != nullptr ? was : "";
  testkit::TempDir tmp;
  const std::string missing = (tmp / "missing").string();
  setenv("TMPDIR", missing.c_str(), 1);
  const auto [no_directory, none_spilled] = run();
  EXPECT_EQ(no_directory.step, FileStep::Create);
  EXPECT_EQ(no_directory.file, "a temporary file in " + missing);
  EXPECT_NE(no_directory.dos_number, 0);
  EXPECT_EQ(none_spilled, 0U);

  setenv("TMPDIR", tmp.path().string().c_str(), 1);
  // Three chunks fit; the fourth write fails.
  struct rlimit limit_was;
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &limit_was), 0);
  void (*const handler_was)(int) = signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = limit_was;
  small.rlim_cur = 3 * 2 * 72;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  const auto [cut_short, spilled] = run();
  setrlimit(RLIMIT_FSIZE, &limit_was);
  signal(SIGXFSZ, handler_was);
  if (was != nullptr) {
    setenv("TMPDIR", kept_tmpdir.c_str(), 1);
  } else {
    unsetenv("TMPDIR");
  }
  EXPECT_EQ(cut_short.step, FileStep::Write);
  EXPECT_EQ(cut_short.file, "a temporary file in " + tmp.path().string());
  EXPECT_NE(cut_short.dos_number, 0);
  EXPECT_EQ(spilled, 3U);
  // Nothing of it is left in the directory.
  EXPECT_TRUE(std::filesystem::is_empty(tmp.path()));
}

// Records that moved together are read back together: one read for each block's records
// that pair by name, whatever their order, instead of one read each.
TEST(PeriodMatching, RecordsThatMovedTogetherAreReadBackTogether) {
  constexpr std::size_t kBlocks = 6;
  for (std::size_t per_block : {std::size_t{40}, kRecordsPerBlock}) {
    std::vector<User> named;
    for (std::size_t i = 0; i < kBlocks * per_block; ++i)
      named.push_back(Member("User " + std::to_string(i), static_cast<std::int32_t>(i % 7)));
    // Each block of `users` in reverse order, from block `from` on.
    const auto blocks_reversed = [&](std::size_t from) {
      std::vector<User> board;
      for (std::size_t block = from; block < kBlocks; ++block) {
        const auto begin = named.begin() + static_cast<std::ptrdiff_t>(block * per_block);
        board.insert(board.end(),
                     std::make_reverse_iterator(begin + static_cast<std::ptrdiff_t>(per_block)),
                     std::make_reverse_iterator(begin));
      }
      return board;
    };
    std::vector<User> newcomers_first;
    for (std::size_t i = 0; i < per_block; ++i)
      newcomers_first.push_back(Member("New " + std::to_string(i), 3));
    const std::vector<User> rest = blocks_reversed(0);
    newcomers_first.insert(newcomers_first.end(), rest.begin(), rest.end());
    std::vector<User> snapshot_first = blocks_reversed(1);
    const struct {
      std::string what;
      std::vector<User> snapshot;
      std::vector<User> board;
      std::size_t reads;  // at most
    } cases[] = {
        // The snapshot's block in hand is never read again.
        {"each block in reverse", named, blocks_reversed(0), 0},
        // The snapshot's records are read back: each pairs a block after it was read; the
        // new records are read at the end.
        {"each block a block later, in reverse", named, newcomers_first, kBlocks + 1},
        // The board's records are read back: each waits a block for its snapshot record.
        {"each block a block earlier, in reverse", named, snapshot_first, kBlocks},
        // The board's records, after the board has ended.
        {"the last two blocks, in reverse", named, blocks_reversed(kBlocks - 2), 2},
    };
    for (const auto& c : cases) {
      const std::string board = BoardFile(c.board);
      const std::string snapshot = SnapshotFile(c.snapshot);
      const GrowthRun run = GrowthsWith(board, snapshot, per_block, &HashName, true);
      EXPECT_EQ(run.growths, ReferenceGrowths(board, snapshot)) << c.what << ", " << per_block;
      EXPECT_LE(run.reads_back, c.reads) << c.what << ", " << per_block << " a block";
    }
  }
}

// The board read back at the end must still hold the records it held: a file cut short
// meanwhile fails the run, naming the board, instead of ranking what the buffer held.
TEST(PeriodMatching, ABoardCutShortBeforeItsRecordsAreReadBackFails) {
  testkit::TempDir snapshot;
  snapshot.Write("USERS.DAT", SnapshotFile({Member("A", 1), Member("B", 2)}));
  testkit::TempDir board_dir;
  std::string board = BoardFile({Member("C", 5), Member("D", 7)});
  board_dir.Write("USERS.DAT", board);
  InputFile board_file;
  ASSERT_FALSE(board_file.Open((board_dir / "USERS.DAT").string()));
  PeriodGrowth period;
  ASSERT_FALSE(period.Open(snapshot.path().string()));
  period.ReadBackFrom(board_file, "USERS.DAT", LateForm::kWholeRecords);
  ASSERT_FALSE(
      period.Grow(std::span(reinterpret_cast<unsigned char*>(board.data()), board.size()), 0));
  std::filesystem::resize_file(board_dir / "USERS.DAT", kRecord + 100);
  Failure failure;
  while (!failure && !period.Done()) failure = period.FinishStep();
  EXPECT_EQ(failure.dos_number, 100);
  EXPECT_EQ(failure.file, "USERS.DAT");
  EXPECT_EQ(failure.detail, "incomplete record at byte 364 (100 of 364 bytes)");
}

// A read at an offset takes the bytes from there and leaves the reads in file order where
// they were.
TEST(InputFileReadAt, ReadsFromTheOffsetAndKeepsThePosition) {
  testkit::TempDir dir;
  dir.Write("F", "0123456789");
  InputFile file;
  ASSERT_FALSE(file.Open((dir / "F").string()));
  std::array<unsigned char, 3> first{};
  std::size_t got = 0;
  ASSERT_FALSE(file.ReadFull(first, got));
  const struct {
    std::uint64_t offset;
    std::size_t wanted;
    std::string bytes;
  } cases[] = {{6, 3, "678"}, {0, 2, "01"}, {8, 4, "89"}, {10, 1, ""}, {40, 2, ""}};
  for (const auto& c : cases) {
    std::vector<unsigned char> buffer(c.wanted);
    ASSERT_FALSE(file.ReadAt(c.offset, buffer, got)) << c.offset;
    EXPECT_EQ(std::string(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(got)),
              c.bytes)
        << c.offset;
  }
  std::array<unsigned char, 4> next{};
  ASSERT_FALSE(file.ReadFull(next, got));
  EXPECT_EQ(std::string(next.begin(), next.begin() + static_cast<std::ptrdiff_t>(got)), "3456");
}

// Scanned with names sharing a hash, the tables and sums are still those of the growths.
TEST(PeriodMatching, TablesAndSumsAreTheSameWhenNamesShareAHash) {
  for (std::uint32_t seed = 1; seed <= 3; ++seed) {
    const MonthLater month = MakeMonthLater(seed, 700 + static_cast<int>(seed) * 97, 6);
    const MonthBoards boards(month);
    PeriodGrowth period(&OneBitHash);
    ASSERT_FALSE(period.Open(boards.snapshot.path().string()));
    EXPECT_EQ(ScanIn(boards.board, &period), ScanIn(boards.grown, nullptr)) << "seed " << seed;
  }
}

}  // namespace
}  // namespace bbsrank
