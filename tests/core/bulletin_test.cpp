#include "bulletin.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "testkit.h"

namespace bbsrank {
namespace {

namespace fs = std::filesystem;

unsigned ModeOf(const fs::path& path) {
  struct stat info;
  EXPECT_EQ(stat(path.c_str(), &info), 0);
  return info.st_mode & 07777;
}

TEST(Bulletin, CommitReplacesTheFileWhole) {
  testkit::TempDir dir;
  dir.Write("out.ans", "earlier");
  testkit::InDir in(dir.path());
  Bulletin bulletin;
  ASSERT_FALSE(bulletin.Hold("out.ans"));
  bulletin.Write(std::string(200000, 'b'));  // more than one buffer's worth
  bulletin.WriteLine("end");
  EXPECT_EQ(dir.Read("out.ans"), "earlier");
  ASSERT_FALSE(bulletin.Commit());
  EXPECT_EQ(dir.Read("out.ans"), std::string(200000, 'b') + "end\r\n");
  EXPECT_EQ(dir.Entries(), (std::vector<std::string>{"out.ans"}));
}

TEST(Bulletin, AnUncommittedBulletinLeavesTheEarlierOneAndNoTemporaryFile) {
  testkit::TempDir dir;
  dir.Write("out.ans", "earlier");
  {
    testkit::InDir in(dir.path());
    Bulletin bulletin;
    ASSERT_FALSE(bulletin.Hold("out.ans"));
    bulletin.Write(std::string(100000, 'x'));
    // No name is given to the new file before Commit, where the file system allows.
    EXPECT_EQ(dir.Entries().size(), testkit::MakesUnnamedFiles(dir.path()) ? 1u : 2u);
  }
  EXPECT_EQ(dir.Read("out.ans"), "earlier");
  EXPECT_EQ(dir.Entries(), (std::vector<std::string>{"out.ans"}));
}

TEST(Bulletin, KeepsThePermissionsOfTheFileItReplaces) {
  testkit::TempDir dir;
  dir.Write("out.ans", "earlier");
  fs::permissions(dir / "out.ans", static_cast<fs::perms>(0640));
  testkit::InDir in(dir.path());
  Bulletin bulletin;
  ASSERT_FALSE(bulletin.Hold("out.ans"));
  ASSERT_FALSE(bulletin.Commit());
  EXPECT_EQ(ModeOf(dir / "out.ans"), 0640u);
}

TEST(Bulletin, ANewBulletinGetsTheUsualPermissions) {
  testkit::TempDir dir;
  testkit::InDir in(dir.path());
  const mode_t old_mask = umask(022);
  Bulletin bulletin;
  ASSERT_FALSE(bulletin.Hold("new.ans"));
  ASSERT_FALSE(bulletin.Commit());
  umask(old_mask);
  EXPECT_EQ(ModeOf(dir / "new.ans"), 0644u);
}

TEST(Bulletin, ReplacesWhatASymbolicLinkPointsToAndKeepsTheLink) {
  testkit::TempDir dir;
  fs::create_directory(dir / "shared");
  dir.Write("shared/real.ans", "earlier");
  fs::create_symlink("shared/real.ans", dir / "out.ans");
  testkit::InDir in(dir.path());
  Bulletin bulletin;
  ASSERT_FALSE(bulletin.Hold("out.ans"));
  bulletin.Write("new");
  ASSERT_FALSE(bulletin.Commit());
  EXPECT_TRUE(fs::is_symlink(dir / "out.ans"));
  EXPECT_EQ(dir.Read("shared/real.ans"), "new");
  EXPECT_EQ(dir.Entries(), (std::vector<std::string>{"out.ans", "shared"}));
}

TEST(Bulletin, GivesTheNameTheNewFileAndLeavesOtherHardLinksTheOldOne) {
  testkit::TempDir dir;
  dir.Write("out.ans", "earlier");
  fs::create_hard_link(dir / "out.ans", dir / "copy.ans");
  testkit::InDir in(dir.path());
  Bulletin bulletin;
  ASSERT_FALSE(bulletin.Hold("out.ans"));
  bulletin.Write("new");
  ASSERT_FALSE(bulletin.Commit());
  EXPECT_EQ(dir.Read("out.ans"), "new");
  EXPECT_EQ(dir.Read("copy.ans"), "earlier");
  EXPECT_EQ(fs::hard_link_count(dir / "out.ans"), 1u);
}

TEST(Bulletin, ReplacesAnEntryOfAnotherLetterCaseUnderItsOwnSpelling) {
  testkit::TempDir dir;
  dir.Write("OUT.ANS", "earlier");
  testkit::InDir in(dir.path());
  Bulletin bulletin;
  ASSERT_FALSE(bulletin.Hold("out.ans"));
  bulletin.Write("new");
  ASSERT_FALSE(bulletin.Commit());
  EXPECT_EQ(dir.Entries(), (std::vector<std::string>{"OUT.ANS"}));
  EXPECT_EQ(dir.Read("OUT.ANS"), "new");
}

TEST(Bulletin, ACreateThatFailsIsReportedWithItsDosNumber) {
  testkit::TempDir dir;
  testkit::InDir in(dir.path());
  Bulletin bulletin;
  const Failure failure = bulletin.Hold("no-such-dir/out.ans");
  EXPECT_EQ(failure.dos_number, 2);
  EXPECT_EQ(failure.step, FileStep::Create);
  // Not there: named as it was looked for.
  EXPECT_EQ(failure.file, "no-such-dir/out.ans");
}

}  // namespace
}  // namespace bbsrank
