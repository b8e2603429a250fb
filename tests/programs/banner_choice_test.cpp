// The four transfer bulletins each take their own banner (grabnums.ban, ...) when it is there,
// in any letter case, and ringlist.ban otherwise; a banner of their own that is there but
// cannot be read is a failure, which ringlist.ban does not hide.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "suite.h"
#include "testkit.h"

namespace {

namespace fs = std::filesystem;
using testkit::TempDir;

// The order matters: ClosingLine() uses an entry's index here to pick from its own names[]. Each
// entry is also the stem of that program's banner and bulletin files.
constexpr std::string_view kTransfer[] = {"grabnums", "sendnums", "sendsize", "grabsize"};

const std::string kEarlier = "\x1b[0mThe earlier bulletin\r\n\x01";
const std::string kShared = "\x1b[1;34mThe shared banner\r\n\xdb\xdb callers \xdb\xdb\r\n";
const std::string kOwn = "\x1b[1;32mThe bulletin's own banner\r\n\xb0\xb1\xb2 transfers\r\n";

// Changes only a to z, so the dot stays: "grabnums.ban" gives "GRABNUMS.BAN".
std::string Upper(std::string_view name) {
  std::string upper(name);
  for (char& c : upper) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
  return upper;
}

// Each Board owns a fresh TempDir, so no case sees another's banners or bulletin. It starts
// without a banner; a test writes the ones it needs before calling Run().
struct Board {
  TempDir dir;
  explicit Board(std::string_view program) {
    suite::WriteBoard(
        dir,
        {.name = program, .count = "10", .bulletin = "", .banner = "", .reads_system_file = true},
        {.users = 40, .banner_bytes = 0});
  }
  testkit::RunResult Run(std::string_view program) const {
    return testkit::Run(program, {"10"}, dir.path());
  }
};

// The parameter is the program's name, and every file name follows from it: "sendsize" gives
// sendsize.ans and sendsize.ban.
class BannerChoice : public ::testing::TestWithParam<std::string_view> {
 protected:
  std::string program() const { return std::string(GetParam()); }
  std::string bulletin() const { return program() + ".ans"; }
  // With a banner found, this is the whole console output: an empty line, then the credit.
  std::string closing() const { return testkit::Lines({"", ClosingLine()}); }
  std::string ClosingLine() const {
    const std::string_view names[] = {"RankGrabs", "RankSends", "RankSendV", "RankGrabV"};
    // The search has no bound, so the parameter must be an entry of kTransfer. "sendsize" stops at
    // i = 2, which gives "RankSendV".
    std::size_t i = 0;
    while (kTransfer[i] != GetParam()) ++i;
    return "Thank You For Using " + std::string(names[i]) + " v1.01\xE1 for Halvorine. " +
           Upper(program()) + ".ANS Created.";
  }

  // The bulletin without any banner: the rows, the totals and the credit.
  std::string Bare() const {
    Board board(GetParam());
    const auto run = board.Run(GetParam());
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_EQ(run.out, testkit::Lines({"No ringlist.ban found.. header left empty!"}) + closing());
    return board.dir.Read(bulletin());
  }
};

TEST_P(BannerChoice, OwnBannerFirstThenTheSharedOne) {
  const std::string bare = Bare();
  struct Case {
    const char* what;
    const char* own_name;  // empty: no banner of its own
    bool shared;
    std::string starts_with;
  };
  // Both strings must outlive `cases` and stay unchanged, since Case keeps only their c_str()
  // pointers.
  std::string own_name = program() + ".ban";
  std::string own_capitals = Upper(own_name);
  const std::vector<Case> cases = {
      {"only the shared banner: the bytes as before", "", true, kShared},
      {"its own banner and the shared one", own_name.c_str(), true, kOwn},
      {"its own banner alone", own_name.c_str(), false, kOwn},
      {"its own banner in capitals", own_capitals.c_str(), true, kOwn},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Board board(GetParam());
    if (*c.own_name != '\0') board.dir.Write(c.own_name, kOwn);
    if (c.shared) board.dir.Write("ringlist.ban", kShared);
    const auto run = board.Run(GetParam());
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_EQ(run.out, closing());
    // The banner goes in front byte for byte and changes nothing after it. This holds because the
    // board behind `bare` was written with the same arguments.
    EXPECT_EQ(board.dir.Read(bulletin()), c.starts_with + bare);
  }
}

// ringlist keeps to ringlist.ban: a transfer bulletin's banner is not its business.
TEST_P(BannerChoice, RinglistDoesNotTakeATransferBanner) {
  // The board and the run are ringlist's; the parameter only names the banner that must be
  // ignored.
  Board board("ringlist");
  board.dir.Write(program() + ".ban", kOwn);
  const auto run = board.Run("ringlist");
  EXPECT_EQ(run.status, 0);
  // Only the start is compared, as closing() would give the transfer program's credit, not
  // ringlist's.
  EXPECT_TRUE(run.out.starts_with("No ringlist.ban found.. header left empty!\r\n")) << run.out;
}

TEST_P(BannerChoice, OwnBannerThatCannotBeReadIsAFailure) {
  struct Case {
    const char* what;
    bool posix_only;
  };
  for (const Case c : {Case{"directory", false}, Case{"unreadable", true}}) {
    SCOPED_TRACE(c.what);
    if (c.posix_only && testkit::UnderEmulator()) continue;
    Board board(GetParam());
    // A readable shared banner is there so that a wrong fallback would show, as a run with status
    // 0 and a new bulletin.
    board.dir.Write("ringlist.ban", kShared);
    board.dir.Write(bulletin(), kEarlier);
    fs::permissions(board.dir / bulletin(), fs::perms::all);  // the unprivileged run may replace it
    testkit::RunOptions options;
    // The string_view compares the text; == on two const char* would compare addresses.
    if (std::string_view(c.what) == "directory") {
      fs::create_directory(board.dir / (program() + ".ban"));
    } else {
      board.dir.Write(program() + ".ban", kOwn);
      // Removing the permissions does not stop root from reading, so this case also needs
      // drop_privileges.
      fs::permissions(board.dir / (program() + ".ban"), fs::perms::none);
      options.drop_privileges = true;
    }
    // Taken after the last setup step, so that any difference comes from the run: a replaced
    // bulletin or a file left behind.
    const auto before = board.dir.Snapshot();
    const auto entries = board.dir.Entries();
    const auto run = testkit::Run(GetParam(), {"10"}, board.dir.path(), options);
    EXPECT_EQ(run.status, 5) << run.out << run.err;
    EXPECT_EQ(run.out, "Runtime error 005 at 0003:0001.\r\n");
    // The text after the banner's name is left open; for grabnums the line must start "grabnums:
    // grabnums.ban: ".
    EXPECT_TRUE(run.err.starts_with(program() + ": " + program() + ".ban: ")) << run.err;
    EXPECT_EQ(board.dir.Snapshot(), before);
    EXPECT_EQ(board.dir.Entries(), entries);
  }
}

// The lambda puts the program's name at the end of each test's name. GoogleTest needs these to be
// unique and made of letters, digits or underscores, so a new kTransfer entry must be too.
INSTANTIATE_TEST_SUITE_P(Transfer, BannerChoice, ::testing::ValuesIn(kTransfer),
                         [](const auto& info) { return std::string(info.param); });

}  // namespace
