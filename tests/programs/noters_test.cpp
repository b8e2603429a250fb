// noters end to end: the real binary in a scratch directory.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "expected_layout.h"
#include "testkit.h"

namespace {

using boardfile::User;
using expected::kEsc;
using testkit::TempDir;

User Poster(std::string name, std::string city, std::int32_t messages, std::int32_t second_count,
            std::uint8_t skip = 0) {
  User user;
  user.name = std::move(name);
  user.second_text = std::move(city);
  user.calls = 7;  // never shown: a row that showed it would be wired to the wrong counter
  user.messages_posted = messages;
  user.second_count = second_count;
  user.skip_flag = skip;
  return user;
}

// A row written out the long way: a cyan space, the green place number in two columns, a
// yellow dot and space, the name in 20 columns, the city in yellow in 25, then in magenta the
// messages and the second count in 14 columns each.
std::string Row(const std::string& place2, const std::string& name20, const std::string& city25,
                const std::string& messages14, const std::string& second14) {
  EXPECT_EQ(place2.size(), 2u);
  EXPECT_EQ(name20.size(), 20u);
  EXPECT_EQ(city25.size(), 25u);
  EXPECT_EQ(messages14.size(), 14u);
  EXPECT_EQ(second14.size(), 14u);
  return expected::RowHead(kEsc + "[36m", place2, name20, city25) + kEsc + "[35m" + messages14 +
         second14 + "\r\n";
}

std::string EmptyRow(const std::string& place2) {
  return Row(place2, std::string(20, ' '), std::string(25, ' '), std::string(13, ' ') + "0",
             std::string(13, ' ') + "0");
}

// The rule runs into the totals: eight columns of messages, thirteen of the second count.
std::string TotalsLine(const std::string& messages8, const std::string& second13) {
  EXPECT_EQ(messages8.size(), 8u);
  EXPECT_EQ(second13.size(), 13u);
  return kEsc + "[36m-" + std::string(46, '=') + kEsc + "[0m[" + kEsc + "[36mTotals: " + kEsc +
         "[32m" + messages8 + " " + second13 + kEsc + "[0m]" + kEsc + "[36m" + kEsc + "[0m\r\n";
}

const std::string kCredit = expected::CreditLine(" ", "RankNOTEMAKER");
const std::string kEnd = kCredit + "\x01";

const std::string kUsage = " \r\nUsage: TOP <#msgposters>\r\n";
const std::string kBannerMissing = "No noters.ban found.. header left empty!\r\n";
// No empty line comes before the closing line.
const std::string kClosing =
    "Thank You For Using Rank Note Maker v1.00\xE1 for Halvorine. NOTERS.ANS Created.\r\n"
    "Support: Halvorine Systems, voice 555-0142, ask for Mel Okafor.\r\n";

class Noters : public ::testing::Test {
 protected:
  // A tie (Dana before Bartholomew in the file), a skipped user with the most messages and a
  // user with none: the last two never take a place, yet all five count in the totals.
  void SmallBoard() {
    dir_.WriteUsers({
        Poster("Dana Whitfield", "Portland, OR", 120, 4500),
        Poster("Mel Okafor", "Tulsa, OK", 300, 98765),
        Poster("Sysop Hidden", "Nowhere", 9999, 777, 1),
        Poster("Bartholomew Fitzgerald", "Kalamazoo, MI", 120, 12),
        Poster("Zero Posts", "Idle", 0, 5),
    });
  }
  testkit::RunResult Noters_(const std::vector<std::string>& args) {
    return testkit::Run("noters", args, dir_.path());
  }
  TempDir dir_;
};

// 300 + 120 + 9999 + 120 + 0 messages, 98765 + 4500 + 777 + 12 + 5 seconds.
const std::string kSmallTotals = TotalsLine("...10539", ".......104059");

const std::string kSmallRows = Row(" 1", "Mel Okafor          ", "Tulsa, OK                ",
                                   std::string(11, ' ') + "300", std::string(9, ' ') + "98765") +
                               Row(" 2", "Dana Whitfield      ", "Portland, OR             ",
                                   std::string(11, ' ') + "120", std::string(10, ' ') + "4500") +
                               Row(" 3", "Bartholomew Fitzgera", "Kalamazoo, MI            ",
                                   std::string(11, ' ') + "120", std::string(12, ' ') + "12") +
                               EmptyRow(" 4") + EmptyRow(" 5");

TEST_F(Noters, WritesTheBulletinAndReportsTheMissingBannerBeforeTheClosingLine) {
  SmallBoard();
  const auto run = Noters_({"5"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, kBannerMissing + kClosing);
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(dir_.Read("noters.ans"), kSmallRows + kSmallTotals + kEnd);
  EXPECT_EQ(dir_.Read("noters.ans").size(), 111u * 5 + 223);
}

TEST_F(Noters, HeadsTheBulletinWithTheBanner) {
  SmallBoard();
  dir_.Write("noters.ban",
             kEsc + "[1;35m\xdb\xdb Top Posters \xdb\xdb\r\n\n #  Name\n\x1a ignored");
  const auto run = Noters_({"5", "ignored"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, kClosing);
  EXPECT_EQ(dir_.Read("noters.ans"), kEsc +
                                         "[1;35m\xdb\xdb Top Posters \xdb\xdb\r\n\r\n #  Name\r\n" +
                                         kSmallRows + kSmallTotals + kEnd);
}

TEST_F(Noters, OnePlaceWithoutABannerIs334BytesAndStillTotalsEveryUser) {
  SmallBoard();
  ASSERT_EQ(Noters_({"1"}).status, 0);
  const std::string bulletin = dir_.Read("noters.ans");
  EXPECT_EQ(bulletin.size(), 334u);
  EXPECT_EQ(bulletin, Row(" 1", "Mel Okafor          ", "Tulsa, OK                ",
                          std::string(11, ' ') + "300", std::string(9, ' ') + "98765") +
                          kSmallTotals + kEnd);
}

// Totals past 2^31-1 show their true value, cut to the column when longer than it.
TEST_F(Noters, TotalsDoNotWrapAndALongTotalIsCutToItsColumn) {
  dir_.WriteUsers({
      Poster("Prolific One", "Here", 2000000000, 2147483647),
      Poster("Prolific Two", "There", 2000000000, 2147483647, 1),
      Poster("Quiet", "Idle", 0, 1),
  });
  ASSERT_EQ(Noters_({"2"}).status, 0);
  EXPECT_EQ(dir_.Read("noters.ans"),
            Row(" 1", "Prolific One        ", "Here                     ",
                std::string(4, ' ') + "2000000000", std::string(4, ' ') + "2147483647") +
                EmptyRow(" 2") +
                // 4000000000 has ten characters for eight columns; 4294967295 fits thirteen.
                TotalsLine("40000000", "...4294967295") + kEnd);
}

TEST_F(Noters, PlaceHundredTakesTheLeadingSpaceForItsThirdDigit) {
  std::vector<User> users;
  for (int i = 0; i < 100; ++i) users.push_back(Poster("U" + std::to_string(i), "C", 1000 - i, i));
  dir_.WriteUsers(users);
  ASSERT_EQ(Noters_({"300"}).status, 0);  // more than 100 places are served as 100
  const std::string bulletin = dir_.Read("noters.ans");
  EXPECT_EQ(bulletin.size(), 111u * 100 + 223);
  const std::string last = kEsc + "[36m" + kEsc + "[32m100" + kEsc + "[0;33m. " + kEsc + "[0mU99" +
                           std::string(17, ' ') + kEsc + "[33mC" + std::string(24, ' ') + kEsc +
                           "[35m" + std::string(11, ' ') + "901" + std::string(12, ' ') + "99\r\n";
  EXPECT_NE(bulletin.find("\r\n" + last + TotalsLine("...95050", ".........4950")),
            std::string::npos);
}

TEST_F(Noters, ArgumentsThatEndTheRunBeforeAnyFileIsTouched) {
  SmallBoard();
  dir_.Write("noters.ans", "earlier");
  for (const expected::CountThatEndsTheRun& c : expected::kCountsThatEndTheRun) {
    const auto run = Noters_(c.args);
    const bool usage = !c.why.empty();
    EXPECT_EQ(run.status, usage ? 1 : 0) << ::testing::PrintToString(c.args);
    EXPECT_EQ(run.out, usage ? kUsage : "") << ::testing::PrintToString(c.args);
    EXPECT_EQ(run.err, usage ? "noters: " + c.why + "\n" : "") << ::testing::PrintToString(c.args);
    EXPECT_EQ(dir_.Entries(), (std::vector<std::string>{"USERS.DAT", "noters.ans"}));
    EXPECT_EQ(dir_.Read("noters.ans"), "earlier");
  }
}

}  // namespace
