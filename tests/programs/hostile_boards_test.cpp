// Damaged and hostile boards through every program: records of random bytes, counters at
// the ends of their range, length bytes of 255, control bytes in every text, a BBS.DAT of
// random bytes. Every run must end normally with a bulletin that a caller's terminal can
// show safely: lines ended by CR LF, no control byte but ESC starting a colour sequence (and
// the closing 0x01), no line wider than the screen, and the same bytes on a second run.
#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

#include "suite.h"
#include "testkit.h"

namespace {

using suite::Program;
using testkit::TempDir;

using suite::HostileBoard;

constexpr std::size_t kScreenWidth = 80;

// What makes a bulletin unsafe or broken on a caller's screen; empty when there is nothing.
// A bulletin ends with 0x01 (some with CR LF after it); a form feed may clear the screen
// before the first line; 0x1D is the arrow glyph of a layout. The hostile texts hold neither.
std::string Trouble(std::string bulletin) {
  if (bulletin.ends_with("\x01\r\n")) bulletin.resize(bulletin.size() - 2);
  if (!bulletin.ends_with('\x01')) return "the bulletin does not end with 0x01";
  bulletin.pop_back();
  std::size_t column = 0;
  bool first_line = true;
  for (std::size_t i = 0; i < bulletin.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(bulletin[i]);
    const std::string at = " at byte " + std::to_string(i);
    if (c == 0x1b) {
      std::size_t end = i + 1;
      if (end >= bulletin.size() || bulletin[end] != '[') return "ESC without [" + at;
      ++end;
      while (end < bulletin.size() &&
             (std::isdigit(static_cast<unsigned char>(bulletin[end])) || bulletin[end] == ';')) {
        ++end;
      }
      if (end >= bulletin.size() || bulletin[end] != 'm')
        return "a sequence other than colour" + at;
      i = end;
    } else if (c == '\r') {
      if (i + 1 >= bulletin.size() || bulletin[i + 1] != '\n') return "CR without LF" + at;
      ++i;
      column = 0;
      first_line = false;
    } else if ((c == 0x0c && first_line) || c == 0x1d) {
      ++column;
    } else if (c < 0x20 || c == 0x7f) {
      return "control byte " + std::to_string(c) + at;
    } else if (++column > kScreenWidth) {
      return "a line wider than the screen" + at;
    }
  }
  return "";
}

struct Param {
  Program program;
  std::string count;
};

void PrintTo(const Param& param, std::ostream* out) {
  *out << param.program.name << " " << param.count;
}

class HostileBoards : public ::testing::TestWithParam<Param> {};

TEST_P(HostileBoards, EndNormallyWithASafeBulletin) {
  const Program& program = GetParam().program;
  std::vector<std::string> args;
  if (!GetParam().count.empty()) args.push_back(GetParam().count);
  // A stopped clock, so that the second run must give the same bytes.
  const testkit::RunOptions options{.prefix = suite::FrozenClock(), .drop_privileges = false};
  if (!testkit::HaveFakeClock()) GTEST_SKIP() << "faketime is not installed";

  for (const HostileBoard& board : suite::HostileBoards()) {
    SCOPED_TRACE("board of " + std::to_string(board.records) + " records, kind " +
                 std::to_string(static_cast<int>(board.kind)) + ", seed " +
                 std::to_string(board.seed));
    TempDir dir;
    suite::WriteHostileBoard(dir, board);

    const auto first = testkit::Run(program.name, args, dir.path(), options);
    ASSERT_EQ(first.status, 0) << first.out << first.err;
    EXPECT_EQ(first.err, "");
    const std::string bulletin = dir.Read(program.bulletin);
    EXPECT_EQ(Trouble(bulletin), "");
    const auto second = testkit::Run(program.name, args, dir.path(), options);
    EXPECT_EQ(second.status, 0) << second.out << second.err;
    EXPECT_EQ(second.out, first.out);
    EXPECT_TRUE(dir.Read(program.bulletin) == bulletin) << "a second run wrote other bytes";
  }
}

std::vector<Param> Params() {
  std::vector<Param> params;
  for (const Program& program : suite::kSuite) {
    if (program.count.empty()) {
      params.push_back({program, ""});
    } else {
      for (const char* count : {"1", "100"}) params.push_back({program, count});
    }
  }
  return params;
}

INSTANTIATE_TEST_SUITE_P(Suite, HostileBoards, ::testing::ValuesIn(Params()),
                         [](const ::testing::TestParamInfo<Param>& info) {
                           return suite::ProgramName(info.param.program) +
                                  (info.param.count.empty() ? "" : "_" + info.param.count);
                         });

}  // namespace
