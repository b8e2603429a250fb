// The record layouts against the board's formats written out byte by byte: a record made by
// hand at literal offsets reads back through the programs' accessors and bbsboard's decoder,
// and bbsboard's encoder puts each field at its literal offset.
#include "board/record_layout.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "board/system_record.h"
#include "board/user_record.h"
#include "boardfile.h"

namespace bbsrank {
namespace {

void PutLittleEndian(std::string& record, std::size_t offset, std::uint32_t value) {
  for (std::size_t i = 0; i < 4; ++i) record[offset + i] = static_cast<char>(value >> (8 * i));
}

std::uint32_t LittleEndianAt(const std::string& record, std::size_t offset) {
  std::uint32_t value = 0;
  for (std::size_t i = 0; i < 4; ++i) {
    value |= std::uint32_t{static_cast<unsigned char>(record[offset + i])} << (8 * i);
  }
  return value;
}

struct UserField {
  std::size_t offset;  // as the board's format has it
  Counter counter;
  std::int32_t boardfile::User::*field;
};

constexpr UserField kUserCounters[] = {
    {159, Counter::UploadFiles, &boardfile::User::upload_files},
    {163, Counter::DownloadFiles, &boardfile::User::download_files},
    {167, Counter::UploadBytes, &boardfile::User::upload_bytes},
    {171, Counter::DownloadBytes, &boardfile::User::download_bytes},
    {183, Counter::Calls, &boardfile::User::calls},
    {187, Counter::MessagesPosted, &boardfile::User::messages_posted},
    {191, Counter::SecondCount, &boardfile::User::second_count},
};

struct SystemField {
  std::size_t offset;
  SystemCounter counter;
  std::int32_t boardfile::System::*field;
};

constexpr SystemField kSystemCounters[] = {
    {159, SystemCounter::TotalDownloadFiles, &boardfile::System::total_download_files},
    {163, SystemCounter::TotalUploadFiles, &boardfile::System::total_upload_files},
    {167, SystemCounter::TotalDownloadBytes, &boardfile::System::total_download_bytes},
    {171, SystemCounter::TotalUploadBytes, &boardfile::System::total_upload_bytes},
};

// Every field a different value, so that two fields swapped cannot pass.
std::int32_t ValueFor(std::size_t offset) {
  return static_cast<std::int32_t>(0x01020304u * static_cast<std::uint32_t>(offset % 97 + 1));
}

TEST(RecordLayout, RecordSizes) {
  EXPECT_EQ(kUserRecordSize, 364u);
  EXPECT_EQ(kSystemRecordSize, 241u);
}

TEST(RecordLayout, AUserRecordMadeByHandReadsBackThroughBothSides) {
  std::string record(364, '\xEE');
  record[0] = 5;
  record.replace(1, 5, "Alice");
  record[31] = 4;
  record.replace(32, 4, "Town");
  for (const UserField& field : kUserCounters) {
    PutLittleEndian(record, field.offset, static_cast<std::uint32_t>(ValueFor(field.offset)));
  }
  record[276] = 1;

  const auto* bytes = reinterpret_cast<const unsigned char*>(record.data());
  const UserRecord view{std::span<const unsigned char, kUserRecordSize>(bytes, kUserRecordSize)};
  UserText name;
  UserText town;
  ReadName(view, name);
  ReadSecondText(view, town);
  EXPECT_EQ(name.view(), "Alice");
  EXPECT_EQ(town.view(), "Town");
  EXPECT_TRUE(bbsrank::IsSkipped(view));

  const boardfile::User decoded = boardfile::DecodeUser(record);
  EXPECT_EQ(decoded.name, "Alice");
  EXPECT_EQ(decoded.second_text, "Town");
  EXPECT_EQ(decoded.skip_flag, 1);
  for (const UserField& field : kUserCounters) {
    SCOPED_TRACE(field.offset);
    EXPECT_EQ(CounterOf(view, field.counter), ValueFor(field.offset));
    EXPECT_EQ(decoded.*field.field, ValueFor(field.offset));
  }
}

TEST(RecordLayout, EncodedUserFieldsLieAtTheirOffsets) {
  boardfile::User user;
  user.name = std::string(40, 'N');          // beyond the room of 30
  user.second_text = std::string(130, 'S');  // beyond the room of 127
  for (const UserField& field : kUserCounters) user.*field.field = ValueFor(field.offset);
  user.skip_flag = 7;
  const std::string record = boardfile::EncodeUser(user, '\0');
  ASSERT_EQ(record.size(), 364u);
  EXPECT_EQ(record[0], 30);
  EXPECT_EQ(record.substr(1, 30), std::string(30, 'N'));
  EXPECT_EQ(record[31], 127);
  EXPECT_EQ(record.substr(32, 127), std::string(127, 'S'));
  for (const UserField& field : kUserCounters) {
    SCOPED_TRACE(field.offset);
    EXPECT_EQ(LittleEndianAt(record, field.offset),
              static_cast<std::uint32_t>(ValueFor(field.offset)));
  }
  EXPECT_EQ(record[276], 7);
}

TEST(RecordLayout, TheSystemRecordsTotalsLieAtTheirOffsets) {
  boardfile::System system;
  for (const SystemField& field : kSystemCounters) system.*field.field = ValueFor(field.offset);
  const std::string encoded = boardfile::EncodeSystem(system, '\0');
  ASSERT_EQ(encoded.size(), 241u);
  SystemRecord record;
  std::copy(encoded.begin(), encoded.end(), reinterpret_cast<char*>(record.bytes.data()));
  for (const SystemField& field : kSystemCounters) {
    SCOPED_TRACE(field.offset);
    EXPECT_EQ(LittleEndianAt(encoded, field.offset),
              static_cast<std::uint32_t>(ValueFor(field.offset)));
    EXPECT_EQ(CounterOf(record, field.counter), ValueFor(field.offset));
  }
}

}  // namespace
}  // namespace bbsrank
