// The bulletin writer in hostile surroundings: a bulletin name that is a device, a FIFO or a
// chain of links; a file size limit; a console that is a closed pipe; interrupts that the caller
// ignored or blocked; a BBS.DAT that never delivers; a privileged run over the board's own
// files; closed standard descriptors; names at the file system's limit. In every case the
// earlier bulletin stays as it was (or is replaced whole), nothing is left behind, and every
// failure is reported.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "suite.h"
#include "testkit.h"

namespace {

namespace fs = std::filesystem;
using suite::Program;
using testkit::TempDir;

const std::string kEarlier = "\x1b[0mThe earlier bulletin\r\n\x01";

std::string ReportLine(int dos, int role, int step) {
  char line[64];
  std::snprintf(line, sizeof line, "Runtime error %03d at %04X:%04X.\r\n", dos, role, step);
  return line;
}

bool IsRoot() {
  return geteuid() == 0;
}

// The clock stands still for xfers, whose bulletin shows the time of its run.
std::vector<std::string> ClockFor(const Program& program) {
  if (program.name == "xfers") return suite::FrozenClock();
  return {};
}

// Runs `program` in `dir`; `in_child` prepares its process just before it starts.
testkit::RunResult RunIn(const Program& program, const TempDir& dir,
                         const std::function<void()>& in_child = {},
                         std::vector<std::string> prefix = {}) {
  if (prefix.empty()) prefix = ClockFor(program);
  testkit::Process run(suite::Command(program, prefix), dir.path(), !prefix.empty(), in_child);
  return run.Wait();
}

// What an undisturbed run on the same board prints and writes.
struct Clean {
  testkit::RunResult run;
  std::string bulletin;
};

Clean CleanRun(const Program& program, const suite::BoardShape& shape = {}) {
  TempDir dir;
  suite::WriteBoard(dir, program, shape);
  Clean clean{RunIn(program, dir), ""};
  EXPECT_EQ(clean.run.status, 0) << clean.run.out << clean.run.err;
  clean.bulletin = dir.Read(program.bulletin);
  return clean;
}

fs::file_type TypeOf(const fs::path& path) {
  std::error_code ignored;
  return fs::symlink_status(path, ignored).type();
}

// True once `pid` has ended (it is not reaped here).
bool Ended(pid_t pid) {
  siginfo_t info{};
  return waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
         info.si_pid == pid;
}

// Waits for `run` to end; a run still going after `seconds` is killed, and the test fails.
testkit::RunResult WaitAtMost(testkit::Process& run, int seconds) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (!Ended(run.pid()) && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  if (!Ended(run.pid())) {
    ADD_FAILURE() << "the run hangs; killed after " << seconds << " s";
    kill(run.pid(), SIGKILL);
  }
  return run.Wait();
}

// True once `pid` runs `program` (its exec is done); false after ten seconds.
bool Runs(pid_t pid, const Program& program) {
  std::error_code ignored;
  const fs::path wanted = fs::canonical(testkit::ProgramPath(program.name), ignored);
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (std::chrono::steady_clock::now() < until) {
    if (fs::read_symlink("/proc/" + std::to_string(pid) + "/exe", ignored) == wanted) return true;
    std::this_thread::sleep_for(std::chrono::microseconds(100));
  }
  return false;
}

std::string ParamName(const Program& program, std::string_view what) {
  std::string name = suite::ProgramName(program) + "_";
  for (char c : what) name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
  return name;
}

class Surroundings : public ::testing::Test {
 protected:
  void SetUp() override {
    if (testkit::UnderEmulator()) GTEST_SKIP() << "POSIX surroundings do not reach the emulator";
  }
};

// ---- A bulletin name that is not a regular file ------------------------------------------

struct NodeCase {
  std::string_view what;
  std::string_view detail;  // the stderr line's words
  bool needs_root;
  // Makes the node under the bulletin's name; returns a descriptor to hold for the run, or -1.
  std::function<int(const TempDir&, const fs::path& name)> make;
};

int MakeSocket(const fs::path& path) {
  const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
  EXPECT_EQ(bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  return fd;
}

const NodeCase kNodeCases[] = {
    {"a FIFO without a reader", "Not a regular file", false,
     [](const TempDir&, const fs::path& name) {
       EXPECT_EQ(mkfifo(name.c_str(), 0666), 0);
       return -1;
     }},
    {"a FIFO with a reader", "Not a regular file", false,
     [](const TempDir&, const fs::path& name) {
       EXPECT_EQ(mkfifo(name.c_str(), 0666), 0);
       return open(name.c_str(), O_RDONLY | O_NONBLOCK);
     }},
    {"a link to a FIFO", "Not a regular file", false,
     [](const TempDir& dir, const fs::path& name) {
       EXPECT_EQ(mkfifo((dir / "pipe").c_str(), 0666), 0);
       fs::create_symlink("pipe", name);
       return -1;
     }},
    {"a link to a null device", "Not a regular file", true,
     [](const TempDir& dir, const fs::path& name) {
       EXPECT_EQ(mknod((dir / "null").c_str(), S_IFCHR | 0666, makedev(1, 3)), 0);
       fs::create_symlink(dir / "null", name);
       return -1;
     }},
    {"a null device", "Not a regular file", true,
     [](const TempDir&, const fs::path& name) {
       EXPECT_EQ(mknod(name.c_str(), S_IFCHR | 0666, makedev(1, 3)), 0);
       return -1;
     }},
    {"a socket", "Not a regular file", false,
     [](const TempDir&, const fs::path& name) { return MakeSocket(name); }},
    {"a directory", "Is a directory", false,
     [](const TempDir&, const fs::path& name) {
       fs::create_directory(name);
       return -1;
     }},
};

struct NodeParam {
  Program program;
  const NodeCase* node;
};

class NonRegularTarget : public ::testing::TestWithParam<NodeParam> {};

TEST_P(NonRegularTarget, FailsWithFiveAndLeavesTheNodeAsItWas) {
  const Program& program = GetParam().program;
  const NodeCase& node = *GetParam().node;
  if (testkit::UnderEmulator()) GTEST_SKIP() << "POSIX file types do not reach the emulator";
  if (node.needs_root && !IsRoot()) GTEST_SKIP() << "making a device node needs root";
  TempDir dir;
  suite::WriteBoard(dir, program, {});
  const int held = node.make(dir, dir / program.bulletin);
  const auto entries = dir.Entries();
  const auto before = dir.Snapshot();
  std::vector<fs::file_type> types;
  for (const std::string& entry : entries) types.push_back(TypeOf(dir / entry));

  const auto run = RunIn(program, dir);
  if (held >= 0) close(held);

  EXPECT_EQ(run.status, 5) << run.out << run.err;
  EXPECT_EQ(run.out, ReportLine(5, 4, 3));
  EXPECT_EQ(run.err, std::string(program.name) + ": " + std::string(program.bulletin) + ": " +
                         std::string(node.detail) + "\n");
  EXPECT_EQ(dir.Entries(), entries);
  EXPECT_EQ(dir.Snapshot(), before);
  for (std::size_t i = 0; i < entries.size(); ++i) {
    EXPECT_EQ(TypeOf(dir / entries[i]), types[i]) << entries[i];
  }
}

std::vector<NodeParam> NodeParams() {
  std::vector<NodeParam> params;
  for (const Program& program : suite::kSuite) {
    for (const NodeCase& node : kNodeCases) params.push_back({program, &node});
  }
  return params;
}

INSTANTIATE_TEST_SUITE_P(Surroundings, NonRegularTarget, ::testing::ValuesIn(NodeParams()),
                         [](const ::testing::TestParamInfo<NodeParam>& info) {
                           return ParamName(info.param.program, info.param.node->what);
                         });

// ---- Symbolic links: the kernel's verdict ------------------------------------------------

const Program& Ringlist() {
  return suite::kSuite[0];
}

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

// ---- What the replaced bulletin keeps ----------------------------------------------------

// The output of a command run in `dir` (getfacl, getfattr).
std::string Output(const TempDir& dir, std::vector<std::string> command) {
  const auto run = testkit::Process(std::move(command), dir.path(), false).Wait();
  EXPECT_EQ(run.status, 0) << run.err;
  return run.out;
}

TEST_F(Surroundings, TheBulletinKeepsItsAclAndUserAttributes) {
  if (!testkit::HaveTool("setfacl") || !testkit::HaveTool("setfattr")) {
    GTEST_SKIP() << "acl and attr are not installed";
  }
  TempDir dir;
  suite::WriteBoard(dir, Ringlist(), {});
  dir.Write("ringlist.ans", kEarlier);
  const auto acl =
      testkit::Process({"setfacl", "-m", "u:65534:r", "ringlist.ans"}, dir.path(), false).Wait();
  const auto attr =
      testkit::Process({"setfattr", "-n", "user.mirror", "-v", "nightly", "ringlist.ans"},
                       dir.path(), false)
          .Wait();
  if (acl.status != 0 || attr.status != 0) {
    GTEST_SKIP() << "this file system keeps no ACL or user attributes: " << acl.err << attr.err;
  }
  const std::string acl_before = Output(dir, {"getfacl", "-c", "ringlist.ans"});
  const std::string attr_before = Output(dir, {"getfattr", "-d", "ringlist.ans"});
  ASSERT_NE(acl_before.find("user:nobody:r--"), std::string::npos) << acl_before;
  ASSERT_NE(attr_before.find("user.mirror=\"nightly\""), std::string::npos) << attr_before;

  const auto run = RunIn(Ringlist(), dir);
  EXPECT_EQ(run.status, 0) << run.out << run.err;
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
  ASSERT_EQ(chown((dir / "ringlist.ans").c_str(), 65534, 65534), 0);
  const auto entries = dir.Entries();
  const auto before = dir.Snapshot();
  const auto run =
      testkit::Run("ringlist", {"10"}, dir.path(), {.prefix = {}, .drop_privileges = true});
  EXPECT_EQ(run.status, 5) << run.out << run.err;
  EXPECT_EQ(run.out, ReportLine(5, 4, 3));
  EXPECT_EQ(run.err, "ringlist: " + fs::canonical(dir.path()).string() + ": Permission denied\n");
  EXPECT_EQ(dir.Snapshot(), before);
  EXPECT_EQ(dir.Entries(), entries);
}

// ---- A file size limit ------------------------------------------------------------------

// A big banner: the limit falls in the first of many writes. A small one: the whole bulletin
// goes in one write at commit, the last, which the limit cuts short; the rest of it must
// still be written, and fail.
struct SizeLimitParam {
  Program program;
  std::size_t banner_bytes;
};

void PrintTo(const SizeLimitParam& param, std::ostream* out) {
  *out << param.program.name << " with a banner of " << param.banner_bytes << " bytes";
}

class SizeLimit : public ::testing::TestWithParam<SizeLimitParam> {};

TEST_P(SizeLimit, IsReportedAsAWriteFailure) {
  const Program& program = GetParam().program;
  if (testkit::UnderEmulator()) GTEST_SKIP() << "ulimit does not reach the emulator";
  TempDir dir;
  suite::WriteBoard(dir, program, {.users = 300, .banner_bytes = GetParam().banner_bytes});
  dir.Write(program.bulletin, kEarlier);
  const auto entries = dir.Entries();
  const auto before = dir.Snapshot();
  // One block of 512 bytes: room for the console lines, not for any bulletin.
  std::vector<std::string> prefix = {"sh", "-c", "ulimit -f 1 && exec \"$@\"", "sh"};
  const auto clock = ClockFor(program);
  prefix.insert(prefix.end(), clock.begin(), clock.end());
  const auto run = RunIn(program, dir, {}, prefix);
  EXPECT_EQ(run.status, 101) << run.out << run.err;
  EXPECT_TRUE(run.out.ends_with(ReportLine(101, 4, 4))) << run.out;
  EXPECT_EQ(run.err, std::string(program.name) + ": " + std::string(program.bulletin) +
                         ": File too large\n");
  EXPECT_EQ(dir.Snapshot(), before);
  EXPECT_EQ(dir.Entries(), entries);
}

std::vector<SizeLimitParam> SizeLimitParams() {
  std::vector<SizeLimitParam> params;
  for (const Program& program : suite::kSuite) {
    params.push_back({program, 150 * 1024});
    if (!program.banner.empty()) params.push_back({program, 100});
  }
  return params;
}

INSTANTIATE_TEST_SUITE_P(Surroundings, SizeLimit, ::testing::ValuesIn(SizeLimitParams()),
                         [](const ::testing::TestParamInfo<SizeLimitParam>& info) {
                           return suite::ProgramName(info.param.program) +
                                  (info.param.banner_bytes < 1024 ? "_OneLastWrite" : "");
                         });

// ---- When the file system makes no file without a name -----------------------------------

bool StartsWith(const std::string& text, std::string_view start) {
  return text.compare(0, start.size(), start) == 0;
}

// Which openat of a run of `program` on `dir`'s board makes the new bulletin without a name;
// 0 when none does.
int UnnamedOpenOrdinal(const Program& program, const suite::BoardShape& shape) {
  TempDir dir;
  TempDir logs;
  suite::WriteBoard(dir, program, shape);
  dir.Write(program.bulletin, kEarlier);
  const auto run =
      RunIn(program, dir, {},
            {"strace", "-f", "-qq", "-y", "-e", "trace=openat", "-o", (logs / "trace").string()});
  EXPECT_EQ(run.status, 0) << run.out << run.err;
  for (const suite::Call& call : suite::ParseTrace(logs / "trace")) {
    if (call.creates && StartsWith(call.file, "#")) return call.ordinal;
  }
  return 0;
}

// strace's options that make that open fail as on a file system without O_TMPFILE (a
// kernel that knows no O_TMPFILE takes it for O_DIRECTORY and answers EISDIR).
std::vector<std::string> RefuseUnnamedFiles(int ordinal, std::string_view error = "EOPNOTSUPP") {
  return {"-e", "inject=openat:error=" + std::string(error) + ":when=" + std::to_string(ordinal)};
}

class SurroundingsStrace : public Surroundings {
 protected:
  void SetUp() override {
    Surroundings::SetUp();
    if (!testkit::HaveTool("strace")) GTEST_SKIP() << "strace is not installed";
  }
};

TEST_F(SurroundingsStrace, WithoutUnnamedFilesTheBulletinGetsAShortTemporaryName) {
  const Clean clean = CleanRun(Ringlist());
  const int ordinal = UnnamedOpenOrdinal(Ringlist(), {});
  if (ordinal == 0) GTEST_SKIP() << "this file system makes no file without a name";
  for (const std::string_view refusal : {"EOPNOTSUPP", "EISDIR"}) {
    SCOPED_TRACE(std::string(refusal));
    TempDir dir;
    TempDir logs;
    suite::WriteBoard(dir, Ringlist(), {});
    dir.Write("ringlist.ans", kEarlier);
    const auto entries = dir.Entries();
    std::vector<std::string> prefix = {"strace", "-f",           "-qq", "-y",
                                       "-e",     "trace=openat", "-o",  (logs / "trace").string()};
    const auto refuse = RefuseUnnamedFiles(ordinal, refusal);
    prefix.insert(prefix.end(), refuse.begin(), refuse.end());
    const auto run = RunIn(Ringlist(), dir, {}, prefix);
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_EQ(dir.Read("ringlist.ans"), clean.bulletin);
    EXPECT_EQ(dir.Entries(), entries);
    std::vector<std::string> created;
    for (const suite::Call& call : suite::ParseTrace(logs / "trace")) {
      if (call.creates && !call.injected) created.push_back(call.file);
    }
    ASSERT_EQ(created.size(), 1u);
    EXPECT_TRUE(StartsWith(created[0], ".bbs")) << created[0];
    EXPECT_LE(created[0].size(), 10u) << created[0];
  }
}

// True when `pid` holds a file named `name` open.
bool HoldsOpen(pid_t pid, std::string_view name) {
  std::error_code ignored;
  const fs::path fds = "/proc/" + std::to_string(pid) + "/fd";
  for (const auto& entry : fs::directory_iterator(fds, ignored)) {
    if (fs::read_symlink(entry.path(), ignored).filename() == name) return true;
  }
  return false;
}

// Another run renames its bulletin over the name just after this run has opened the name to
// check it: the file under the name is no longer the one checked, and the check is made again.
TEST_F(SurroundingsStrace, ATargetReplacedWhileItIsCheckedIsCheckedAgain) {
  const Clean clean = CleanRun(Ringlist());
  TempDir dir;
  suite::WriteBoard(dir, Ringlist(), {});
  dir.Write("ringlist.ans", kEarlier);
  // The look at the name once the checked file is open (the first newfstatat of the name
  // after the open for writing, learnt from an undisturbed trace) waits half a second.
  int ordinal = 0;
  {
    TempDir probe;
    TempDir logs;
    suite::WriteBoard(probe, Ringlist(), {});
    probe.Write("ringlist.ans", kEarlier);
    const auto clean_run = RunIn(
        Ringlist(), probe, {},
        {"strace", "-f", "-qq", "-e", "trace=newfstatat,openat", "-o", (logs / "trace").string()});
    ASSERT_EQ(clean_run.status, 0);
    std::ifstream in(logs / "trace");
    int count = 0;
    bool opened = false;
    for (std::string line; std::getline(in, line) && ordinal == 0;) {
      if (line.find("openat(") != std::string::npos) {
        opened = opened || line.find("\"ringlist.ans\", O_WRONLY") != std::string::npos;
        continue;
      }
      if (line.find("newfstatat(") == std::string::npos) continue;
      ++count;
      if (opened && line.find("\"ringlist.ans\"") != std::string::npos) ordinal = count;
    }
  }
  ASSERT_GT(ordinal, 0);
  testkit::Process run(
      suite::Command(Ringlist(),
                     {"strace", "-f", "-qq", "-o", "/dev/null", "-e", "trace=newfstatat", "-e",
                      "inject=newfstatat:delay_enter=500000:when=" + std::to_string(ordinal)}),
      dir.path(), true);
  const pid_t traced = suite::TracedProgram(run.pid(), Ringlist(), 10000);
  ASSERT_GT(traced, 0);
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!HoldsOpen(traced, "ringlist.ans") && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  ASSERT_TRUE(HoldsOpen(traced, "ringlist.ans"));
  dir.Write("other.ans", "another run's bulletin");
  fs::rename(dir / "other.ans", dir / "ringlist.ans");
  const auto entries = dir.Entries();
  const auto result = run.Wait();
  EXPECT_EQ(result.status, 0) << result.out << result.err;
  EXPECT_TRUE(dir.Read("ringlist.ans") == clean.bulletin) << "not the bulletin a clean run writes";
  EXPECT_EQ(dir.Entries(), entries);
}

// A FIFO or a device put under the bulletin's name while the new bulletin is synced (the
// sync waits two seconds) is never replaced: the name is checked again just before the
// rename.
TEST_F(SurroundingsStrace, ANodeSwappedInDuringTheSyncIsNeverReplaced) {
  for (const bool device : {false, true}) {
    if (device && !IsRoot()) continue;
    SCOPED_TRACE(device ? "a null device" : "a FIFO");
    TempDir dir;
    suite::WriteBoard(dir, Ringlist(), {});
    dir.Write("ringlist.ans", kEarlier);
    const auto entries = dir.Entries();
    testkit::Process run(
        suite::Command(Ringlist(), {"strace", "-f", "-qq", "-o", "/dev/null", "-e", "trace=fsync",
                                    "-e", "inject=fsync:delay_enter=2000000:when=1"}),
        dir.path(), true);
    const pid_t traced = suite::TracedProgram(run.pid(), Ringlist(), 10000);
    ASSERT_GT(traced, 0);
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    auto holds_new_file = [&] {
      std::error_code ignored;
      const fs::path fds = "/proc/" + std::to_string(traced) + "/fd";
      for (const auto& entry : fs::directory_iterator(fds, ignored)) {
        if (fs::read_symlink(entry.path(), ignored).filename().string().starts_with("#")) {
          return true;
        }
      }
      return !suite::NewEntries(dir, entries).empty();
    };
    while (!holds_new_file() && std::chrono::steady_clock::now() < until) {
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    ASSERT_TRUE(holds_new_file());
    // Writing the small bulletin takes a few milliseconds; the sync then waits.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const fs::path node = dir / "node";
    if (device) {
      ASSERT_EQ(mknod(node.c_str(), S_IFCHR | 0666, makedev(1, 3)), 0);
    } else {
      ASSERT_EQ(mkfifo(node.c_str(), 0666), 0);
    }
    fs::rename(node, dir / "ringlist.ans");
    const auto result = WaitAtMost(run, 30);
    EXPECT_EQ(result.status, 5) << result.out << result.err;
    EXPECT_EQ(result.out, ReportLine(5, 4, 7));
    EXPECT_EQ(result.err, "ringlist: ringlist.ans: Not a regular file\n");
    EXPECT_EQ(TypeOf(dir / "ringlist.ans"),
              device ? fs::file_type::character : fs::file_type::fifo);
    EXPECT_EQ(dir.Entries(), entries);
  }
}

// bbsrank syncs all eight new bulletins, then renames them, then syncs the directory once,
// after the last rename: a crash at any moment leaves each bulletin old or new, and once
// the run has ended, all are new.
TEST_F(SurroundingsStrace, TheDirectoryIsSyncedOnceAfterTheLastRename) {
  TempDir dir;
  TempDir logs;
  for (const Program& program : suite::kSuite) suite::WriteBoard(dir, program, {});
  for (const Program& program : suite::kSuite) dir.Write(program.bulletin, kEarlier);
  const auto run = testkit::Run("bbsrank", {"10"}, dir.path(),
                                {.prefix = {"strace", "-f", "-qq", "-y", "-e",
                                            "trace=fsync,fdatasync,rename,renameat,renameat2", "-o",
                                            (logs / "trace").string()},
                                 .drop_privileges = false});
  ASSERT_EQ(run.status, 0) << run.out << run.err;
  const std::string directory = "<" + fs::canonical(dir.path()).string() + ">";
  std::ifstream in(logs / "trace");
  int line_number = 0;
  int last_file_sync = 0;
  int first_rename = 0;
  int last_rename = 0;
  int renames = 0;
  std::vector<int> directory_syncs;
  for (std::string line; std::getline(in, line);) {
    ++line_number;
    const bool sync =
        line.find("fsync(") != std::string::npos || line.find("fdatasync(") != std::string::npos;
    if (sync && line.find(directory + ")") != std::string::npos) {
      directory_syncs.push_back(line_number);
    } else if (sync) {
      last_file_sync = line_number;
    } else if (line.find("rename") != std::string::npos) {
      ++renames;
      if (first_rename == 0) first_rename = line_number;
      last_rename = line_number;
    }
  }
  EXPECT_EQ(renames, 8);
  EXPECT_LT(last_file_sync, first_rename);
  ASSERT_EQ(directory_syncs.size(), 1u);
  EXPECT_GT(directory_syncs[0], last_rename);
}

// Bulletins of one commit whose links lead into other directories: each directory that a
// rename changed is synced, once, after the last rename.
TEST_F(SurroundingsStrace, EachDirectoryOfACommitIsSyncedOnce) {
  for (const bool dangling : {false, true}) {
    SCOPED_TRACE(dangling ? "dangling links" : "links to files");
    TempDir dir;
    TempDir logs;
    for (const Program& program : suite::kSuite) suite::WriteBoard(dir, program, {});
    for (const Program& program : suite::kSuite) dir.Write(program.bulletin, kEarlier);
    // The second and the last bulletin lead elsewhere, each into a directory of its own.
    fs::create_directory(dir / "first");
    fs::create_directory(dir / "second");
    const std::string into_first(suite::kSuite[1].bulletin);
    const std::string into_second(suite::kSuite[7].bulletin);
    for (const auto& [name, where] : {std::pair{into_first, std::string("first")},
                                      std::pair{into_second, std::string("second")}}) {
      fs::remove(dir / name);
      if (!dangling) dir.Write(where + "/" + name, kEarlier);
      fs::create_symlink(where + "/" + name, dir / name);
    }
    const auto run = testkit::Run("bbsrank", {"10"}, dir.path(),
                                  {.prefix = {"strace", "-f", "-qq", "-y", "-e",
                                              "trace=fsync,fdatasync,rename,renameat,renameat2",
                                              "-o", (logs / "trace").string()},
                                   .drop_privileges = false});
    ASSERT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_NE(dir.Read("first/" + into_first), kEarlier);
    EXPECT_NE(dir.Read("second/" + into_second), kEarlier);
    const std::string top = fs::canonical(dir.path()).string();
    const std::vector<std::string> directories = {top, top + "/first", top + "/second"};
    std::vector<int> syncs(directories.size());
    int last_rename = 0;
    std::vector<int> sync_lines;
    std::ifstream in(logs / "trace");
    int line_number = 0;
    for (std::string line; std::getline(in, line);) {
      ++line_number;
      if (line.find("rename") != std::string::npos) last_rename = line_number;
      if (line.find("sync(") == std::string::npos) continue;
      for (std::size_t i = 0; i < directories.size(); ++i) {
        if (line.find("<" + directories[i] + ">)") != std::string::npos) {
          ++syncs[i];
          sync_lines.push_back(line_number);
        }
      }
    }
    EXPECT_EQ(syncs, std::vector<int>(directories.size(), 1));
    for (const int line : sync_lines) EXPECT_GT(line, last_rename);
  }
}

// The ACL and the user attributes are copied one by one; a copy that fails (the first
// attribute or the second, its look or its setting) fails the run, which leaves the earlier
// bulletin, its ACL and attributes as they were.
struct AttributeFault {
  std::string_view call;
  std::string_view error;
  int when;
};

TEST_F(SurroundingsStrace, AnAttributeThatCannotBeCopiedFailsTheRun) {
  if (!testkit::HaveTool("setfacl") || !testkit::HaveTool("setfattr")) {
    GTEST_SKIP() << "acl and attr are not installed";
  }
  constexpr AttributeFault kFaults[] = {
      {"fsetxattr", "EIO", 1},    {"fsetxattr", "ENOSPC", 1}, {"fsetxattr", "EIO", 2},
      {"fsetxattr", "ENOSPC", 2}, {"fgetxattr", "EIO", 1},    {"fgetxattr", "EIO", 4},
  };
  for (const AttributeFault& fault : kFaults) {
    SCOPED_TRACE(std::string(fault.call) + " #" + std::to_string(fault.when) + " fails with " +
                 std::string(fault.error));
    TempDir dir;
    TempDir logs;
    suite::WriteBoard(dir, Ringlist(), {});
    dir.Write("ringlist.ans", kEarlier);
    const auto acl =
        testkit::Process({"setfacl", "-m", "u:65534:r", "ringlist.ans"}, dir.path(), false).Wait();
    const auto attr =
        testkit::Process({"setfattr", "-n", "user.mirror", "-v", "nightly", "ringlist.ans"},
                         dir.path(), false)
            .Wait();
    if (acl.status != 0 || attr.status != 0) {
      GTEST_SKIP() << "this file system keeps no ACL or user attributes: " << acl.err << attr.err;
    }
    const std::string acl_before = Output(dir, {"getfacl", "-c", "ringlist.ans"});
    const std::string attr_before = Output(dir, {"getfattr", "-d", "ringlist.ans"});
    const auto entries = dir.Entries();
    const auto before = dir.Snapshot();
    const auto run =
        RunIn(Ringlist(), dir, {},
              {"strace", "-f", "-qq", "-o", (logs / "trace").string(), "-e",
               "trace=" + std::string(fault.call), "-e",
               "inject=" + std::string(fault.call) + ":error=" + std::string(fault.error) +
                   ":when=" + std::to_string(fault.when)});
    std::ifstream in(logs / "trace");
    const std::string trace{std::istreambuf_iterator<char>(in), {}};
    ASSERT_NE(trace.find("(INJECTED)"), std::string::npos) << trace;
    EXPECT_EQ(run.status, 101) << run.out << run.err;
    EXPECT_EQ(run.out, ReportLine(101, 4, 3));
    EXPECT_TRUE(run.err.starts_with("ringlist: ringlist.ans: ")) << run.err;
    EXPECT_EQ(dir.Snapshot(), before);
    EXPECT_EQ(dir.Entries(), entries);
    EXPECT_EQ(Output(dir, {"getfacl", "-c", "ringlist.ans"}), acl_before);
    EXPECT_EQ(Output(dir, {"getfattr", "-d", "ringlist.ans"}), attr_before);
  }
}

// Where the unnamed file cannot be linked (linkat refused both ways) its bytes go to a named
// copy: the copy has the replaced bulletin's owner, group, mode, ACL and attributes, and is
// synced before it is renamed into place.
TEST_F(SurroundingsStrace, TheCopyOfAnUnlinkableFileKeepsEverythingAndIsSynced) {
  if (!IsRoot()) GTEST_SKIP() << "giving a file to another user needs root";
  if (!testkit::HaveTool("setfacl") || !testkit::HaveTool("setfattr")) {
    GTEST_SKIP() << "acl and attr are not installed";
  }
  if (!testkit::MakesUnnamedFiles(fs::temp_directory_path())) {
    GTEST_SKIP() << "this file system makes no file without a name";
  }
  const Clean clean = CleanRun(Ringlist());
  TempDir dir;
  TempDir logs;
  suite::WriteBoard(dir, Ringlist(), {});
  dir.Write("ringlist.ans", kEarlier);
  const fs::path bulletin = dir / "ringlist.ans";
  ASSERT_EQ(chown(bulletin.c_str(), 65534, 65534), 0);
  ASSERT_EQ(chmod(bulletin.c_str(), 0640), 0);
  const auto acl =
      testkit::Process({"setfacl", "-m", "u:12345:r", "ringlist.ans"}, dir.path(), false).Wait();
  const auto attr =
      testkit::Process({"setfattr", "-n", "user.mirror", "-v", "nightly", "ringlist.ans"},
                       dir.path(), false)
          .Wait();
  if (acl.status != 0 || attr.status != 0) {
    GTEST_SKIP() << "this file system keeps no ACL or user attributes: " << acl.err << attr.err;
  }
  const std::string acl_before = Output(dir, {"getfacl", "-c", "ringlist.ans"});
  const std::string attr_before = Output(dir, {"getfattr", "-d", "ringlist.ans"});
  struct stat info_before {};
  ASSERT_EQ(stat(bulletin.c_str(), &info_before), 0);
  const auto entries = dir.Entries();
  const auto run = RunIn(Ringlist(), dir, {},
                         {"strace", "-f", "-qq", "-y", "-o", (logs / "trace").string(), "-e",
                          "trace=openat,fsync,linkat,rename,renameat,renameat2", "-e",
                          "inject=linkat:error=EPERM:when=1+"});
  ASSERT_EQ(run.status, 0) << run.out << run.err;
  EXPECT_TRUE(dir.Read("ringlist.ans") == clean.bulletin) << "not the bulletin a clean run writes";
  EXPECT_EQ(dir.Entries(), entries);
  struct stat info {};
  ASSERT_EQ(stat(bulletin.c_str(), &info), 0);
  EXPECT_EQ(info.st_uid, 65534u);
  EXPECT_EQ(info.st_gid, 65534u);
  EXPECT_EQ(info.st_mode & 07777, info_before.st_mode & 07777);
  EXPECT_EQ(Output(dir, {"getfacl", "-c", "ringlist.ans"}), acl_before);
  EXPECT_EQ(Output(dir, {"getfattr", "-d", "ringlist.ans"}), attr_before);
  // The copy is made under a temporary name, synced under it, then renamed.
  std::string copy;
  bool copy_synced = false;
  bool renamed_after_sync = false;
  int linkats = 0;
  for (const suite::Call& call : suite::ParseTrace(logs / "trace")) {
    if (call.syscall == "linkat" && call.injected) ++linkats;
    if (call.syscall == "openat" && call.creates && call.file.starts_with(".bbs")) {
      copy = call.file;
    }
    if (call.syscall == "fsync" && !copy.empty() && call.file == copy) copy_synced = true;
    if (call.syscall.starts_with("rename") && copy_synced) renamed_after_sync = true;
  }
  EXPECT_GE(linkats, 1);
  EXPECT_FALSE(copy.empty()) << "no named copy was made";
  EXPECT_TRUE(copy_synced) << "the copy " << copy << " was not synced";
  EXPECT_TRUE(renamed_after_sync);
}

// The user file that is checked (there, a regular file, readable) is the one that is
// scanned: it is opened once, and read through that one descriptor.
TEST_F(SurroundingsStrace, TheUserFileIsOpenedOnce) {
  for (const Program& program : suite::kSuite) {
    SCOPED_TRACE(std::string(program.name));
    TempDir dir;
    TempDir logs;
    suite::WriteBoard(dir, program, {});
    const auto run = RunIn(
        program, dir, {},
        {"strace", "-f", "-qq", "-y", "-e", "trace=openat,read", "-o", (logs / "trace").string()});
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    int opens = 0;
    for (const suite::Call& call : suite::ParseTrace(logs / "trace")) {
      if (call.syscall == "openat" && suite::SameIgnoringCase(call.file, "users.dat")) ++opens;
    }
    EXPECT_EQ(opens, 1);
  }
}

// ---- A console that is a closed pipe -----------------------------------------------------

// Makes `fd` a pipe that nobody reads.
void BreakPipe(int fd) {
  int ends[2];
  if (pipe(ends) != 0) _exit(126);
  close(ends[0]);
  dup2(ends[1], fd);
  close(ends[1]);
}

struct PipeCase {
  std::string_view what;
  int broken_fd;
  bool named;  // the file system makes no file without a name
};

const PipeCase kPipeCases[] = {
    {"stdout", 1, false},
    {"stderr", 2, false},
    {"stdout with a temporary name", 1, true},
    {"stderr with a temporary name", 2, true},
};

class ClosedPipe : public ::testing::TestWithParam<PipeCase> {
 protected:
  void SetUp() override {
    if (testkit::UnderEmulator()) GTEST_SKIP() << "pipes do not reach the emulator";
    if (!testkit::HaveTool("strace")) GTEST_SKIP() << "strace is not installed";
  }
};

// A BBS.DAT shorter than its record fails the run while the new bulletin is held: the
// temporary name must be gone before the report is printed, and the report must not kill
// the run.
TEST_P(ClosedPipe, AFailureIsReportedAndLeavesNothingBehind) {
  const PipeCase& param = GetParam();
  const Program& program = suite::kSuite[2];  // grabnums
  if (!fs::exists(testkit::ProgramPath(program.name))) GTEST_SKIP() << "grabnums is not built";
  const int ordinal = param.named ? UnnamedOpenOrdinal(program, {}) : 0;
  if (param.named && ordinal == 0) GTEST_SKIP() << "this file system makes no file without a name";
  TempDir dir;
  TempDir logs;
  suite::WriteBoard(dir, program, {});
  dir.Write("BBS.DAT", std::string(100, '\0'));
  dir.Write(program.bulletin, kEarlier);
  const auto entries = dir.Entries();
  const auto before = dir.Snapshot();
  std::vector<std::string> prefix = {
      "strace", "-f", "-qq", "-e", "trace=openat,unlinkat,write", "-o", (logs / "trace").string()};
  if (param.named) {
    const auto refuse = RefuseUnnamedFiles(ordinal);
    prefix.insert(prefix.end(), refuse.begin(), refuse.end());
  }
  const int broken = param.broken_fd;
  const auto run = RunIn(
      program, dir, [broken] { BreakPipe(broken); }, prefix);

  EXPECT_EQ(run.status, 100) << run.out << run.err;
  if (broken == 2) {
    EXPECT_EQ(run.out, ReportLine(100, 2, 2));
  } else {
    // The console's own line first (its report line could not be written), then the failure's.
    EXPECT_EQ(run.err,
              "grabnums: standard output: Broken pipe\n"
              "grabnums: BBS.DAT: incomplete record (100 of 241 bytes)\n");
  }
  EXPECT_EQ(dir.Snapshot(), before);
  EXPECT_EQ(dir.Entries(), entries);
  if (param.named) {
    // The name goes before the report's first byte.
    std::ifstream in(logs / "trace");
    int line_number = 0;
    int unlinked = 0;
    int reported = 0;
    for (std::string line; std::getline(in, line);) {
      ++line_number;
      if (unlinked == 0 && line.find("unlinkat(") != std::string::npos &&
          line.find("\".bbs") != std::string::npos) {
        unlinked = line_number;
      }
      if (reported == 0 && line.find("Runtime error") != std::string::npos) {
        reported = line_number;
      }
    }
    EXPECT_GT(unlinked, 0);
    EXPECT_GT(reported, unlinked);
  }
}

INSTANTIATE_TEST_SUITE_P(Surroundings, ClosedPipe, ::testing::ValuesIn(kPipeCases),
                         [](const ::testing::TestParamInfo<PipeCase>& info) {
                           std::string name;
                           for (char c : info.param.what) {
                             name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
                           }
                           return name;
                         });

// ---- Interrupts the caller ignored or blocked ----------------------------------------------

struct InheritedCase {
  std::string_view what;
  int signal;
  bool blocked;  // else ignored
  bool pending;  // one is pending when the program starts
};

const InheritedCase kInheritedCases[] = {
    {"SIGHUP ignored as under nohup", SIGHUP, false, false},
    {"SIGINT ignored as in a background job", SIGINT, false, false},
    {"SIGTERM ignored", SIGTERM, false, false},
    {"SIGQUIT ignored", SIGQUIT, false, false},
    {"SIGINT blocked and pending", SIGINT, true, true},
    {"SIGHUP blocked", SIGHUP, true, false},
    {"SIGTERM blocked and pending", SIGTERM, true, true},
    {"SIGUSR1 ignored", SIGUSR1, false, false},
    {"SIGALRM blocked and pending", SIGALRM, true, true},
};

class InheritedSignal : public ::testing::TestWithParam<InheritedCase> {
 protected:
  void SetUp() override {
    if (testkit::UnderEmulator()) GTEST_SKIP() << "signals do not reach the emulator";
  }
};

// The signal comes again and again for the whole run; the run must not notice.
TEST_P(InheritedSignal, NeverFailsARun) {
  const InheritedCase& param = GetParam();
  const suite::BoardShape shape{.users = 300, .banner_bytes = 4 * 1024 * 1024};
  const Clean clean = CleanRun(Ringlist(), shape);
  TempDir dir;
  suite::WriteBoard(dir, Ringlist(), shape);
  dir.Write("ringlist.ans", kEarlier);
  const auto entries = dir.Entries();
  testkit::Process run(suite::Command(Ringlist(), {}), dir.path(), false, [&param] {
    if (param.blocked) {
      sigset_t set;
      sigemptyset(&set);
      sigaddset(&set, param.signal);
      sigprocmask(SIG_BLOCK, &set, nullptr);
      if (param.pending) raise(param.signal);
    } else {
      signal(param.signal, SIG_IGN);
    }
  });
  // Only once the program runs: until then the signal still has the test's own action.
  ASSERT_TRUE(Runs(run.pid(), Ringlist()));
  int sent = 0;
  while (!Ended(run.pid())) {
    kill(run.pid(), param.signal);
    ++sent;
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  const auto result = run.Wait();
  EXPECT_GT(sent, 0);
  EXPECT_EQ(result.status, 0) << result.out << result.err;
  EXPECT_EQ(result.out, clean.run.out);
  EXPECT_TRUE(dir.Read("ringlist.ans") == clean.bulletin) << "not the bulletin a clean run writes";
  EXPECT_EQ(dir.Entries(), entries);
}

INSTANTIATE_TEST_SUITE_P(Surroundings, InheritedSignal, ::testing::ValuesIn(kInheritedCases),
                         [](const ::testing::TestParamInfo<InheritedCase>& info) {
                           std::string name;
                           for (char c : info.param.what) {
                             name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
                           }
                           return name;
                         });

// ---- A BBS.DAT that never delivers -------------------------------------------------------

enum class Stuck { FifoIdleWriter, FifoWithoutWriter, StdinLink };

struct StuckCase {
  std::string_view what;
  Stuck kind;  // StdinLink: a link to /dev/stdin, a pipe that nothing is written to
};

// A FIFO without a writer would hold an open that blocks for ever.
const StuckCase kStuckCases[] = {
    {"a FIFO with an idle writer", Stuck::FifoIdleWriter},
    {"a FIFO without a writer", Stuck::FifoWithoutWriter},
    {"a link to stdin fed by nothing", Stuck::StdinLink},
};

struct StuckParam {
  Program program;
  const StuckCase* stuck;
};

class StuckSystemFile : public ::testing::TestWithParam<StuckParam> {
 protected:
  void SetUp() override {
    if (testkit::UnderEmulator()) GTEST_SKIP() << "FIFOs do not reach the emulator";
  }
};

TEST_P(StuckSystemFile, FailsWithFiveAtOnce) {
  const Program& program = GetParam().program;
  TempDir dir;
  suite::WriteBoard(dir, program, {});
  fs::remove(dir / "BBS.DAT");
  dir.Write(program.bulletin, kEarlier);
  int writer = -1;
  int ends[2] = {-1, -1};
  const Stuck kind = GetParam().stuck->kind;
  if (kind != Stuck::StdinLink) {
    ASSERT_EQ(mkfifo((dir / "BBS.DAT").c_str(), 0666), 0);
  }
  if (kind == Stuck::FifoIdleWriter) {
    writer = open((dir / "BBS.DAT").c_str(), O_RDWR);  // held open, never written
    ASSERT_GE(writer, 0);
  } else if (kind == Stuck::StdinLink) {
    fs::create_symlink("/dev/stdin", dir / "BBS.DAT");
    ASSERT_EQ(pipe(ends), 0);
  }
  const auto entries = dir.Entries();
  const auto before = dir.Snapshot();
  testkit::Process run(suite::Command(program, {}), dir.path(), false, [ends] {
    if (ends[0] < 0) return;
    dup2(ends[0], 0);
    close(ends[0]);
    close(ends[1]);
  });
  const auto result = WaitAtMost(run, 20);
  if (writer >= 0) close(writer);
  if (ends[0] >= 0) {
    close(ends[0]);
    close(ends[1]);
  }
  EXPECT_EQ(result.status, 5) << result.out << result.err;
  EXPECT_EQ(result.out, ReportLine(5, 2, 1));
  EXPECT_EQ(result.err, std::string(program.name) + ": BBS.DAT: Not a regular file\n");
  EXPECT_EQ(dir.Snapshot(), before);
  EXPECT_EQ(dir.Entries(), entries);
}

std::vector<StuckParam> StuckParams() {
  std::vector<StuckParam> params;
  for (const Program& program : suite::kSuite) {
    if (!program.reads_system_file) continue;
    for (const StuckCase& stuck : kStuckCases) params.push_back({program, &stuck});
  }
  return params;
}

INSTANTIATE_TEST_SUITE_P(Surroundings, StuckSystemFile, ::testing::ValuesIn(StuckParams()),
                         [](const ::testing::TestParamInfo<StuckParam>& info) {
                           return ParamName(info.param.program, info.param.stuck->what);
                         });

// ---- Closed standard descriptors ---------------------------------------------------------

struct ClosedCase {
  std::string_view what;
  std::vector<int> closed;
};

const ClosedCase kClosedCases[] = {
    {"stdin", {0}},
    {"stdout", {1}},
    {"stderr", {2}},
    {"all three", {0, 1, 2}},
};

struct ClosedParam {
  Program program;
  const ClosedCase* closed;
};

class ClosedDescriptors : public ::testing::TestWithParam<ClosedParam> {};

TEST_P(ClosedDescriptors, NeverBecomeTheRunsFiles) {
  const Program& program = GetParam().program;
  if (testkit::UnderEmulator()) GTEST_SKIP() << "descriptors do not reach the emulator";
  if (program.name == "xfers" && !testkit::HaveTool("faketime")) {
    GTEST_SKIP() << "faketime is not installed";
  }
  const Clean clean = CleanRun(program);
  TempDir dir;
  suite::WriteBoard(dir, program, {});
  dir.Write(program.bulletin, kEarlier);
  const auto entries = dir.Entries();
  const std::vector<int>& closed = GetParam().closed->closed;
  // Under strace, which tells the descriptor of every file the program opens (its own log
  // is closed on exec); the clock of xfers would be traced as well, so it runs untraced.
  TempDir logs;
  const bool traced = ClockFor(program).empty() && testkit::HaveTool("strace");
  std::vector<std::string> prefix;
  if (traced)
    prefix = {"strace", "-qq", "-y", "-e", "trace=openat", "-o", (logs / "trace").string()};
  const auto run = RunIn(
      program, dir,
      [&closed] {
        for (int fd : closed) close(fd);
      },
      prefix);
  EXPECT_EQ(run.status, 0) << run.out << run.err;
  EXPECT_TRUE(dir.Read(program.bulletin) == clean.bulletin)
      << "not the bulletin a clean run writes";
  EXPECT_EQ(dir.Entries(), entries);
  if (traced) {
    // Once the program runs (the loader's libraries aside), descriptors 0 to 2 are the
    // console's or the null device's, never one of its files.
    std::ifstream in(logs / "trace");
    for (std::string line; std::getline(in, line);) {
      const std::size_t result = line.rfind(") = ");
      if (result == std::string::npos || line.find(".so") != std::string::npos) continue;
      const int fd = std::atoi(line.c_str() + result + 4);
      if (fd >= 0 && fd <= 2) {
        EXPECT_NE(line.find("</dev/null>"), std::string::npos) << line;
      }
    }
  }
  if (std::find(closed.begin(), closed.end(), 1) == closed.end()) {
    EXPECT_EQ(run.out, clean.run.out);
  }
}

std::vector<ClosedParam> ClosedParams() {
  std::vector<ClosedParam> params;
  for (const Program& program : suite::kSuite) {
    for (const ClosedCase& closed : kClosedCases) params.push_back({program, &closed});
  }
  return params;
}

INSTANTIATE_TEST_SUITE_P(Surroundings, ClosedDescriptors, ::testing::ValuesIn(ClosedParams()),
                         [](const ::testing::TestParamInfo<ClosedParam>& info) {
                           return ParamName(info.param.program, info.param.closed->what);
                         });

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
  ASSERT_EQ(chmod(bulletin.c_str(), 0640), 0);
  const auto run = RunIn(program, dir);
  EXPECT_EQ(run.status, 0) << run.out << run.err;
  struct stat info {};
  ASSERT_EQ(stat(bulletin.c_str(), &info), 0);
  EXPECT_EQ(info.st_uid, 65534u);
  EXPECT_EQ(info.st_gid, 65534u);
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

const OwnerCase kOwnerCases[] = {
    {"the owner differs, the group is root's", 65534, 0, 0640},
    {"the group differs, the owner is root", 0, 65534, 0640},
    {"both differ", 65534, 65534, 0604},
    {"both root's", 0, 0, 0600},
};

class OwnerAndGroup : public ::testing::TestWithParam<OwnerCase> {
 protected:
  void SetUp() override {
    if (testkit::UnderEmulator()) GTEST_SKIP() << "owners do not reach the emulator";
    if (!IsRoot()) GTEST_SKIP() << "giving a file to another user needs root";
  }
};

void PrintTo(const OwnerCase& param, std::ostream* out) {
  *out << param.what;
}

TEST_P(OwnerAndGroup, AreKeptOneByOne) {
  const OwnerCase& param = GetParam();
  TempDir dir;
  suite::WriteBoard(dir, Ringlist(), {});
  dir.Write("ringlist.ans", kEarlier);
  const fs::path bulletin = dir / "ringlist.ans";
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
    SCOPED_TRACE("umask " + std::to_string(mask));
    TempDir dir;
    for (const Program& program : suite::kSuite) suite::WriteBoard(dir, program, {});
    const auto entries = dir.Entries();
    testkit::Process process(testkit::CommandFor("bbsrank", {"10"}), dir.path(), false,
                             [mask] { umask(mask); });
    const auto run = process.Wait();
    ASSERT_EQ(run.status, 0) << run.out << run.err;
    for (const Program& program : suite::kSuite) {
      struct stat info {};
      ASSERT_EQ(stat((dir / program.bulletin).c_str(), &info), 0) << program.bulletin;
      EXPECT_EQ(info.st_mode & 07777, 0666u & ~mask) << program.bulletin;
    }
  }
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
