// What every program of the suite does alike, as one table over the suite: the user file
// missing, short or empty; the board's files in other spellings; a full disk.
#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

#include "expected_layout.h"
#include "suite.h"
#include "testkit.h"

namespace {

using expected::kMissingUsers;
using suite::Program;
using testkit::TempDir;

const std::string kEarlier = "earlier";
const std::string kShortRead = "Runtime error 100 at 0001:0002.\r\n";

std::string Upper(std::string_view name) {
  std::string upper(name);
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return upper;
}

class EveryProgram : public ::testing::TestWithParam<Program> {
 protected:
  const Program& program() const { return GetParam(); }
  std::string bulletin() const { return std::string(program().bulletin); }

  testkit::RunResult Run(const std::vector<std::string>& args,
                         const std::vector<std::string>& prefix = {}) {
    return testkit::Run(program().name, args, dir_.path(),
                        {.prefix = prefix, .drop_privileges = false});
  }
  testkit::RunResult Run() { return Run(suite::Arguments(program())); }

  TempDir dir_;
};

TEST_P(EveryProgram, AMissingUserFileEndsTheRunBeforeAnythingIsTouched) {
  // Before the count is looked at, for a program that takes one.
  std::vector<std::vector<std::string>> arguments = {suite::Arguments(program())};
  if (!program().count.empty()) arguments.push_back({});
  for (const auto& args : arguments) {
    const auto run = Run(args);
    // DOS's "file not found", and a plain line that says where it was looked for.
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.out, kMissingUsers);
    EXPECT_TRUE(run.err.starts_with(std::string(program().name) + ": USERS.DAT: not found in "))
        << run.err;
    EXPECT_EQ(dir_.Entries(), std::vector<std::string>{});
  }
}

TEST_P(EveryProgram, AShortOrEmptyUserFileFailsWithError100AndTouchesNoBulletin) {
  suite::WriteBoard(dir_, program(), {.users = 5, .banner_bytes = 100});
  const std::string users = dir_.Read("USERS.DAT");
  const struct {
    std::string users;
    std::string detail;
  } cases[] = {
      {users + "partial", "incomplete record at byte 1820 (7 of 364 bytes)"},
      {users + "x", "incomplete record at byte 1820 (1 of 364 bytes)"},
      {users.substr(0, 5 * 364 - 1), "incomplete record at byte 1456 (363 of 364 bytes)"},
      {users.substr(0, 364 + 100), "incomplete record at byte 364 (100 of 364 bytes)"},
      {"", "incomplete record at byte 0 (0 of 364 bytes)"},
  };
  for (const bool earlier : {true, false}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(c.detail + (earlier ? ", an earlier bulletin" : ", no bulletin yet"));
      dir_.Write("USERS.DAT", c.users);
      if (earlier) dir_.Write(bulletin(), kEarlier);
      const auto before = dir_.Snapshot();
      const auto entries = dir_.Entries();
      const auto run = Run();
      EXPECT_EQ(run.status, 100);
      EXPECT_EQ(run.out, kShortRead);
      EXPECT_EQ(run.err, std::string(program().name) + ": USERS.DAT: " + c.detail + "\n");
      EXPECT_EQ(dir_.Snapshot(), before);
      EXPECT_EQ(dir_.Entries(), entries);
    }
    std::filesystem::remove(dir_ / bulletin());
  }
}

// Files copied from DOS keep their capitals: the board's files are found whatever their
// letter case, the first spelling in byte order when there are several and none is exact,
// and the bulletin is replaced under its own spelling.
TEST_P(EveryProgram, FindsTheBoardsFilesInOtherSpellings) {
  if (!testkit::HaveFakeClock()) GTEST_SKIP() << "faketime is not installed";
  const std::vector<std::string> args = suite::Arguments(program());
  // The bulletin from files under their own names, for comparison.
  TempDir plain;
  suite::WriteBoard(plain, program(), {.users = 40, .banner_bytes = 300});
  ASSERT_EQ(testkit::Run(program().name, args, plain.path(),
                         {.prefix = suite::FrozenClock(), .drop_privileges = false})
                .status,
            0);
  const std::string expected = plain.Read(program().bulletin);

  suite::WriteBoard(dir_, program(), {.users = 40, .banner_bytes = 300});
  std::filesystem::rename(dir_ / "USERS.DAT", dir_ / "Users.Dat");
  std::filesystem::rename(dir_ / "BBS.DAT", dir_ / "bbs.Dat");
  // Two spellings of the bulletin and the banner: the first in byte order is the one used.
  // Windows holds one spelling of a name, so under the emulator there is only one.
  const bool two_spellings = !testkit::UnderEmulator();
  const std::string upper = Upper(program().bulletin);
  const std::string other = static_cast<char>(std::tolower(upper[0])) + upper.substr(1);
  dir_.Write(upper, kEarlier);
  if (two_spellings) dir_.Write(other, kEarlier);
  if (!program().banner.empty()) {
    const std::string banner = plain.Read(program().banner);
    std::filesystem::remove(dir_ / program().banner);
    dir_.Write(Upper(program().banner), banner);
    if (two_spellings) {
      dir_.Write(static_cast<char>(std::toupper(program().banner[0])) +
                     std::string(program().banner.substr(1)),
                 "the banner's second spelling\r\n");
    }
  }
  const auto entries = dir_.Entries();
  const auto run = testkit::Run(program().name, args, dir_.path(),
                                {.prefix = suite::FrozenClock(), .drop_privileges = false});
  EXPECT_EQ(run.status, 0) << run.out << run.err;
  EXPECT_EQ(dir_.Entries(), entries);
  EXPECT_TRUE(dir_.Read(upper) == expected) << upper << " is not the bulletin";
  if (two_spellings) {
    EXPECT_EQ(dir_.Read(other), kEarlier);
  }
}

// The disk fills while the bulletin is written: the real write fails.
TEST_P(EveryProgram, AFullDiskLeavesTheEarlierBulletinAndNoTemporaryFile) {
  if (!testkit::HaveTool("strace")) GTEST_SKIP() << "strace is not installed";
  if (testkit::UnderEmulator()) GTEST_SKIP() << "strace cannot inject into the emulated program";
  suite::WriteBoard(dir_, program(), {.users = 40, .banner_bytes = 300});
  dir_.Write(bulletin(), kEarlier);
  const auto before = dir_.Snapshot();
  const auto entries = dir_.Entries();
  const auto run =
      Run(suite::Arguments(program()), {"strace", "-f", "-o", "/dev/null", "-e", "trace=write",
                                        "-e", "inject=write:error=ENOSPC:when=1"});
  EXPECT_EQ(run.status, 101);
  EXPECT_EQ(run.out, "Runtime error 101 at 0004:0004.\r\n");
  EXPECT_TRUE(run.err.starts_with(std::string(program().name) + ": " + bulletin() + ": "))
      << run.err;
  EXPECT_EQ(dir_.Snapshot(), before);
  EXPECT_EQ(dir_.Entries(), entries);
}

INSTANTIATE_TEST_SUITE_P(Suite, EveryProgram, ::testing::ValuesIn(suite::kSuite),
                         [](const ::testing::TestParamInfo<Program>& info) {
                           return suite::ProgramName(info.param);
                         });

}  // namespace
