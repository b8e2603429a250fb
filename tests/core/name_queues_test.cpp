#include "period/name_queues.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

namespace bbsrank {
namespace {

using Field = std::array<unsigned char, 1 + kNameField.room>;

// A name field: `length` as its length byte, then `bytes`, then `after` to the field's end.
Field FieldOf(const std::string& bytes, int length = -1, unsigned char after = 0) {
  Field field;
  field.fill(after);
  field[0] = static_cast<unsigned char>(length < 0 ? static_cast<int>(bytes.size()) : length);
  std::memcpy(field.data() + 1, bytes.data(), std::min(bytes.size(), kNameField.room));
  return field;
}

TEST(SameNameField, TheNameAsTheLengthByteSaysAndNothingAfter) {
  const std::string thirty(30, 'A');
  const struct {
    Field a;
    Field b;
    bool same;
  } cases[] = {
      {FieldOf("Bob"), FieldOf("Bob"), true},
      {FieldOf("Bob"), FieldOf("Bob", -1, 'x'), true},  // bytes past the name differ
      {FieldOf("Bob"), FieldOf("BOB"), false},          // letter case counts
      {FieldOf("Bob"), FieldOf("Bo"), false},
      {FieldOf("Bob"), FieldOf("Bob ", 4), false},  // a trailing space counts
      {FieldOf("Bob"), FieldOf("Bobby", 3), true},  // the length byte rules
      {FieldOf(""), FieldOf("", 0, 'z'), true},
      {FieldOf(""), FieldOf("x"), false},
      // A length past the room reads as the room.
      {FieldOf(thirty), FieldOf(thirty, 255), true},
      {FieldOf(thirty, 31), FieldOf(thirty, 200, 'q'), true},
      {FieldOf(thirty.substr(0, 29) + "B"), FieldOf(thirty, 255), false},
      {FieldOf(std::string(29, 'A')), FieldOf(thirty), false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(SameNameField(c.a.data(), c.b.data()), c.same)
        << std::string(c.a.begin() + 1, c.a.end()) << " / "
        << std::string(c.b.begin() + 1, c.b.end());
    EXPECT_EQ(SameNameField(c.b.data(), c.a.data()), c.same);
  }
}

// Records laid out as a pairing lays them: a name field at the start of each, `stride` bytes
// apart.
struct Records {
  std::size_t stride;
  std::vector<unsigned char> bytes;

  Records(std::size_t stride, const std::vector<Field>& names) : stride(stride) {
    bytes.assign(stride * names.size(), 0xEE);
    for (std::size_t i = 0; i < names.size(); ++i) {
      std::memcpy(bytes.data() + i * stride, names[i].data(), names[i].size());
    }
  }
};

TEST(NameQueues, EachNameTakesItsRecordsInTheOrderAdded) {
  // Tags chosen to collide: names apart share slots and tags, a queue must still hold its
  // own name alone.
  const std::vector<Field> names = {FieldOf("Twin"),  FieldOf("Other"), FieldOf("Twin", -1, 'x'),
                                    FieldOf("Third"), FieldOf("Twin"),  FieldOf("Other")};
  const std::vector<std::uint32_t> tags = {7, 7, 7, 63, 7, 7};
  for (std::size_t stride : {std::size_t{31}, std::size_t{72}, std::size_t{364}}) {
    Records records(stride, names);
    NameQueues queues;
    queues.Reset(records.bytes.data(), stride, names.size(), names.size());
    for (std::uint32_t i = 0; i < names.size(); ++i) queues.Add(i, tags[i]);
    const Field twin = FieldOf("Twin", -1, 'q');
    const Field other = FieldOf("Other");
    EXPECT_EQ(queues.Take(7, twin.data()), 0u) << stride;
    EXPECT_EQ(queues.Take(7, other.data()), 1u) << stride;
    EXPECT_EQ(queues.Take(7, twin.data()), 2u) << stride;
    EXPECT_EQ(queues.Take(7, twin.data()), 4u) << stride;
    EXPECT_EQ(queues.Take(7, twin.data()), NameQueues::kNone) << stride;
    EXPECT_EQ(queues.Take(7, twin.data()), NameQueues::kNone) << stride;
    EXPECT_EQ(queues.Take(7, other.data()), 5u) << stride;
    EXPECT_EQ(queues.Take(7, other.data()), NameQueues::kNone) << stride;
    // A name is found by its tag: the same name under another tag is another's.
    const Field third = FieldOf("Third");
    EXPECT_EQ(queues.Take(7, third.data()), NameQueues::kNone) << stride;
    EXPECT_EQ(queues.Take(63, third.data()), 3u) << stride;
    const Field absent = FieldOf("Absent");
    EXPECT_EQ(queues.Take(7, absent.data()), NameQueues::kNone) << stride;
    EXPECT_EQ(queues.Take(12345, absent.data()), NameQueues::kNone) << stride;
  }
}

// Every slot of a table at most half full in use, probes wrapping past its end, and a queue
// emptied and added to again.
TEST(NameQueues, FullTablesWrappedProbesAndAQueueRefilled) {
  std::vector<Field> names;
  std::vector<std::uint32_t> tags;
  for (int i = 0; i < 32; ++i) {
    names.push_back(FieldOf("User " + std::to_string(i)));
    tags.push_back(63);  // the last slot of 64: every probe but the first wraps
  }
  names.push_back(FieldOf("User 0"));
  tags.push_back(63);
  Records records(72, names);
  NameQueues queues;
  queues.Reset(records.bytes.data(), 72, names.size(), 32);
  for (std::uint32_t i = 0; i < 32; ++i) queues.Add(i, tags[i]);
  for (std::uint32_t i = 32; i-- > 0;) {
    EXPECT_EQ(queues.Take(63, names[i].data()), i);
    EXPECT_EQ(queues.Take(63, names[i].data()), NameQueues::kNone);
  }
  queues.Add(32, 63);
  EXPECT_EQ(queues.Take(63, names[0].data()), 32u);
  EXPECT_EQ(queues.Take(63, names[0].data()), NameQueues::kNone);
  // Reset empties every queue.
  queues.Reset(records.bytes.data(), 72, names.size(), names.size());
  EXPECT_EQ(queues.Take(63, names[0].data()), NameQueues::kNone);
  queues.Add(5, 63);
  EXPECT_EQ(queues.Take(63, names[5].data()), 5u);
}

}  // namespace
}  // namespace bbsrank
