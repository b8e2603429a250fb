// A board's name that is no regular file: a bulletin name that is a FIFO, a device, a socket,
// a directory or a link to one of them, and a BBS.DAT that never delivers. Each fails at once
// with its report, and leaves the node and the earlier bulletin as they were.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <functional>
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

// ---- A bulletin name that is not a regular file ------------------------------------------

struct NodeCase {
  std::string_view what;
  std::string_view detail;  // the stderr line's words
  // Creating a character device with mknod takes root, so the two device rows set this and the
  // test skips them for other users.
  bool needs_root;
  // Makes the node under the bulletin's name; returns a descriptor to hold for the run, or -1.
  std::function<int(const TempDir&, const fs::path& name)> make;
};

// Binding is what creates the socket's node in the file system. The path must be shorter than
// sun_path: strncpy copies at most one byte less than the array, and the zeroed address supplies
// the terminator. The descriptor goes back open and the caller closes it; the node outlives that
// close.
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
       // With no reader, a plain open for writing would block here, so the run has to tell the
       // file's type without waiting for a peer.
       EXPECT_EQ(mkfifo(name.c_str(), 0666), 0);
       return -1;
     }},
    {"a FIFO with a reader", "Not a regular file", false,
     [](const TempDir&, const fs::path& name) {
       EXPECT_EQ(mkfifo(name.c_str(), 0666), 0);
       // O_NONBLOCK lets the reading end open at once although no writer exists; a blocking open
       // would hang the test. While this descriptor is held, an open for writing succeeds, so only
       // the file's type can give the FIFO away.
       return open(name.c_str(), O_RDONLY | O_NONBLOCK);
     }},
    {"a link to a FIFO", "Not a regular file", false,
     [](const TempDir& dir, const fs::path& name) {
       EXPECT_EQ(mkfifo((dir / "pipe").c_str(), 0666), 0);
       // The target is relative, so it resolves from the board's directory, where the FIFO was
       // just made.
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

// The node pointer refers to an element of kNodeCases, which lasts as long as the program, so a
// parameter can be copied freely.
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
  // The node is made after the board is written and before the listings are taken, so it belongs
  // to the state that must survive the run.
  const int held = node.make(dir, dir / program.bulletin);
  const auto entries = dir.Entries();
  const auto before = dir.Snapshot();
  std::vector<fs::file_type> types;
  // types runs parallel to entries: types[i] is the type of entries[i] before the run.
  for (const std::string& entry : entries) types.push_back(TypeOf(dir / entry));

  const auto run = RunIn(program, dir);
  // The descriptor stays open until the run is over; closed sooner, the FIFO with a reader would
  // turn into the case without one.
  if (held >= 0) close(held);

  EXPECT_EQ(run.status, 5) << run.out << run.err;
  EXPECT_EQ(run.out, ReportLine(5, 4, 3));
  EXPECT_EQ(run.err, std::string(program.name) + ": " + std::string(program.bulletin) + ": " +
                         std::string(node.detail) + "\n");
  EXPECT_EQ(dir.Entries(), entries);
  EXPECT_EQ(dir.Snapshot(), before);
  // A listing of names alone would look the same if a regular file had taken the node's place, so
  // the types are compared too. The loop walks the old list, which has the same length as types
  // even if the run added an entry.
  for (std::size_t i = 0; i < entries.size(); ++i) {
    EXPECT_EQ(TypeOf(dir / entries[i]), types[i]) << entries[i];
  }
}

// Pairs every program of the suite with every row, seven per program. The inner loop must bind by
// reference: the address of a loop copy would dangle once params is returned.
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
  // The name has to be free first, as mkfifo and create_symlink both fail on one that exists.
  fs::remove(dir / "BBS.DAT");
  dir.Write(program.bulletin, kEarlier);
  int writer = -1;
  int ends[2] = {-1, -1};
  const Stuck kind = GetParam().stuck->kind;
  if (kind != Stuck::StdinLink) {
    ASSERT_EQ(mkfifo((dir / "BBS.DAT").c_str(), 0666), 0);
  }
  if (kind == Stuck::FifoIdleWriter) {
    // On Linux, opening a FIFO for reading and writing returns without waiting for a peer. The
    // descriptor then counts as a writer, so a read by the run would wait for data instead of
    // meeting end of file.
    writer = open((dir / "BBS.DAT").c_str(), O_RDWR);  // held open, never written
    ASSERT_GE(writer, 0);
  } else if (kind == Stuck::StdinLink) {
    fs::create_symlink("/dev/stdin", dir / "BBS.DAT");
    ASSERT_EQ(pipe(ends), 0);
  }
  const auto entries = dir.Entries();
  const auto before = dir.Snapshot();
  // Puts the pipe's read end on descriptor 0, which is what /dev/stdin names, so the link leads to
  // the pipe. For the FIFO kinds ends[0] is still -1 and standard input is left alone.
  testkit::Process run(suite::Command(program, {}), dir.path(), false, [ends] {
    if (ends[0] < 0) return;
    dup2(ends[0], 0);
    close(ends[0]);
    close(ends[1]);
  });
  const auto result = WaitAtMost(run, 20);
  // The writing ends are closed only after the wait. Closing one earlier would give a reader end
  // of file, and the input would no longer be stuck.
  if (writer >= 0) close(writer);
  if (ends[0] >= 0) {
    close(ends[0]);
    close(ends[1]);
  }
  EXPECT_EQ(result.status, 5) << result.out << result.err;
  // The position is 2:1, that of BBS.DAT, not the 4:3 reported for a bulletin: the run stops
  // before it gets to the bulletin.
  EXPECT_EQ(result.out, ReportLine(5, 2, 1));
  EXPECT_EQ(result.err, std::string(program.name) + ": BBS.DAT: Not a regular file\n");
  EXPECT_EQ(dir.Snapshot(), before);
  EXPECT_EQ(dir.Entries(), entries);
}

std::vector<StuckParam> StuckParams() {
  std::vector<StuckParam> params;
  for (const Program& program : suite::kSuite) {
    // A program that does not read BBS.DAT would never meet the stuck file, so it gets no cases.
    if (!program.reads_system_file) continue;
    for (const StuckCase& stuck : kStuckCases) params.push_back({program, &stuck});
  }
  return params;
}

INSTANTIATE_TEST_SUITE_P(Surroundings, StuckSystemFile, ::testing::ValuesIn(StuckParams()),
                         [](const ::testing::TestParamInfo<StuckParam>& info) {
                           return ParamName(info.param.program, info.param.stuck->what);
                         });

}  // namespace
}  // namespace surroundings
