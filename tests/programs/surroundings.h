// What the tests of the bulletin writer in hostile surroundings share (the
// surroundings_*_test.cpp files): the earlier bulletin, the report line, a run of a program in
// its board's directory and the undisturbed run to compare it with, and the trace that finds
// the open which makes a file without a name.
#pragma once

#include <gtest/gtest.h>
#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "suite.h"
#include "testkit.h"

namespace surroundings {

inline const std::string kEarlier = "\x1b[0mThe earlier bulletin\r\n\x01";

std::string ReportLine(int dos, int role, int step);

bool IsRoot();

// The clock stands still for xfers, whose bulletin shows the time of its run.
std::vector<std::string> ClockFor(const suite::Program& program);

// Runs `program` in `dir`; `in_child` prepares its process just before it starts.
testkit::RunResult RunIn(const suite::Program& program, const testkit::TempDir& dir,
                         const std::function<void()>& in_child = {},
                         std::vector<std::string> prefix = {});

// What an undisturbed run on the same board prints and writes.
struct Clean {
  testkit::RunResult run;
  std::string bulletin;
};

Clean CleanRun(const suite::Program& program, const suite::BoardShape& shape = {});

std::filesystem::file_type TypeOf(const std::filesystem::path& path);

// True once `pid` has ended (it is not reaped here).
bool Ended(pid_t pid);

// Waits for `run` to end; a run still going after `seconds` is killed, and the test fails.
testkit::RunResult WaitAtMost(testkit::Process& run, int seconds);

// The suite's first program, for the cases that one program shows.
const suite::Program& Ringlist();

std::string ParamName(const suite::Program& program, std::string_view what);

// The output of a command run in `dir` (getfacl, getfattr).
std::string Output(const testkit::TempDir& dir, std::vector<std::string> command);

// Gives ringlist.ans in `dir` a read entry in its ACL for `user` and the user attribute
// user.mirror="nightly". Empty when done, else why not: the file system keeps neither.
std::string GiveAclAndAttribute(const testkit::TempDir& dir, std::string_view user);

bool StartsWith(const std::string& text, std::string_view start);

// Which openat of a run of `program` on `dir`'s board makes the new bulletin without a name;
// 0 when none does.
int UnnamedOpenOrdinal(const suite::Program& program, const suite::BoardShape& shape);

// strace's options that make that open fail as on a file system without O_TMPFILE (a
// kernel that knows no O_TMPFILE takes it for O_DIRECTORY and answers EISDIR).
std::vector<std::string> RefuseUnnamedFiles(int ordinal, std::string_view error = "EOPNOTSUPP");

class Surroundings : public ::testing::Test {
 protected:
  void SetUp() override {
    if (testkit::UnderEmulator()) GTEST_SKIP() << "POSIX surroundings do not reach the emulator";
  }
};

}  // namespace surroundings
