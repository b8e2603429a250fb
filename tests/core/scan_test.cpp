#include "rank/scan.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "testkit.h"

namespace bbsrank {
namespace {

using boardfile::User;

User Caller(std::string name, std::int32_t calls, std::uint8_t skip = 0) {
  User user;
  user.name = std::move(name);
  user.second_text = user.name + " City";
  user.calls = calls;
  user.skip_flag = skip;
  return user;
}

RankOptions CallsOptions(int places) {
  return RankOptions{.key = Counter::Calls,
                     .places = places,
                     .honour_skip = true,
                     .keep_second_text = true,
                     .carried = std::nullopt};
}

std::vector<std::string> Names(const RankTable& table) {
  std::vector<std::string> names;
  for (int place = 1; place <= table.places(); ++place) {
    names.emplace_back(table.Place(place).name);
  }
  return names;
}

class ScanUsersTest : public ::testing::Test {
 protected:
  Failure Scan(RankTable& table, std::span<RecordSum> sums = {}) {
    testkit::InDir in(dir_.path());
    RankTable* const tables[] = {&table};
    InputFile file;
    if (SysError error = file.Open(FindInCurrentDir("users.dat"))) {
      return IoFailure(FileRole::UserFile, FileStep::Open, "USERS.DAT", error);
    }
    return ScanUsers(file, tables, sums);
  }
  testkit::TempDir dir_;
};

TEST_F(ScanUsersTest, OrdersByKeyWithTiesInFileOrder) {
  const struct {
    std::vector<std::int32_t> keys;
    int places;
    std::vector<std::string> expected;
  } cases[] = {
      {{5, 9, 5}, 3, {"u1", "u0", "u2"}},       {{3, 7, 7}, 1, {"u1"}},
      {{3, 7, 7}, 3, {"u1", "u2", "u0"}},       {{4, 2}, 4, {"u0", "u1", "", ""}},
      {{0, -5, INT32_MIN}, 2, {"", ""}},        {{INT32_MAX, -1, 1}, 3, {"u0", "u2", ""}},
      {{1, 2, 3, 4, 5}, 3, {"u4", "u3", "u2"}},
  };
  for (const auto& c : cases) {
    std::vector<User> users;
    for (std::size_t i = 0; i < c.keys.size(); ++i) {
      users.push_back(Caller("u" + std::to_string(i), c.keys[i]));
    }
    dir_.WriteUsers(users);
    RankTable table(CallsOptions(c.places));
    ASSERT_FALSE(Scan(table));
    EXPECT_EQ(Names(table), c.expected) << ::testing::PrintToString(c.keys);
  }
}

TEST_F(ScanUsersTest, EmptyPlacesHoldZeroAndEmptyTexts) {
  dir_.WriteUsers({Caller("Only One", 12)});
  RankTable table(CallsOptions(3));
  ASSERT_FALSE(Scan(table));
  EXPECT_EQ(table.Place(1).value, 12);
  EXPECT_EQ(table.Place(1).second_text, "Only One City");
  for (int place : {2, 3}) {
    EXPECT_EQ(table.Place(place).value, 0);
    EXPECT_EQ(table.Place(place).carried, 0);
    EXPECT_EQ(table.Place(place).name, "");
    EXPECT_EQ(table.Place(place).second_text, "");
  }
}

TEST_F(ScanUsersTest, SkipFlagKeepsAPlaceOnlyWhereHonouredButEveryRecordIsSummed) {
  User messages = Caller("Messages", 0);
  messages.messages_posted = -3;
  dir_.WriteUsers(
      {Caller("Skipped", 1000, 1), Caller("Kept", 10), Caller("Also", 5, 255), messages});
  RankTable honoured(CallsOptions(3));
  RecordSum sums[] = {{.counter = Counter::Calls, .total = 0},
                      {.counter = Counter::MessagesPosted, .total = 0}};
  ASSERT_FALSE(Scan(honoured, sums));
  EXPECT_EQ(Names(honoured), (std::vector<std::string>{"Kept", "", ""}));
  EXPECT_EQ(sums[0].total, 1015);
  EXPECT_EQ(sums[1].total, -3);

  RankOptions options = CallsOptions(3);
  options.honour_skip = false;
  RankTable ignored(options);
  ASSERT_FALSE(Scan(ignored));
  EXPECT_EQ(Names(ignored), (std::vector<std::string>{"Skipped", "Kept", "Also"}));
}

TEST_F(ScanUsersTest, TextsAreCutTo24AndControlBytesMadeHarmless) {
  User long_name = Caller("ABCDEFGHIJKLMNOPQRSTUVWXYZ0123", 3);  // 30 characters
  long_name.second_text = std::string(40, 'c');
  User overlong_lengths = Caller("Short", 2);
  overlong_lengths.name_length = 200;  // the length byte claims more than the field holds
  overlong_lengths.second_text_length = 40;
  User hostile = Caller("Evil\x1b[2J\x07\x7f\x80\xfe\xff", 1);
  hostile.second_text = std::string("\r\n\t") + '\0' + "X";
  dir_.WriteUsers({long_name, overlong_lengths, hostile});

  RankTable table(CallsOptions(3));
  ASSERT_FALSE(Scan(table));
  EXPECT_EQ(table.Place(1).name, "ABCDEFGHIJKLMNOPQRSTUVWX");
  EXPECT_EQ(table.Place(1).second_text, std::string(24, 'c'));
  // Bytes past a text's real end are whatever the record holds there (zeros here).
  EXPECT_EQ(table.Place(2).name, "Short" + std::string(19, '?'));
  EXPECT_EQ(table.Place(3).name, "Evil?[2J??\x80\xfe\xff");
  EXPECT_EQ(table.Place(3).second_text, "????X");
}

TEST_F(ScanUsersTest, CarriedCounterComesFromTheSameRecord) {
  User a = Caller("A", 0);
  a.messages_posted = 50;
  a.second_count = -3;
  User b = Caller("B", 0);
  b.messages_posted = 70;
  b.second_count = 9;
  dir_.WriteUsers({a, b});
  RankTable table(RankOptions{.key = Counter::MessagesPosted,
                              .places = 2,
                              .honour_skip = true,
                              .keep_second_text = false,
                              .carried = Counter::SecondCount});
  ASSERT_FALSE(Scan(table));
  EXPECT_EQ(table.Place(1).value, 70);
  EXPECT_EQ(table.Place(1).carried, 9);
  EXPECT_EQ(table.Place(1).second_text, "");
  EXPECT_EQ(table.Place(2).carried, -3);
}

// The carried counter goes with its record whether that record took place 1 (a file in
// rising order) or a place below it; a table that carries none shows 0 beside every place.
TEST_F(ScanUsersTest, CarriedCounterFollowsEachPlaceInEitherOrder) {
  const int count = 400;
  for (const bool rising : {true, false}) {
    std::vector<User> users;
    for (int i = 0; i < count; ++i) {
      User user = Caller("n" + std::to_string(i), rising ? i + 1 : count - i);
      user.messages_posted = 7 * i + 3;
      users.push_back(user);
    }
    dir_.WriteUsers(users);
    for (const bool carries : {true, false}) {
      RankOptions options = CallsOptions(100);
      if (carries) options.carried = Counter::MessagesPosted;
      RankTable table(options);
      ASSERT_FALSE(Scan(table));
      for (int place = 1; place <= 100; ++place) {
        const int i = rising ? count - place : place - 1;
        ASSERT_EQ(table.Place(place).name, "n" + std::to_string(i));
        ASSERT_EQ(table.Place(place).carried, carries ? 7 * i + 3 : 0)
            << (rising ? "rising" : "falling") << ", place " << place;
      }
    }
  }
}

// A sum over a counter that tables rank by is added once, with every record, skipped and
// negative ones included, whatever the count of records (odd, at a run's or a block's edge)
// and however many tables rank by it.
TEST_F(ScanUsersTest, EachSumCountsEveryRecordOnceBesideTablesOfItsCounter) {
  for (const int count : {1, 2, 3, 31, 32, 33, 360, 361, 721}) {
    std::vector<User> users;
    std::int64_t calls = 0;
    std::int64_t messages = 0;
    for (int i = 0; i < count; ++i) {
      User user =
          Caller("n" + std::to_string(i), i % 5 == 0 ? -i : 1000 + 7 * i, i % 3 == 0 ? 1 : 0);
      user.messages_posted = 2 * i + 1;
      calls += user.calls;
      messages += user.messages_posted;
      users.push_back(user);
    }
    dir_.WriteUsers(users);
    RankOptions ignoring = CallsOptions(5);
    ignoring.honour_skip = false;
    RankTable honoured(CallsOptions(10));
    RankTable ignored(ignoring);
    RankTable* const tables[] = {&honoured, &ignored};
    RecordSum sums[] = {{.counter = Counter::MessagesPosted, .total = 0},
                        {.counter = Counter::Calls, .total = 0},
                        {.counter = Counter::Calls, .total = 0}};
    {
      testkit::InDir in(dir_.path());
      InputFile file;
      ASSERT_FALSE(file.Open("USERS.DAT"));
      ASSERT_FALSE(ScanUsers(file, tables, sums));
    }
    EXPECT_EQ(sums[0].total, messages) << count << " records";
    EXPECT_EQ(sums[1].total, calls) << count << " records";
    EXPECT_EQ(sums[2].total, calls) << count << " records";
  }
}

TEST_F(ScanUsersTest, ShortReadsAreError100) {
  const std::string three =
      boardfile::EncodeUsers({Caller("a", 1), Caller("b", 2), Caller("c", 3)});
  const struct {
    std::string bytes;
    std::string detail;
  } cases[] = {
      {"", "incomplete record at byte 0 (0 of 364 bytes)"},
      {std::string(100, 'x'), "incomplete record at byte 0 (100 of 364 bytes)"},
      {three + std::string(10, 'x'), "incomplete record at byte 1092 (10 of 364 bytes)"},
  };
  for (const auto& c : cases) {
    dir_.Write("USERS.DAT", c.bytes);
    RankTable table(CallsOptions(3));
    const Failure failure = Scan(table);
    EXPECT_EQ(failure.dos_number, 100);
    EXPECT_EQ(failure.detail, c.detail);
    EXPECT_EQ(failure.file, "USERS.DAT");
  }
}

// The file is read in blocks of kRecordsPerBlock records: a file that ends just before, on
// or just after a block's end has every record ranked and summed, and a partial record
// after a whole block refuses the whole file.
TEST_F(ScanUsersTest, AFileEndingAtABlocksEdgeHasEveryRecord) {
  ASSERT_EQ(kRecordsPerBlock, 360u);
  for (const int count : {1, 359, 360, 361, 719, 720, 721}) {
    // Rising keys: the last record leads, the first is last.
    std::vector<User> users;
    for (int i = 0; i < count; ++i) users.push_back(Caller("u" + std::to_string(i), i + 1));
    dir_.WriteUsers(users);
    RankTable table(CallsOptions(2));
    RecordSum sum{.counter = Counter::Calls, .total = 0};
    ASSERT_FALSE(Scan(table, std::span(&sum, 1))) << count;
    EXPECT_EQ(sum.total, std::int64_t{count} * (count + 1) / 2) << count;
    EXPECT_EQ(table.Place(1).name, "u" + std::to_string(count - 1)) << count;
    EXPECT_EQ(table.Place(1).value, count);
    if (count > 1) {
      EXPECT_EQ(table.Place(2).value, count - 1) << count;
    }
  }
  for (const std::size_t count : {std::size_t{360}, std::size_t{720}}) {
    for (const std::size_t tail : {std::size_t{1}, std::size_t{363}}) {
      std::vector<User> users(count, Caller("u", 1));
      dir_.Write("USERS.DAT", boardfile::EncodeUsers(users) + std::string(tail, 'x'));
      RankTable table(CallsOptions(2));
      const Failure failure = Scan(table);
      EXPECT_EQ(failure.dos_number, 100) << count << " + " << tail;
      EXPECT_EQ(failure.detail, "incomplete record at byte " + std::to_string(count * 364) + " (" +
                                    std::to_string(tail) + " of 364 bytes)");
    }
  }
}

// A name's length byte above 24 gives its first 24 characters, whatever it says past the
// 30 the record holds: 25, 30, 31 and 255 over the same bytes read alike; so for the
// second text.
TEST_F(ScanUsersTest, LengthBytesPastTheRoomReadAlike) {
  const std::string thirty = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123";
  const std::vector<std::uint8_t> lengths = {23, 24, 25, 30, 31, 255};
  std::vector<User> users;
  for (std::size_t i = 0; i < lengths.size(); ++i) {
    User user = Caller(thirty, static_cast<std::int32_t>(100 - i));
    user.name_length = lengths[i];
    user.second_text = thirty + thirty;
    user.second_text_length = lengths[i];
    users.push_back(user);
  }
  dir_.WriteUsers(users);
  RankTable table(CallsOptions(static_cast<int>(lengths.size())));
  ASSERT_FALSE(Scan(table));
  for (std::size_t i = 0; i < lengths.size(); ++i) {
    const std::string shown = thirty.substr(0, std::min<std::size_t>(lengths[i], 24));
    EXPECT_EQ(table.Place(static_cast<int>(i) + 1).name, shown) << int{lengths[i]};
    EXPECT_EQ(table.Place(static_cast<int>(i) + 1).second_text, shown) << int{lengths[i]};
  }
}

TEST_F(ScanUsersTest, MissingFileIsError2) {
  RankTable table(CallsOptions(3));
  EXPECT_EQ(Scan(table).dos_number, 2);
}

TEST_F(ScanUsersTest, FileNameIsFoundWhateverItsLetterCase) {
  dir_.WriteUsers({Caller("Mixed", 4)}, "Users.Dat");
  RankTable table(CallsOptions(1));
  ASSERT_FALSE(Scan(table));
  EXPECT_EQ(table.Place(1).name, "Mixed");
}

// Against a plain model: a stable sort of the eligible records, on boards that span many
// read blocks, with many ties and non-positive keys.
TEST_F(ScanUsersTest, MatchesAStableSortOnLargeRandomBoards) {
  std::mt19937 random(20261222);
  for (int round = 0; round < 6; ++round) {
    const int count = 1 + static_cast<int>(random() % 3000);
    const int places = 1 + static_cast<int>(random() % 100);
    const int spread = round % 2 == 0 ? 20 : 1000000;
    std::vector<User> users;
    for (int i = 0; i < count; ++i) {
      users.push_back(Caller("n" + std::to_string(i),
                             static_cast<std::int32_t>(random() % spread) - spread / 4,
                             random() % 7 == 0 ? 1 : 0));
    }
    dir_.WriteUsers(users);

    std::vector<const User*> model;
    for (const User& user : users) {
      if (user.skip_flag == 0 && user.calls > 0) model.push_back(&user);
    }
    std::stable_sort(model.begin(), model.end(),
                     [](const User* a, const User* b) { return a->calls > b->calls; });

    RankTable table(CallsOptions(places));
    ASSERT_FALSE(Scan(table));
    for (int place = 1; place <= places; ++place) {
      const std::size_t i = static_cast<std::size_t>(place - 1);
      const std::string name = i < model.size() ? model[i]->name : "";
      const std::int32_t value = i < model.size() ? model[i]->calls : 0;
      ASSERT_EQ(table.Place(place).name, name) << "round " << round << " place " << place;
      ASSERT_EQ(table.Place(place).value, value);
    }
  }
}

// Orders in which every record enters at the same end of the table, or at alternating ends:
// the places move up and down many times over and must still match a stable sort. Each name
// ends in an ESC, which every place shows as "?" however often it has moved.
TEST_F(ScanUsersTest, PlacesSurviveLongRunsOfEntriesAtEitherEnd) {
  const int count = 700;
  const struct {
    const char* order;
    std::int32_t (*key)(int i);
  } orders[] = {
      {"rising", [](int i) { return static_cast<std::int32_t>(i + 1); }},
      {"falling", [](int i) { return static_cast<std::int32_t>(count - i); }},
      {"rising in pairs of equal keys", [](int i) { return static_cast<std::int32_t>(i / 2 + 1); }},
      {"high and low by turns",
       [](int i) { return static_cast<std::int32_t>(i % 2 == 0 ? 100000 + i : 1 + i); }},
      {"rising runs of ten", [](int i) { return static_cast<std::int32_t>(i % 10 + 1 + i / 10); }},
      {"one far ahead, then rising below it",
       [](int i) { return static_cast<std::int32_t>(i == 0 ? 1000000 : i); }},
  };
  for (const auto& order : orders) {
    std::vector<User> users;
    for (int i = 0; i < count; ++i) {
      users.push_back(Caller("n" + std::to_string(i) + "\x1b", order.key(i)));
    }
    dir_.WriteUsers(users);
    std::vector<const User*> model;
    for (const User& user : users) model.push_back(&user);
    std::stable_sort(model.begin(), model.end(),
                     [](const User* a, const User* b) { return a->calls > b->calls; });

    for (int places : {1, 2, 3, 10, 51, 99, 100}) {
      RankTable table(CallsOptions(places));
      ASSERT_FALSE(Scan(table));
      for (int place = 1; place <= places; ++place) {
        const User& expected = *model[static_cast<std::size_t>(place - 1)];
        std::string name = expected.name;
        name.back() = '?';
        ASSERT_EQ(table.Place(place).name, name)
            << order.order << ", " << places << " places, place " << place;
        ASSERT_EQ(table.Place(place).value, expected.calls);
        ASSERT_EQ(table.Place(place).second_text, name + " City");
      }
    }
  }
}

TEST_F(ScanUsersTest, TwoTablesInOnePassEqualTwoPasses) {
  std::mt19937 random(7);
  std::vector<User> users;
  for (int i = 0; i < 500; ++i) {
    User user = Caller("n" + std::to_string(i), 0, random() % 5 == 0 ? 1 : 0);
    user.upload_bytes = static_cast<std::int32_t>(random() % 50);
    user.download_bytes = static_cast<std::int32_t>(random() % 50);
    users.push_back(user);
  }
  dir_.WriteUsers(users);
  auto options = [](Counter key) {
    return RankOptions{.key = key,
                       .places = 10,
                       .honour_skip = false,
                       .keep_second_text = false,
                       .carried = std::nullopt};
  };
  RankTable up_alone(options(Counter::UploadBytes));
  RankTable down_alone(options(Counter::DownloadBytes));
  ASSERT_FALSE(Scan(up_alone));
  ASSERT_FALSE(Scan(down_alone));
  RankTable up(options(Counter::UploadBytes));
  RankTable down(options(Counter::DownloadBytes));
  {
    testkit::InDir in(dir_.path());
    RankTable* const tables[] = {&up, &down};
    InputFile file;
    ASSERT_FALSE(file.Open("USERS.DAT"));
    ASSERT_FALSE(ScanUsers(file, tables));
  }
  EXPECT_EQ(Names(up), Names(up_alone));
  EXPECT_EQ(Names(down), Names(down_alone));
}

}  // namespace
}  // namespace bbsrank
