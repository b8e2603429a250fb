// A failing disk under the real programs: each file operation of each program fails in turn,
// with the errors disks really give, injected by strace into the real system calls. Every
// run must end with the report line and exit status carrying the DOS number, one plain
// stderr line naming the file, and the directory exactly as it was: the earlier bulletin
// byte for byte, the input files, and no temporary file.
//
// Which call touches which file is learnt from a trace of an undisturbed run of the same
// program on the same board, so that the table only says what each program reads and
// writes; each injected run's trace then shows that the failure hit the intended call.
#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "suite.h"
#include "testkit.h"

namespace {

using suite::Call;
using suite::ParseTrace;
using suite::Program;
using suite::SameIgnoringCase;
using suite::TemporariesOf;
using testkit::TempDir;

enum class Target { UserFile, SystemFile, Banner, Bulletin, Other };

// The report line's place: the file's role, then the step that failed.
int RoleCode(Target target) {
  switch (target) {
    case Target::UserFile:
      return 1;
    case Target::SystemFile:
      return 2;
    case Target::Banner:
      return 3;
    case Target::Bulletin:
      return 4;
    case Target::Other:
      break;
  }
  return 0;
}

std::string_view TargetName(Target target) {
  switch (target) {
    case Target::UserFile:
      return "USERS.DAT";
    case Target::SystemFile:
      return "BBS.DAT";
    case Target::Banner:
      return "banner";
    case Target::Bulletin:
      return "bulletin";
    case Target::Other:
      break;
  }
  return "other";
}

enum Step { kOpen = 1, kRead = 2, kCreate = 3, kWrite = 4, kSync = 5, kClose = 6, kRename = 7 };

struct Errno {
  std::string_view name;
  int read_side;   // the DOS number for a failed open or read
  int write_side;  // the DOS number for a failed create, write, sync, close or rename
};

// The errors a disk really gives, with the DOS numbers the board's tools report for them.
constexpr Errno kErrors[] = {
    {.name = "ENOENT", .read_side = 2, .write_side = 2},
    {.name = "EACCES", .read_side = 5, .write_side = 5},
    {.name = "EIO", .read_side = 100, .write_side = 101},
    {.name = "ENOSPC", .read_side = 101, .write_side = 101},
};

constexpr const char* kTraced =
    "trace=openat,read,write,fchmod,fsync,close,linkat,rename,renameat,renameat2";

// Which of the program's files a call concerns. The new bulletin is the file the run
// creates. The open that only checks the earlier bulletin is left to the tests of that check.
Target TargetOf(const Call& call, const Program& program,
                const std::vector<std::string>& temporaries) {
  if (suite::OnTemporary(call, temporaries)) return Target::Bulletin;
  if (call.file.empty()) return Target::Other;
  if (SameIgnoringCase(call.file, "users.dat")) return Target::UserFile;
  if (SameIgnoringCase(call.file, "bbs.dat")) return Target::SystemFile;
  if (!program.banner.empty() && SameIgnoringCase(call.file, program.banner)) {
    return Target::Banner;
  }
  return Target::Other;
}

// The step a failed call stands for; 0 for a call whose failure is no failure of the run
// (closing an input file after it has been read).
int StepOf(Target target, const std::string& syscall) {
  if (target == Target::Bulletin) {
    if (syscall == "openat" || syscall == "fchmod") return kCreate;
    if (syscall == "write") return kWrite;
    if (syscall == "fsync") return kSync;
    if (syscall == "close") return kClose;
    if (syscall.starts_with("rename") || syscall == "linkat") return kRename;
    return 0;
  }
  if (syscall == "openat") return kOpen;
  if (syscall == "read") return kRead;
  return 0;
}

struct Fault {
  Target target;
  std::string syscall;
  int ordinal;     // which call of that system call, counted over the whole run
  int occurrence;  // which call of that system call on that file, from 1
  int step;
};

// Every operation on every file of the program: of several calls of one kind on one file
// the first, the second and the last.
std::vector<Fault> FaultsOf(const std::vector<Call>& calls, const Program& program) {
  const std::vector<std::string> temporaries = TemporariesOf(calls);
  std::map<std::pair<Target, std::string>, std::vector<int>> ordinals;
  std::vector<std::pair<Target, std::string>> order;
  for (const Call& call : calls) {
    const Target target = TargetOf(call, program, temporaries);
    if (target == Target::Other || StepOf(target, call.syscall) == 0) continue;
    const auto key = std::make_pair(target, call.syscall);
    if (ordinals[key].empty()) order.push_back(key);
    ordinals[key].push_back(call.ordinal);
  }
  std::vector<Fault> faults;
  for (const auto& key : order) {
    const std::vector<int>& all = ordinals[key];
    for (std::size_t i = 0; i < all.size(); ++i) {
      if (i >= 2 && i + 1 != all.size()) continue;
      faults.push_back(Fault{.target = key.first,
                             .syscall = key.second,
                             .ordinal = all[i],
                             .occurrence = static_cast<int>(i) + 1,
                             .step = StepOf(key.first, key.second)});
    }
  }
  return faults;
}

std::string ReportLine(int dos, Target target, int step) {
  char line[64];
  std::snprintf(line, sizeof line, "Runtime error %03d at %04X:%04X.\r\n", dos, RoleCode(target),
                step);
  return line;
}

std::string ShownFile(Target target, const Program& program) {
  switch (target) {
    case Target::UserFile:
      return "USERS.DAT";
    case Target::SystemFile:
      return "BBS.DAT";
    case Target::Banner:
      return std::string(program.banner);
    case Target::Bulletin:
      return std::string(program.bulletin);
    case Target::Other:
      break;
  }
  return "";
}

const std::string kEarlier = "\x1b[0mThe earlier bulletin\r\n\x01";
const std::string kUsersMissing = "\r\nProgram Terminated! USERS.DAT not found!\r\n";

struct Param {
  Program program;
  Target target;
};

void PrintTo(const Param& param, std::ostream* out) {
  *out << param.program.name << " " << TargetName(param.target);
}

class Faults : public ::testing::TestWithParam<Param> {
 protected:
  void SetUp() override {
    if (!testkit::HaveTool("strace")) GTEST_SKIP() << "strace is not installed";
    if (testkit::UnderEmulator()) GTEST_SKIP() << "strace cannot reach the emulated program";
  }

  const Program& program() const { return GetParam().program; }

  void PrepareBoard(const TempDir& dir, bool with_banner = true) const {
    Program shape = program();
    if (!with_banner) shape.banner = "";
    suite::WriteBoard(dir, shape, {});
    dir.Write(program().bulletin, kEarlier);
  }

  // Runs the program on the board in `dir` under strace, logging the calls to `log`.
  testkit::RunResult Traced(const TempDir& dir, const std::filesystem::path& log,
                            const std::string& inject) const {
    std::vector<std::string> prefix = {"strace", "-f", "-qq", "-y", "-e", kTraced};
    prefix.insert(prefix.end(), {"-o", log.string()});
    if (!inject.empty()) prefix.insert(prefix.end(), {"-e", inject});
    return testkit::Run(program().name, suite::Arguments(program()), dir.path(),
                        {.prefix = prefix, .drop_privileges = false});
  }

  std::vector<Call> Discover() const {
    TempDir dir;
    TempDir logs;
    PrepareBoard(dir);
    const auto run = Traced(dir, logs / "trace", "");
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    return ParseTrace(logs / "trace");
  }

  // One injected failure, and everything it must and must not leave behind.
  void Check(const Fault& fault, const Errno& error, const testkit::RunResult& clean) {
    const Target target = fault.target;
    SCOPED_TRACE(std::string(program().name) + ": " + fault.syscall + " #" +
                 std::to_string(fault.occurrence) + " on " + std::string(TargetName(target)) +
                 " fails with " + std::string(error.name) + " (call " +
                 std::to_string(fault.ordinal) + ")");
    TempDir dir;
    TempDir logs;
    PrepareBoard(dir);
    const auto before = dir.Snapshot();
    const auto entries = dir.Entries();
    // A linkat that fails is tried again another way (by /proc/self/fd): both must fail.
    const std::string inject = "inject=" + fault.syscall + ":error=" + std::string(error.name) +
                               ":when=" + std::to_string(fault.ordinal) +
                               (fault.syscall == "linkat" ? "+" : "");
    const auto run = Traced(dir, logs / "trace", inject);
    ++cases_;

    // The failure hit the call it was meant for.
    const std::vector<Call> calls = ParseTrace(logs / "trace");
    const std::vector<std::string> temporaries = TemporariesOf(calls);
    int injected = 0;
    for (const Call& call : calls) {
      if (!call.injected) continue;
      ++injected;
      EXPECT_EQ(call.syscall, fault.syscall);
      EXPECT_EQ(TargetOf(call, program(), temporaries), target) << call.file;
    }
    if (fault.syscall == "linkat") {
      EXPECT_GE(injected, 1);
    } else {
      EXPECT_EQ(injected, 1);
    }

    // The first open of the user file that finds none: the user file is not there. Any other
    // failed open of it is a failure of the run like those below.
    const bool existence_test = target == Target::UserFile && fault.syscall == "openat" &&
                                fault.occurrence == 1 && std::string_view(error.name) == "ENOENT";
    // An open that finds no banner is a banner that is not there; any other failed open is a
    // failure of the run.
    const bool banner_open = target == Target::Banner && fault.syscall == "openat" &&
                             std::string_view(error.name) == "ENOENT";
    if (existence_test) {
      // The probe finds no user file: status 2, nothing touched.
      EXPECT_EQ(run.status, 2);
      EXPECT_EQ(run.out, kUsersMissing);
      EXPECT_EQ(run.err, std::string(program().name) + ": USERS.DAT: not found in " +
                             dir.path().string() + "\n");
      EXPECT_EQ(dir.Snapshot(), before);
    } else if (banner_open) {
      // The run goes on without the banner.
      EXPECT_EQ(run.status, 0) << run.out << run.err;
      EXPECT_EQ(run.out, clean.out);
      EXPECT_EQ(run.err, "");
      auto after = dir.Snapshot();
      EXPECT_EQ(after[std::string(program().bulletin)], clean_bulletin_);
      after[std::string(program().bulletin)] = kEarlier;
      EXPECT_EQ(after, before);
    } else if (fault.syscall == "linkat") {
      // The unnamed file cannot be linked: its bytes go to a named file, which takes its
      // place.
      EXPECT_EQ(run.status, 0) << run.out << run.err;
      EXPECT_EQ(run.err, "");
      EXPECT_NE(dir.Read(program().bulletin), kEarlier);
      int named_copies = 0;
      for (const Call& call : calls) {
        named_copies += call.creates && !call.injected && call.file.starts_with(".bbs") ? 1 : 0;
      }
      EXPECT_EQ(named_copies, 1);
    } else {
      const bool read_side = fault.step == kOpen || fault.step == kRead;
      const int dos = read_side ? error.read_side : error.write_side;
      EXPECT_EQ(run.status, dos);
      EXPECT_EQ(run.out, ReportLine(dos, target, fault.step));
      // Where the new file cannot be made, the directory is named, not the bulletin.
      const bool making = target == Target::Bulletin && fault.syscall == "openat";
      const std::string named = std::string(program().name) + ": " +
                                (making ? std::filesystem::canonical(dir.path()).string()
                                        : ShownFile(target, program())) +
                                ": ";
      EXPECT_TRUE(run.err.starts_with(named)) << run.err;
      EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << run.err;
      EXPECT_EQ(dir.Snapshot(), before);  // earlier bulletin and inputs, byte for byte
    }
    EXPECT_EQ(dir.Entries(), entries);  // no temporary file
  }

  void RunAll(Target wanted) {
    const std::vector<Call> calls = Discover();
    const std::vector<Fault> faults = FaultsOf(calls, program());

    // What a run without the banner gives, for a banner that is not found.
    TempDir plain;
    PrepareBoard(plain, false);
    const auto clean = testkit::Run(program().name, suite::Arguments(program()), plain.path(),
                                    {.prefix = {}, .drop_privileges = false});
    ASSERT_EQ(clean.status, 0) << clean.out << clean.err;
    clean_bulletin_ = plain.Read(program().bulletin);

    std::vector<std::string> kinds;
    for (const Fault& fault : faults) {
      if (fault.target != wanted) continue;
      kinds.push_back(fault.syscall + "#" + std::to_string(fault.occurrence));
      for (const Errno& error : kErrors) Check(fault, error, clean);
    }
    // Each file is opened and read; the bulletin is created, written, synced, named, closed
    // and renamed into place.
    std::vector<std::string> expected_steps;
    if (wanted == Target::Bulletin) {
      expected_steps = {"openat", "write", "fsync", "linkat", "close", "rename"};
    } else {
      expected_steps = {"openat", "read"};
    }
    for (const std::string& step : expected_steps) {
      bool found = false;
      for (const Fault& fault : faults) {
        found = found || (fault.target == wanted && fault.syscall.starts_with(step));
      }
      EXPECT_TRUE(found) << "no " << step << " of the " << TargetName(wanted) << " in the trace";
    }
    RecordProperty("injected_cases", cases_);
    std::printf("%s %s: %d injected cases over", std::string(program().name).c_str(),
                std::string(TargetName(wanted)).c_str(), cases_);
    for (const std::string& kind : kinds) std::printf(" %s", kind.c_str());
    std::printf("\n");
  }

  std::string clean_bulletin_;
  int cases_ = 0;
};

TEST_P(Faults, EveryOperationFailsCleanly) {
  RunAll(GetParam().target);
}

std::vector<Param> Params() {
  std::vector<Param> params;
  for (const Program& program : suite::kSuite) {
    params.push_back({program, Target::UserFile});
    if (!program.banner.empty()) params.push_back({program, Target::Banner});
    params.push_back({program, Target::Bulletin});
    if (program.reads_system_file) params.push_back({program, Target::SystemFile});
  }
  return params;
}

// bbsrank commits its eight bulletins together: each is synced, then each renamed. A sync
// that fails (of the first file, the second, the last) fails that bulletin alone: it keeps
// its earlier bytes, every other bulletin is replaced, and nothing is left behind.
TEST(FaultsOfASet, ASyncThatFailsFailsThatBulletinAlone) {
  if (!testkit::HaveTool("strace")) GTEST_SKIP() << "strace is not installed";
  if (testkit::UnderEmulator()) GTEST_SKIP() << "strace cannot reach the emulated program";
  auto prepare = [](const TempDir& dir) {
    for (const Program& program : suite::kSuite) suite::WriteBoard(dir, program, {});
    for (const Program& program : suite::kSuite) dir.Write(program.bulletin, kEarlier);
  };
  auto traced = [](const TempDir& dir, const std::filesystem::path& log,
                   const std::string& inject) {
    std::vector<std::string> prefix = {"strace", "-f",    "-qq", "-y",
                                       "-e",     kTraced, "-o",  log.string()};
    if (!inject.empty()) prefix.insert(prefix.end(), {"-e", inject});
    return testkit::Run("bbsrank", {"10"}, dir.path(),
                        {.prefix = prefix, .drop_privileges = false});
  };
  // The undisturbed run: its bulletins, the order of its syncs and of its renames.
  TempDir clean;
  TempDir clean_logs;
  prepare(clean);
  const auto clean_run = traced(clean, clean_logs / "trace", "");
  ASSERT_EQ(clean_run.status, 0) << clean_run.out << clean_run.err;
  const std::vector<Call> calls = ParseTrace(clean_logs / "trace");
  const std::vector<std::string> temporaries = TemporariesOf(calls);
  std::vector<int> file_syncs;
  for (const Call& call : calls) {
    if (call.syscall == "fsync" && suite::OnTemporary(call, temporaries)) {
      file_syncs.push_back(call.ordinal);
    }
  }
  // Each file is renamed in the order it was synced; the rename's last argument is its name.
  std::vector<std::string> renamed;
  {
    std::ifstream in(clean_logs / "trace");
    for (std::string line; std::getline(in, line);) {
      if (line.find("rename") == std::string::npos) continue;
      const std::size_t end = line.rfind('"');
      const std::size_t start = line.rfind('"', end - 1);
      renamed.push_back(line.substr(start + 1, end - start - 1));
    }
  }
  ASSERT_EQ(file_syncs.size(), std::size(suite::kSuite));
  ASSERT_EQ(renamed.size(), file_syncs.size());

  for (const std::size_t which : {std::size_t{0}, std::size_t{1}, file_syncs.size() - 1}) {
    for (const Errno& error : kErrors) {
      const std::string failing = renamed[which];
      SCOPED_TRACE("sync #" + std::to_string(which + 1) + " (" + failing + ") fails with " +
                   std::string(error.name));
      TempDir dir;
      TempDir logs;
      prepare(dir);
      const auto entries = dir.Entries();
      const auto run = traced(dir, logs / "trace",
                              "inject=fsync:error=" + std::string(error.name) +
                                  ":when=" + std::to_string(file_syncs[which]));
      int injected = 0;
      for (const Call& call : ParseTrace(logs / "trace")) injected += call.injected ? 1 : 0;
      EXPECT_EQ(injected, 1);
      EXPECT_EQ(run.status, error.write_side) << run.out << run.err;
      EXPECT_NE(run.out.find(ReportLine(error.write_side, Target::Bulletin, kSync)),
                std::string::npos)
          << run.out;
      EXPECT_TRUE(run.err.starts_with("bbsrank: " + failing + ": ") ||
                  run.err.find(": " + failing + ": ") != std::string::npos)
          << run.err;
      EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << run.err;
      for (const Program& program : suite::kSuite) {
        const std::string name(program.bulletin);
        const std::string bytes = dir.Read(name);
        if (name == failing) {
          EXPECT_EQ(bytes, kEarlier) << name;
        } else if (program.name == "xfers") {
          EXPECT_NE(bytes, kEarlier) << name;  // it shows the time of its run
        } else {
          EXPECT_TRUE(bytes == clean.Read(name)) << name << " is not what a clean run writes";
        }
      }
      EXPECT_EQ(dir.Entries(), entries);  // no temporary file
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Suite, Faults, ::testing::ValuesIn(Params()),
                         [](const ::testing::TestParamInfo<Param>& info) {
                           std::string name = suite::ProgramName(info.param.program) + "_";
                           for (char c : TargetName(info.param.target)) {
                             if (std::isalnum(static_cast<unsigned char>(c))) name += c;
                           }
                           return name;
                         });

// ---- Short writes ------------------------------------------------------------------------

// Every file under `root` with its bytes, by path from it.
std::map<std::string, std::string> Files(const std::filesystem::path& root) {
  std::map<std::string, std::string> files;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
    if (!entry.is_regular_file()) continue;
    std::ifstream in(entry.path(), std::ios::binary);
    files[std::filesystem::relative(entry.path(), root).string()].assign(
        std::istreambuf_iterator<char>(in), {});
  }
  return files;
}

// A write() that returns short (a network or FUSE file system, a signal during a large write)
// is continued from the first byte not yet written, never taken for the whole: every file the
// run writes under a preloaded library that writes at most 100 bytes a call is, byte for byte,
// a plain run's. bbsrank's eight bulletins (banners of 150 KiB: many 64 KiB writes, and a last
// short one at commit), their pages and index; the same where the new files cannot be linked
// and go to a named copy (linkat refused by strace); bbsboard make's and snapshot's files.
TEST(ShortWrites, EveryFileIsAPlainRunsWhereEachWriteTakesAtMost100Bytes) {
  if (testkit::UnderEmulator()) GTEST_SKIP() << "a preloaded library does not reach the emulator";
  const std::vector<std::string> short_writes = testkit::Preloading(BBSRANK_SHORT_WRITES);
  const std::vector<std::string> no_link = {
      "strace", "-f", "-qq", "-o", "/dev/null", "-e", "inject=linkat:error=ENOENT"};
  struct Step {
    std::string program;
    std::vector<std::string> args;
  };
  const std::vector<Step> steps = {
      {"bbsrank", {"--html", "web", "10"}},
      {"bbsboard", {"make", "board.txt", "made"}},
      {"bbsboard", {"snapshot", "snapshots/week"}},
  };
  const auto board = [](const TempDir& dir) {
    for (const Program& program : suite::kSuite) suite::WriteBoard(dir, program, {});
    for (const Program& program : suite::kSuite) dir.Write(program.bulletin, kEarlier);
    std::filesystem::create_directory(dir / "web");
    std::filesystem::create_directory(dir / "made");
    std::string text = "[BBS.DAT]\nTotalUploadFiles = 7\n[USERS.DAT]\n";
    for (int i = 0; i < 40; ++i) {
      text += "User " + std::to_string(i) + " | Somewhere | " + std::to_string(i) +
              " | 1 | 2 | 3 | 4 | 5 | 6 | 0\n";
    }
    dir.Write("board.txt", text + "[END] 40 users\n");
  };
  const auto run_all = [&](const TempDir& dir, const std::vector<std::string>& under) {
    for (const Step& step : steps) {
      std::vector<std::string> prefix = suite::FrozenClock();
      prefix.insert(prefix.end(), under.begin(), under.end());
      const auto run = testkit::Run(step.program, step.args, dir.path(),
                                    {.prefix = prefix, .drop_privileges = false});
      EXPECT_EQ(run.status, 0) << step.program << " " << step.args[0] << ": " << run.out << run.err;
      EXPECT_EQ(run.err, "") << step.program << " " << step.args[0];
    }
  };
  TempDir plain;
  board(plain);
  run_all(plain, {});
  const auto expected = Files(plain.path());
  for (const std::string_view name :
       {"ringlist.ans", "best-pcb.ans", "web/ringlist.html", "web/index.html", "made/USERS.DAT",
        "made/BBS.DAT", "snapshots/week/USERS.DAT", "snapshots/week/BBS.DAT"}) {
    ASSERT_TRUE(expected.contains(std::string(name))) << name;
  }
  ASSERT_NE(expected.at("ringlist.ans"), kEarlier);
  for (const bool copied : {false, true}) {
    SCOPED_TRACE(copied ? "new files copied to a named file" : "new files linked");
    if (copied && !testkit::HaveTool("strace")) continue;
    TempDir dir;
    board(dir);
    std::vector<std::string> under = copied ? no_link : std::vector<std::string>{};
    under.insert(under.end(), short_writes.begin(), short_writes.end());
    run_all(dir, under);
    const auto got = Files(dir.path());
    EXPECT_EQ(got.size(), expected.size());
    for (const auto& [name, bytes] : expected) {
      EXPECT_TRUE(got.contains(name) && got.at(name) == bytes) << name;
    }
  }
}

// A write() that takes no byte of a bulletin (a file system that returns 0, which the
// kernel never does for a disk) fails the bulletin as a disk write error, at the step it
// came in: the writer never asks the same write again forever. The first write of the new
// file, and the first of the named copy that takes its place where it cannot be linked.
TEST(ShortWrites, AWriteThatTakesNothingFailsTheBulletinInsteadOfLooping) {
  if (!testkit::HaveTool("strace")) GTEST_SKIP() << "strace is not installed";
  if (testkit::UnderEmulator()) GTEST_SKIP() << "strace cannot reach the emulated program";
  const Program& program = suite::kSuite[0];
  const struct {
    std::string what;
    std::string refused;  // an injection made throughout, besides the write's
    std::string marker;   // the write that takes nothing is the first after this call
    int step;
  } cases[] = {
      {"the new file", "", "O_TMPFILE", kWrite},
      {"the named copy", "inject=linkat:error=ENOENT", "linkat(", kRename},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto run = [&](const TempDir& dir, const TempDir& logs, const std::string& write) {
      std::vector<std::string> prefix = {"strace",
                                         "-f",
                                         "-qq",
                                         "-o",
                                         (logs / "trace").string(),
                                         "-e",
                                         "trace=openat,linkat,write"};
      if (!c.refused.empty()) prefix.insert(prefix.end(), {"-e", c.refused});
      if (!write.empty()) prefix.insert(prefix.end(), {"-e", write});
      // Looping on the write, the run would never end.
      return testkit::Run(
          program.name, suite::Arguments(program), dir.path(),
          {.prefix = prefix, .drop_privileges = false, .deadline = std::chrono::seconds(60)});
    };
    const auto board = [&](const TempDir& dir) {
      suite::WriteBoard(dir, program, {});
      dir.Write(program.bulletin, kEarlier);
    };
    TempDir traced;
    TempDir trace;
    board(traced);
    ASSERT_EQ(run(traced, trace, "").status, 0);
    const int when = testkit::OrdinalAfter(trace / "trace", c.marker, "write");
    ASSERT_GT(when, 0) << "no write after " << c.marker;
    TempDir dir;
    TempDir logs;
    board(dir);
    const auto before = dir.Snapshot();
    const auto entries = dir.Entries();
    const auto got = run(dir, logs, "inject=write:retval=0:when=" + std::to_string(when));
    EXPECT_EQ(got.status, 101) << got.out << got.err;
    EXPECT_EQ(got.out, ReportLine(101, Target::Bulletin, c.step));
    EXPECT_TRUE(got.err.starts_with(std::string(program.name) + ": " +
                                    std::string(program.bulletin) + ": "))
        << got.err;
    EXPECT_EQ(dir.Snapshot(), before);  // the earlier bulletin, byte for byte
    EXPECT_EQ(dir.Entries(), entries);  // no temporary file
  }
}

}  // namespace
