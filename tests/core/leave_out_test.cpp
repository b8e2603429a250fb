// Matching a record's Name against the leave-out file's names: exact but for letter case and
// trailing spaces, however the quick tests in front of the full compare take a name apart.
#include "rank/leave_out.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "board/user_record.h"
#include "testkit.h"

namespace bbsrank {
namespace {

using Record = std::array<unsigned char, kUserRecordSize>;

// A record whose Name field holds `name` after the length byte `length` (the name's size
// unless given), the rest of the field and the record filled with `filler`, so that a test
// that reads past a name's end sees bytes that are not the name's.
Record RecordNamed(std::string_view name, int length = -1, unsigned char filler = 'Q') {
  Record record;
  record.fill(filler);
  record[kNameField.offset] =
      static_cast<unsigned char>(length >= 0 ? length : static_cast<int>(name.size()));
  for (std::size_t i = 0; i < name.size(); ++i) {
    record[kNameField.offset + 1 + i] = static_cast<unsigned char>(name[i]);
  }
  return record;
}

class LeaveOutTest : public ::testing::Test {
 protected:
  void Read(const std::string& text) {
    dir_.Write("leave-out.txt", text);
    ASSERT_EQ(ReadLeaveOut((dir_ / "leave-out.txt").string(), leave_out_).reason, "");
  }
  testkit::TempDir dir_;
  LeaveOut leave_out_;
};

constexpr std::string_view kThirty = "Wolfgang Amadeus Mozart-Salzbu";
static_assert(kThirty.size() == 30);

TEST_F(LeaveOutTest, MatchesWholeNamesLetterCaseAsideTrailingSpacesDropped) {
  Read(std::string("Tobias Berg\nJ\nAl\nBob\nAbcd\nPriya Absent 1\nAl[\n") + std::string(kThirty) +
       "\n");
  const struct {
    std::string_view name;
    int length;  // the length byte; -1: the name's size
    unsigned char filler;
    bool leaves;
  } cases[] = {
      {"Tobias Berg", -1, 'Q', true},
      {"TOBIAS BERG", -1, 'Q', true},
      {"tobias bErg", -1, ' ', true},
      {"Tobias Berg   ", -1, 'Q', true},  // trailing spaces inside the length
      {"Tobias Berg", 14, ' ', true},     // ... and as the filler past the name
      {"Tobias Xerg", -1, 'Q', false},    // differs in the middle only
      {"Tobias Berh", -1, 'Q', false},    // in the last byte only
      {"Uobias Berg", -1, 'Q', false},    // in the first byte only
      {"Tobias Ber", -1, 'g', false},     // one short, the missing byte behind it
      {"Tobias Bergg", -1, 'Q', false},
      {" Tobias Berg", -1, 'Q', false},  // leading spaces count
      {"Priya Absent 1", -1, 'Q', true},
      {"Priya Xbsent 1", -1, 'Q', false},  // same length and last four bytes
      {"", 0, 'Q', false},
      {"", 0, ' ', false},
      {"   ", -1, 'Q', false},  // only spaces: length 0 once dropped
      {"J", -1, 'Q', true},
      {"j", -1, '\0', true},
      {"K", -1, 'Q', false},
      {"J ", -1, 'Q', true},
      {"AL", -1, 'Q', true},
      {"aL", -1, '\0', true},
      {"Ax", -1, 'Q', false},
      {"A", -1, 'l', false},
      {"BOB", -1, 'Q', true},
      {"bob", -1, '\0', true},
      {"Bob ", -1, 'Q', true},
      {"Bo", -1, 'b', false},
      {"Bob!", -1, 'Q', false},
      {"Abcd", -1, 'Q', true},
      {"aBCD", -1, '\0', true},
      {"Abce", -1, 'Q', false},
      {"Abc", -1, 'd', false},
      {"Xbcd", -1, 'Q', false},
      {"Abcde", -1, 'Q', false},
      {"Al[", -1, 'Q', true},
      {"Al{", -1, 'Q', false},  // '[' and '{' differ in bit 5 but are no letters
      {kThirty, -1, 'Q', true},
      {"WOLFGANG AMADEUS MOZART-SALZBU", -1, 'Q', true},
      {"Wolfgang Amadeus Nozart-Salzbu", -1, 'Q', false},
      {"Wolfgang Amadeus Mozart-Salzbv", -1, 'Q', false},
      {"Wolfgang Amadeus Mozart-Salzb", -1, 'u', false},
      {kThirty, 31, 'Q', true},  // a length byte over the room reads as the room
      {kThirty, 255, 'x', true},
      {"Wolfgang Amadeus Mozart-Salzbv", 200, 'u', false},
      {"Tobias Berg", 30, 'Q', false},  // the filler is then part of the name
  };
  for (const auto& c : cases) {
    const Record record = RecordNamed(c.name, c.length, c.filler);
    EXPECT_EQ(leave_out_.Leaves(record.data()), c.leaves)
        << "\"" << c.name << "\", length byte " << int{record[kNameField.offset]} << ", filler "
        << int{c.filler};
  }
}

// Names as the file has them: trailing spaces dropped, any letter case; and a thousand at
// once, each matched by its own record and by no record one byte off.
TEST_F(LeaveOutTest, EveryNameOfALongListMatchesItsOwnUserOnly) {
  std::string text = "# not a name\n\nbOB   \n";
  std::vector<std::string> names;
  for (int i = 0; i < 1000; ++i) {
    names.push_back((i % 2 == 0 ? "Dana Absent " : "Kofi ") + std::to_string(i));
    text += names.back() + (i % 3 == 0 ? "  \r\n" : "\n");
  }
  Read(text);
  EXPECT_TRUE(leave_out_.Leaves(RecordNamed("Bob").data()));
  for (const std::string& name : names) {
    std::string upper = name;
    for (char& c : upper) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
    EXPECT_TRUE(leave_out_.Leaves(RecordNamed(upper).data())) << upper;
    std::string middle = name;
    middle[2] = '#';
    EXPECT_FALSE(leave_out_.Leaves(RecordNamed(middle).data())) << middle;
    EXPECT_FALSE(leave_out_.Leaves(RecordNamed(name + "x").data())) << name << "x";
  }
  EXPECT_FALSE(leave_out_.Leaves(RecordNamed("Dana Absent 1000").data()));
  EXPECT_TRUE(leave_out_.Unmatched().empty());
}

// Names whose second quick test gives one slot are told apart by the full compare alone:
// each of them must still match its own user, and a third of that slot no one.
TEST_F(LeaveOutTest, NamesThatShareTheFullTestsSlotEachMatch) {
  const auto slot = [](const std::string& name) {
    std::array<unsigned char, leave_out_detail::kQuickWords * 8> padded{};
    std::copy(name.begin(), name.end(), padded.begin());
    return leave_out_detail::WholeSlot(padded.data(), name.size());
  };
  std::vector<std::vector<std::string>> by_slot(leave_out_detail::kQuickBits);
  std::vector<std::string> alike;
  for (int i = 0; alike.empty(); ++i) {
    const std::string name = "Member " + std::to_string(i);
    std::vector<std::string>& same = by_slot[slot(name)];
    same.push_back(name);
    if (same.size() == 3) alike = same;
  }
  Read(alike[0] + "\n" + alike[2] + "\n");
  EXPECT_TRUE(leave_out_.Leaves(RecordNamed(alike[0]).data())) << alike[0];
  EXPECT_TRUE(leave_out_.Leaves(RecordNamed(alike[2]).data())) << alike[2];
  EXPECT_FALSE(leave_out_.Leaves(RecordNamed(alike[1]).data())) << alike[1];
  EXPECT_TRUE(leave_out_.Unmatched().empty());
}

TEST_F(LeaveOutTest, UnmatchedNamesComeInTheFilesOrderAsSpelled) {
  Read("zed\nAnna\nanna\nBOB\n");
  EXPECT_TRUE(leave_out_.Leaves(RecordNamed("bob").data()));
  EXPECT_EQ(leave_out_.Unmatched(), (std::vector<std::string>{"zed", "Anna"}));
}

// The file is read a chunk at a time: a name, a line end (CR LF cut between its two bytes),
// a blank line or a comment's '#' that falls on a chunk's edge reads as anywhere else.
TEST(LeaveOutFile, LinesAcrossTheReadsChunksAreWhole) {
  constexpr std::size_t kChunk = 16 * 1024;
  for (std::size_t pad = kChunk - 22; pad <= kChunk + 2; ++pad) {
    SCOPED_TRACE(pad);
    // The first two lines end at byte `pad`: the next lines' names, line ends, blank line and
    // '#' each fall on the chunk's edge for one `pad`.
    std::string text =
        "\xEF\xBB\xBF"
        "Al\n#" +
        std::string(pad - 7, 'x') + "\n";
    text +=
        "Tobias Berg  \r\n\n#Zed\nBob\n\xEF\xBB\xBF"
        "Zoe";
    testkit::TempDir dir;
    dir.Write("leave-out.txt", text);
    LeaveOut leave_out;
    ASSERT_EQ(ReadLeaveOut((dir / "leave-out.txt").string(), leave_out).reason, "");
    EXPECT_TRUE(leave_out.Leaves(RecordNamed("AL").data()));
    EXPECT_TRUE(leave_out.Leaves(RecordNamed("tobias berg").data()));
    EXPECT_FALSE(leave_out.Leaves(RecordNamed("#Zed").data()));
    EXPECT_FALSE(leave_out.Leaves(RecordNamed("Zed").data()));
    EXPECT_FALSE(leave_out.Leaves(RecordNamed("Tobias Ber").data()));
    EXPECT_FALSE(leave_out.Leaves(RecordNamed("obias Berg").data()));
    // A byte order mark counts only at the file's start; later it is a name's bytes.
    EXPECT_FALSE(leave_out.Leaves(RecordNamed("Zoe").data()));
    EXPECT_EQ(leave_out.Unmatched(), (std::vector<std::string>{"Bob",
                                                               "\xEF\xBB\xBF"
                                                               "Zoe"}));
  }
}

// A file of the limit's size is read; a byte more, and it is refused by its size (a sparse
// one too, of no block on disk), before a name is taken; a name over its room ends the
// reading at its line.
TEST(LeaveOutFile, IsRefusedPastItsSizeAndAtTheFirstNameOverItsRoom) {
  static_assert(kMaxLeaveOutFileSize == 1048576);
  const std::string tail = "Al\n";
  std::string full = "#" + std::string(kMaxLeaveOutFileSize - tail.size() - 2, ' ') + "\n";
  full += tail;
  ASSERT_EQ(full.size(), kMaxLeaveOutFileSize);
  testkit::TempDir dir;
  const std::string path = (dir / "leave-out.txt").string();
  dir.Write("leave-out.txt", full);
  LeaveOut leave_out;
  EXPECT_EQ(ReadLeaveOut(path, leave_out).reason, "");
  EXPECT_TRUE(leave_out.Leaves(RecordNamed("al").data()));

  const std::string refused = "leave-out file " + path + ": ";
  const std::string at_most = " bytes; a leave-out file holds at most 1048576";
  dir.Write("leave-out.txt", full + "\n");
  LeaveOut over;
  EXPECT_EQ(ReadLeaveOut(path, over).reason, refused + "1048577" + at_most);
  EXPECT_TRUE(over.empty());

  dir.Write("leave-out.txt", "Al\n");
  std::filesystem::resize_file(path, std::uintmax_t{1} << 40);
  LeaveOut sparse;
  EXPECT_EQ(ReadLeaveOut(path, sparse).reason, refused + "1099511627776" + at_most);
  EXPECT_TRUE(sparse.empty());

  dir.Write("leave-out.txt", "Al\n" + std::string(31, 'x') + "\n" + std::string(40, 'y') + "\n");
  LeaveOut long_name;
  EXPECT_EQ(ReadLeaveOut(path, long_name).reason,
            refused.substr(0, refused.size() - 2) +
                ", line 2: a name of 31 bytes; a user's name holds at most 30");
}

}  // namespace
}  // namespace bbsrank
