#include "bulletin/bulletin.h"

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

// The umask is read by changing it: it must be back for every later file of the run.
TEST(Bulletin, EveryNewBulletinOfARunGetsTheUmasksPermissions) {
  struct Case {
    mode_t mask;
    unsigned mode;
  };
  constexpr Case kCases[] = {{022, 0644}, {027, 0640}, {077, 0600}, {0, 0666}};
  for (const Case& c : kCases) {
    SCOPED_TRACE("umask " + std::to_string(c.mask));
    testkit::TempDir dir;
    testkit::InDir in(dir.path());
    const mode_t old_mask = umask(c.mask);
    for (const char* name : {"first.ans", "second.ans", "third.ans"}) {
      Bulletin bulletin;
      ASSERT_FALSE(bulletin.Hold(name));
      ASSERT_FALSE(bulletin.Commit());
    }
    const mode_t mask_after = umask(old_mask);
    EXPECT_EQ(mask_after, c.mask);
    for (const char* name : {"first.ans", "second.ans", "third.ans"}) {
      EXPECT_EQ(ModeOf(dir / name), c.mode) << name;
    }
  }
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

// ---- Several bulletins held at once -------------------------------------------------------

TEST(Bulletin, BulletinsCommittedTogetherFailOnlyOneByOne) {
  testkit::TempDir dir;
  for (const char* name : {"a.ans", "c.ans", "d.ans"}) dir.Write(name, "earlier");
  fs::create_directory(dir / "b.ans");  // a directory cannot be replaced
  testkit::InDir in(dir.path());
  std::vector<Bulletin> bulletins(4);
  const char* const names[] = {"a.ans", "b.ans", "c.ans", "d.ans"};
  for (std::size_t i = 0; i < bulletins.size(); ++i) {
    (void)bulletins[i].Hold(names[i]);
    bulletins[i].Write(std::string("new ") + names[i]);
  }
  // A failure while it is written (a board file that cannot be read) drops it at once.
  bulletins[2].Fail(Failure{.dos_number = 100,
                            .role = FileRole::SystemFile,
                            .step = FileStep::Read,
                            .file = "BBS.DAT",
                            .detail = "short"});
  EXPECT_EQ(dir.Entries().size(), testkit::MakesUnnamedFiles(dir.path()) ? 4u : 6u);
  std::vector<Bulletin*> all;
  for (Bulletin& bulletin : bulletins) all.push_back(&bulletin);
  const std::vector<Failure> failures = CommitTogether(all);
  ASSERT_EQ(failures.size(), 4u);
  EXPECT_FALSE(failures[0]);
  EXPECT_EQ(failures[1].dos_number, 5);
  EXPECT_EQ(failures[1].step, FileStep::Create);
  EXPECT_EQ(failures[1].file, "b.ans");
  EXPECT_EQ(failures[2].dos_number, 100);
  EXPECT_EQ(failures[2].file, "BBS.DAT");
  EXPECT_FALSE(failures[3]);
  EXPECT_EQ(dir.Read("a.ans"), "new a.ans");
  EXPECT_TRUE(fs::is_directory(dir / "b.ans"));
  EXPECT_EQ(dir.Read("c.ans"), "earlier");
  EXPECT_EQ(dir.Read("d.ans"), "new d.ans");
  EXPECT_EQ(dir.Entries(), (std::vector<std::string>{"a.ans", "b.ans", "c.ans", "d.ans"}));
}

// A bulletin and its plain copy stand or fall together; the other sets go on.
TEST(Bulletin, BulletinsCommittedInSetsStandOrFallWithTheirSet) {
  testkit::TempDir dir;
  const char* const names[] = {"a.ans", "a.asc", "b.ans", "b.asc", "c.ans", "c.asc", "d.ans"};
  for (const char* name : names) dir.Write(name, "earlier");
  fs::remove(dir / "b.ans");
  fs::create_directory(dir / "b.ans");  // a directory cannot be replaced
  testkit::InDir in(dir.path());
  std::vector<Bulletin> bulletins(std::size(names));
  for (std::size_t i = 0; i < bulletins.size(); ++i) {
    (void)bulletins[i].Hold(names[i]);
    bulletins[i].Write(std::string("new ") + names[i]);
  }
  // The second of its set fails while it is written.
  bulletins[1].Fail(Failure{.dos_number = 101,
                            .role = FileRole::Bulletin,
                            .step = FileStep::Write,
                            .file = "a.asc",
                            .detail = {}});
  std::vector<Bulletin*> all;
  for (Bulletin& bulletin : bulletins) all.push_back(&bulletin);
  const std::size_t sets[] = {2, 2, 2, 1};
  const std::vector<Failure> failures = CommitSets(all, sets);
  ASSERT_EQ(failures.size(), 7u);
  EXPECT_EQ(failures[0].dos_number, 5);
  EXPECT_EQ(failures[0].step, FileStep::Rename);
  EXPECT_EQ(failures[0].file, "a.ans");
  EXPECT_EQ(failures[1].dos_number, 101);
  EXPECT_EQ(failures[2].step, FileStep::Create);
  EXPECT_EQ(failures[2].file, "b.ans");
  EXPECT_EQ(failures[3].step, FileStep::Rename);
  EXPECT_EQ(failures[3].file, "b.asc");
  for (std::size_t i = 4; i < 7; ++i) EXPECT_FALSE(failures[i]) << names[i];
  for (const char* kept : {"a.ans", "a.asc", "b.asc"}) EXPECT_EQ(dir.Read(kept), "earlier") << kept;
  EXPECT_TRUE(fs::is_directory(dir / "b.ans"));
  for (const char* written : {"c.ans", "c.asc", "d.ans"}) {
    EXPECT_EQ(dir.Read(written), std::string("new ") + written);
  }
  EXPECT_EQ(dir.Entries().size(), std::size(names));
}

TEST(Bulletin, HoldsANameOfAnyLetterCaseInAnotherDirectory) {
  testkit::TempDir dir;
  fs::create_directory(dir / "board");
  dir.Write("board/OUT.ANS", "earlier");
  testkit::InDir in(dir.path());
  Bulletin there;
  ASSERT_FALSE(there.Hold("board", "out.ans"));
  there.Write("new");
  ASSERT_FALSE(there.Commit());
  EXPECT_EQ(dir.Read("board/OUT.ANS"), "new");
  EXPECT_EQ(dir.Entries(), (std::vector<std::string>{"board"}));
  Bulletin here;
  ASSERT_FALSE(here.Hold(".", "out.ans"));
  ASSERT_FALSE(here.Commit());
  EXPECT_EQ(dir.Read("out.ans"), "");
}

TEST(Bulletin, HoldsUpToTheListsSizeAtOnce) {
  testkit::TempDir dir;
  testkit::InDir in(dir.path());
  std::vector<Bulletin> held(ReplacementFile::kMaxHeldFiles);
  for (std::size_t i = 0; i < held.size(); ++i) {
    ASSERT_FALSE(held[i].Hold("b" + std::to_string(i) + ".ans"));
  }
  Bulletin one_more;
  const Failure failure = one_more.Hold("more.ans");
  EXPECT_EQ(failure.dos_number, 4);  // too many open files
  EXPECT_EQ(failure.file, "more.ans");
  EXPECT_EQ(failure.detail, "Too many files held at once");
  held.front().Fail(Failure{.dos_number = 5,
                            .role = FileRole::Bulletin,
                            .step = FileStep::Write,
                            .file = "B0.ANS",
                            .detail = "dropped"});
  Bulletin in_its_place;
  EXPECT_FALSE(in_its_place.Hold("more.ans"));
}

// ---- A writer used in the wrong order is stopped -------------------------------------------

using ReplacementFileDeathTest = ::testing::Test;

TEST_F(ReplacementFileDeathTest, AVerbOutOfTurnEndsTheRunInsteadOfRenamingTheWrongFile) {
  testkit::TempDir dir;
  testkit::InDir in(dir.path());
  EXPECT_DEATH(
      {
        ReplacementFile file;
        (void)file.Write("x", 1);
      },
      "misused: Write");
  EXPECT_DEATH(
      {
        ReplacementFile file;
        if (!file.Begin("out.ans")) (void)file.Rename();
      },
      "misused: Rename before Sync");
  EXPECT_DEATH(
      {
        ReplacementFile file;
        if (!file.Begin("out.ans")) (void)file.Begin("other.ans");
      },
      "misused: Begin while a file is held");
  EXPECT_DEATH(
      {
        ReplacementFile file;
        if (!file.Begin("out.ans") && !file.Sync() && !file.Rename()) (void)file.Sync();
      },
      "misused: Sync");
  // Only the file that was renamed before the second Sync; no new file is left.
  EXPECT_EQ(dir.Entries(), std::vector<std::string>{"out.ans"});
}

}  // namespace
}  // namespace bbsrank
