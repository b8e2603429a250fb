// What a nightly job can see of every program's run: its exit status, its report and stderr
// lines, and that a failed run leaves the board's directory exactly as it was. Set-up mistakes
// (no USERS.DAT, an unreadable one or banner, a typo in the count), --help and --version.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cctype>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "suite.h"
#include "testkit.h"

namespace {

namespace fs = std::filesystem;
using suite::Program;
using testkit::TempDir;

const std::string kEarlier = "\x1b[0mThe earlier bulletin\r\n\x01";
const std::string kUsersMissing = "\r\nProgram Terminated! USERS.DAT not found!\r\n";

// The usage lines as the programs' layouts give them.
const std::map<std::string_view, std::string> kUsage = {
    {"ringlist", "Usage: RINGLIST <#callers>"}, {"noters", "Usage: TOP <#msgposters>"},
    {"grabnums", "Usage: GRABNUMS <#downers>"}, {"sendnums", "Usage: SENDNUMS <#uppers>"},
    {"sendsize", "Usage: SENDSIZE <#uppers>"},  {"grabsize", "Usage: GRABSIZE <#downers>"},
};

std::string ReportLine(std::string_view number, std::string_view place) {
  return "Runtime error " + std::string(number) + " at " + std::string(place) + ".\r\n";
}

class Outcomes : public ::testing::TestWithParam<Program> {
 protected:
  const Program& program() const { return GetParam(); }

  std::vector<std::string> Args() const { return suite::Arguments(program()); }

  // A board with its banner and an earlier bulletin.
  void PrepareBoard(const TempDir& dir) const {
    suite::WriteBoard(dir, program(), {.users = 30, .banner_bytes = 2000});
    dir.Write(program().bulletin, kEarlier);
    // The unprivileged runs may replace it.
    fs::permissions(dir / program().bulletin, fs::perms::all);
  }

  testkit::RunResult RunIn(const TempDir& dir, const std::vector<std::string>& args,
                           const testkit::RunOptions& options = {}) const {
    return testkit::Run(program().name, args, dir.path(), options);
  }

  // The report line, one stderr line naming the file, the DOS number as status, and the
  // directory as it was.
  void ExpectFailure(const testkit::RunResult& run, int status, std::string_view report,
                     std::string_view file, const std::map<std::string, std::string>& before,
                     const TempDir& dir) const {
    EXPECT_EQ(run.status, status) << run.out << run.err;
    EXPECT_EQ(run.out, report);
    EXPECT_TRUE(run.err.starts_with(std::string(program().name) + ": " + std::string(file) + ": "))
        << run.err;
    EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << run.err;
    EXPECT_EQ(dir.Snapshot(), before);
  }
};

// No entry of that name in any letter case: the two console lines, the stderr line, status 2;
// the check comes before the count is looked at.
TEST_P(Outcomes, UsersDatNotThereIsStatusTwo) {
  const std::vector<std::vector<std::string>> command_lines = {Args(), {}, {"ten"}, {"0"}};
  for (const auto& args : command_lines) {
    TempDir dir;
    PrepareBoard(dir);
    fs::remove(dir / "USERS.DAT");
    const auto before = dir.Snapshot();
    const auto run = RunIn(dir, args);
    EXPECT_EQ(run.status, 2) << run.out << run.err;
    EXPECT_EQ(run.out, kUsersMissing);
    const std::string named = std::string(program().name) + ": USERS.DAT: not found in ";
    EXPECT_TRUE(run.err.starts_with(named)) << run.err;
    if (!testkit::UnderEmulator()) {
      EXPECT_EQ(run.err, named + dir.path().string() + "\n");
    }
    EXPECT_EQ(dir.Snapshot(), before);
  }
}

// The stderr line stays one line that cannot drive a terminal or forge a log line: control
// bytes of the directory's name or of the argument are shown as \xNN.
TEST_P(Outcomes, StderrLineShowsControlBytesAsCodes) {
  if (testkit::UnderEmulator()) GTEST_SKIP() << "Windows names hold no control bytes";
  TempDir parent;
  const fs::path board = parent / "board\nforged \x1b[31mred\x7f";
  fs::create_directory(board);
  const std::string shown = parent.path().string() + "/board\\x0Aforged \\x1B[31mred\\x7F";
  const std::string name(program().name);

  auto run = testkit::Run(program().name, Args(), board);
  EXPECT_EQ(run.status, 2) << run.out << run.err;
  EXPECT_EQ(run.out, kUsersMissing);
  EXPECT_EQ(run.err, name + ": USERS.DAT: not found in " + shown + "\n");

  if (program().count.empty()) return;
  TempDir dir;
  PrepareBoard(dir);
  run = RunIn(dir, {"5\x1b[2J\r\n"});
  EXPECT_EQ(run.status, 1) << run.out << run.err;
  EXPECT_EQ(run.err, name + ": count of places \"5\\x1B[2J\\x0D\\x0A\" is not a number\n");
}

// A board file that is there but cannot be opened, in each way a board meets: the report at
// its place with the DOS number, one stderr line, the directory as it was (no temporary file).
TEST_P(Outcomes, BoardFileThereButNotReadable) {
  struct Case {
    const char* what;
    int status;
    const char* number;
    bool posix_only;
  };
  constexpr Case kCases[] = {
      {"directory", 5, "005", false},
      {"fifo", 5, "005", true},
      {"unreadable", 5, "005", true},
      {"no file handle left", 4, "004", true},
  };
  struct File {
    std::string name;       // as the board holds it
    std::string directory;  // the spelling a directory in its place takes
    const char* place;
  };
  std::vector<File> files = {{"USERS.DAT", "Users.Dat", "0001:0001"}};
  if (!program().banner.empty()) {
    const std::string banner(program().banner);
    // Windows holds one spelling of a name.
    std::string spelled = banner;
    if (!testkit::UnderEmulator()) spelled[0] = static_cast<char>(std::toupper(spelled[0]));
    files.push_back({banner, spelled, "0003:0001"});
  }
  for (const File& file : files) {
    for (const Case& c : kCases) {
      SCOPED_TRACE(file.name + ", " + c.what);
      if (c.posix_only && testkit::UnderEmulator()) continue;
      TempDir dir;
      PrepareBoard(dir);
      testkit::RunOptions options;
      const std::string what = c.what;
      if (what == "directory") {
        fs::remove(dir / file.name);
        fs::create_directory(dir / file.directory);
      } else if (what == "fifo") {
        fs::remove(dir / file.name);
        ASSERT_EQ(mkfifo((dir / file.name).c_str(), 0666), 0);
      } else if (what == "unreadable") {
        fs::permissions(dir / file.name, fs::perms::none);
        options.drop_privileges = true;
      } else {
        // As with `ulimit -n 4`. The loader itself needs handles, and for a banner the new
        // bulletin may take the last one: strace makes it this file's open.
        if (!testkit::HaveTool("strace")) continue;
        options.prefix = {
            "strace",  "-qq", "-o",           "/dev/null", "-P",
            file.name, "-e",  "trace=openat", "-e",        "inject=openat:error=EMFILE"};
      }
      const auto before = dir.Snapshot();
      auto run = RunIn(dir, Args(), options);
      // strace's own word on the path it watches.
      if (run.err.starts_with("strace: ")) run.err.erase(0, run.err.find('\n') + 1);
      // The report names the file as it is on disk.
      const std::string shown = what == "directory" ? file.directory : file.name;
      ExpectFailure(run, c.status, ReportLine(c.number, file.place), shown, before, dir);
    }
  }
}

// Help and version in any directory, touching nothing; for every program, xfers and best too.
TEST_P(Outcomes, HelpAndVersionTouchNothing) {
  for (const char* word : {"--help", "-h", "-?", "/?", "--version"}) {
    SCOPED_TRACE(word);
    TempDir board;
    PrepareBoard(board);
    TempDir empty;
    for (const TempDir* dir : {&board, &empty}) {
      const auto before = dir->Snapshot();
      const auto run = RunIn(*dir, {word, "10"});
      EXPECT_EQ(run.status, 0) << run.out << run.err;
      EXPECT_EQ(run.err, "");
      EXPECT_EQ(dir->Snapshot(), before);
      EXPECT_EQ(dir->Entries().size(), before.size());
      if (std::string_view(word) == "--version") {
        EXPECT_EQ(run.out, std::string(program().name) + " (bbsrank) " BBSRANK_VERSION "\r\n");
        continue;
      }
      const std::string name(program().name);
      EXPECT_TRUE(run.out.starts_with("Usage: " + name)) << run.out;
      for (const std::string& part : {std::string(program().bulletin), std::string("USERS.DAT"),
                                      std::string("Exit status"), "man " + name}) {
        EXPECT_NE(run.out.find(part), std::string::npos) << part << "\n" << run.out;
      }
      // Every file whose absence is status 2 is named there, and the words fit the files.
      const bool system = program().reads_system_file;
      const std::string missing =
          system ? "2 USERS.DAT or BBS.DAT not found" : "2 USERS.DAT not found";
      EXPECT_NE(run.out.find(missing), std::string::npos) << run.out;
      const bool one_file = !system && program().banner.empty();
      EXPECT_NE(run.out.find(one_file ? "never changes it." : "never changes them."),
                std::string::npos)
          << run.out;
    }
  }
}

// Any other argument keeps its meaning: xfers and best ignore theirs.
TEST_P(Outcomes, OtherArgumentsKeepTheirMeaning) {
  if (!program().count.empty())
    GTEST_SKIP() << "takes a count: only the programs that take none ignore their arguments";
  TempDir plain;
  PrepareBoard(plain);
  const auto expected =
      RunIn(plain, {}, {.prefix = suite::FrozenClock(), .drop_privileges = false});
  for (const char* word : {"--helpme", "-x", "help", "10"}) {
    TempDir dir;
    PrepareBoard(dir);
    const auto run = RunIn(dir, {word}, {.prefix = suite::FrozenClock(), .drop_privileges = false});
    EXPECT_EQ(run.status, 0) << word;
    EXPECT_EQ(run.out, expected.out) << word;
    EXPECT_EQ(dir.Read(program().bulletin), plain.Read(program().bulletin)) << word;
  }
}

// bbsrank, which writes any of the bulletins in one run, ends the same ways.
TEST(BbsrankOutcomes, SameStatusesHelpAndVersionAsThePrograms) {
  TempDir empty;
  const auto missing = testkit::Run("bbsrank", {}, empty.path());
  EXPECT_EQ(missing.status, 2);
  EXPECT_EQ(missing.out, kUsersMissing);
  EXPECT_TRUE(missing.err.starts_with("bbsrank: USERS.DAT: not found in ")) << missing.err;
  EXPECT_EQ(empty.Entries(), std::vector<std::string>{});

  TempDir folder;
  fs::create_directory(folder / "USERS.DAT");
  const auto directory = testkit::Run("bbsrank", {}, folder.path());
  EXPECT_EQ(directory.status, 5);
  EXPECT_EQ(directory.out, ReportLine("005", "0001:0001"));

  TempDir board;
  suite::WriteBoard(board, suite::kSuite[0], {.users = 30, .banner_bytes = 2000});
  const auto before = board.Snapshot();
  for (const char* args : {"ten", "-5"}) {
    const auto usage = testkit::Run("bbsrank", {args}, board.path());
    EXPECT_EQ(usage.status, 1) << args;
    EXPECT_TRUE(usage.out.starts_with(" \r\nUsage: BBSRANK ")) << usage.out;
    EXPECT_TRUE(usage.err.starts_with("bbsrank: count of places \"" + std::string(args) + "\" is "))
        << usage.err;
  }
  for (const char* word : {"--help", "-h", "-?", "/?"}) {
    const auto help = testkit::Run("bbsrank", {word}, board.path());
    EXPECT_EQ(help.status, 0) << word;
    EXPECT_TRUE(help.out.starts_with("Usage: bbsrank")) << word << "\n" << help.out;
  }
  const auto version = testkit::Run("bbsrank", {"--version"}, board.path());
  EXPECT_EQ(version.out, "bbsrank (bbsrank) " BBSRANK_VERSION "\r\n");
  EXPECT_EQ(board.Snapshot(), before);
}

INSTANTIATE_TEST_SUITE_P(Suite, Outcomes, ::testing::ValuesIn(suite::kSuite),
                         [](const auto& info) { return suite::ProgramName(info.param); });

}  // namespace
