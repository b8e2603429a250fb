// Records field by field, for bbsboard, the tests and the benchmark: users to and from
// USERS.DAT records, and the BBS.DAT record, laid out as core/board/record_layout.h says.
#pragma once

#include <bitset>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "board/record_layout.h"

namespace boardfile {

using bbsrank::kSystemRecordSize;
using bbsrank::kUserRecordSize;

// The room a record has for each text, after its length byte.
inline constexpr std::size_t kNameRoom = bbsrank::kNameField.room;
inline constexpr std::size_t kSecondTextRoom = bbsrank::kSecondTextField.room;

struct User {
  std::string name;         // up to 30 bytes are stored
  std::string second_text;  // up to 127 bytes are stored
  std::int32_t calls = 0;
  std::int32_t messages_posted = 0;
  std::int32_t second_count = 0;
  std::int32_t upload_files = 0;
  std::int32_t download_files = 0;
  std::int32_t upload_bytes = 0;
  std::int32_t download_bytes = 0;
  std::uint8_t skip_flag = 0;
  // Length bytes as stored, when they should differ from the texts' lengths.
  std::optional<std::uint8_t> name_length;
  std::optional<std::uint8_t> second_text_length;
};

struct System {
  std::int32_t total_download_files = 0;
  std::int32_t total_upload_files = 0;
  std::int32_t total_download_bytes = 0;
  std::int32_t total_upload_bytes = 0;
};

// One record; every byte the programs do not read is `filler`.
std::string EncodeUser(const User& user, char filler = '\0');
std::string EncodeUsers(const std::vector<User>& users);
std::string EncodeSystem(const System& system, char filler = '\0');

// Writes the user's fields into a whole record, every other byte left as it is.
void WriteUser(const User& user, std::string& record);
void WriteSystem(const System& system, std::string& record);

// The fields of a whole record. A text holds its stored bytes, at most its room; a length
// byte beyond the room is kept in name_length or second_text_length.
User DecodeUser(std::string_view record);
System DecodeSystem(std::string_view record);

// The bytes of a record that WriteUser and WriteSystem write: for a user the texts' length
// bytes and stored characters, the counters and the skip flag.
std::bitset<kUserRecordSize> UserFieldBytes(const User& user);
std::bitset<kSystemRecordSize> SystemFieldBytes();

// Writes `bytes` as the whole file at `path`. Throws a CommandFailure when it cannot.
void WriteFile(const std::string& path, std::string_view bytes);

}  // namespace boardfile
