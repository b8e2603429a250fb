// Many runs of every program at once in one directory, as a board's nightly events may start
// them: each bulletin must afterwards be one complete bulletin, the one a single run writes,
// and no temporary file may be left. The clock stands still, so every run of a program
// writes the same bytes.
#include <gtest/gtest.h>

#include <memory>

#include "suite.h"
#include "testkit.h"

namespace {

using suite::Program;
using testkit::TempDir;

constexpr int kRunsEach = 10;

void WriteSharedBoard(const TempDir& dir, const std::vector<Program>& programs) {
  for (const Program& program : programs) suite::WriteBoard(dir, program, {});
}

class Concurrency : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    if (!testkit::HaveFakeClock()) GTEST_SKIP() << "faketime is not installed";
  }
};

TEST_P(Concurrency, EveryBulletinIsOneCompleteBulletin) {
  const bool earlier_bulletins = GetParam();
  const std::vector<Program> programs(std::begin(suite::kSuite), std::end(suite::kSuite));

  // What one run of each program alone writes and prints.
  std::map<std::string, testkit::RunResult> single;
  std::map<std::string, std::string> expected;
  {
    TempDir alone;
    WriteSharedBoard(alone, programs);
    for (const Program& program : programs) {
      const auto run = testkit::Run(program.name, suite::Arguments(program), alone.path(),
                                    {.prefix = suite::FrozenClock(), .drop_privileges = false});
      ASSERT_EQ(run.status, 0) << program.name << run.out << run.err;
      single[std::string(program.name)] = run;
      expected[std::string(program.bulletin)] = alone.Read(program.bulletin);
      ASSERT_FALSE(expected[std::string(program.bulletin)].empty());
    }
  }

  TempDir dir;
  WriteSharedBoard(dir, programs);
  if (earlier_bulletins) {
    for (const Program& program : programs) dir.Write(program.bulletin, "earlier\r\n");
  }
  const auto inputs = dir.Snapshot();

  std::vector<std::unique_ptr<testkit::Process>> runs;
  for (int round = 0; round < kRunsEach; ++round) {
    for (const Program& program : programs) {
      runs.push_back(std::make_unique<testkit::Process>(
          suite::Command(program, suite::FrozenClock()), dir.path(), true));
    }
  }
  for (std::size_t i = 0; i < runs.size(); ++i) {
    const Program& program = programs[i % programs.size()];
    const auto result = runs[i]->Wait();
    EXPECT_EQ(result.status, 0) << program.name << ": " << result.out << result.err;
    EXPECT_EQ(result.out, single[std::string(program.name)].out) << program.name;
    EXPECT_EQ(result.err, "") << program.name;
  }

  auto after = dir.Snapshot();
  for (const Program& program : programs) {
    const std::string name(program.bulletin);
    EXPECT_EQ(after[name].size(), expected[name].size()) << name;
    EXPECT_TRUE(after[name] == expected[name]) << name << " is not the bulletin of one run";
    after.erase(name);
  }
  auto unchanged = inputs;
  for (const Program& program : programs) unchanged.erase(std::string(program.bulletin));
  EXPECT_EQ(after, unchanged);  // inputs as they were, and nothing else: no temporary file

  std::vector<std::string> names;
  for (const auto& [name, bytes] : inputs) names.push_back(name);
  for (const Program& program : programs) names.push_back(std::string(program.bulletin));
  std::sort(names.begin(), names.end());
  names.erase(std::unique(names.begin(), names.end()), names.end());
  EXPECT_EQ(dir.Entries(), names);
}

INSTANTIATE_TEST_SUITE_P(Suite, Concurrency, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return info.param ? std::string("ReplacingEarlierBulletins")
                                             : std::string("WritingNewBulletins");
                         });

}  // namespace
