// The bulletin writer under strace, which makes cases no other way makes: a file system
// without files that have no name, another run renaming over the name while it is checked, a
// node swapped in during the sync, the directories synced after the last rename, an attribute
// that cannot be copied, a file that cannot be linked, and the user file opened once.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "suite.h"
#include "surroundings.h"
#include "testkit.h"

namespace surroundings {
namespace {

namespace fs = std::filesystem;
using suite::Program;
using testkit::TempDir;

// ---- When the file system makes no file without a name -----------------------------------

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
  if (testkit::UnderQemu())
    GTEST_SKIP() << "the program is told by its /proc/PID/exe, which is qemu's";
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
  if (testkit::UnderQemu())
    GTEST_SKIP() << "the program is told by its /proc/PID/exe, which is qemu's";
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
    if (const std::string why = GiveAclAndAttribute(dir, "65534"); !why.empty()) {
      GTEST_SKIP() << why;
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
  if (const std::string why = GiveAclAndAttribute(dir, "12345"); !why.empty()) {
    GTEST_SKIP() << why;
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

}  // namespace
}  // namespace surroundings
