#include "boardtext.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <limits>
#include <stdexcept>
#include <utility>
#include <vector>

#include "boardfile.h"

namespace boardtext {
namespace {

using boardfile::kSystemRecordSize;
using boardfile::kUserRecordSize;
using boardfile::System;
using boardfile::User;

constexpr std::string_view kUsersSection = "[USERS.DAT]";
constexpr std::string_view kSystemSection = "[BBS.DAT]";
constexpr std::string_view kPartial = "partial record:";
constexpr std::string_view kNameLength = "name length";
constexpr std::string_view kSecondTextLength = "second text length";
constexpr std::size_t kBytesPerLine = 32;
// Far more than any system file holds, and a bound on what a mistyped offset can allocate.
constexpr std::size_t kSystemFileLimit = std::size_t{1} << 20;

constexpr std::int64_t kCounterLow = std::numeric_limits<std::int32_t>::min();
constexpr std::int64_t kCounterHigh = std::numeric_limits<std::int32_t>::max();

// The user line's counters, in their order after the two texts.
struct CounterColumn {
  std::string_view label;
  std::int32_t User::*field;
};

constexpr std::array<CounterColumn, 7> kCounterColumns = {{
    {"calls", &User::calls},
    {"messages", &User::messages_posted},
    {"second", &User::second_count},
    {"up files", &User::upload_files},
    {"down files", &User::download_files},
    {"up bytes", &User::upload_bytes},
    {"down bytes", &User::download_bytes},
}};

// Name, second text, the counters, the skip flag.
constexpr std::size_t kUserFields = 2 + kCounterColumns.size() + 1;
constexpr std::size_t kSkipField = kUserFields - 1;

struct Total {
  std::string_view name;
  std::int32_t System::*field;
};

constexpr std::array<Total, 4> kTotals = {{
    {"TotalDownloadFiles", &System::total_download_files},
    {"TotalUploadFiles", &System::total_upload_files},
    {"TotalDownloadBytes", &System::total_download_bytes},
    {"TotalUploadBytes", &System::total_upload_bytes},
}};

// ---- Dump ----------------------------------------------------------------------------------

void AppendHex(std::string& out, std::string_view bytes) {
  constexpr std::string_view kDigits = "0123456789abcdef";
  for (const char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    out += kDigits[byte >> 4];
    out += kDigits[byte & 0x0F];
  }
}

// Printable ASCII stays as it is, every other byte becomes \xNN; so do the bytes that would
// change how the line reads: the backslash, the bar, a space at either end (fields are
// trimmed), and at the start of the line '#', '+' and '['.
std::string EscapeText(std::string_view text, bool starts_line) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    const bool at_an_end = i == 0 || i + 1 == text.size();
    const bool starts = i == 0 && starts_line;
    if (byte < 0x20 || byte >= 0x7F || byte == '\\' || byte == '|' || (byte == ' ' && at_an_end) ||
        (starts && (byte == '#' || byte == '+' || byte == '['))) {
      out += "\\x";
      AppendHex(out, text.substr(i, 1));
    } else {
      out += text[i];
    }
  }
  return out;
}

// "+ OFFSET: HEX" lines for the bytes that are not fields, at most 32 to a line. Zero bytes
// at either end of a line are left out, and lines of zeros altogether: make fills with
// zeros. With `keep_last` the last byte is written whatever it is, so that the file's
// length comes back.
template <typename IsField>
void AppendOtherBytes(std::string& out, std::string_view bytes, IsField is_field, bool keep_last) {
  std::size_t at = 0;
  while (at < bytes.size()) {
    if (is_field(at)) {
      ++at;
      continue;
    }
    std::size_t end = at;
    while (end < bytes.size() && end - at < kBytesPerLine && !is_field(end)) ++end;
    const bool holds_last = keep_last && end == bytes.size();
    std::size_t first = at;
    std::size_t last = end;
    while (first < last && bytes[first] == '\0' && !(holds_last && first + 1 == last)) ++first;
    while (!holds_last && last > first && bytes[last - 1] == '\0') --last;
    if (first < last) {
      out += "+ " + std::to_string(first) + ": ";
      AppendHex(out, bytes.substr(first, last - first));
      out += '\n';
    }
    at = end;
  }
}

// The bytes after the last whole record, all of them; an empty one still gets its line.
void AppendPartial(std::string& out, std::string_view bytes) {
  std::size_t at = 0;
  do {
    out += kPartial;
    out += ' ';
    AppendHex(out, bytes.substr(at, kBytesPerLine));
    out += '\n';
    at += kBytesPerLine;
  } while (at < bytes.size());
}

using UserCells = std::array<std::string, kUserFields>;

UserCells CellsOf(const User& user) {
  UserCells cells;
  cells[0] = EscapeText(user.name, true);
  cells[1] = EscapeText(user.second_text, false);
  for (std::size_t i = 0; i < kCounterColumns.size(); ++i) {
    cells[2 + i] = std::to_string(user.*kCounterColumns[i].field);
  }
  cells[kSkipField] = std::to_string(user.skip_flag);
  return cells;
}

// Texts to the left of their column, numbers to the right.
void AppendRow(std::string& out, const UserCells& cells,
               const std::array<std::size_t, kUserFields>& widths) {
  for (std::size_t i = 0; i < kUserFields; ++i) {
    if (i > 0) out += " | ";
    const std::string padding(widths[i] - cells[i].size(), ' ');
    out += i < 2 ? cells[i] + padding : padding + cells[i];
  }
  out += '\n';
}

void AppendUsers(std::string& out, std::string_view file) {
  const std::size_t count = file.size() / kUserRecordSize;
  const auto record = [&](std::size_t i) {
    return file.substr(i * kUserRecordSize, kUserRecordSize);
  };

  UserCells heads = {"# name", "second text"};
  for (std::size_t i = 0; i < kCounterColumns.size(); ++i) {
    heads[2 + i] = kCounterColumns[i].label;
  }
  heads[kSkipField] = "skip";
  std::array<std::size_t, kUserFields> widths{};
  for (std::size_t i = 0; i < kUserFields; ++i) widths[i] = heads[i].size();
  for (std::size_t i = 0; i < count; ++i) {
    const UserCells cells = CellsOf(boardfile::DecodeUser(record(i)));
    for (std::size_t f = 0; f < kUserFields; ++f) widths[f] = std::max(widths[f], cells[f].size());
  }

  out += kUsersSection;
  out += '\n';
  out += "# " + std::to_string(count) + (count == 1 ? " user\n" : " users\n");
  AppendRow(out, heads, widths);
  for (std::size_t i = 0; i < count; ++i) {
    const std::string_view bytes = record(i);
    const User user = boardfile::DecodeUser(bytes);
    AppendRow(out, CellsOf(user), widths);
    if (user.name_length) out += "+ name length " + std::to_string(*user.name_length) + '\n';
    if (user.second_text_length) {
      out += "+ second text length " + std::to_string(*user.second_text_length) + '\n';
    }
    const auto fields = boardfile::UserFieldBytes(user);
    AppendOtherBytes(
        out, bytes, [&](std::size_t at) { return fields.test(at); }, false);
  }
  if (file.size() % kUserRecordSize != 0) {
    out += "# Not a whole record: the programs rank the users above, then stop with error 100.\n";
    AppendPartial(out, file.substr(count * kUserRecordSize));
  }
}

void AppendSystem(std::string& out, std::string_view file) {
  out += kSystemSection;
  out += '\n';
  if (file.size() < kSystemRecordSize) {
    out += "# Shorter than its record of 241 bytes: the transfer programs stop with error 100.\n";
    AppendPartial(out, file);
    return;
  }
  const System system = boardfile::DecodeSystem(file);
  for (const Total& total : kTotals) {
    out += std::string(total.name) + std::string(19 - total.name.size(), ' ') + "= " +
           std::to_string(system.*total.field) + '\n';
  }
  if (file.size() > kSystemRecordSize) {
    out += "# " + std::to_string(file.size()) +
           " bytes, more than its record of 241: no program reads past byte 240.\n";
  }
  const auto fields = boardfile::SystemFieldBytes();
  AppendOtherBytes(
      out, file, [&](std::size_t at) { return at < kSystemRecordSize && fields.test(at); },
      file.size() > kSystemRecordSize);
}

// ---- Make ----------------------------------------------------------------------------------

[[noreturn]] void Fail(std::size_t line, const std::string& message) {
  throw std::runtime_error("line " + std::to_string(line) + ": " + message);
}

std::string_view Trim(std::string_view text) {
  const std::size_t first = text.find_first_not_of(" \t\r");
  if (first == std::string_view::npos) return {};
  const std::size_t last = text.find_last_not_of(" \t\r");
  return text.substr(first, last - first + 1);
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string Unescape(std::string_view text, std::string_view field, std::size_t line) {
  std::string bytes;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\') {
      bytes += text[i];
      continue;
    }
    if (i + 3 >= text.size() || text[i + 1] != 'x' || HexValue(text[i + 2]) < 0 ||
        HexValue(text[i + 3]) < 0) {
      Fail(line, std::string(field) +
                     ": a backslash starts \\xNN, two hex digits (a backslash itself is \\x5C)");
    }
    bytes += static_cast<char>(HexValue(text[i + 2]) * 16 + HexValue(text[i + 3]));
    i += 3;
  }
  return bytes;
}

// A decimal number with an optional sign, from `low` to `high`.
std::int64_t ParseInteger(std::string_view text, std::string_view field, std::size_t line,
                          std::int64_t low, std::int64_t high) {
  text = Trim(text);
  const std::size_t digits_at = text.starts_with('+') || text.starts_with('-') ? 1 : 0;
  if (digits_at == text.size() || text.find_first_not_of("0123456789", digits_at) != text.npos) {
    Fail(line, std::string(field) + ": '" + std::string(text) + "' is not a whole number");
  }
  const std::string_view number = text.starts_with('+') ? text.substr(1) : text;
  std::int64_t value = 0;
  const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), value);
  if (error != std::errc() || value < low || value > high) {
    Fail(line, std::string(field) + ": " + std::string(text) + " is outside " +
                   std::to_string(low) + " to " + std::to_string(high));
  }
  return value;
}

// Pairs of hex digits, spaces allowed between pairs.
std::string ParseHex(std::string_view text, std::size_t line) {
  std::string bytes;
  int high = -1;
  for (const char c : text) {
    if (c == ' ' || c == '\t') {
      if (high >= 0) Fail(line, "hex digits come in pairs, two to a byte");
      continue;
    }
    const int value = HexValue(c);
    if (value < 0) Fail(line, "'" + std::string(1, c) + "' is not a hex digit");
    if (high < 0) {
      high = value;
    } else {
      bytes += static_cast<char>(high * 16 + value);
      high = -1;
    }
  }
  if (high >= 0) Fail(line, "hex digits come in pairs, two to a byte");
  return bytes;
}

struct Bytes {
  std::size_t offset = 0;
  std::string bytes;
};

// "OFFSET: HEX", the part of a '+' line after the '+'.
Bytes ParseBytes(std::string_view body, std::size_t limit, std::size_t line) {
  const std::size_t colon = body.find(':');
  if (colon == std::string_view::npos) {
    Fail(line, "'+ " + std::string(body) +
                   "': a '+' line is '+ OFFSET: HEX', '+ name length N' or "
                   "'+ second text length N'");
  }
  Bytes bytes;
  bytes.offset = static_cast<std::size_t>(
      ParseInteger(body.substr(0, colon), "offset", line, 0, static_cast<std::int64_t>(limit) - 1));
  bytes.bytes = ParseHex(Trim(body.substr(colon + 1)), line);
  if (bytes.offset + bytes.bytes.size() > limit) {
    Fail(line, "bytes " + std::to_string(bytes.offset) + " to " +
                   std::to_string(bytes.offset + bytes.bytes.size() - 1) + " reach past byte " +
                   std::to_string(limit - 1));
  }
  return bytes;
}

std::vector<std::string_view> SplitFields(std::string_view line) {
  std::vector<std::string_view> fields;
  std::size_t start = 0;
  for (;;) {
    const std::size_t bar = line.find('|', start);
    fields.push_back(Trim(line.substr(start, bar == std::string_view::npos ? bar : bar - start)));
    if (bar == std::string_view::npos) return fields;
    start = bar + 1;
  }
}

enum class Section { None, Users, System };

struct Making {
  Section section = Section::None;
  Board board;
  // USERS.DAT: the user of the last user line, written out when the next line that is not
  // one of its '+' lines comes.
  std::optional<User> user;
  std::string user_record;
  std::optional<std::size_t> users_partial;  // the partial record's size so far
  // BBS.DAT
  System system;
  std::array<bool, kTotals.size()> total_given{};
  std::string system_file = std::string(kSystemRecordSize, '\0');
  bool system_has_record = false;  // a total or a '+' line
  std::optional<std::string> system_partial;
};

void FinishUser(Making& making) {
  if (!making.user) return;
  boardfile::WriteUser(*making.user, making.user_record);
  *making.board.users += making.user_record;
  making.user.reset();
}

void FinishSection(Making& making) {
  FinishUser(making);
  if (making.section != Section::System) return;
  if (making.system_partial) {
    making.board.system = *making.system_partial;
  } else {
    boardfile::WriteSystem(making.system, making.system_file);
    making.board.system = making.system_file;
  }
}

void StartSection(Making& making, std::string_view line, std::size_t number) {
  const bool users = line == kUsersSection;
  if (!users && line != kSystemSection) {
    Fail(number, "'" + std::string(line) + "' is no section; the sections are " +
                     std::string(kUsersSection) + " and " + std::string(kSystemSection));
  }
  const bool seen = users ? making.board.users.has_value()
                          : making.section == Section::System || making.board.system.has_value();
  if (seen) {
    Fail(number, std::string(line) + " a second time");
  }
  FinishSection(making);
  making.section = users ? Section::Users : Section::System;
  if (users) making.board.users.emplace();
}

User ParseUser(std::string_view line, std::size_t number) {
  const std::vector<std::string_view> fields = SplitFields(line);
  if (fields.size() != kUserFields) {
    Fail(number, "a user line has " + std::to_string(kUserFields) +
                     " fields separated by '|', this one " + std::to_string(fields.size()));
  }
  User user;
  user.name = Unescape(fields[0], "name", number);
  if (user.name.size() > boardfile::kNameRoom) {
    Fail(number, "name: " + std::to_string(user.name.size()) + " bytes, more than the " +
                     std::to_string(boardfile::kNameRoom) + " the record holds");
  }
  user.second_text = Unescape(fields[1], "second text", number);
  if (user.second_text.size() > boardfile::kSecondTextRoom) {
    Fail(number, "second text: " + std::to_string(user.second_text.size()) +
                     " bytes, more than the " + std::to_string(boardfile::kSecondTextRoom) +
                     " the record holds");
  }
  for (std::size_t i = 0; i < kCounterColumns.size(); ++i) {
    user.*kCounterColumns[i].field = static_cast<std::int32_t>(
        ParseInteger(fields[2 + i], kCounterColumns[i].label, number, kCounterLow, kCounterHigh));
  }
  user.skip_flag =
      static_cast<std::uint8_t>(ParseInteger(fields[kSkipField], "skip flag", number, 0, 255));
  return user;
}

void UserPlusLine(Making& making, std::string_view body, std::size_t number) {
  if (!making.user) Fail(number, "a '+' line belongs to a user line, and none is above it");
  const auto length = [&](std::string_view keyword) {
    return static_cast<std::uint8_t>(
        ParseInteger(body.substr(keyword.size()), keyword, number, 0, 255));
  };
  if (body.starts_with(kNameLength)) {
    making.user->name_length = length(kNameLength);
  } else if (body.starts_with(kSecondTextLength)) {
    making.user->second_text_length = length(kSecondTextLength);
  } else {
    const Bytes bytes = ParseBytes(body, kUserRecordSize, number);
    making.user_record.replace(bytes.offset, bytes.bytes.size(), bytes.bytes);
  }
}

void UsersLine(Making& making, std::string_view line, std::size_t number) {
  if (line.front() == '+') {
    UserPlusLine(making, Trim(line.substr(1)), number);
  } else if (line.find('|') != std::string_view::npos && !making.users_partial) {
    FinishUser(making);
    making.user = ParseUser(line, number);
    making.user_record.assign(kUserRecordSize, '\0');
  } else if (line.starts_with(kPartial)) {
    FinishUser(making);
    const std::string bytes = ParseHex(Trim(line.substr(kPartial.size())), number);
    making.users_partial = making.users_partial.value_or(0) + bytes.size();
    if (*making.users_partial >= kUserRecordSize) {
      Fail(number, "a partial record is shorter than a record's 364 bytes");
    }
    *making.board.users += bytes;
  } else if (making.users_partial) {
    Fail(number, "only more of the partial record may follow it");
  } else {
    Fail(number, "expected a user line (" + std::to_string(kUserFields) +
                     " fields separated by '|'), a '+' line or '" + std::string(kPartial) +
                     " HEX'");
  }
}

void SystemLine(Making& making, std::string_view line, std::size_t number) {
  if (line.starts_with(kPartial)) {
    if (making.system_has_record) {
      Fail(number, "a partial record is all of BBS.DAT: no totals or '+' lines go with it");
    }
    making.system_partial =
        making.system_partial.value_or("") + ParseHex(Trim(line.substr(kPartial.size())), number);
    if (making.system_partial->size() >= kSystemRecordSize) {
      Fail(number, "a partial record is shorter than a record's 241 bytes");
    }
    return;
  }
  if (making.system_partial) Fail(number, "only more of the partial record may follow it");
  making.system_has_record = true;
  if (line.front() == '+') {
    const Bytes bytes = ParseBytes(Trim(line.substr(1)), kSystemFileLimit, number);
    const std::size_t end = bytes.offset + bytes.bytes.size();
    if (end > making.system_file.size()) making.system_file.resize(end, '\0');
    making.system_file.replace(bytes.offset, bytes.bytes.size(), bytes.bytes);
    return;
  }
  const std::size_t equals = line.find('=');
  if (equals == std::string_view::npos) {
    Fail(number, "expected 'TotalDownloadFiles = N' or another total, a '+' line or '" +
                     std::string(kPartial) + " HEX'");
  }
  const std::string_view name = Trim(line.substr(0, equals));
  const auto total = std::find_if(kTotals.begin(), kTotals.end(),
                                  [&](const Total& candidate) { return candidate.name == name; });
  if (total == kTotals.end()) {
    Fail(number, "'" + std::string(name) +
                     "' is no total; the totals are TotalDownloadFiles, TotalUploadFiles, "
                     "TotalDownloadBytes and TotalUploadBytes");
  }
  bool& given = making.total_given[static_cast<std::size_t>(total - kTotals.begin())];
  if (given) Fail(number, std::string(name) + " a second time");
  given = true;
  making.system.*total->field = static_cast<std::int32_t>(
      ParseInteger(line.substr(equals + 1), name, number, kCounterLow, kCounterHigh));
}

}  // namespace

std::string Dump(const Board& board) {
  std::string out =
      "# A board as text (see bbsboard(1)); \"bbsboard make\" turns it back into its files.\n";
  if (board.system) AppendSystem(out, *board.system);
  if (board.users) {
    if (board.system) out += '\n';
    AppendUsers(out, *board.users);
  }
  return out;
}

Board Make(std::string_view text) {
  Making making;
  std::size_t number = 0;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view line = Trim(text.substr(start, end - start));
    start = end + 1;
    ++number;
    if (line.empty() || line.front() == '#') continue;
    if (line.front() == '[') {
      StartSection(making, line, number);
    } else if (making.section == Section::Users) {
      UsersLine(making, line, number);
    } else if (making.section == Section::System) {
      SystemLine(making, line, number);
    } else {
      Fail(number, "outside a section; a section starts with " + std::string(kUsersSection) +
                       " or " + std::string(kSystemSection));
    }
  }
  FinishSection(making);
  if (!making.board.users && !making.board.system) {
    throw std::runtime_error("no " + std::string(kUsersSection) + " or " +
                             std::string(kSystemSection) + " section: nothing to make");
  }
  return std::move(making.board);
}

}  // namespace boardtext
