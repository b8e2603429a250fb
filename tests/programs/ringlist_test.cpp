// ringlist end to end: the real binary in a scratch directory.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

#include "expected_layout.h"
#include "testkit.h"

namespace {

using boardfile::User;
using expected::kEsc;
using expected::kMissingUsers;
using testkit::TempDir;

// Builds one record of the user file. The city goes into second_text, and a skip of 1 keeps the
// user out of the ranking however many calls it has, as "Sysop Hidden" with 9999 shows.
User Member(std::string name, std::string city, std::int32_t calls, std::uint8_t skip = 0) {
  User user;
  user.name = std::move(name);
  user.second_text = std::move(city);
  user.calls = calls;
  user.skip_flag = skip;
  return user;
}

// Rows written out the long way, as the bulletin's layout gives them: a space, the green
// place number in two columns, a yellow dot and space, the name in 20 columns, the city in
// yellow in 25, the calls in 28.
std::string Row(const std::string& place2, const std::string& name20, const std::string& city25,
                const std::string& calls28) {
  // These widths are checked on the test's own literals, so a miscounted blank is reported here
  // instead of as a puzzling bulletin mismatch. EXPECT does not stop the run, so the row is still
  // returned.
  EXPECT_EQ(place2.size(), 2u);
  EXPECT_EQ(name20.size(), 20u);
  EXPECT_EQ(city25.size(), 25u);
  EXPECT_EQ(calls28.size(), 28u);
  return expected::RowHead("", place2, name20, city25) + kEsc + "[0m" + calls28 + "\r\n";
}

// 90 bytes: 5 for the colour, 79 for the dashes and equals signs, 4 for the reset and 2 for the
// line end.
const std::string kRule = kEsc + "[36m-" + std::string(77, '=') + "-" + kEsc + "[0m\r\n";
const std::string kCredit = expected::CreditLine(std::string(42, ' '), "RankRING");
// What follows the last row in each bulletin. Strings at this level are initialised in order of
// declaration, so this must stay below kRule and kCredit.
const std::string kEnd = kRule + kCredit + "\x01";

const std::string kUsage = " \r\nUsage: RINGLIST <#callers>\r\n";
const std::string kBannerMissing = "No ringlist.ban found.. header left empty!\r\n";
const std::string kClosing =
    "\r\nThank You For Using Rank Ringers v1.00\xE1 for Halvorine. RINGLIST.ANS Created.\r\n";

// Each test gets a fresh fixture and with it a directory of its own, so no bulletin or banner
// carries over from one test to the next.
class Ringlist : public ::testing::Test {
 protected:
  // Five users, of whom three can be placed: one is flagged to be skipped and one has no calls.
  // The two with 120 calls make a tie, and one name is longer than its column.
  void SmallBoard() {
    dir_.WriteUsers({
        Member("Dana Whitfield", "Portland, OR", 120),
        Member("Mel Okafor", "Tulsa, OK", 300),
        Member("Sysop Hidden", "Nowhere", 9999, 1),
        Member("Bartholomew Fitzgerald", "Kalamazoo, MI", 120),
        Member("Zero Calls", "Idle", 0),
    });
  }
  // The trailing underscore is needed because a member function cannot share the name of its
  // class.
  testkit::RunResult Ringlist_(const std::vector<std::string>& args) {
    return testkit::Run("ringlist", args, dir_.path());
  }
  TempDir dir_;
};

// The bulletin for SmallBoard with four places. The tie at 120 keeps the order of the user file,
// so Dana comes before Bartholomew, whose 22 characters are cut to 20. With nobody left for place
// 4, its row is still written, with blank name and city and 0 calls.
const std::string kSmallRows =
    Row(" 1", "Mel Okafor          ", "Tulsa, OK                ", std::string(25, ' ') + "300") +
    Row(" 2", "Dana Whitfield      ", "Portland, OR             ", std::string(25, ' ') + "120") +
    Row(" 3", "Bartholomew Fitzgera", "Kalamazoo, MI            ", std::string(25, ' ') + "120") +
    Row(" 4", std::string(20, ' '), std::string(25, ' '), std::string(27, ' ') + "0");

TEST_F(Ringlist, WritesTheBulletinWithoutABanner) {
  SmallBoard();
  const auto run = Ringlist_({"4"});
  EXPECT_EQ(run.status, 0);
  // A missing banner is a notice on stdout, not a failure: the status stays 0 and stderr stays
  // empty.
  EXPECT_EQ(run.out, kBannerMissing + kClosing +
                         "Support: Halvorine Systems, voice 555-0142, ask for Mel Okafor.\r\n");
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(dir_.Read("ringlist.ans"), kSmallRows + kEnd);
  // 4 rows of 105 bytes and an ending of 236 make 656. The figures do not come from Row or kEnd,
  // so a wrong width in those helpers shows here.
  EXPECT_EQ(dir_.Read("ringlist.ans").size(), 105u * 4 + 236);
}

TEST_F(Ringlist, HeadsTheBulletinWithTheBanner) {
  SmallBoard();
  // The last banner line ends in a bare \n and is expected back with \r\n, while the lines that
  // already have \r\n and the empty line between them stay as they are.
  dir_.Write("ringlist.ban", kEsc + "[1;37m\xdb\xdb Top Callers \xdb\xdb\r\n\r\n #  Name\n");
  // The second argument must change nothing.
  const auto run = Ringlist_({"4", "ignored"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out.find("No ringlist.ban"), std::string::npos);
  EXPECT_EQ(dir_.Read("ringlist.ans"),
            kEsc + "[1;37m\xdb\xdb Top Callers \xdb\xdb\r\n\r\n #  Name\r\n" + kSmallRows + kEnd);
}

TEST_F(Ringlist, OnePlaceWithoutABannerIs341Bytes) {
  SmallBoard();
  ASSERT_EQ(Ringlist_({"1"}).status, 0);
  EXPECT_EQ(dir_.Read("ringlist.ans").size(), 341u);
}

TEST_F(Ringlist, PlaceHundredKeepsItsThreeDigitsAndTheRowItsWidth) {
  std::vector<User> users;
  // Calls fall by one per user, so place n belongs to U(n-1) with 1001-n calls: place 100 is U99
  // with 901, place 99 is U98 with 902.
  for (int i = 0; i < 100; ++i) users.push_back(Member("U" + std::to_string(i), "C", 1000 - i));
  dir_.WriteUsers(users);
  ASSERT_EQ(Ringlist_({"150"}).status, 0);  // more than 100 places are served as 100
  const std::string bulletin = dir_.Read("ringlist.ans");
  EXPECT_EQ(bulletin.size(), 105u * 100 + 236);  // the row keeps its width
  // Written out by hand because Row takes a two-column place. The third digit uses up the space
  // that otherwise opens the row, which keeps it at 105 bytes.
  const std::string last = kEsc + "[32m100" + kEsc + "[0;33m. " + kEsc + "[0mU99" +
                           std::string(17, ' ') + kEsc + "[33mC" + std::string(24, ' ') + kEsc +
                           "[0m" + std::string(25, ' ') + "901\r\n";
  // The line end in front proves that no space precedes the number, and the rule behind it that no
  // row follows place 100.
  EXPECT_NE(bulletin.find("\r\n" + last + kRule), std::string::npos);
  EXPECT_NE(bulletin.find(Row("99", "U98" + std::string(17, ' '), "C" + std::string(24, ' '),
                              std::string(25, ' ') + "902")),
            std::string::npos);
}

TEST_F(Ringlist, ArgumentsThatEndTheRunBeforeAnyFileIsTouched) {
  SmallBoard();
  dir_.Write("ringlist.ans", "earlier");
  for (const expected::CountThatEndsTheRun& c : expected::kCountsThatEndTheRun) {
    const auto run = Ringlist_(c.args);
    const bool usage = !c.why.empty();
    EXPECT_EQ(run.status, usage ? 1 : 0) << ::testing::PrintToString(c.args);
    EXPECT_EQ(run.out, usage ? kUsage : "") << ::testing::PrintToString(c.args);
    EXPECT_EQ(run.err, usage ? "ringlist: " + c.why + "\n" : "")
        << ::testing::PrintToString(c.args);
    EXPECT_EQ(dir_.Entries(), (std::vector<std::string>{"USERS.DAT", "ringlist.ans"}));
    EXPECT_EQ(dir_.Read("ringlist.ans"), "earlier");
  }
}

TEST_F(Ringlist, AReadOnlyUserFileIsReadNormally) {
  if (testkit::UnderEmulator()) GTEST_SKIP() << "privileges cannot be dropped under the emulator";
  SmallBoard();
  // The unprivileged run reads the file through the permission for others. With no write bit set,
  // a program that opened it for writing as well would fail here. Privileges are dropped because
  // root is not held back by mode bits.
  std::filesystem::permissions(
      dir_ / "USERS.DAT", std::filesystem::perms::owner_read | std::filesystem::perms::others_read);
  const auto run =
      testkit::Run("ringlist", {"4"}, dir_.path(), {.prefix = {}, .drop_privileges = true});
  EXPECT_EQ(run.status, 0) << run.out << run.err;
  EXPECT_EQ(dir_.Read("ringlist.ans"), kSmallRows + kEnd);
}

TEST_F(Ringlist, AnUnreadableUserFileIsAccessDenied) {
  if (testkit::UnderEmulator()) GTEST_SKIP() << "privileges cannot be dropped under the emulator";
  SmallBoard();
  // Without the read bit for others, the unprivileged run cannot open the file.
  std::filesystem::permissions(dir_ / "USERS.DAT", std::filesystem::perms::owner_read);
  const auto run =
      testkit::Run("ringlist", {"4"}, dir_.path(), {.prefix = {}, .drop_privileges = true});
  // The exit status repeats the number in the runtime error line, and stderr names the file and
  // the reason.
  EXPECT_EQ(run.status, 5);
  EXPECT_EQ(run.out, "Runtime error 005 at 0001:0001.\r\n");
  EXPECT_EQ(run.err, "ringlist: USERS.DAT: Permission denied\n");
}

TEST_F(Ringlist, ABulletinThatMayNotBeWrittenIsLeftAndReportedAsAccessDenied) {
  SmallBoard();
  dir_.Write("ringlist.ans", "earlier");
  std::filesystem::permissions(dir_ / "ringlist.ans", std::filesystem::perms::owner_read |
                                                          std::filesystem::perms::others_read);
  // Under wine the missing write bits show as the read-only attribute, which Windows honours
  // for every user; elsewhere only an unprivileged run meets them.
  const auto run = testkit::Run("ringlist", {"4"}, dir_.path(),
                                {.prefix = {}, .drop_privileges = !testkit::UnderEmulator()});
  EXPECT_EQ(run.status, 5);
  EXPECT_EQ(run.out, "Runtime error 005 at 0004:0003.\r\n");
  EXPECT_EQ(dir_.Read("ringlist.ans"), "earlier");
  // No half-written or temporary file may stay behind after the failure.
  EXPECT_EQ(dir_.Entries(), (std::vector<std::string>{"USERS.DAT", "ringlist.ans"}));
}

// True when a listing of `dir` hands out an entry offset or inode number that does not fit
// 32 bits (ext4's hashed offsets, as a 64-bit process sees them, or qemu running a 32-bit
// one): read with the 64-bit call itself, whatever the build's own types.
bool ListsPast32Bits(const std::filesystem::path& dir) {
  const int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  alignas(8) char buffer[8192];
  bool past = false;
  for (long got; !past && (got = syscall(SYS_getdents64, fd, buffer, sizeof buffer)) > 0;) {
    for (long at = 0; at < got;) {
      std::uint64_t inode = 0;
      std::int64_t offset = 0;
      std::uint16_t length = 0;
      std::memcpy(&inode, buffer + at, sizeof inode);
      std::memcpy(&offset, buffer + at + 8, sizeof offset);
      std::memcpy(&length, buffer + at + 16, sizeof length);
      past = past || inode > std::numeric_limits<std::uint32_t>::max() ||
             offset > std::numeric_limits<std::int32_t>::max();
      at += length;
    }
  }
  close(fd);
  return past;
}

// A directory whose listing hands out offsets past 32 bits is read to its end: on a 32-bit
// system without 64-bit file offsets, readdir fails on such an entry, and the board's
// USERS.DAT would be "not found".
TEST_F(Ringlist, FindsTheUserFileInADirectoryListedPast32Bits) {
  SmallBoard();  // USERS.DAT in capitals: found through the listing
  if (!ListsPast32Bits(dir_.path())) {
    GTEST_SKIP() << "this file system's listing offsets fit 32 bits";
  }
  const auto run = Ringlist_({"4"});
  EXPECT_EQ(run.status, 0) << run.out << run.err;
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(dir_.Read("ringlist.ans"), kSmallRows + kEnd);
}

// A user file past 4 GiB (about 11.8 million records), a hole of empty records with one
// caller at its very end: every offset is read as 64 bits, the size included.
TEST_F(Ringlist, ReadsAUserFilePast4GiBToItsLastRecord) {
  constexpr std::uint64_t kEmptyRecords = (std::uint64_t{4} << 30) / 364 + 1000;
  const std::string last = boardfile::EncodeUsers({Member("Last Caller", "Far End", 77)});
  {
    // Found by its exact name, so that only the reading is tried, not the listing.
    std::ofstream out(dir_ / "users.dat", std::ios::binary);
    out.seekp(static_cast<std::streamoff>(kEmptyRecords * 364));
    out.write(last.data(), static_cast<std::streamsize>(last.size()));
    ASSERT_TRUE(out.flush());
  }
  ASSERT_GT(std::filesystem::file_size(dir_ / "users.dat"), std::uint64_t{4} << 30);
  const auto run = Ringlist_({"2"});
  EXPECT_EQ(run.status, 0) << run.out << run.err;
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(
      dir_.Read("ringlist.ans"),
      Row(" 1", "Last Caller         ", "Far End                  ", std::string(26, ' ') + "77") +
          Row(" 2", std::string(20, ' '), std::string(25, ' '), std::string(27, ' ') + "0") + kEnd);
}

// A directory whose listing fails is reported with the listing's error, never as a file
// that is not there: the user file, the banner (USERS.DAT found by its exact name, the
// banner through the listing). The earlier bulletin stays.
TEST_F(Ringlist, AListingThatFailsIsReportedWithItsReason) {
  if (testkit::UnderEmulator()) GTEST_SKIP() << "strace does not reach the emulator";
  if (!testkit::HaveTool("strace")) GTEST_SKIP() << "strace is not installed";
  const struct {
    std::string users;  // the user file's name on disk
    std::string error;  // injected into the listing of the board's directory
    std::string report, err;
    int status;
  } cases[] = {
      {"USERS.DAT", "EIO", "Runtime error 100 at 0001:0001.\r\n",
       "ringlist: users.dat: its directory cannot be listed: Input/output error\n", 100},
      {"USERS.DAT", "EACCES", "Runtime error 005 at 0001:0001.\r\n",
       "ringlist: users.dat: its directory cannot be listed: Permission denied\n", 5},
      {"users.dat", "EIO", "Runtime error 100 at 0003:0001.\r\n",
       "ringlist: ringlist.ban: its directory cannot be listed: Input/output error\n", 100},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.users + ", " + c.error);
    TempDir dir;
    TempDir logs;
    dir.WriteUsers({Member("Dana Whitfield", "Portland, OR", 120)}, c.users);
    dir.Write("ringlist.ans", "earlier");
    const auto before = dir.Snapshot();
    // Only the board directory's listings (-P), so that qemu's own do not count.
    const auto run =
        testkit::Run("ringlist", {"4"}, dir.path(),
                     {.prefix = {"strace", "-f", "-qq", "-o", (logs / "trace").string(), "-P",
                                 dir.path().string(), "-e", "trace=getdents64", "-e",
                                 "inject=getdents64:error=" + c.error + ":when=1"},
                      .drop_privileges = false});
    std::ifstream in(logs / "trace");
    const std::string trace{std::istreambuf_iterator<char>(in), {}};
    ASSERT_NE(trace.find("(INJECTED)"), std::string::npos) << trace;
    EXPECT_EQ(run.status, c.status) << run.out << run.err;
    EXPECT_EQ(run.out, c.report);
    EXPECT_EQ(run.err, c.err);
    EXPECT_EQ(dir.Snapshot(), before);
  }
}

// A directory that cannot be searched for a spelling (an I/O error on opening it, injected
// into the one open that follows the look for "users.dat" by its exact name) is reported
// with that error, never as a board without USERS.DAT. The earlier bulletin stays.
TEST_F(Ringlist, ADirectoryThatCannotBeSearchedIsReportedWithItsReason) {
  if (testkit::UnderEmulator()) GTEST_SKIP() << "strace does not reach the emulator";
  if (testkit::UnderQemu())
    GTEST_SKIP() << "qemu's own opens may come between the look-up and the open";
  if (!testkit::HaveTool("strace")) GTEST_SKIP() << "strace is not installed";
  const auto write_board = [](const TempDir& dir) {
    dir.WriteUsers({Member("Dana Whitfield", "Portland, OR", 120)}, "USERS.DAT");
    dir.Write("ringlist.ans", "earlier");
  };
  TempDir traced;
  TempDir logs;
  write_board(traced);
  const auto plain = testkit::Run("ringlist", {"4"}, traced.path(),
                                  {.prefix = {"strace", "-o", (logs / "trace").string(), "-e",
                                              "trace=openat,newfstatat,stat,lstat"},
                                   .drop_privileges = false});
  ASSERT_EQ(plain.status, 0) << plain.err;
  const int when = testkit::OrdinalAfter(logs / "trace", "\"users.dat\"", "openat");
  ASSERT_GT(when, 0) << "no look for users.dat by its exact name";

  TempDir dir;
  write_board(dir);
  const auto before = dir.Snapshot();
  const auto run = testkit::Run("ringlist", {"4"}, dir.path(),
                                {.prefix = {"strace", "-o", "/dev/null", "-e", "trace=openat", "-e",
                                            "inject=openat:error=EIO:when=" + std::to_string(when)},
                                 .drop_privileges = false});
  EXPECT_EQ(run.status, 100) << run.out << run.err;
  EXPECT_EQ(run.out, "Runtime error 100 at 0001:0001.\r\n");
  EXPECT_EQ(run.err, "ringlist: users.dat: its directory cannot be listed: Input/output error\n");
  EXPECT_EQ(dir.Snapshot(), before);
}

// A file opened whose own look (fstat) fails, or the bulletin's name whose look in its
// directory then fails, is not taken for a name changed meanwhile, to be looked up again: the
// run fails, naming the file and the look's error; the earlier bulletin is left as it was.
TEST_F(Ringlist, AFileThatCannotBeLookedAtOnceOpenedFailsWithItsReason) {
  if (testkit::UnderEmulator()) GTEST_SKIP() << "strace does not reach the emulator";
  if (testkit::UnderQemu())
    GTEST_SKIP() << "qemu's own looks may come between the open and its own";
  if (!testkit::HaveTool("strace")) GTEST_SKIP() << "strace is not installed";
  struct Case {
    std::string_view open;  // the open whose file's look fails, as the trace shows it
    int later;              // the look's place after the open's own (0)
    int status;
    std::string_view report;
    std::string_view err;
  };
  constexpr Case kCases[] = {
      {"\"USERS.DAT\", O_RDONLY", 0, 100, "Runtime error 100 at 0001:0001.\r\n",
       "ringlist: USERS.DAT: Input/output error\n"},
      {"\"ringlist.ans\", O_WRONLY", 0, 101, "Runtime error 101 at ",
       "ringlist: ringlist.ans: Input/output error\n"},
      // The look at the bulletin's name in the directory it is made in, after its open.
      {"\"ringlist.ans\", O_WRONLY", 1, 101, "Runtime error 101 at ",
       "ringlist: ringlist.ans: Input/output error\n"},
  };
  const auto write_board = [](const TempDir& dir) {
    dir.WriteUsers({Member("Dana Whitfield", "Portland, OR", 120)}, "USERS.DAT");
    dir.Write("ringlist.ans", "earlier");
  };
  TempDir traced;
  TempDir logs;
  write_board(traced);
  const auto plain = testkit::Run(
      "ringlist", {"4"}, traced.path(),
      {.prefix = {"strace", "-o", (logs / "trace").string(), "-e", "trace=openat,newfstatat"},
       .drop_privileges = false});
  ASSERT_EQ(plain.status, 0) << plain.err;
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::string(c.open) + " +" + std::to_string(c.later));
    const int after = testkit::OrdinalAfter(logs / "trace", c.open, "newfstatat");
    ASSERT_GT(after, 0) << "no look after the open";
    const int when = after + c.later;
    TempDir dir;
    write_board(dir);
    const auto before = dir.Snapshot();
    const auto run =
        testkit::Run("ringlist", {"4"}, dir.path(),
                     {.prefix = {"strace", "-o", "/dev/null", "-e", "trace=newfstatat", "-e",
                                 "inject=newfstatat:error=EIO:when=" + std::to_string(when)},
                      .drop_privileges = false});
    EXPECT_EQ(run.status, c.status) << run.out << run.err;
    EXPECT_TRUE(run.out.starts_with(c.report)) << run.out;
    EXPECT_EQ(run.err, c.err);
    EXPECT_EQ(dir.Snapshot(), before);
  }
}

}  // namespace
