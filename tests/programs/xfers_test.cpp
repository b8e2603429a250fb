// xfers end to end: the real binary in a scratch directory, under a fixed clock.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "expected_layout.h"
#include "testkit.h"

namespace {

using boardfile::User;
using expected::kEsc;
using expected::Spaces;
using testkit::TempDir;

User Member(std::string name, std::int32_t uploaded, std::int32_t downloaded,
            std::uint8_t skip = 0) {
  User user;
  user.name = std::move(name);
  user.second_text = "Somewhere";
  user.upload_bytes = uploaded;
  user.download_bytes = downloaded;
  user.skip_flag = skip;
  return user;
}

// A row written out the long way: a space, the green place in two columns after two
// spaces, a dot and space, the name in 15 columns, the figure in 14; then the bar and the
// download half in the same form.
std::string Row(const std::string& place2, const std::string& up_name15,
                const std::string& up_figure14, const std::string& down_name15,
                const std::string& down_figure14) {
  EXPECT_EQ(place2.size(), 2u);
  EXPECT_EQ(up_name15.size(), 15u) << up_name15;
  EXPECT_EQ(up_figure14.size(), 14u) << up_figure14;
  EXPECT_EQ(down_name15.size(), 15u) << down_name15;
  EXPECT_EQ(down_figure14.size(), 14u) << down_figure14;
  return " " + kEsc + "[32m  " + place2 + kEsc + "[0m. " + up_name15 + up_figure14 + " " + kEsc +
         "[36m  | " + kEsc + "[32m  " + place2 + kEsc + "[0m. " + down_name15 + down_figure14 +
         "\r\n";
}

const std::string kNone = "[NONE].........";
const std::string kZero = "............ 0";

std::string Head(const std::string& stamp) {
  return kEsc + "[0m\x0C\r\n" +                                   //
         "   " + kEsc + "[0;33mXfer/Rnk At" + stamp + "\r\n" +    //
         "   " + kEsc + "[36m" + std::string(73, '=') + "\r\n" +  //
         kEsc + "[32m" + Spaces(4) + "#" + Spaces(2) + "User" + Spaces(17) + "Uploaded" +
         Spaces(2) + kEsc + "[36m | " + kEsc + "[32m" + Spaces(3) + "#" + Spaces(2) + "User" +
         Spaces(15) + "Downloaded\r\n" +  //
         kEsc + "[34m" + Spaces(4) + "~" + Spaces(2) + "~~~~" + Spaces(17) + "~~~~~~~~" +
         Spaces(2) + kEsc + "[36m | " + kEsc + "[34m" + Spaces(3) + "~" + Spaces(2) + "~~~~" +
         Spaces(15) + "~~~~~~~~~~\r\n";
}

// From the rule under the figures to the end of the bulletin.
std::string Foot(const std::string& up_total14, const std::string& down_total14) {
  return kEsc + "[34m" + Spaces(26) + std::string(10, '-') + Spaces(2) + kEsc + "[36m | " + kEsc +
         "[34m" + Spaces(25) + std::string(10, '-') + "\r\n" +  //
         "  " + kEsc + "[0;33m Total" + kEsc + "[0m" + std::string(14, '.') + up_total14 + "  " +
         kEsc + "[36m |" + kEsc + "[0;33m    Total" + kEsc + "[0m" + std::string(13, '.') +
         down_total14 + "\r\n" +                                  //
         "  " + kEsc + "[36m " + std::string(73, '=') + "\r\n" +  //
         Spaces(39) + kEsc + "[32mXfer/Rnk! " + kEsc + "[36mv0.20\xE1 by " + kEsc +
         "[33mVosk/Murta! 09/94\r\n" +  //
         kEsc + "[0m\x01";
}

const std::string kClosing =
    "\r\nYou used Xfer/Rnk! 0.20\xE1 by VOSK/Murta! - 'XFERS.ANS' Created.\r\n";
const std::string kSundayStamp = " Sunday 06-Mar-94 09:05:07";

class Xfers : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!testkit::HaveFakeClock()) GTEST_SKIP() << "faketime is not installed";
    // The clock is stopped at the moment given (faketime -f), read as local time, and the
    // program shows local time: one zone for both keeps the stamp exactly as given.
    setenv("TZ", "UTC0", 1);
    // faketime preloads its library ahead of the sanitizer runtime of a sanitized build.
    const char* asan = std::getenv("ASAN_OPTIONS");
    const std::string options = asan != nullptr ? asan : "";
    if (options.find("verify_asan_link_order") == std::string::npos) {
      setenv("ASAN_OPTIONS",
             ((options.empty() ? "" : options + ":") + "verify_asan_link_order=0").c_str(), 1);
    }
  }

  testkit::RunResult XfersAt(const std::string& moment, const std::vector<std::string>& args = {}) {
    return testkit::Run(
        "xfers", args, dir_.path(),
        {.prefix = testkit::ClockAt(moment, testkit::Clock::kStopped), .drop_privileges = false});
  }
  testkit::RunResult XfersOnSunday(const std::vector<std::string>& args = {}) {
    return XfersAt("1994-03-06 09:05:07", args);
  }

  void SmallBoard() {
    dir_.WriteUsers({
        Member("Dana Whitfield", 1234567, 5000), Member("Mel Okafor", 999, 2147483647),
        Member("Sysop Hidden", 50000, 0, 1),  // the skip flag does not count here
        Member("Rosalind Achebe", 0, 1000000),
        Member("Quentin Oduya", -100, -7),  // never ranked, still in the totals
    });
  }

  TempDir dir_;
};

// Uploads 1234567 + 999 + 50000 + 0 - 100; downloads 5000 + 2147483647 + 0 + 1000000 - 7,
// past the 32-bit range.
std::string SmallBoardBulletin(const std::string& stamp) {
  std::string rows =
      Row(" 1", "Dana Whitfield.", ".... 1,234,567", "Mel Okafor.....", ". 2147,483,647") +
      Row(" 2", "Sysop Hidden...", "....... 50,000", "Rosalind Achebe", ".... 1,000,000") +
      Row(" 3", "Mel Okafor.....", ".......... 999", "Dana Whitfield.", "........ 5,000");
  for (const std::string place : {" 4", " 5", " 6", " 7", " 8", " 9", "10"}) {
    rows += Row(place, kNone, kZero, kNone, kZero);
  }
  return Head(stamp) + rows + Foot(".... 1,285,466", ". 2148,488,640");
}

TEST_F(Xfers, WritesTheSmallBoard) {
  SmallBoard();
  const auto run = XfersOnSunday();
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, kClosing);
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(dir_.Read("xfers.ans"), SmallBoardBulletin(kSundayStamp));
  EXPECT_EQ(dir_.Entries(), (std::vector<std::string>{"USERS.DAT", "xfers.ans"}));
}

TEST_F(Xfers, IgnoresItsArgumentsAndReplacesTheEarlierBulletin) {
  SmallBoard();
  dir_.Write("xfers.ans", "earlier");
  const auto run = XfersOnSunday({"5", "abc"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, kClosing);
  EXPECT_EQ(dir_.Read("xfers.ans"), SmallBoardBulletin(kSundayStamp));
}

TEST_F(Xfers, EndsWithAResetAndAControlAByteAndNoLineEnd) {
  SmallBoard();
  ASSERT_EQ(XfersOnSunday().status, 0);
  const std::string bulletin = dir_.Read("xfers.ans");
  const std::string tail = "Murta! 09/94\r\n" + kEsc + "[0m\x01";
  ASSERT_GE(bulletin.size(), tail.size());
  EXPECT_EQ(bulletin.substr(bulletin.size() - tail.size()), tail);
}

TEST_F(Xfers, StampsTheMomentOfTheRun) {
  SmallBoard();
  const struct {
    std::string moment, stamp;
  } cases[] = {
      {"1994-03-06 09:05:07", " Sunday 06-Mar-94 09:05:07"},
      {"2000-01-01 00:00:00", " Saturday 01-Jan-00 00:00:00"},
      {"1999-02-17 23:45:30", " Wednesday 17-Feb-99 23:45:30"},
  };
  for (const auto& c : cases) {
    const auto run = XfersAt(c.moment);
    EXPECT_EQ(run.status, 0) << c.moment;
    EXPECT_EQ(dir_.Read("xfers.ans"), SmallBoardBulletin(c.stamp)) << c.moment;
  }
}

// The stamp is the local time of the run, in the zone the run is told, not UTC: each moment
// is given as local time there, on either side of a day's and a year's end from UTC, and
// in summer time. A zone named by rule is read by both systems' runtimes; one named from the
// zone database only by the POSIX one.
TEST_F(Xfers, StampsLocalTimeInTheRunsZone) {
  SmallBoard();
  const struct {
    std::string zone, moment, stamp;
    bool posix_only;
  } cases[] = {
      {"EST5EDT", "1999-12-31 21:30:00", " Friday 31-Dec-99 21:30:00", false},
      {"EST5EDT", "1994-07-06 09:05:07", " Wednesday 06-Jul-94 09:05:07", false},
      {"IST-5:30", "2000-01-01 03:00:00", " Saturday 01-Jan-00 03:00:00", false},
      {"IST-5:30", "1994-03-06 02:10:59", " Sunday 06-Mar-94 02:10:59", false},
      {"Asia/Kolkata", "2000-01-01 03:00:00", " Saturday 01-Jan-00 03:00:00", true},
  };
  for (const auto& c : cases) {
    if (c.posix_only && testkit::UnderEmulator()) continue;
    setenv("TZ", c.zone.c_str(), 1);
    const auto run = XfersAt(c.moment);
    setenv("TZ", "UTC0", 1);
    EXPECT_EQ(run.status, 0) << c.zone << " " << c.moment;
    EXPECT_EQ(dir_.Read("xfers.ans"), SmallBoardBulletin(c.stamp)) << c.zone << " " << c.moment;
  }
}

// Past the end of a 32-bit clock (2038-01-19 03:14:07 UTC), the stamp is still the moment of
// the run, in UTC and in zones east and west of it, summer time included: the clock is read
// as 64 bits on every system, a 32-bit one too.
TEST_F(Xfers, StampsMomentsPastTheYear2038) {
  SmallBoard();
  // The user file and the bulletin found by their exact names, so that only the clock is
  // tried, not the directory's listing.
  std::filesystem::rename(dir_ / "USERS.DAT", dir_ / "users.dat");
  dir_.Write("xfers.ans", "earlier");
  const struct {
    std::string zone, moment, stamp;
  } cases[] = {
      {"UTC0", "2038-01-19 03:14:08", " Tuesday 19-Jan-38 03:14:08"},
      {"UTC0", "2040-02-29 12:34:56", " Wednesday 29-Feb-40 12:34:56"},
      {"EST5EDT", "2040-12-31 21:30:00", " Monday 31-Dec-40 21:30:00"},
      {"EST5EDT", "2040-07-04 09:05:07", " Wednesday 04-Jul-40 09:05:07"},
      {"IST-5:30", "2040-01-01 03:00:00", " Sunday 01-Jan-40 03:00:00"},
  };
  for (const auto& c : cases) {
    setenv("TZ", c.zone.c_str(), 1);
    const auto run = XfersAt(c.moment);
    setenv("TZ", "UTC0", 1);
    EXPECT_EQ(run.status, 0) << c.zone << " " << c.moment;
    EXPECT_EQ(dir_.Read("xfers.ans"), SmallBoardBulletin(c.stamp)) << c.zone << " " << c.moment;
  }
}

// A 32-bit build's own clock library, the one its tests preload beside faketime's on a Pi,
// alone: FAKETIME set by hand, a clock stopped in local time east and west of UTC, and one
// that runs from an offset. (Under qemu faketime's x86-64 library makes up the clock itself.)
TEST_F(Xfers, TheClockLibraryOfA32BitBuildMakesUpItsClock) {
  const std::string library = testkit::Clock64Library();
  if (library.empty()) GTEST_SKIP() << "a 64-bit build reads the clock that faketime makes up";
  SmallBoard();
  std::filesystem::rename(dir_ / "USERS.DAT", dir_ / "users.dat");
  dir_.Write("xfers.ans", "earlier");
  const auto run_at = [&](const std::string& faketime) {
    std::vector<std::string> prefix = {"env", "FAKETIME=" + faketime};
    const std::vector<std::string> preload = testkit::Preloading(library);
    prefix.insert(prefix.end(), preload.begin(), preload.end());
    return testkit::Run("xfers", {}, dir_.path(), {.prefix = prefix, .drop_privileges = false});
  };
  const struct {
    std::string zone, moment, stamp;
  } cases[] = {
      {"UTC0", "2040-02-29 12:34:56", " Wednesday 29-Feb-40 12:34:56"},
      {"EST5EDT", "2040-12-31 21:30:00", " Monday 31-Dec-40 21:30:00"},
      {"IST-5:30", "2040-01-01 03:00:00", " Sunday 01-Jan-40 03:00:00"},
  };
  for (const auto& c : cases) {
    setenv("TZ", c.zone.c_str(), 1);
    const auto run = run_at(c.moment);
    setenv("TZ", "UTC0", 1);
    EXPECT_EQ(run.status, 0) << c.zone << " " << c.moment << run.err;
    EXPECT_EQ(dir_.Read("xfers.ans"), SmallBoardBulletin(c.stamp)) << c.zone << " " << c.moment;
  }
  // 2040-06-15 12:00:00 UTC is 2223374400 seconds after the epoch: the running clock is there
  // give or take the seconds the run takes.
  const auto offset = std::to_string(std::int64_t{2223374400} - std::time(nullptr));
  const auto run = run_at("+" + offset);
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_NE(dir_.Read("xfers.ans").find("Xfer/Rnk At Friday 15-Jun-40 12:0"), std::string::npos)
      << dir_.Read("xfers.ans").substr(0, 60);
}

// Twelve uploaders: only ten places, equal figures in file order, long names cut, and the
// two left out still in the total.
TEST_F(Xfers, RanksTenPlacesAndTotalsEveryone) {
  std::vector<User> users;
  for (int i = 1; i <= 12; ++i) {
    users.push_back(Member("User " + std::to_string(i), i * 1000, 0));
  }
  users[4].upload_bytes = 12000;  // "User 5" ties with "User 12", and comes first
  users[0].name = "Bartholomew Fitzgerald";
  users[0].upload_bytes = 20000;
  dir_.WriteUsers(users);
  ASSERT_EQ(XfersOnSunday().status, 0);
  // Uploads: 20000, 12000 (User 5), 12000 (User 12), 11000, ... 4000; User 3 and User 2 are
  // left out. Total: 20000 + 2000 + 3000 + 4000 + 12000 + (6 ... 12) * 1000.
  const std::string expected_rows = Row(" 1", "Bartholomew Fit", "....... 20,000", kNone, kZero) +
                                    Row(" 2", "User 5.........", "....... 12,000", kNone, kZero) +
                                    Row(" 3", "User 12........", "....... 12,000", kNone, kZero) +
                                    Row(" 4", "User 11........", "....... 11,000", kNone, kZero) +
                                    Row(" 5", "User 10........", "....... 10,000", kNone, kZero) +
                                    Row(" 6", "User 9.........", "........ 9,000", kNone, kZero) +
                                    Row(" 7", "User 8.........", "........ 8,000", kNone, kZero) +
                                    Row(" 8", "User 7.........", "........ 7,000", kNone, kZero) +
                                    Row(" 9", "User 6.........", "........ 6,000", kNone, kZero) +
                                    Row("10", "User 4.........", "........ 4,000", kNone, kZero);
  EXPECT_EQ(dir_.Read("xfers.ans"),
            Head(kSundayStamp) + expected_rows + Foot("...... 104,000", kZero));
}

// Three users at the largest counter: both totals pass 2^32 and show their true value.
TEST_F(Xfers, TotalsDoNotWrap) {
  dir_.WriteUsers({Member("Ann", 2147483647, 2147483647), Member("Bo", 2147483647, 2147483647),
                   Member("Cy", 2147483647, 2147483647)});
  ASSERT_EQ(XfersOnSunday().status, 0);
  const std::string top = ". 2147,483,647";
  std::string rows = Row(" 1", "Ann............", top, "Ann............", top) +
                     Row(" 2", "Bo.............", top, "Bo.............", top) +
                     Row(" 3", "Cy.............", top, "Cy.............", top);
  for (const std::string place : {" 4", " 5", " 6", " 7", " 8", " 9", "10"}) {
    rows += Row(place, kNone, kZero, kNone, kZero);
  }
  EXPECT_EQ(dir_.Read("xfers.ans"),
            Head(kSundayStamp) + rows + Foot(". 6442,450,941", ". 6442,450,941"));
}

}  // namespace
