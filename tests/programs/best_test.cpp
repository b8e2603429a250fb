// best end to end: the real binary in a scratch directory.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "expected_layout.h"
#include "testkit.h"

namespace {

using boardfile::User;
using expected::Dots;
using expected::kEsc;
using expected::Spaces;
using testkit::TempDir;

const std::string kGrey = kEsc + "[1;30m";
const std::string kWhite = kEsc + "[0;37m ";

// Fields not set here keep whatever User gives them by default. The same second_text goes into
// each record and appears nowhere in the expected bulletin.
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

// The bulletin's fixed lines, written out the long way.
const std::string kHead = "\x0C\r\n" + kEsc +
                          "[1;30m \xFE [K!W]'s Best 5 Board v1.o\xE1, by Vosk [K!W]\r\n" + "\r\n" +
                          kEsc + "[1;37m " + std::string(29, '\xDC') + "\r\n" + " " + kEsc +
                          "[0;30;47m  Highest Uploads/Downloads  " + kEsc + "[0m \r\n" + kEsc +
                          "[1;30m " + std::string(29, '\xDF') + "\r\n" + "\r\n";
// Shared by both headings. It ends in the grey sequence, so the title appended to it prints grey
// until the reset that follows.
const std::string kRule = kEsc + "[1;37m\xC4" + kEsc + "[1;36m\xC4" + kEsc + "[0;36m\xC4" + kEsc +
                          "[1;34m\xC4\xC4" + kEsc + "[0;34m" + std::string(6, '\xC4') + " " + kEsc +
                          "[1;30mTop " + kEsc + "[0m5" + kEsc + "[1;30m";
const std::string kUploaders = kRule + " Uploaders" + kEsc + "[0m\r\n\r\n";
const std::string kDownloaders = kRule + " Downloaders" + kEsc + "[0m\r\n\r\n";
// The last row already ends in a line break, so this opening one leaves a blank line before the
// \x01 mark.
const std::string kEnd = "\r\n\x01\r\n";

// "[p]", the blue arrow, the name column (name, space, grey, dots: 30 bytes), the figure.
std::string Row(char place, const std::string& name_column, const std::string& figure,
                const std::string& moved) {
  // Counts bytes, not screen columns: "Mel Okafor" is 10, plus a space, 7 for the grey sequence
  // and 12 dots, which makes 30. A miscounted expectation is thus reported here as well as in the
  // bulletin comparison.
  EXPECT_EQ(name_column.size(), 30u) << name_column;
  return kEsc + "[1;30m[" + kEsc + "[1;37m" + place + kEsc + "[1;30m]" + kEsc + "[0m" + " " + kEsc +
         "[0;34m\x1D " + kEsc + "[1;37m" + name_column + figure + kEsc + "[1;30mK " + moved +
         "\r\n";
}

// An empty place keeps the space that would follow a name: 1 + 7 + 22 = 30 bytes.
const std::string kNoName = " " + kGrey + Dots(22);
const std::string kZero = Spaces(10) + "0";

// Expected on standard output only; it is no part of the bulletin.
const std::string kClosing =
    "\r\nThank You For Using Best Xfer Leaders v1.00\xE1 for Halvorine. BEST-PCB.ANS Created.\r\n"
    "Support: Halvorine Systems, voice 555-0142, ask for Mel Okafor.\r\n";

class Best : public ::testing::Test {
 protected:
  // Two users with uploads, a skipped user above everyone, a tie among the downloads.
  void SmallBoard() {
    // The skipped user has the highest figures in both directions, so ignoring the flag would
    // change first place in both lists. Zero and negative totals must not take a place: two
    // uploaders and four downloaders remain, and empty rows fill each list to five.
    dir_.WriteUsers({
        Member("Dana Whitfield", 48211968, 301989888),
        Member("Sysop Hidden", 734003200, 912261120, 1),
        Member("Mel Okafor", 209715200, 95420416),
        Member("Wen Zhao", 0, 301989888),
        Member("Bartholomew Fitzgerald-Hayes", 0, 999),
        Member("Negative Nancy", -5, -70000),
    });
  }
  // Call SmallBoard first, since the program runs inside dir_ and reads its users there.
  testkit::RunResult Best_(const std::vector<std::string>& args = {}) {
    return testkit::Run("best", args, dir_.path());
  }
  TempDir dir_;
};

// Built during static initialization, so the constants it uses must stay defined above it. Figures
// are cut, not rounded: 48211968 gives 48,211. Dana and Wen tie at 301989888 and are expected in
// the order of their records.
const std::string kSmallBulletin =
    kHead + kUploaders +
    Row('1', "Mel Okafor " + kGrey + Dots(12), kGrey + Dots(3) + kWhite + "209,715", "Uploaded") +
    Row('2', "Dana Whitfield " + kGrey + Dots(8), kGrey + Dots(4) + kWhite + "48,211", "Uploaded") +
    Row('3', kNoName, kZero, "Uploaded") + Row('4', kNoName, kZero, "Uploaded") +
    Row('5', kNoName, kZero, "Uploaded") + "\r\n" + kDownloaders +
    Row('1', "Dana Whitfield " + kGrey + Dots(8), kGrey + Dots(3) + kWhite + "301,989",
        "Downloaded") +
    Row('2', "Wen Zhao " + kGrey + Dots(14), kGrey + Dots(3) + kWhite + "301,989", "Downloaded") +
    Row('3', "Mel Okafor " + kGrey + Dots(12), kGrey + Dots(4) + kWhite + "95,420", "Downloaded") +
    // Names beyond 22 characters are cut there, so the grey sequence stays whole.
    Row('4', "Bartholomew Fitzgerald " + kGrey, Spaces(8) + "999", "Downloaded") +
    Row('5', kNoName, kZero, "Downloaded") + kEnd;

TEST_F(Best, WritesBothListsAndIgnoresArguments) {
  SmallBoard();
  // Both passes share one directory, so the second must replace the first bulletin; appending to
  // it would fail the comparison.
  for (const std::vector<std::string>& args : {std::vector<std::string>{}, {"3", "extra"}}) {
    const auto run = Best_(args);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, kClosing);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(dir_.Read("best-pcb.ans"), kSmallBulletin);
    // The exact listing also catches any extra file left behind.
    EXPECT_EQ(dir_.Entries(), (std::vector<std::string>{"USERS.DAT", "best-pcb.ans"}));
  }
}

TEST_F(Best, BulletinStartsWithAFormFeedAndEndsWithTheEndMark) {
  SmallBoard();
  ASSERT_EQ(Best_().status, 0);
  const std::string bulletin = dir_.Read("best-pcb.ans");
  EXPECT_EQ(bulletin.substr(0, 3), "\x0C\r\n");
  // Seven bytes: the last row's line break, then the five bytes of kEnd.
  EXPECT_EQ(bulletin.substr(bulletin.size() - 7), "\r\n\r\n\x01\r\n");
}

}  // namespace
