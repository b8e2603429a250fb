#include "bulletin/banner.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <span>
#include <string>
#include <string_view>

#include "board/board_files.h"
#include "testkit.h"

namespace bbsrank {
namespace {

// Copies `banner` through CopyBanner into a fresh bulletin and returns the bulletin.
std::string CopiedBanner(const testkit::TempDir& dir, const std::string& banner) {
  dir.Write("test.ban", banner);
  testkit::InDir in(dir.path());
  Bulletin bulletin;
  EXPECT_FALSE(bulletin.Hold("test.ans"));
  EXPECT_FALSE(CopyBanner(bulletin, "test.ban"));
  EXPECT_FALSE(bulletin.Commit());
  return dir.Read("test.ans");
}

TEST(CopyBanner, LineEndsCtrlZAndEmptyBanners) {
  const std::string long_line(300, 'L');
  const std::string ansi_art = "\x1b[1;37m\xdc\xdc\xdb\x1b[0m";
  const struct {
    std::string banner;
    std::string bulletin;
  } cases[] = {
      {"", "\r\n"},
      {"\x1a", "\r\n"},
      {"\x1atrailing", "\r\n"},
      {"AB\r\nCD", "AB\r\nCD\r\n"},
      {"AB\r\nCD\r\n", "AB\r\nCD\r\n"},
      {"\r\n\r\n", "\r\n\r\n"},
      {"AB\r\n\x1a", "AB\r\n"},
      {"AB\r\n\x1amore\r\n", "AB\r\n"},
      {"AB\x1a"
       "CD",
       "AB\r\n"},
      // CR alone and LF alone end lines too.
      {"AB\rCD\r", "AB\r\nCD\r\n"},
      {"AB\nCD\n", "AB\r\nCD\r\n"},
      {"AB\n\nCD", "AB\r\n\r\nCD\r\n"},
      {"A\n\rB", "A\r\n\r\nB\r\n"},
      {"A\r\r\nB", "A\r\n\r\nB\r\n"},
      // Lines are copied whole, escape sequences and block graphics untouched.
      {long_line + "\r\nnext", long_line + "\r\nnext\r\n"},
      {ansi_art + "\r\n", ansi_art + "\r\n"},
      {std::string("\x00\x7f\xff", 3), std::string("\x00\x7f\xff\r\n", 5)},
  };
  testkit::TempDir dir;
  for (const auto& c : cases) {
    EXPECT_EQ(CopiedBanner(dir, c.banner), c.bulletin) << ::testing::PrintToString(c.banner);
  }
}

TEST(CopyBanner, EveryLineOfALongBannerIsCopied) {
  std::string banner;
  std::string expected;
  for (int i = 1; i <= 1000; ++i) {
    banner += "line " + std::to_string(i) + (i % 3 == 0 ? "\n" : "\r\n");
    expected += "line " + std::to_string(i) + "\r\n";
  }
  // A line end that falls on the boundary between two reads keeps its LF with its CR.
  std::string straddling(64 * 1024 - 1, 'x');
  straddling += "\r\ny";
  testkit::TempDir dir;
  EXPECT_EQ(CopiedBanner(dir, banner), expected);
  EXPECT_EQ(CopiedBanner(dir, straddling), straddling + "\r\n");
}

TEST(CopyBanner, MissingBannerIsReportedAndLeavesTheBulletinEmpty) {
  testkit::TempDir dir;
  testkit::InDir in(dir.path());
  Bulletin bulletin;
  ASSERT_FALSE(bulletin.Hold("test.ans"));
  EXPECT_FALSE(CopyBanner(bulletin, "noters.ban"));
  // The console line goes with the bulletin's outcome, in its place among the others.
  EXPECT_EQ(bulletin.notes(), std::vector<std::string>{"No noters.ban found.. header left empty!"});
  ASSERT_FALSE(bulletin.Commit());
  EXPECT_EQ(dir.Read("test.ans"), "");
}

TEST(CopyBanner, BannerNameIsFoundWhateverItsLetterCase) {
  testkit::TempDir dir;
  dir.Write("RINGLIST.BAN", "Upper\r\n");
  testkit::InDir in(dir.path());
  Bulletin bulletin;
  ASSERT_FALSE(bulletin.Hold("test.ans"));
  EXPECT_FALSE(CopyBanner(bulletin, "ringlist.ban"));
  ASSERT_FALSE(bulletin.Commit());
  EXPECT_EQ(dir.Read("test.ans"), "Upper\r\n");
}

// A SAUCE record written field by field: ID and version, title, author, group, date, file
// size, data type, file type, the four numbers (80 columns, 25 lines), the comment count,
// the flags and the font's name.
std::string Sauce(unsigned char data_type, unsigned char file_type, unsigned char flags,
                  std::string_view id = "SAUCE00") {
  std::string record(id);
  record += std::string(35, ' ') + std::string(20, ' ') + std::string(20, ' ') + "19940606";
  record += std::string(4, '\0');
  record += static_cast<char>(data_type);
  record += static_cast<char>(file_type);
  record += std::string("\x50\x00\x19\x00\x00\x00\x00\x00", 8);
  record += '\0';
  record += static_cast<char>(flags);
  record += std::string("IBM VGA") + std::string(15, '\0');
  return record;
}

std::span<const unsigned char> Bytes(const std::string& text) {
  return {reinterpret_cast<const unsigned char*>(text.data()), text.size()};
}

TEST(SauceRecord, AsksForIceColoursOnlyAsItsFlagsSay) {
  ASSERT_EQ(Sauce(1, 1, 1).size(), kSauceSize);
  const struct {
    const char* what;
    std::string record;
    bool ice;
  } cases[] = {
      {"ANSI with the non-blink flag", Sauce(1, 1, 0x01), true},
      {"the flag among others (8-pixel font, legacy aspect)", Sauce(1, 1, 0x0B), true},
      {"plain ASCII with it", Sauce(1, 0, 0x01), true},
      {"ANSiMation with it", Sauce(1, 2, 0x01), true},
      {"ANSI without it", Sauce(1, 1, 0x00), false},
      {"only the other flags", Sauce(1, 1, 0x1E), false},
      {"RIP script: no ANSI flags", Sauce(1, 3, 0x01), false},
      {"PCBoard: no ANSI flags", Sauce(1, 4, 0x01), false},
      {"not a character file", Sauce(2, 1, 0x01), false},
      {"a binary screen", Sauce(5, 40, 0x01), false},
      {"another ID", Sauce(1, 1, 0x01, "SAUCY00"), false},
      {"another version", Sauce(1, 1, 0x01, "SAUCE01"), false},
      {"a record cut short", Sauce(1, 1, 0x01).substr(1), false},
      {"nothing", "", false},
  };
  for (const auto& c : cases) EXPECT_EQ(SauceAsksForIceColours(Bytes(c.record)), c.ice) << c.what;
}

// The banner's SAUCE record, after its Ctrl-Z, is never copied; when the bulletin is drawn,
// its flag sets the screen's colours, and the copy still starts at the banner's first byte.
TEST(CopyBanner, ABannerWhoseSauceAsksForIceColoursIsDrawnInThem) {
  const std::string art = "\x1b[5;44mX\x1b[0m";
  const std::string long_art = std::string(70000, 'y') + "\r\n" + art;
  const struct {
    const char* what;
    std::string banner;
    std::string bulletin;
    bool ice;
  } cases[] = {
      {"iCE colours", art + "\x1a" + Sauce(1, 1, 0x01), art + "\r\n", true},
      {"blink", art + "\x1a" + Sauce(1, 1, 0x00), art + "\r\n", false},
      {"no record", art + "\x1a", art + "\r\n", false},
      {"a record after comments", art + "\x1a" + "COMNT" + std::string(64, 'c') + Sauce(1, 1, 1),
       art + "\r\n", true},
      {"a long banner", long_art + "\x1a" + Sauce(1, 1, 0x01), long_art + "\r\n", true},
  };
  testkit::TempDir dir;
  testkit::InDir in(dir.path());
  for (const auto& c : cases) {
    dir.Write("art.ban", c.banner);
    ScreenReader screen;
    Bulletin bulletin;
    ASSERT_FALSE(bulletin.Hold("art.ans"));
    bulletin.DrawOn(&screen);
    EXPECT_FALSE(CopyBanner(bulletin, "art.ban")) << c.what;
    ASSERT_FALSE(bulletin.Commit()) << c.what;
    EXPECT_EQ(dir.Read("art.ans"), c.bulletin) << c.what;
    const Screen drawn = screen.Finish();
    ASSERT_GT(drawn.rows(), 0) << c.what;
    const Cell& x = drawn.at(drawn.rows() - 1, 0);
    EXPECT_EQ(x.character, 'X') << c.what;
    EXPECT_EQ(x.background, c.ice ? 12 : 4) << c.what;
    EXPECT_EQ(x.blink, !c.ice) << c.what;
  }
}

// A board file is either not there (no entry in any letter case), there and open, or there
// but not to be read: then a failure with its DOS number.
TEST(OpenBoardFile, MissingOpenOrAFailure) {
  testkit::TempDir dir;
  dir.Write("present.dat", "x");
  dir.Write("readonly.dat", "x");
  std::filesystem::permissions(dir / "readonly.dat", std::filesystem::perms::owner_read);
  std::filesystem::create_directory(dir / "folder.dat");
  std::filesystem::create_symlink("present.dat", dir / "link.dat");
  std::filesystem::create_symlink("gone.dat", dir / "dangling.dat");
  testkit::InDir in(dir.path());
  const struct {
    const char* name;
    bool missing;
    int dos_number;  // 0: opened
  } cases[] = {
      {"", true, 0},
      {"missing.dat", true, 0},
      {"present.dat", false, 0},
      {"PRESENT.DAT", false, 0},
      {"readonly.dat", false, 0},
      {"folder.dat", false, 5},
      {"link.dat", false, 0},
      {"dangling.dat", true, 0},
  };
  for (const auto& c : cases) {
    InputFile file;
    const Failure opened = OpenBoardFile(file, c.name, FileRole::Banner);
    EXPECT_EQ(IsMissing(opened), c.missing) << c.name;
    EXPECT_EQ(opened.dos_number, c.missing ? 2 : c.dos_number) << c.name;
    if (opened) {
      EXPECT_EQ(opened.role, FileRole::Banner) << c.name;
      EXPECT_EQ(opened.step, FileStep::Open) << c.name;
    }
  }
}

}  // namespace
}  // namespace bbsrank
