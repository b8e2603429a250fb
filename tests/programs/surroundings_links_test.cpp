// The bulletin writer among symbolic links: loops and chains at the kernel's limit, dangling
// links, links planted by another user (in a sticky directory, in the board's directory, as
// any link of a chain, in the directory --into names), and a link to a name at the file
// system's limit. A link is followed only when it is trusted; the earlier bulletin and the
// links stay as they were otherwise, and nothing is left behind.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "suite.h"
#include "surroundings.h"
#include "testkit.h"

namespace surroundings {
namespace {

namespace fs = std::filesystem;
using suite::Program;
using testkit::TempDir;

// ---- Symbolic links: the kernel's verdict ------------------------------------------------

// A chain of `length` links ringlist.ans -> link1 -> ... -> the last link -> `end`.
void MakeChain(const TempDir& dir, int length, const std::string& end) {
  std::string from = "ringlist.ans";
  for (int i = 1; i < length; ++i) {
    const std::string next = "link" + std::to_string(i);
    fs::create_symlink(next, dir / from);
    from = next;
  }
  fs::create_symlink(end, dir / from);
}

std::vector<std::string> LinksOf(const TempDir& dir) {
  std::vector<std::string> links;
  for (const std::string& entry : dir.Entries()) {
    if (fs::is_symlink(dir / entry))
      links.push_back(entry + " -> " + fs::read_symlink(dir / entry).string());
  }
  return links;
}

TEST_F(Surroundings, ALoopOfLinksFailsWithThree) {
  TempDir dir;
  suite::WriteBoard(dir, Ringlist(), {});
  fs::create_symlink("loop", dir / "ringlist.ans");
  fs::create_symlink("ringlist.ans", dir / "loop");
  const auto links = LinksOf(dir);
  const auto run = RunIn(Ringlist(), dir);
  EXPECT_EQ(run.status, 3) << run.out << run.err;
  EXPECT_EQ(run.out, ReportLine(3, 4, 3));
  EXPECT_EQ(LinksOf(dir), links);
}

TEST_F(Surroundings, AChainOfMoreThanFortyLinksFailsWithThree) {
  TempDir dir;
  suite::WriteBoard(dir, Ringlist(), {});
  dir.Write("real.ans", kEarlier);
  MakeChain(dir, 41, "real.ans");
  const auto links = LinksOf(dir);
  const auto run = RunIn(Ringlist(), dir);
  EXPECT_EQ(run.status, 3) << run.out << run.err;
  EXPECT_EQ(run.out, ReportLine(3, 4, 3));
  EXPECT_EQ(LinksOf(dir), links);
  EXPECT_EQ(dir.Read("real.ans"), kEarlier);
}

TEST_F(Surroundings, AChainOfLinksWithinTheLimitReplacesTheFileAtItsEnd) {
  const Clean clean = CleanRun(Ringlist());
  // Forty links is the limit itself.
  for (const int length : {1, 10, 40}) {
    SCOPED_TRACE(std::to_string(length) + " links");
    TempDir dir;
    suite::WriteBoard(dir, Ringlist(), {});
    dir.Write("real.ans", kEarlier);
    MakeChain(dir, length, "real.ans");
    const auto links = LinksOf(dir);
    const auto entries = dir.Entries();
    const auto run = RunIn(Ringlist(), dir);
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_EQ(dir.Read("real.ans"), clean.bulletin);
    EXPECT_EQ(LinksOf(dir), links);
    EXPECT_EQ(dir.Entries(), entries);
  }
}

TEST_F(Surroundings, ADanglingLinkGetsTheNewBulletinWhereItPoints) {
  const Clean clean = CleanRun(Ringlist());
  TempDir dir;
  suite::WriteBoard(dir, Ringlist(), {});
  fs::create_directory(dir / "shared");
  fs::create_symlink("shared/new.ans", dir / "ringlist.ans");
  const auto run = RunIn(Ringlist(), dir);
  EXPECT_EQ(run.status, 0) << run.out << run.err;
  EXPECT_TRUE(fs::is_symlink(dir / "ringlist.ans"));
  EXPECT_EQ(dir.Read("shared/new.ans"), clean.bulletin);
  EXPECT_EQ(fs::directory_iterator(dir / "shared")->path().filename(), "new.ans");
}

TEST_F(Surroundings, ALinkToAFileTheRunMayNotWriteFailsWithFive) {
  TempDir dir;
  suite::WriteBoard(dir, Ringlist(), {});
  dir.Write("real.ans", kEarlier);
  fs::permissions(dir / "real.ans", static_cast<fs::perms>(0644));  // root's; nobody may read
  fs::create_symlink("real.ans", dir / "ringlist.ans");
  const auto entries = dir.Entries();
  const auto run =
      testkit::Run("ringlist", {"10"}, dir.path(), {.prefix = {}, .drop_privileges = true});
  EXPECT_EQ(run.status, 5) << run.out << run.err;
  EXPECT_EQ(run.out, ReportLine(5, 4, 3));
  EXPECT_EQ(dir.Read("real.ans"), kEarlier);
  EXPECT_EQ(dir.Entries(), entries);
}

bool ProtectedSymlinks() {
  std::ifstream in("/proc/sys/fs/protected_symlinks");
  int value = 0;
  return (in >> value) && value != 0;
}

// In a sticky world-writable directory (such as /tmp) a link planted by another user at
// root's file, or into root's directory, is not followed by a root run: the run's own rule
// refuses it, whatever the kernel's protection of such links is set to.
TEST_F(Surroundings, ALinkPlantedByAnotherUserInAStickyDirectoryIsNotFollowed) {
  if (!IsRoot()) GTEST_SKIP() << "planting another user's link needs root";
  for (const bool dangling : {false, true}) {
    SCOPED_TRACE(dangling ? "dangling link" : "link to a file");
    TempDir dir;
    suite::WriteBoard(dir, Ringlist(), {});
    fs::permissions(dir.path(), static_cast<fs::perms>(01777));
    if (!dangling) dir.Write("victim", kEarlier);
    fs::create_symlink("victim", dir / "ringlist.ans");
    ASSERT_EQ(lchown((dir / "ringlist.ans").c_str(), 65534, 65534), 0);
    const auto entries = dir.Entries();
    const auto run = RunIn(Ringlist(), dir);
    EXPECT_EQ(run.status, 5) << run.out << run.err;
    EXPECT_EQ(run.out, ReportLine(5, 4, 3));
    EXPECT_EQ(run.err, "ringlist: ringlist.ans: Symbolic link not trusted (owner differs)\n");
    EXPECT_EQ(dir.Entries(), entries);
    if (!dangling) {
      EXPECT_EQ(dir.Read("victim"), kEarlier);
    }
  }
}

// Where the kernel protects such links, it refuses even one that the run's rule trusts (the
// board's user's link to its own file): the open is the kernel's to judge.
TEST_F(Surroundings, TheKernelsProtectionOfStickyDirectoriesIsKept) {
  if (!IsRoot()) GTEST_SKIP() << "planting another user's link needs root";
  if (!ProtectedSymlinks()) GTEST_SKIP() << "fs.protected_symlinks is off on this machine";
  TempDir dir;
  suite::WriteBoard(dir, Ringlist(), {});
  fs::permissions(dir.path(), static_cast<fs::perms>(01777));
  dir.Write("victim", kEarlier);
  ASSERT_EQ(chown((dir / "victim").c_str(), 65534, 65534), 0);
  fs::create_symlink("victim", dir / "ringlist.ans");
  ASSERT_EQ(lchown((dir / "ringlist.ans").c_str(), 65534, 65534), 0);
  const auto entries = dir.Entries();
  const auto run = RunIn(Ringlist(), dir);
  EXPECT_EQ(run.status, 5) << run.out << run.err;
  EXPECT_EQ(run.out, ReportLine(5, 4, 3));
  EXPECT_EQ(dir.Entries(), entries);
  EXPECT_EQ(dir.Read("victim"), kEarlier);
}

// Outside sticky directories the kernel follows any link; the run itself follows a link
// only when the run's user, root, or the owner of what it points to owns it. The board's
// directory belongs to the board's user (nobody), who may plant links in it.
struct PlantedCase {
  std::string_view what;
  const Program* program;
  std::string_view link;    // the name that is the link
  uid_t link_owner;         // who made the link
  uid_t target_owner;       // who owns the file it points to
  std::string_view report;  // empty: the run succeeds
  std::string_view shown;   // the stderr line's file name
};

const PlantedCase kPlantedCases[] = {
    {"a bulletin planted by the board's user at root's file", &suite::kSuite[0], "ringlist.ans",
     65534, 0, "Runtime error 005 at 0004:0003.\r\n", "ringlist.ans"},
    {"USERS.DAT planted by the board's user at root's file", &suite::kSuite[0], "USERS.DAT", 65534,
     0, "Runtime error 005 at 0001:0001.\r\n", "USERS.DAT"},
    {"BBS.DAT planted by the board's user at root's file", &suite::kSuite[2], "BBS.DAT", 65534, 0,
     "Runtime error 005 at 0002:0001.\r\n", "BBS.DAT"},
    {"a banner planted by the board's user at root's file", &suite::kSuite[0], "ringlist.ban",
     65534, 0, "Runtime error 005 at 0003:0001.\r\n", "ringlist.ban"},
    {"a bulletin linked by root", &suite::kSuite[0], "ringlist.ans", 0, 0, "", ""},
    {"a bulletin linked by the board's user to its own file", &suite::kSuite[0], "ringlist.ans",
     65534, 65534, "", ""},
    {"USERS.DAT linked by the board's user to its own file", &suite::kSuite[0], "USERS.DAT", 65534,
     65534, "", ""},
    {"BBS.DAT linked by root", &suite::kSuite[2], "BBS.DAT", 0, 0, "", ""},
};

class PlantedLink : public ::testing::TestWithParam<PlantedCase> {
 protected:
  void SetUp() override {
    if (testkit::UnderEmulator()) GTEST_SKIP() << "owners do not reach the emulator";
    if (!IsRoot()) GTEST_SKIP() << "planting another user's link needs root";
  }
};

TEST_P(PlantedLink, IsFollowedOnlyWhenItsOwnerIsTrusted) {
  const PlantedCase& param = GetParam();
  const Program& program = *param.program;
  const Clean clean = CleanRun(program);
  TempDir dir;
  suite::WriteBoard(dir, program, {});
  dir.Write(program.bulletin, kEarlier);
  ASSERT_EQ(chown(dir.path().c_str(), 65534, 65534), 0);
  ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
  // The file the link points to is the one that was under the link's name.
  const std::string real = "real-" + std::string(param.link);
  fs::rename(dir / param.link, dir / real);
  ASSERT_EQ(chown((dir / real).c_str(), param.target_owner, param.target_owner), 0);
  fs::create_symlink(real, dir / param.link);
  ASSERT_EQ(lchown((dir / param.link).c_str(), param.link_owner, param.link_owner), 0);
  const auto entries = dir.Entries();
  const auto before = dir.Snapshot();
  const auto run = RunIn(program, dir);
  if (param.report.empty()) {
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_EQ(run.out, clean.run.out);
    const std::string written =
        param.link == program.bulletin ? real : std::string(program.bulletin);
    EXPECT_TRUE(dir.Read(written) == clean.bulletin) << "not the bulletin a clean run writes";
    EXPECT_TRUE(fs::is_symlink(dir / param.link));
  } else {
    EXPECT_EQ(run.status, 5) << run.out << run.err;
    EXPECT_EQ(run.out, param.report);
    EXPECT_EQ(run.err, std::string(program.name) + ": " + std::string(param.shown) +
                           ": Symbolic link not trusted (owner differs)\n");
    EXPECT_EQ(dir.Snapshot(), before);
  }
  EXPECT_EQ(dir.Entries(), entries);
}

INSTANTIATE_TEST_SUITE_P(Surroundings, PlantedLink, ::testing::ValuesIn(kPlantedCases),
                         [](const ::testing::TestParamInfo<PlantedCase>& info) {
                           return ParamName(*info.param.program, info.param.what);
                         });

// A chain of links is followed only when every link of it is trusted: the first, the second
// and the last alike. Root's links are trusted in any run.
struct ChainCase {
  std::string_view what;
  std::vector<uid_t> link_owners;  // ringlist.ans -> link1 -> ... -> real.ans
  uid_t target_owner;              // who owns real.ans
  bool as_board_user;              // the run is the board's user's, not root's
  bool trusted;
};

const ChainCase kChainCases[] = {
    {"only the first link planted", {65534, 0}, 0, false, false},
    {"only the second link planted", {0, 65534}, 0, false, false},
    {"only the last of three links planted", {0, 0, 65534}, 0, false, false},
    {"root's links in a root run", {0, 0, 0}, 0, false, true},
    {"root's links in the board user's run", {0, 0}, 65534, true, true},
    {"root's link then the board user's own", {0, 65534}, 65534, true, true},
    {"the board user's links to its own file in a root run", {65534, 65534}, 65534, false, true},
};

class LinkChain : public ::testing::TestWithParam<ChainCase> {
 protected:
  void SetUp() override {
    if (testkit::UnderEmulator()) GTEST_SKIP() << "owners do not reach the emulator";
    if (!IsRoot()) GTEST_SKIP() << "planting another user's link needs root";
  }
};

void PrintTo(const ChainCase& param, std::ostream* out) {
  *out << param.what;
}

TEST_P(LinkChain, IsFollowedOnlyWhenEveryLinkIsTrusted) {
  const ChainCase& param = GetParam();
  const Clean clean = CleanRun(Ringlist());
  TempDir dir;
  suite::WriteBoard(dir, Ringlist(), {});
  ASSERT_EQ(chown(dir.path().c_str(), 65534, 65534), 0);
  ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
  dir.Write("real.ans", kEarlier);
  ASSERT_EQ(chown((dir / "real.ans").c_str(), param.target_owner, param.target_owner), 0);
  const int length = static_cast<int>(param.link_owners.size());
  MakeChain(dir, length, "real.ans");
  for (int i = 0; i < length; ++i) {
    const std::string link = i == 0 ? "ringlist.ans" : "link" + std::to_string(i);
    const uid_t owner = param.link_owners[static_cast<std::size_t>(i)];
    ASSERT_EQ(lchown((dir / link).c_str(), owner, owner), 0);
  }
  const auto links = LinksOf(dir);
  const auto entries = dir.Entries();
  const auto before = dir.Snapshot();
  const auto run = testkit::Run("ringlist", {"10"}, dir.path(),
                                {.prefix = {}, .drop_privileges = param.as_board_user});
  if (param.trusted) {
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_TRUE(dir.Read("real.ans") == clean.bulletin) << "not the bulletin a clean run writes";
  } else {
    EXPECT_EQ(run.status, 5) << run.out << run.err;
    EXPECT_EQ(run.out, ReportLine(5, 4, 3));
    EXPECT_EQ(run.err, "ringlist: ringlist.ans: Symbolic link not trusted (owner differs)\n");
    EXPECT_EQ(dir.Snapshot(), before);
  }
  EXPECT_EQ(LinksOf(dir), links);
  EXPECT_EQ(dir.Entries(), entries);
}

INSTANTIATE_TEST_SUITE_P(Surroundings, LinkChain, ::testing::ValuesIn(kChainCases),
                         [](const ::testing::TestParamInfo<ChainCase>& info) {
                           return ParamName(Ringlist(), info.param.what);
                         });

// Relative links in the directory that --into names lead on from that directory, not from
// the directory the run was started in, and every link of such a chain is judged.
struct IntoCase {
  std::string_view what;
  std::vector<std::string> links;  // "name -> target" in week/, made in this order
  uid_t planted_owner;             // owner of the links after the first (0: root's)
  std::string_view written;        // the file in week/ that gets the bulletin; empty: refused
};

const IntoCase kIntoCases[] = {
    {"a dangling relative link", {"ringlist.ans -> real.ans"}, 0, "real.ans"},
    {"a relative link to a file", {"ringlist.ans -> real.ans", "real.ans"}, 0, "real.ans"},
    {"a chain of relative links",
     {"ringlist.ans -> first.ans", "first.ans -> real.ans", "real.ans"},
     0,
     "real.ans"},
    {"a chain whose second link the board's user planted at root's file",
     {"ringlist.ans -> first.ans", "first.ans -> real.ans", "real.ans"},
     65534,
     ""},
};

class IntoLinks : public ::testing::TestWithParam<IntoCase> {
 protected:
  void SetUp() override {
    if (testkit::UnderEmulator()) GTEST_SKIP() << "links do not reach the emulator";
    if (GetParam().planted_owner != 0 && !IsRoot()) {
      GTEST_SKIP() << "planting another user's link needs root";
    }
  }
};

void PrintTo(const IntoCase& param, std::ostream* out) {
  *out << param.what;
}

TEST_P(IntoLinks, AreResolvedFromTheLinksDirectory) {
  const IntoCase& param = GetParam();
  const std::vector<std::string> arguments = {"--into", "week", "10", "ringlist"};
  TempDir clean;
  suite::WriteBoard(clean, Ringlist(), {});
  fs::create_directory(clean / "week");
  ASSERT_EQ(testkit::Run("bbsrank", arguments, clean.path(), {}).status, 0);
  const std::string clean_bulletin = clean.Read("week/ringlist.ans");
  TempDir dir;
  suite::WriteBoard(dir, Ringlist(), {});
  fs::create_directory(dir / "week");
  if (param.planted_owner != 0) {
    ASSERT_EQ(chown((dir / "week").c_str(), param.planted_owner, param.planted_owner), 0);
  }
  for (std::size_t i = 0; i < param.links.size(); ++i) {
    const std::string& entry = param.links[i];
    const std::size_t arrow = entry.find(" -> ");
    const fs::path name = dir / "week" / entry.substr(0, arrow);
    if (arrow == std::string::npos) {
      dir.Write("week/" + entry, kEarlier);
      continue;
    }
    fs::create_symlink(entry.substr(arrow + 4), name);
    if (i > 0 && param.planted_owner != 0) {
      ASSERT_EQ(lchown(name.c_str(), param.planted_owner, param.planted_owner), 0);
    }
  }
  const auto entries = dir.Entries();
  const auto before = dir.Snapshot();
  std::vector<std::string> week_before;
  for (const auto& entry : fs::directory_iterator(dir / "week")) {
    week_before.push_back(entry.path().filename().string());
  }
  const auto run = testkit::Run("bbsrank", arguments, dir.path(), {});
  EXPECT_EQ(dir.Entries(), entries);  // nothing beside the board's files
  EXPECT_EQ(dir.Snapshot(), before);
  EXPECT_TRUE(fs::is_symlink(dir / "week" / "ringlist.ans"));
  if (param.written.empty()) {
    EXPECT_EQ(run.status, 5) << run.out << run.err;
    EXPECT_NE(run.out.find(ReportLine(5, 4, 3)), std::string::npos) << run.out;
    EXPECT_EQ(dir.Read("week/real.ans"), kEarlier);
  } else {
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_TRUE(dir.Read("week/" + std::string(param.written)) == clean_bulletin)
        << "not the bulletin a clean run writes";
  }
  std::vector<std::string> week_after;
  for (const auto& entry : fs::directory_iterator(dir / "week")) {
    week_after.push_back(entry.path().filename().string());
  }
  std::sort(week_before.begin(), week_before.end());
  std::sort(week_after.begin(), week_after.end());
  if (!param.written.empty() && param.links.size() == 1) {
    week_before.push_back(std::string(param.written));
    std::sort(week_before.begin(), week_before.end());
  }
  EXPECT_EQ(week_after, week_before);
}

INSTANTIATE_TEST_SUITE_P(Surroundings, IntoLinks, ::testing::ValuesIn(kIntoCases),
                         [](const ::testing::TestParamInfo<IntoCase>& info) {
                           return ParamName(Ringlist(), info.param.what);
                         });

// A dangling link planted by the board's user would make the run create a file in a
// directory of root's.
TEST_F(Surroundings, ADanglingLinkPlantedIntoRootsDirectoryMakesNothing) {
  if (!IsRoot()) GTEST_SKIP() << "planting another user's link needs root";
  TempDir outside;
  TempDir dir;
  suite::WriteBoard(dir, Ringlist(), {});
  ASSERT_EQ(chown(dir.path().c_str(), 65534, 65534), 0);
  fs::create_symlink(outside / "new.ans", dir / "ringlist.ans");
  ASSERT_EQ(lchown((dir / "ringlist.ans").c_str(), 65534, 65534), 0);
  const auto entries = dir.Entries();
  const auto run = RunIn(Ringlist(), dir);
  EXPECT_EQ(run.status, 5) << run.out << run.err;
  EXPECT_EQ(run.out, ReportLine(5, 4, 3));
  EXPECT_EQ(dir.Entries(), entries);
  EXPECT_EQ(outside.Entries(), std::vector<std::string>{});
}

// ---- Names at the file system's limit ----------------------------------------------------

TEST_F(Surroundings, ALinkToANameAtTheFileSystemsLimitIsReplaced) {
  const Clean clean = CleanRun(Ringlist());
  TempDir dir;
  const long name_max = pathconf(dir.path().c_str(), _PC_NAME_MAX);
  ASSERT_GT(name_max, 20);
  for (const long length : {name_max, name_max - 3}) {
    SCOPED_TRACE("a name of " + std::to_string(length) + " bytes");
    TempDir board;
    suite::WriteBoard(board, Ringlist(), {});
    const std::string name(static_cast<std::size_t>(length), 'n');
    board.Write(name, kEarlier);
    fs::create_symlink(name, board / "ringlist.ans");
    const auto entries = board.Entries();
    const auto run = RunIn(Ringlist(), board);
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_EQ(board.Read(name), clean.bulletin);
    EXPECT_TRUE(fs::is_symlink(board / "ringlist.ans"));
    EXPECT_EQ(board.Entries(), entries);
  }
}

}  // namespace
}  // namespace surroundings
