#include "boardfile.h"

#include <algorithm>
#include <array>
#include <fstream>
#include <stdexcept>

#include "command_failure.h"

namespace boardfile {
namespace {

using bbsrank::Counter;
using bbsrank::OffsetOf;
using bbsrank::SystemCounter;

constexpr std::size_t kNameAt = bbsrank::kNameField.offset;
constexpr std::size_t kSecondTextAt = bbsrank::kSecondTextField.offset;
constexpr std::size_t kSkipFlagAt = bbsrank::kSkipFlagOffset;

struct UserCounterField {
  std::size_t offset;
  std::int32_t User::*field;
};

constexpr std::array<UserCounterField, 7> kUserCounters = {{
    {OffsetOf(Counter::UploadFiles), &User::upload_files},
    {OffsetOf(Counter::DownloadFiles), &User::download_files},
    {OffsetOf(Counter::UploadBytes), &User::upload_bytes},
    {OffsetOf(Counter::DownloadBytes), &User::download_bytes},
    {OffsetOf(Counter::Calls), &User::calls},
    {OffsetOf(Counter::MessagesPosted), &User::messages_posted},
    {OffsetOf(Counter::SecondCount), &User::second_count},
}};

struct SystemCounterField {
  std::size_t offset;
  std::int32_t System::*field;
};

constexpr std::array<SystemCounterField, 4> kSystemCounters = {{
    {OffsetOf(SystemCounter::TotalDownloadFiles), &System::total_download_files},
    {OffsetOf(SystemCounter::TotalUploadFiles), &System::total_upload_files},
    {OffsetOf(SystemCounter::TotalDownloadBytes), &System::total_download_bytes},
    {OffsetOf(SystemCounter::TotalUploadBytes), &System::total_upload_bytes},
}};

void PutCounter(std::string& record, std::size_t offset, std::int32_t value) {
  const auto bits = static_cast<std::uint32_t>(value);
  for (std::size_t i = 0; i < 4; ++i) {
    record[offset + i] = static_cast<char>((bits >> (8 * i)) & 0xFF);
  }
}

std::int32_t GetCounter(std::string_view record, std::size_t offset) {
  std::uint32_t bits = 0;
  for (std::size_t i = 0; i < 4; ++i) {
    bits |= std::uint32_t{static_cast<unsigned char>(record[offset + i])} << (8 * i);
  }
  return static_cast<std::int32_t>(bits);
}

void PutText(std::string& record, std::size_t offset, std::size_t room, std::string_view text,
             std::optional<std::uint8_t> length) {
  const std::size_t stored = std::min(text.size(), room);
  record[offset] = static_cast<char>(length.value_or(static_cast<std::uint8_t>(stored)));
  std::copy_n(text.begin(), stored, record.begin() + static_cast<std::ptrdiff_t>(offset) + 1);
}

// The stored characters, and the length byte when it reaches past the room.
void GetText(std::string_view record, std::size_t offset, std::size_t room, std::string& text,
             std::optional<std::uint8_t>& length) {
  const auto stored_length = static_cast<std::uint8_t>(record[offset]);
  text.assign(record.substr(offset + 1, std::min<std::size_t>(stored_length, room)));
  if (stored_length > room) length = stored_length;
}

void MarkRange(std::bitset<kUserRecordSize>& bits, std::size_t from, std::size_t count) {
  for (std::size_t i = from; i < from + count; ++i) bits.set(i);
}

}  // namespace

void WriteUser(const User& user, std::string& record) {
  PutText(record, kNameAt, kNameRoom, user.name, user.name_length);
  PutText(record, kSecondTextAt, kSecondTextRoom, user.second_text, user.second_text_length);
  for (const UserCounterField& counter : kUserCounters) {
    PutCounter(record, counter.offset, user.*counter.field);
  }
  record[kSkipFlagAt] = static_cast<char>(user.skip_flag);
}

void WriteSystem(const System& system, std::string& record) {
  for (const SystemCounterField& counter : kSystemCounters) {
    PutCounter(record, counter.offset, system.*counter.field);
  }
}

std::string EncodeUser(const User& user, char filler) {
  std::string record(kUserRecordSize, filler);
  WriteUser(user, record);
  return record;
}

std::string EncodeUsers(const std::vector<User>& users) {
  std::string file;
  file.reserve(users.size() * kUserRecordSize);
  for (const User& user : users) file += EncodeUser(user);
  return file;
}

std::string EncodeSystem(const System& system, char filler) {
  std::string record(kSystemRecordSize, filler);
  WriteSystem(system, record);
  return record;
}

User DecodeUser(std::string_view record) {
  User user;
  GetText(record, kNameAt, kNameRoom, user.name, user.name_length);
  GetText(record, kSecondTextAt, kSecondTextRoom, user.second_text, user.second_text_length);
  for (const UserCounterField& counter : kUserCounters) {
    user.*counter.field = GetCounter(record, counter.offset);
  }
  user.skip_flag = static_cast<std::uint8_t>(record[kSkipFlagAt]);
  return user;
}

System DecodeSystem(std::string_view record) {
  System system;
  for (const SystemCounterField& counter : kSystemCounters) {
    system.*counter.field = GetCounter(record, counter.offset);
  }
  return system;
}

std::bitset<kUserRecordSize> UserFieldBytes(const User& user) {
  std::bitset<kUserRecordSize> bits;
  MarkRange(bits, kNameAt, 1 + std::min(user.name.size(), kNameRoom));
  MarkRange(bits, kSecondTextAt, 1 + std::min(user.second_text.size(), kSecondTextRoom));
  for (const UserCounterField& counter : kUserCounters) MarkRange(bits, counter.offset, 4);
  bits.set(kSkipFlagAt);
  return bits;
}

std::bitset<kSystemRecordSize> SystemFieldBytes() {
  std::bitset<kSystemRecordSize> bits;
  for (const SystemCounterField& counter : kSystemCounters) {
    for (std::size_t i = 0; i < 4; ++i) bits.set(counter.offset + i);
  }
  return bits;
}

void WriteFile(const std::string& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out.flush()) {
    throw boardtool::CommandFailure("", "cannot write " + path, boardtool::kGeneratorFailureStatus);
  }
}

}  // namespace boardfile
