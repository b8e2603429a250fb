// randboard, which makes the benchmark's boards: the properties the benchmark relies on.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>

#include "board/user_record.h"
#include "testkit.h"

namespace {

using bbsrank::Counter;
using bbsrank::UserRecord;

constexpr std::array kCounters = {
    Counter::UploadFiles, Counter::DownloadFiles,  Counter::UploadBytes, Counter::DownloadBytes,
    Counter::Calls,       Counter::MessagesPosted, Counter::SecondCount};

UserRecord RecordAt(const std::string& bytes, std::size_t index) {
  const auto* start = reinterpret_cast<const unsigned char*>(bytes.data()) + index * 364;
  return UserRecord{std::span<const unsigned char, 364>(start, 364)};
}

// In the worst-case board every counter rises strictly from each record to the next and no
// record is skipped, so every record takes place 1 in every list.
TEST(Randboard, WorstCaseKeysRiseStrictlyInEveryCounter) {
  testkit::TempDir dir;
  ASSERT_EQ(testkit::Run("randboard", {"--worst", "300", dir.path().string()}, dir.path()).status,
            0);
  const std::string users = dir.Read("USERS.DAT");
  ASSERT_EQ(users.size(), 300u * 364);
  EXPECT_EQ(dir.Read("BBS.DAT").size(), 241u);
  for (std::size_t i = 0; i < 300; ++i) {
    const UserRecord record = RecordAt(users, i);
    EXPECT_FALSE(bbsrank::IsSkipped(record)) << i;
    for (Counter counter : kCounters) {
      EXPECT_GT(bbsrank::CounterOf(record, counter),
                i == 0 ? 0 : bbsrank::CounterOf(RecordAt(users, i - 1), counter))
          << "record " << i << " counter at " << static_cast<int>(counter);
    }
  }
}

// A random board is the same for the same seed, differs for another, and has equal keys.
TEST(Randboard, RandomBoardsFollowTheirSeedAndHoldTies) {
  testkit::TempDir a, b, c;
  ASSERT_EQ(testkit::Run("randboard", {"2000", a.path().string()}, a.path()).status, 0);
  ASSERT_EQ(testkit::Run("randboard", {"2000", b.path().string()}, b.path()).status, 0);
  ASSERT_EQ(testkit::Run("randboard", {"--seed", "7", "2000", c.path().string()}, c.path()).status,
            0);
  const std::string users = a.Read("USERS.DAT");
  ASSERT_EQ(users.size(), 2000u * 364);
  EXPECT_EQ(users, b.Read("USERS.DAT"));
  EXPECT_NE(users, c.Read("USERS.DAT"));

  std::array<int, 5000> seen{};
  int repeated = 0;
  for (std::size_t i = 0; i < 2000; ++i) {
    const std::int32_t calls = bbsrank::CounterOf(RecordAt(users, i), Counter::Calls);
    if (calls >= 0 && calls < 5000 && seen[static_cast<std::size_t>(calls)]++ > 0) ++repeated;
  }
  EXPECT_GT(repeated, 100);
}

// The snapshot of a month before matches the board record for record: the same names but
// one in ten thousand, every counter an eighth lower (none higher than now).
TEST(Randboard, AnEarlierBoardIsTheSameBoardAMonthBefore) {
  testkit::TempDir now, then;
  ASSERT_EQ(testkit::Run("randboard", {"30000", now.path().string()}, now.path()).status, 0);
  ASSERT_EQ(
      testkit::Run("randboard", {"--earlier", "30000", then.path().string()}, then.path()).status,
      0);
  const std::string users = now.Read("USERS.DAT");
  const std::string earlier = then.Read("USERS.DAT");
  ASSERT_EQ(earlier.size(), users.size());
  int renamed = 0;
  for (std::size_t i = 0; i < 30000; ++i) {
    const UserRecord a = RecordAt(users, i);
    const UserRecord b = RecordAt(earlier, i);
    if (std::memcmp(a.bytes.data(), b.bytes.data(), 31) != 0) ++renamed;
    for (Counter counter : kCounters) {
      const std::int32_t value = bbsrank::CounterOf(a, counter);
      EXPECT_EQ(bbsrank::CounterOf(b, counter), value > 0 ? value - value / 8 : value) << i;
    }
  }
  EXPECT_EQ(renamed, 3);
}

TEST(Randboard, RefusesABadCount) {
  testkit::TempDir dir;
  for (const char* count : {"many", "-1", "12x", ""}) {
    EXPECT_EQ(testkit::Run("randboard", {count, dir.path().string()}, dir.path()).status, 2)
        << count;
  }
  EXPECT_EQ(testkit::Run("randboard", {dir.path().string()}, dir.path()).status, 2);
}

}  // namespace
