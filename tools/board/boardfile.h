// The one writer of the board's record formats, for the sample board, the tests and the
// benchmark: users field by field into 364-byte USERS.DAT records, and the 241-byte
// BBS.DAT record.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace boardfile {

inline constexpr std::size_t kUserRecordSize = 364;
inline constexpr std::size_t kSystemRecordSize = 241;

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
  std::int32_t total_download_files = 0;  // offset 159
  std::int32_t total_upload_files = 0;    // offset 163
  std::int32_t total_download_bytes = 0;  // offset 167
  std::int32_t total_upload_bytes = 0;    // offset 171
};

// One record; every byte the programs do not read is `filler`.
std::string EncodeUser(const User& user, char filler = '\0');
std::string EncodeUsers(const std::vector<User>& users);
std::string EncodeSystem(const System& system, char filler = '\0');

// Writes `bytes` as the whole file at `path`. Throws when it cannot.
void WriteFile(const std::string& path, std::string_view bytes);

// Reads the sample board's text form; see examples/board/users.txt. Throws on a bad line.
std::vector<User> ParseUsers(std::string_view source);
System ParseSystem(std::string_view source);

// Texts in the source form may hold \xNN for any byte.
std::string Unescape(std::string_view text);

}  // namespace boardfile
