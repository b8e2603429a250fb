// grabnums, sendnums, sendsize and grabsize end to end: the real binaries in a scratch
// directory, with the board totals from BBS.DAT.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "expected_layout.h"
#include "testkit.h"

namespace {

using expected::kEsc;
using expected::Spaces;
namespace fs = std::filesystem;
using boardfile::System;
using boardfile::User;
using testkit::TempDir;

// The four counters share one type, so swapping two arguments still compiles; the order is files
// up, files down, bytes up, bytes down. Ada in the small board has 5 files up, 30 down, 900000
// bytes up and 1000 down. A nonzero skip keeps the user out of the ranking.
User Member(std::string name, std::string city, std::int32_t upload_files,
            std::int32_t download_files, std::int32_t upload_bytes, std::int32_t download_bytes,
            std::uint8_t skip = 0) {
  User user;
  user.name = std::move(name);
  user.second_text = std::move(city);
  user.upload_files = upload_files;
  user.download_files = download_files;
  user.upload_bytes = upload_bytes;
  user.download_bytes = download_bytes;
  user.skip_flag = skip;
  return user;
}

// A row as the layout gives it: a space, the green place number in two columns, a yellow dot
// and space, the name in 20 columns, the second text in yellow in 24, the ranked counter
// right-aligned, " / ", the carried counter left-aligned; the two counters fill 25 columns.
std::string Row(const std::string& place2, const std::string& name20, const std::string& text24,
                const std::string& value, const std::string& carried) {
  // These are EXPECT checks because gtest's ASSERT macros cannot be used in a function that
  // returns a value. A wrong width is reported here, at the helper, as well as in the comparison
  // of the bulletin.
  EXPECT_EQ(place2.size(), 2u);
  EXPECT_EQ(name20.size(), 20u);
  EXPECT_EQ(text24.size(), 24u);
  // The split between the two counters depends on the program, 14 + 11 or 19 + 6 columns, so only
  // the sum can be checked here. SmallBulletin checks each column on its own.
  EXPECT_EQ(value.size() + carried.size(), 25u) << value << "|" << carried;
  return expected::RowHead("", place2, name20, text24) + kEsc + "[0m" + value + " / " + kEsc +
         "[0m" + carried + "\r\n";
}

// The rule and the two totals on one line; the totals fill 18 columns.
std::string TotalsLine(const std::string& first, const std::string& second) {
  // The split is 7 + 11 for the programs that rank file counts and 12 + 6 for those that rank
  // bytes.
  EXPECT_EQ(first.size() + second.size(), 18u) << first << "|" << second;
  return kEsc + "[36m-" + std::string(46, '=') + "[Totals:" + kEsc + "[1;37m " + first + " / " +
         second + kEsc + "[0;36m=-\r\n";
}

std::string CreditLine(const std::string& credit) {
  return expected::CreditLine(" ", credit);
}

// Expected on stdout when the directory has no ringlist.ban. With a banner present the output
// starts directly with what follows it.
const std::string kBannerMissing = "No ringlist.ban found.. header left empty!\r\n";

// The small board: each counter puts the users in a different order, the hidden sysop would
// top every list, and the fourth place stays empty.
std::vector<User> SmallBoard() {
  // By files downloaded the order is Ada 30, Cleo 8, Bartholomew 2; by bytes downloaded it is
  // Bartholomew 7000000, Ada 1000, Cleo 55. Idle Ian has zero in each counter and so gets no
  // place, which is why the fourth row is blank. Changing a number here means changing the rows in
  // kVariants too.
  return {
      Member("Ada Quist", "Reno, NV", 5, 30, 900000, 1000),
      Member("Bartholomew Fitzgerald", "Kalamazoo, Michigan, U.S.A", 12, 2, 400, 7000000),
      Member("Hidden Sysop", "Nowhere", 99999, 99999, 999999999, 999999999, 1),
      Member("Cleo Marsh", "Provo, UT", 1, 8, 123456789, 55),
      Member("Idle Ian", "Idle", 0, 0, 0, 0),
  };
}

// Four different totals, so that a total read from the wrong offset shows.
const System kTotals{.total_download_files = 11059,
                     .total_upload_files = 6470,
                     .total_download_bytes = 1954092800,
                     .total_upload_bytes = 1843396608};

// The two texts as they stand in a row, already padded or cut to 20 and 24 columns.
struct Person {
  std::string name20;
  std::string text24;
};
const Person kAda{"Ada Quist" + Spaces(11), "Reno, NV" + Spaces(16)};
// Both texts are longer than their columns: the name has 22 characters and loses its last two, the
// city has 26 and loses its final ".A".
const Person kBart{"Bartholomew Fitzgera", "Kalamazoo, Michigan, U.S"};
const Person kCleo{"Cleo Marsh" + Spaces(10), "Provo, UT" + Spaces(15)};
// A place with no user keeps its blank columns and shows 0 for both counters, so it is as wide as
// a filled one.
const Person kNobody{Spaces(20), Spaces(24)};

struct ExpectedRow {
  Person person;
  std::string value;    // the ranked counter in its column
  std::string carried;  // the carried counter in its column
};

// What differs between the four programs, and what each makes of the small board.
struct Variant {
  std::string program;
  std::string usage;
  std::string bulletin;
  std::string credit;
  std::string closing;
  // Column widths: w1 and w2 for the ranked and carried counters in a row, wt1 and wt2 for the
  // matching totals. w1 + w2 must be 25 and wt1 + wt2 must be 18, or the checks in Row and
  // TotalsLine fail.
  std::size_t w1, w2, wt1, wt2;
  std::vector<ExpectedRow> rows;  // places 1 to 4
  // The total of the ranked counter, right-aligned in wt1 columns; the total of the carried
  // counter follows, left-aligned in wt2. For grabnums these are the 11059 files and the
  // 1954092800 bytes downloaded.
  std::string first_total;
  std::string second_total;
};

// Must stay below kAda, kBart, kCleo and kNobody: globals in one source file are initialised in
// the order they are defined, and the rows copy those four. Placed above them, it would copy
// strings that are not yet constructed.
const std::vector<Variant> kVariants = {
    {"grabnums",
     "Usage: GRABNUMS <#downers>",
     "grabnums.ans",
     "RankGRABS",
     "Thank You For Using RankGrabs v1.01\xE1 for Halvorine. GRABNUMS.ANS Created.",
     14,
     11,
     7,
     11,
     {{kAda, Spaces(12) + "30", "1000" + Spaces(7)},
      {kCleo, Spaces(13) + "8", "55" + Spaces(9)},
      {kBart, Spaces(13) + "2", "7000000" + Spaces(4)},
      {kNobody, Spaces(13) + "0", "0" + Spaces(10)}},
     "  11059",
     "1954092800 "},
    {"sendnums",
     "Usage: SENDNUMS <#uppers>",
     "sendnums.ans",
     "RankSENDS",
     "Thank You For Using RankSends v1.01\xE1 for Halvorine. SENDNUMS.ANS Created.",
     14,
     11,
     7,
     11,
     {{kBart, Spaces(12) + "12", "400" + Spaces(8)},
      {kAda, Spaces(13) + "5", "900000" + Spaces(5)},
      {kCleo, Spaces(13) + "1", "123456789" + Spaces(2)},
      {kNobody, Spaces(13) + "0", "0" + Spaces(10)}},
     "   6470",
     "1843396608 "},
    {"sendsize",
     "Usage: SENDSIZE <#uppers>",
     "sendsize.ans",
     "RankSendV",
     "Thank You For Using RankSendV v1.01\xE1 for Halvorine. SENDSIZE.ANS Created.",
     19,
     6,
     12,
     6,
     {{kCleo, Spaces(10) + "123456789", "1" + Spaces(5)},
      {kAda, Spaces(13) + "900000", "5" + Spaces(5)},
      {kBart, Spaces(16) + "400", "12" + Spaces(4)},
      {kNobody, Spaces(18) + "0", "0" + Spaces(5)}},
     "  1843396608",
     "6470  "},
    {"grabsize",
     "Usage: GRABSIZE <#downers>",
     "grabsize.ans",
     "RankGrabV",
     "Thank You For Using RankGrabV v1.01\xE1 for Halvorine. GRABSIZE.ANS Created.",
     19,
     6,
     12,
     6,
     {{kBart, Spaces(12) + "7000000", "2" + Spaces(5)},
      {kAda, Spaces(15) + "1000", "30" + Spaces(4)},
      {kCleo, Spaces(17) + "55", "8" + Spaces(5)},
      {kNobody, Spaces(18) + "0", "0" + Spaces(5)}},
     "  1954092800",
     "11059 "},
};

const Variant& VariantNamed(const std::string& program) {
  for (const Variant& v : kVariants) {
    if (v.program == program) return v;
  }
  // gtest reports an exception thrown in a test body as a failure, so a misspelt name stops that
  // test with a clear message.
  throw std::logic_error("no variant " + program);
}

// The whole bulletin of `v` for the small board with 4 places and no banner.
std::string SmallBulletin(const Variant& v) {
  std::string bulletin;
  // There are four labels, so a variant may have at most four rows; a fifth would read past the
  // end of this array.
  const char* places[] = {" 1", " 2", " 3", " 4"};
  for (std::size_t i = 0; i < v.rows.size(); ++i) {
    const ExpectedRow& row = v.rows[i];
    // Row checks only the sum of the two widths, so a space moved from one column to the other
    // would pass there. These checks pin each column separately.
    EXPECT_EQ(row.value.size(), v.w1) << v.program;
    EXPECT_EQ(row.carried.size(), v.w2) << v.program;
    bulletin += Row(places[i], row.person.name20, row.person.text24, row.value, row.carried);
  }
  EXPECT_EQ(v.first_total.size(), v.wt1) << v.program;
  EXPECT_EQ(v.second_total.size(), v.wt2) << v.program;
  return bulletin + TotalsLine(v.first_total, v.second_total) + CreditLine(v.credit) + "\x01";
}

// gtest builds a new fixture object for each test, so each test starts with its own scratch
// directory holding just USERS.DAT and BBS.DAT. Tests that need another board or other totals
// write over those files before they run a program.
class Transfer : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_.WriteUsers(SmallBoard());
    dir_.Write("BBS.DAT", boardfile::EncodeSystem(kTotals));
  }
  // Runs in the fixture's directory with no wrapping command. Tests that use a directory of their
  // own, or that run the program under strace, call testkit::Run directly.
  testkit::RunResult Run(const std::string& program, const std::vector<std::string>& args,
                         bool drop_privileges = false) {
    return testkit::Run(program, args, dir_.path(),
                        {.prefix = {}, .drop_privileges = drop_privileges});
  }
  TempDir dir_;
};

TEST_F(Transfer, EachVariantRanksItsCounterAndShowsItsTotalsAndTexts) {
  for (const Variant& v : kVariants) {
    SCOPED_TRACE(v.program);
    // Without an argument the program prints its usage and exits with 1.
    const auto usage = Run(v.program, {});
    EXPECT_EQ(usage.status, 1);
    EXPECT_EQ(usage.out, " \r\n" + v.usage + "\r\n");

    // The second argument must have no effect: the output and the bulletin are those of a plain 4.
    const auto run = Run(v.program, {"4", "ignored"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, kBannerMissing + "\r\n" + v.closing + "\r\n");
    EXPECT_EQ(run.err, "");
    const std::string bulletin = dir_.Read(v.bulletin);
    EXPECT_EQ(bulletin, SmallBulletin(v));
    // 206 bytes are independent of the number of places: 100 for the totals line, 105 for the
    // credit line and 1 for the closing \x01 byte. Each row takes 108, so four places give 638.
    // The literal size also guards the helpers that build the expected text.
    EXPECT_EQ(bulletin.size(), 108u * 4 + 206);
  }
  // The system file must come out of all four runs unchanged, and the listing shows that only the
  // bulletins were added. Names are listed in byte order, upper case before lower case.
  EXPECT_EQ(dir_.Read("BBS.DAT"), boardfile::EncodeSystem(kTotals));
  EXPECT_EQ(dir_.Entries(),
            (std::vector<std::string>{"BBS.DAT", "USERS.DAT", "grabnums.ans", "grabsize.ans",
                                      "sendnums.ans", "sendsize.ans"}));
}

// One bulletin written out line by line, without and with the banner.
TEST_F(Transfer, GrabnumsBulletinByteForByte) {
  // Spelled out without Row, TotalsLine or CreditLine, so that a mistake in those helpers cannot
  // hide the same mistake in the program.
  const std::string rows =
      " \x1b[32m 1\x1b[0;33m. \x1b[0mAda Quist           \x1b[33mReno, NV                "
      "\x1b[0m            30 / \x1b[0m1000       \r\n"
      " \x1b[32m 2\x1b[0;33m. \x1b[0mCleo Marsh          \x1b[33mProvo, UT               "
      "\x1b[0m             8 / \x1b[0m55         \r\n"
      " \x1b[32m 3\x1b[0;33m. \x1b[0mBartholomew Fitzgera\x1b[33mKalamazoo, Michigan, U.S"
      "\x1b[0m             2 / \x1b[0m7000000    \r\n"
      " \x1b[32m 4\x1b[0;33m. \x1b[0m                    \x1b[33m                        "
      "\x1b[0m             0 / \x1b[0m0          \r\n";
  const std::string end =
      "\x1b[36m-==============================================[Totals:\x1b[1;37m   11059 / "
      "1954092800 \x1b[0;36m=-\r\n"
      " \x1b[33mRankGRABS \x1b[32mv\x1b[35m1\x1b[32m.\x1b[35m01 \x1b[31m- \x1b[0mVOSK\x1b[33m/"
      "\x1b[0mMURTA \x1b[33min \x1b[0m09\x1b[32m/\x1b[0m94\x1b[0m\r\n"
      "\x01";

  ASSERT_EQ(Run("grabnums", {"4"}).status, 0);
  EXPECT_EQ(dir_.Read("grabnums.ans"), rows + end);

  // The last banner line ends in a bare \n but is expected as \r\n in the bulletin, while the
  // lines that already end in \r\n stay as they are. This run also replaces the bulletin left by
  // the first one.
  dir_.Write("ringlist.ban", "\x1b[1;37m\xdb Top Downloaders \xdb\r\n\r\n #  Name\n");
  const auto run = Run("grabnums", {"4"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out,
            "\r\nThank You For Using RankGrabs v1.01\xE1 for Halvorine. GRABNUMS.ANS Created.\r\n");
  EXPECT_EQ(dir_.Read("grabnums.ans"),
            "\x1b[1;37m\xdb Top Downloaders \xdb\r\n\r\n #  Name\r\n" + rows + end);
}

TEST_F(Transfer, OnePlaceWithoutABannerIs314Bytes) {
  for (const Variant& v : kVariants) {
    ASSERT_EQ(Run(v.program, {"1"}).status, 0) << v.program;
    // One row of 108 bytes plus the fixed 206.
    EXPECT_EQ(dir_.Read(v.bulletin).size(), 314u) << v.program;
  }
}

TEST_F(Transfer, AHundredPlacesKeepTheirRowWidth) {
  // 150 places are asked for, but the size below is that of 100 rows, the upper limit.
  ASSERT_EQ(Run("sendsize", {"150"}).status, 0);
  const std::string bulletin = dir_.Read("sendsize.ans");
  EXPECT_EQ(bulletin.size(), 108u * 100 + 206);
  // The three-digit place takes over the column of the leading space, so the colour code follows
  // the line break directly and the row stays 108 bytes long. Places 1 to 99 have that space.
  EXPECT_NE(bulletin.find("\r\n" + kEsc + "[32m100" + kEsc + "[0;33m. "), std::string::npos);
}

// Columns narrower than a value keep its first characters.
TEST_F(Transfer, NarrowColumnsCutLongValues) {
  // The 7-digit file count meets the 6-column carried field of sendsize and is cut to 123456. Ada
  // has downloaded nothing, so grabnums leaves its first place empty.
  dir_.WriteUsers({Member("Ada Quist", "Reno, NV", 1234567, 0, 5000, 0)});
  dir_.Write("BBS.DAT", boardfile::EncodeSystem({.total_download_files = 12345678,
                                                 .total_upload_files = 7654321,
                                                 .total_download_bytes = 1,
                                                 .total_upload_bytes = 2}));

  ASSERT_EQ(Run("sendsize", {"1"}).status, 0);
  EXPECT_EQ(dir_.Read("sendsize.ans"),
            Row(" 1", kAda.name20, kAda.text24, Spaces(15) + "5000", "123456") +
                TotalsLine(Spaces(11) + "2", "765432") + CreditLine("RankSendV") + "\x01");

  ASSERT_EQ(Run("grabnums", {"1"}).status, 0);
  EXPECT_EQ(dir_.Read("grabnums.ans"),
            Row(" 1", kNobody.name20, kNobody.text24, Spaces(13) + "0", "0" + Spaces(10)) +
                TotalsLine("1234567", "1" + Spaces(10)) + CreditLine("RankGRABS") + "\x01");
}

TEST_F(Transfer, NegativeTotalsShowTheirSign) {
  dir_.Write("BBS.DAT", boardfile::EncodeSystem({.total_download_files = -1,
                                                 .total_upload_files = -1,
                                                 .total_download_bytes = -1,
                                                 .total_upload_bytes = -1}));
  for (const Variant& v : kVariants) {
    ASSERT_EQ(Run(v.program, {"1"}).status, 0) << v.program;
    // With wt1 = 7 the first total is five spaces and "-1". The line break in the search below
    // ties the match to the start of a line.
    const std::string totals = TotalsLine(Spaces(v.wt1 - 2) + "-1", "-1" + Spaces(v.wt2 - 2));
    EXPECT_NE(dir_.Read(v.bulletin).find("\r\n" + totals), std::string::npos) << v.program;
  }
}

// Only the four totals at 159 to 174 are read: the rest of the record, and anything after it,
// is the board's own business.
TEST_F(Transfer, BytesAroundTheTotalsChangeNothing) {
  // The second argument changes the bytes of the record outside the totals, and the 300 bytes
  // behind it make the file longer than the 241-byte record. Neither may alter the bulletin.
  dir_.Write("BBS.DAT", boardfile::EncodeSystem(kTotals, '\xff') + std::string(300, '\x5a'));
  for (const Variant& v : kVariants) {
    ASSERT_EQ(Run(v.program, {"4"}).status, 0) << v.program;
    EXPECT_EQ(dir_.Read(v.bulletin), SmallBulletin(v)) << v.program;
  }
}

TEST_F(Transfer, AFailingSystemFileEndsTheRunAndKeepsTheEarlierBulletin) {
  const std::string record = boardfile::EncodeSystem(kTotals);
  // A file that opens but is too short ends with 100 at 0002:0002; one that cannot be opened ends
  // with 2 or 5 at 0002:0001. The exit status equals the number in the report.
  const struct {
    std::string what;
    bool present;
    std::string bytes;
    bool unreadable;
    bool banner;
    int status;
    std::string report;
    std::string err;  // the start of stderr
  } cases[] = {
      {"240 bytes", true, record.substr(0, 240), false, false, 100,
       "Runtime error 100 at 0002:0002.\r\n",
       "grabsize: BBS.DAT: incomplete record (240 of 241 bytes)\n"},
      {"240 bytes, with banner", true, record.substr(0, 240), false, true, 100,
       "Runtime error 100 at 0002:0002.\r\n",
       "grabsize: BBS.DAT: incomplete record (240 of 241 bytes)\n"},
      {"empty", true, "", false, false, 100, "Runtime error 100 at 0002:0002.\r\n",
       "grabsize: BBS.DAT: incomplete record (0 of 241 bytes)\n"},
      {"missing", false, "", false, false, 2, "Runtime error 002 at 0002:0001.\r\n",
       "grabsize: BBS.DAT: "},
      {"unreadable", true, record, true, false, 5, "Runtime error 005 at 0002:0001.\r\n",
       "grabsize: BBS.DAT: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Leaves out just this case; GTEST_SKIP would end the whole test.
    if (c.unreadable && testkit::UnderEmulator()) continue;  // privileges cannot be dropped there
    TempDir dir;
    dir.WriteUsers(SmallBoard());
    dir.Write("grabsize.ans", "earlier");
    std::vector<std::string> entries = {"USERS.DAT", "grabsize.ans"};
    if (c.present) {
      dir.Write("BBS.DAT", c.bytes);
      // The expected names must be in the order Entries() gives, so BBS.DAT goes to the front, and
      // ringlist.ban is later added at the end.
      entries.insert(entries.begin(), "BBS.DAT");
    }
    if (c.unreadable) {
      // Only the owner may read the file now, so the run has to drop its privileges to be refused;
      // root would read it regardless of the mode.
      fs::permissions(dir / "BBS.DAT", fs::perms::owner_read);
      // The unprivileged run must still be allowed to replace the bulletin.
      fs::permissions(dir / "grabsize.ans",
                      fs::perms::owner_all | fs::perms::group_all | fs::perms::others_all);
    }
    if (c.banner) {
      dir.Write("ringlist.ban", "Banner\r\n");
      entries.push_back("ringlist.ban");
    }
    const auto run = testkit::Run("grabsize", {"4"}, dir.path(),
                                  {.prefix = {}, .drop_privileges = c.unreadable});
    EXPECT_EQ(run.status, c.status);
    // A missing banner is reported before the system file fails, so both messages are expected in
    // that order.
    EXPECT_EQ(run.out, (c.banner ? "" : kBannerMissing) + c.report);
    // Only the start is compared, because for the files that cannot be opened the table leaves out
    // the text after the file name.
    EXPECT_EQ(run.err.substr(0, c.err.size()), c.err) << run.err;
    // The run fails after the rows would have been produced, yet the old bulletin must survive
    // whole and no partial file may be left beside it.
    EXPECT_EQ(dir.Read("grabsize.ans"), "earlier");
    EXPECT_EQ(dir.Entries(), entries);
  }
}

// The disk fills while the banner and rows are written: that failure is reported, not the
// missing BBS.DAT that the run would have met next.
TEST_F(Transfer, AWriteFailureBeforeTheTotalsIsTheOneReported) {
  if (!testkit::HaveTool("strace")) GTEST_SKIP() << "strace is not installed";
  if (testkit::UnderEmulator()) GTEST_SKIP() << "strace cannot inject into the emulated program";
  // Sets up the second failure, which would give status 2 if the write error were passed over.
  fs::remove(dir_ / "BBS.DAT");
  // A short banner could sit in an output buffer until after BBS.DAT was looked for; 100000 bytes
  // make an early write far more likely.
  dir_.Write("ringlist.ban", std::string(100000, '\xdb') + "\r\n");
  dir_.Write("sendnums.ans", "earlier");
  const auto run = testkit::Run("sendnums", {"4"}, dir_.path(),
                                {.prefix = {"strace", "-f", "-o", "/dev/null", "-e", "trace=write",
                                            "-e", "inject=write:error=ENOSPC:when=1"},
                                 .drop_privileges = false});
  EXPECT_EQ(run.status, 101);
  EXPECT_EQ(run.out, "Runtime error 101 at 0004:0004.\r\n");
  EXPECT_EQ(run.err.substr(0, 23), "sendnums: sendnums.ans:") << run.err;
  EXPECT_EQ(dir_.Read("sendnums.ans"), "earlier");
  EXPECT_EQ(dir_.Entries(),
            (std::vector<std::string>{"USERS.DAT", "ringlist.ban", "sendnums.ans"}));
}

TEST_F(Transfer, AReadOnlySystemFileIsReadNormally) {
  if (testkit::UnderEmulator()) GTEST_SKIP() << "privileges cannot be dropped under the emulator";
  // Nobody may write the file, and the run drops its privileges so that the mode really applies.
  // Opening it for writing as well would fail here.
  fs::permissions(dir_ / "BBS.DAT",
                  fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  const auto run = Run("sendnums", {"4"}, /*drop_privileges=*/true);
  EXPECT_EQ(run.status, 0) << run.out << run.err;
  EXPECT_EQ(dir_.Read("sendnums.ans"), SmallBulletin(VariantNamed("sendnums")));
}

TEST_F(Transfer, FindsTheSystemFileWhateverItsLetterCase) {
  for (const std::string name : {"bbs.dat", "Bbs.Dat"}) {
    SCOPED_TRACE(name);
    // A new directory is needed because the one from SetUp already holds BBS.DAT.
    TempDir dir;
    dir.WriteUsers(SmallBoard());
    dir.Write(name, boardfile::EncodeSystem(kTotals));
    const auto run = testkit::Run("grabnums", {"4"}, dir.path());
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_EQ(dir.Read("grabnums.ans"), SmallBulletin(VariantNamed("grabnums")));
    std::vector<std::string> entries = {name, "USERS.DAT", "grabnums.ans"};
    // Where the system file sorts depends on its case: "Bbs.Dat" comes before USERS.DAT and
    // "bbs.dat" after it. The listing also shows that the file keeps the name it had.
    std::sort(entries.begin(), entries.end());
    EXPECT_EQ(dir.Entries(), entries);
  }
}

}  // namespace
