// What a replaced bulletin keeps and who may replace it: its ACL and user attributes, its
// owner, group and mode after a privileged run, the caller's umask for every new bulletin, a
// directory that the run may not write, and a bulletin its owner keeps from the board.
#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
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

// ---- What the replaced bulletin keeps ----------------------------------------------------

TEST_F(Surroundings, TheBulletinKeepsItsAclAndUserAttributes) {
  if (!testkit::HaveTool("setfacl") || !testkit::HaveTool("setfattr")) {
    GTEST_SKIP() << "acl and attr are not installed";
  }
  TempDir dir;
  suite::WriteBoard(dir, Ringlist(), {});
  dir.Write("ringlist.ans", kEarlier);
  // An empty string means that both were set; any other text is the reason, which becomes the skip
  // message.
  if (const std::string why = GiveAclAndAttribute(dir, "65534"); !why.empty()) {
    GTEST_SKIP() << why;
  }
  // The option -c drops the header with the file's name, owner and group, so this text holds the
  // ACL entries alone.
  const std::string acl_before = Output(dir, {"getfacl", "-c", "ringlist.ans"});
  const std::string attr_before = Output(dir, {"getfattr", "-d", "ringlist.ans"});
  // Both entries must be there before the run. Otherwise two outputs that lack them would compare
  // equal and the test would pass without checking anything.
  ASSERT_NE(acl_before.find("user:nobody:r--"), std::string::npos) << acl_before;
  ASSERT_NE(attr_before.find("user.mirror=\"nightly\""), std::string::npos) << attr_before;

  const auto run = RunIn(Ringlist(), dir);
  EXPECT_EQ(run.status, 0) << run.out << run.err;
  // Shows that new contents were written; a bulletin left untouched would keep its ACL and
  // attributes trivially.
  EXPECT_NE(dir.Read("ringlist.ans"), kEarlier);
  EXPECT_EQ(Output(dir, {"getfacl", "-c", "ringlist.ans"}), acl_before);
  EXPECT_EQ(Output(dir, {"getfattr", "-d", "ringlist.ans"}), attr_before);
  // The board's web mirror reads it through the ACL.
  const auto reader = testkit::Process({"setpriv", "--reuid=65534", "--regid=65534",
                                        "--clear-groups", "cat", (dir / "ringlist.ans").string()},
                                       dir.path(), false)
                          .Wait();
  EXPECT_EQ(reader.status, 0) << reader.err;
}

// ---- A directory in which the new file cannot be made ------------------------------------

TEST_F(Surroundings, ADirectoryThatMayNotBeWrittenIsNamed) {
  if (!IsRoot()) GTEST_SKIP() << "giving a file to another user needs root";
  TempDir dir;
  suite::WriteBoard(dir, Ringlist(), {});
  dir.Write("ringlist.ans", kEarlier);
  ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);  // root's; nobody may not write it
  // The bulletin belongs to the very user the run drops to, so the file's own permissions do not
  // stand in the way. What fails is making a new file beside it, and the message therefore names
  // the directory.
  ASSERT_EQ(chown((dir / "ringlist.ans").c_str(), 65534, 65534), 0);
  const auto entries = dir.Entries();
  const auto before = dir.Snapshot();
  const auto run =
      testkit::Run("ringlist", {"10"}, dir.path(), {.prefix = {}, .drop_privileges = true});
  EXPECT_EQ(run.status, 5) << run.out << run.err;
  EXPECT_EQ(run.out, ReportLine(5, 4, 3));
  // The message carries the resolved path, so the expected one goes through canonical; a temporary
  // directory reached through a link would otherwise not match.
  EXPECT_EQ(run.err, "ringlist: " + fs::canonical(dir.path()).string() + ": Permission denied\n");
  EXPECT_EQ(dir.Snapshot(), before);
  EXPECT_EQ(dir.Entries(), entries);
}

// ---- A bulletin its owner keeps from the board ---------------------------------------------

// A user's or group's name as the machine has it.
std::string NameOfUser(uid_t uid) {
  const struct passwd* entry = getpwuid(uid);
  return entry != nullptr ? entry->pw_name : std::to_string(uid);
}
std::string NameOfGroup(gid_t gid) {
  const struct group* entry = getgrgid(gid);
  return entry != nullptr ? entry->gr_name : std::to_string(gid);
}

// A bulletin that the board's user may not replace because another user owns it (as a first
// run by hand as root left them) says whose it is, whose the board is, and what to run; the
// board's own read-only file, or a file of the directory's own owner, is only "Permission
// denied", as before. Nothing is touched.
TEST_F(Surroundings, ABulletinOwnedByAnotherThanTheBoardSaysWhoseItIs) {
  if (testkit::UnderEmulator()) GTEST_SKIP() << "owners do not reach the emulator";
  if (!IsRoot()) GTEST_SKIP() << "giving a file to another user needs root";
  // The board's group is not its user's number, so that the note cannot give one for the other.
  constexpr gid_t kBoardGroup = 4243;
  const std::string board_is = "the board is " + NameOfUser(65534) + "'s: as root, chown " +
                               NameOfUser(65534) + ":" + NameOfGroup(kBoardGroup) + " ";
  const struct {
    std::string_view what;
    std::string into;  // "": the board's own directory
    uid_t owner;       // of the bulletin, 0444
    uid_t directory;   // of the directory it is in
    std::string note;  // after "Permission denied"
  } cases[] = {
      {"root's", "", 0, 65534, " (owned by root; " + board_is + "ringlist.ans)"},
      {"a third user's", "", 4242, 65534,
       " (owned by " + NameOfUser(4242) + "; " + board_is + "ringlist.ans)"},
      {"root's, in a directory named with a space and a quote", "a we'ek", 0, 65534,
       " (owned by root; " + board_is + "'a we'\\''ek/ringlist.ans')"},
      // chown would take a name starting with - for an option.
      {"root's, in a directory whose name starts with a dash", "-week", 0, 65534,
       " (owned by root; " + board_is + "./-week/ringlist.ans)"},
      {"the board's own, read-only", "", 65534, 65534, ""},
      {"the run's own, read-only, in a directory of root's", "", 65534, 0, ""},
      {"root's, in a directory of root's", "", 0, 0, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    suite::WriteBoard(dir, Ringlist(), {});
    const fs::path into = c.into.empty() ? dir.path() : dir / c.into;
    fs::create_directories(into);
    const fs::path bulletin = into / "ringlist.ans";
    std::FILE* out = std::fopen(bulletin.c_str(), "wb");
    ASSERT_NE(out, nullptr);
    std::fputs(kEarlier.c_str(), out);
    std::fclose(out);
    ASSERT_EQ(chown(bulletin.c_str(), c.owner, c.owner), 0);
    ASSERT_EQ(chmod(bulletin.c_str(), 0444), 0);
    ASSERT_EQ(chown(into.c_str(), c.directory, c.directory == 0 ? 0 : kBoardGroup), 0);
    ASSERT_EQ(chmod(into.c_str(), 0777), 0);
    const auto before = dir.Snapshot();
    const std::vector<std::string> args =
        c.into.empty() ? std::vector<std::string>{"10", "ringlist"}
                       : std::vector<std::string>{"--into", c.into, "10", "ringlist"};
    const auto run =
        testkit::Run("bbsrank", args, dir.path(), {.prefix = {}, .drop_privileges = true});
    EXPECT_EQ(run.status, 5) << run.out << run.err;
    EXPECT_EQ(run.out, ReportLine(5, 4, 3));
    const std::string shown = (c.into.empty() ? "" : c.into + "/") + "ringlist.ans";
    EXPECT_EQ(run.err, "ringlist: " + shown + ": Permission denied" + c.note + "\n");
    EXPECT_EQ(dir.Snapshot(), before);
    std::ifstream in(bulletin, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), kEarlier);
  }
}

// ---- Ownership ---------------------------------------------------------------------------

class Ownership : public ::testing::TestWithParam<Program> {};

TEST_P(Ownership, APrivilegedRunKeepsTheBoardUsersOwnerGroupAndMode) {
  const Program& program = GetParam();
  if (testkit::UnderEmulator()) GTEST_SKIP() << "owners do not reach the emulator";
  if (!IsRoot()) GTEST_SKIP() << "giving a file to another user needs root";
  TempDir dir;
  suite::WriteBoard(dir, program, {});
  dir.Write(program.bulletin, kEarlier);
  const fs::path bulletin = dir / program.bulletin;
  ASSERT_EQ(chown(bulletin.c_str(), 65534, 65534), 0);
  // Mode 0640 gives other users nothing. If the new file were left as root's, owner and group, the
  // reader at the end could not open it.
  ASSERT_EQ(chmod(bulletin.c_str(), 0640), 0);
  const auto run = RunIn(program, dir);
  EXPECT_EQ(run.status, 0) << run.out << run.err;
  // The word struct is needed, because the function stat hides the type of the same name.
  struct stat info {};
  ASSERT_EQ(stat(bulletin.c_str(), &info), 0);
  EXPECT_EQ(info.st_uid, 65534u);
  EXPECT_EQ(info.st_gid, 65534u);
  // The mask strips the file type and keeps the permission, set-id and sticky bits: a regular
  // file's 0100640 becomes 0640.
  EXPECT_EQ(info.st_mode & 07777, 0640u);
  EXPECT_NE(dir.Read(program.bulletin), kEarlier);
  // The board's user reads it.
  const auto reader = testkit::Process({"setpriv", "--reuid=65534", "--regid=65534",
                                        "--clear-groups", "cat", bulletin.string()},
                                       dir.path(), false)
                          .Wait();
  EXPECT_EQ(reader.status, 0) << reader.err;
}

INSTANTIATE_TEST_SUITE_P(Surroundings, Ownership, ::testing::ValuesIn(suite::kSuite),
                         [](const ::testing::TestParamInfo<Program>& info) {
                           return suite::ProgramName(info.param);
                         });

// Owner and group each kept, also where only one of them differs from the run's.
struct OwnerCase {
  std::string_view what;
  uid_t uid;
  gid_t gid;
  mode_t mode;
};

// The first two rows differ from root in one id only, so a run that restores owner and group only
// when both differ would fail there. The last row is the plain case with nothing to hand over. The
// modes vary so that a fixed default cannot pass for a kept mode.
const OwnerCase kOwnerCases[] = {
    {"the owner differs, the group is root's", 65534, 0, 0640},
    {"the group differs, the owner is root", 0, 65534, 0640},
    {"both differ", 65534, 65534, 0604},
    {"both root's", 0, 0, 0600},
};

class OwnerAndGroup : public ::testing::TestWithParam<OwnerCase> {
 protected:
  // A skip in SetUp keeps the test body from running, so its chown calls are reached only as root.
  void SetUp() override {
    if (testkit::UnderEmulator()) GTEST_SKIP() << "owners do not reach the emulator";
    if (!IsRoot()) GTEST_SKIP() << "giving a file to another user needs root";
  }
};

// GoogleTest finds this overload through the type's namespace and prints the row's words; without
// it a failing parameter would be shown as raw bytes.
void PrintTo(const OwnerCase& param, std::ostream* out) {
  *out << param.what;
}

TEST_P(OwnerAndGroup, AreKeptOneByOne) {
  const OwnerCase& param = GetParam();
  TempDir dir;
  suite::WriteBoard(dir, Ringlist(), {});
  dir.Write("ringlist.ans", kEarlier);
  const fs::path bulletin = dir / "ringlist.ans";
  // Ids and mode are set after the contents are written and before the run, so they are what the
  // run finds on the earlier bulletin.
  ASSERT_EQ(chown(bulletin.c_str(), param.uid, param.gid), 0);
  ASSERT_EQ(chmod(bulletin.c_str(), param.mode), 0);
  const auto run = RunIn(Ringlist(), dir);
  EXPECT_EQ(run.status, 0) << run.out << run.err;
  EXPECT_NE(dir.Read("ringlist.ans"), kEarlier);
  struct stat info {};
  ASSERT_EQ(stat(bulletin.c_str(), &info), 0);
  EXPECT_EQ(info.st_uid, param.uid);
  EXPECT_EQ(info.st_gid, param.gid);
  EXPECT_EQ(info.st_mode & 07777, param.mode);
}

INSTANTIATE_TEST_SUITE_P(Surroundings, OwnerAndGroup, ::testing::ValuesIn(kOwnerCases),
                         [](const ::testing::TestParamInfo<OwnerCase>& info) {
                           return ParamName(Ringlist(), info.param.what);
                         });

// Every bulletin that a run makes anew, the first and every later one, gets the caller's
// umask.
TEST_F(Surroundings, EveryNewBulletinOfBbsrankGetsTheUmask) {
  for (const mode_t mask : {mode_t{027}, mode_t{077}, mode_t{002}}) {
    // to_string prints decimal, so the trace for 027 reads "umask 23" and the one for 077 reads
    // "umask 63".
    SCOPED_TRACE("umask " + std::to_string(mask));
    TempDir dir;
    // All the boards share one directory, so that a single bbsrank run writes every program's
    // bulletin there.
    for (const Program& program : suite::kSuite) suite::WriteBoard(dir, program, {});
    const auto entries = dir.Entries();
    testkit::Process process(testkit::CommandFor("bbsrank", {"10"}), dir.path(), false,
                             [mask] { umask(mask); });
    const auto run = process.Wait();
    ASSERT_EQ(run.status, 0) << run.out << run.err;
    // Each bulletin is checked, not just the first: a mask that was lost or changed partway
    // through the run would show only on a later file.
    for (const Program& program : suite::kSuite) {
      struct stat info {};
      ASSERT_EQ(stat((dir / program.bulletin).c_str(), &info), 0) << program.bulletin;
      // New files start from 0666 and lose the mask's bits: 027 gives 0640, 077 gives 0600 and 002
      // gives 0664.
      EXPECT_EQ(info.st_mode & 07777, 0666u & ~mask) << program.bulletin;
    }
  }
}

}  // namespace
}  // namespace surroundings
