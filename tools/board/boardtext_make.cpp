// The make: a board's text back into USERS.DAT and BBS.DAT.
#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/console.h"
#include "base/cp437.h"
#include "boardfile.h"
#include "boardtext.h"
#include "boardtext_form.h"

namespace boardtext {
namespace {

using bbsrank::DecodeUtf8;

using boardfile::kSystemRecordSize;
using boardfile::kUserRecordSize;
using boardfile::System;
using boardfile::User;

// How much of a faulty piece of text a message quotes.
constexpr std::size_t kExcerptSize = 40;

constexpr std::int64_t kCounterLow = std::numeric_limits<std::int32_t>::min();
constexpr std::int64_t kCounterHigh = std::numeric_limits<std::int32_t>::max();

[[noreturn]] void Fail(std::size_t line, const std::string& message) {
  throw boardtool::CommandFailure("", "line " + std::to_string(line) + ": " + message,
                                  boardtool::kTextFaultStatus);
}

// At most kExcerptSize bytes of a faulty piece, cut where a UTF-8 character starts.
std::string Excerpt(std::string_view text) {
  if (text.size() <= kExcerptSize) return std::string(text);
  std::size_t cut = kExcerptSize;
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  return std::string(text.substr(0, cut)) + "...";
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

std::string CodePoint(char32_t character) {
  constexpr std::string_view kDigits = "0123456789ABCDEF";
  std::string digits;
  for (char32_t rest = character; rest != 0 || digits.size() < 4; rest >>= 4) {
    digits.insert(digits.begin(), kDigits[rest & 0x0F]);
  }
  return "U+" + digits;
}

// A text field's bytes: ASCII as it is, \xNN as the byte NN, a UTF-8 character as its code
// page 437 byte.
std::string Unescape(std::string_view text, std::string_view field, std::size_t line) {
  std::string bytes;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte >= 0x80) {
      std::size_t size = 0;
      const std::optional<char32_t> character = DecodeUtf8(text, i, size);
      if (!character) {
        Fail(line, std::string(field) + ": a byte that is no UTF-8 character; the text is UTF-8, " +
                       "and \\xNN is any byte");
      }
      const std::optional<unsigned char> cp437 = bbsrank::Cp437UpperByte(*character);
      if (!cp437) {
        Fail(line, std::string(field) + ": '" + std::string(text.substr(i, size)) + "' (" +
                       CodePoint(*character) + ") is not in code page 437");
      }
      bytes += static_cast<char>(*cp437);
      i += size - 1;
      continue;
    }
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
    Fail(line, std::string(field) + ": '" + Excerpt(text) + "' is not a whole number");
  }
  const std::string_view number = text.starts_with('+') ? text.substr(1) : text;
  std::int64_t value = 0;
  const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), value);
  if (error != std::errc() || value < low || value > high) {
    Fail(line, std::string(field) + ": " + Excerpt(text) + " is outside " + std::to_string(low) +
                   " to " + std::to_string(high));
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
    if (value < 0) {
      const bool printable = c > ' ' && c < 0x7F;
      Fail(line, (printable ? "'" + std::string(1, c) + "'" : std::string("a byte that")) +
                     " is not a hex digit");
    }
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
  std::uint64_t offset = 0;
  std::string bytes;
};

// "OFFSET: HEX", the part of a '+' line after the '+'; the bytes end at `limit` at most.
Bytes ParseBytes(std::string_view body, std::uint64_t limit, std::size_t line) {
  const std::size_t colon = body.find(':');
  if (colon == std::string_view::npos) {
    Fail(line, "'+ " + Excerpt(body) +
                   "': a '+' line is '+ OFFSET: HEX', '+ name length N' or "
                   "'+ second text length N'");
  }
  Bytes bytes;
  bytes.offset = static_cast<std::uint64_t>(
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

// The offsets a BBS.DAT may reach: any length a file can have.
constexpr std::uint64_t kSystemFileLimit = std::uint64_t{1} << 62;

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

enum class Section { None, Users, System, Ended };

}  // namespace

// What make keeps while it reads: one user record, the system record, and counts.
struct TextReader::State {
  FileSinks sinks;
  Section section = Section::None;
  bool users_seen = false;
  bool system_seen = false;
  std::size_t users = 0;  // whole records written
  // USERS.DAT: the user of the last user line, written out when the next line that is not
  // one of its '+' lines comes.
  std::optional<User> user;
  std::string user_record = std::string(kUserRecordSize, '\0');
  std::optional<std::size_t> users_partial;  // the partial record's size so far
  // BBS.DAT: its record, held until the section ends or a byte past it comes; then the bytes
  // past it, in order.
  System system;
  std::array<bool, kTotals.size()> total_given{};
  std::string system_record = std::string(kSystemRecordSize, '\0');
  bool system_has_record = false;  // a total or a '+' line
  bool system_record_written = false;
  std::uint64_t system_size = kSystemRecordSize;  // with the record written: the bytes so far
  std::optional<std::string> system_partial;
};

namespace {

using State = TextReader::State;

void FinishUser(State& state) {
  if (!state.user) return;
  boardfile::WriteUser(*state.user, state.user_record);
  state.sinks.write(BoardFile::Users, state.user_record);
  ++state.users;
  state.user.reset();
}

void WriteSystemRecord(State& state) {
  if (state.system_record_written) return;
  boardfile::WriteSystem(state.system, state.system_record);
  state.sinks.write(BoardFile::System, state.system_record);
  state.system_record_written = true;
}

void FinishSection(State& state) {
  FinishUser(state);
  if (state.section != Section::System) return;
  if (state.system_partial) {
    state.sinks.write(BoardFile::System, *state.system_partial);
  } else {
    WriteSystemRecord(state);
  }
}

void EndLine(State& state, std::string_view line, std::size_t number) {
  const std::string_view rest = Trim(line.substr(kEnd.size()));
  const std::size_t space = rest.find(' ');
  const std::string_view word = space == rest.npos ? "" : Trim(rest.substr(space));
  if (space == rest.npos || (word != "users" && word != "user")) {
    Fail(number, "the end line is '[END] N users', N the number of users above it");
  }
  const auto count = static_cast<std::size_t>(ParseInteger(
      rest.substr(0, space), "end line", number, 0, std::numeric_limits<std::int64_t>::max()));
  FinishSection(state);
  if (count != state.users) {
    Fail(number, "the end line counts " + std::to_string(count) + " users, the text holds " +
                     std::to_string(state.users) +
                     "; a user line added or removed by hand must be counted there too");
  }
  state.section = Section::Ended;
}

void StartSection(State& state, std::string_view line, std::size_t number) {
  if (line.starts_with(kEnd)) {
    EndLine(state, line, number);
    return;
  }
  const bool users = line == kUsersSection;
  if (!users && line != kSystemSection) {
    Fail(number, "'" + Excerpt(line) + "' is no section; the sections are " +
                     std::string(kUsersSection) + " and " + std::string(kSystemSection) +
                     ", and the text ends with " + std::string(kEnd));
  }
  bool& seen = users ? state.users_seen : state.system_seen;
  if (seen) Fail(number, std::string(line) + " a second time");
  FinishSection(state);
  seen = true;
  state.section = users ? Section::Users : Section::System;
  state.sinks.start(users ? BoardFile::Users : BoardFile::System);
}

void UserPlusLine(State& state, std::string_view body, std::size_t number) {
  if (!state.user) Fail(number, "a '+' line belongs to a user line, and none is above it");
  const auto length = [&](std::string_view keyword) {
    return static_cast<std::uint8_t>(
        ParseInteger(body.substr(keyword.size()), keyword, number, 0, 255));
  };
  if (body.starts_with(kNameLength)) {
    state.user->name_length = length(kNameLength);
  } else if (body.starts_with(kSecondTextLength)) {
    state.user->second_text_length = length(kSecondTextLength);
  } else {
    const Bytes bytes = ParseBytes(body, kUserRecordSize, number);
    state.user_record.replace(static_cast<std::size_t>(bytes.offset), bytes.bytes.size(),
                              bytes.bytes);
  }
}

void UsersLine(State& state, std::string_view line, std::size_t number) {
  if (line.front() == '+') {
    UserPlusLine(state, Trim(line.substr(1)), number);
  } else if (line.find('|') != std::string_view::npos && !state.users_partial) {
    FinishUser(state);
    state.user = ParseUser(line, number);
    state.user_record.assign(kUserRecordSize, '\0');
  } else if (line.starts_with(kPartial)) {
    FinishUser(state);
    const std::string bytes = ParseHex(Trim(line.substr(kPartial.size())), number);
    state.users_partial = state.users_partial.value_or(0) + bytes.size();
    if (*state.users_partial >= kUserRecordSize) {
      Fail(number, "a partial record is shorter than a record's 364 bytes");
    }
    state.sinks.write(BoardFile::Users, bytes);
  } else if (state.users_partial) {
    Fail(number, "only more of the partial record may follow it");
  } else {
    Fail(number, "expected a user line (" + std::to_string(kUserFields) +
                     " fields separated by '|'), a '+' line or '" + std::string(kPartial) +
                     " HEX'");
  }
}

// Bytes of BBS.DAT from `offset`: those in the record go into it while it is held, those past
// it are written at once, in order, a gap filled with zeros.
void SystemBytes(State& state, const Bytes& bytes, std::size_t number) {
  std::string_view rest = bytes.bytes;
  std::uint64_t offset = bytes.offset;
  if (offset < kSystemRecordSize && !rest.empty()) {
    if (state.system_record_written) {
      Fail(number, "bytes of the record (offsets 0 to 240) come before those past it");
    }
    const std::size_t in_record =
        std::min<std::size_t>(rest.size(), kSystemRecordSize - static_cast<std::size_t>(offset));
    state.system_record.replace(static_cast<std::size_t>(offset), in_record,
                                rest.substr(0, in_record));
    rest.remove_prefix(in_record);
    offset += in_record;
  }
  if (rest.empty()) return;
  WriteSystemRecord(state);
  if (offset < state.system_size) {
    Fail(number, "bytes past the record come in order: byte " + std::to_string(offset) +
                     " was given above");
  }
  const std::string zeros(kTextPiece, '\0');
  while (state.system_size < offset) {
    const std::uint64_t gap = std::min<std::uint64_t>(offset - state.system_size, zeros.size());
    state.sinks.write(BoardFile::System, std::string_view(zeros).substr(0, gap));
    state.system_size += gap;
  }
  state.sinks.write(BoardFile::System, rest);
  state.system_size += rest.size();
}

void SystemLine(State& state, std::string_view line, std::size_t number) {
  if (line.starts_with(kPartial)) {
    if (state.system_has_record) {
      Fail(number, "a partial record is all of BBS.DAT: no totals or '+' lines go with it");
    }
    state.system_partial =
        state.system_partial.value_or("") + ParseHex(Trim(line.substr(kPartial.size())), number);
    if (state.system_partial->size() >= kSystemRecordSize) {
      Fail(number, "a partial record is shorter than a record's 241 bytes");
    }
    return;
  }
  if (state.system_partial) Fail(number, "only more of the partial record may follow it");
  state.system_has_record = true;
  if (line.front() == '+') {
    SystemBytes(state, ParseBytes(Trim(line.substr(1)), kSystemFileLimit, number), number);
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
    Fail(number, "'" + Excerpt(name) +
                     "' is no total; the totals are TotalDownloadFiles, TotalUploadFiles, "
                     "TotalDownloadBytes and TotalUploadBytes");
  }
  if (state.system_record_written) {
    Fail(number, "the totals come before the bytes past the record");
  }
  bool& given = state.total_given[static_cast<std::size_t>(total - kTotals.begin())];
  if (given) Fail(number, std::string(name) + " a second time");
  given = true;
  state.system.*total->field = static_cast<std::int32_t>(
      ParseInteger(line.substr(equals + 1), name, number, kCounterLow, kCounterHigh));
}

}  // namespace

// ---- make, streamed ------------------------------------------------------------------------

TextReader::TextReader(FileSinks sinks) : state_(std::make_unique<State>()) {
  state_->sinks = std::move(sinks);
}

TextReader::~TextReader() = default;

void TextReader::Feed(std::string_view bytes) {
  while (!bytes.empty()) {
    const std::size_t end = bytes.find('\n');
    const std::size_t take = end == std::string_view::npos ? bytes.size() : end;
    if (pending_.size() + take > kMaxLineSize) {
      Fail(line_number_ + 1, "longer than " + std::to_string(kMaxLineSize) +
                                 " bytes, which no line of a board's text is");
    }
    if (end == std::string_view::npos) {
      pending_.append(bytes);
      return;
    }
    if (pending_.empty()) {
      Line(bytes.substr(0, end));
    } else {
      pending_.append(bytes.substr(0, end));
      Line(pending_);
      pending_.clear();
    }
    bytes.remove_prefix(end + 1);
  }
}

void TextReader::Line(std::string_view text) {
  ++line_number_;
  // A byte order mark, as some editors write at the start of a UTF-8 file.
  if (line_number_ == 1 && text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  // UTF-16's, in either byte order: a text a shell's > wrote so, which no line would explain.
  if (line_number_ == 1 && (text.starts_with("\xFF\xFE") || text.starts_with("\xFE\xFF"))) {
    Fail(line_number_, "the text is UTF-16, not UTF-8; save it as UTF-8");
  }
  const std::string_view line = Trim(text);
  State& state = *state_;
  if (line.empty() || line.front() == '#') return;
  if (state.section == Section::Ended) {
    Fail(line_number_, "after the end line only comments may follow");
  }
  if (line.front() == '[') {
    StartSection(state, line, line_number_);
  } else if (state.section == Section::Users) {
    UsersLine(state, line, line_number_);
  } else if (state.section == Section::System) {
    SystemLine(state, line, line_number_);
  } else {
    Fail(line_number_, "outside a section; a section starts with " + std::string(kUsersSection) +
                           " or " + std::string(kSystemSection));
  }
}

void TextReader::Finish() {
  if (!pending_.empty()) {
    Line(pending_);
    pending_.clear();
  }
  State& state = *state_;
  if (state.section != Section::Ended) {
    Fail(line_number_ + 1, "the text ends before its end line ('" + std::string(kEnd) +
                               " N users'): it was cut short");
  }
  if (!state.users_seen && !state.system_seen) {
    throw boardtool::CommandFailure("",
                                    "no " + std::string(kUsersSection) + " or " +
                                        std::string(kSystemSection) + " section: nothing to make",
                                    boardtool::kTextFaultStatus);
  }
}

// ---- whole files in memory ---------------------------------------------------------------

Board Make(std::string_view text) {
  Board board;
  TextReader reader({.start =
                         [&](BoardFile file) {
                           (file == BoardFile::Users ? board.users : board.system).emplace();
                         },
                     .write =
                         [&](BoardFile file, std::string_view bytes) {
                           (file == BoardFile::Users ? board.users : board.system)->append(bytes);
                         }});
  reader.Feed(text);
  reader.Finish();
  return board;
}

}  // namespace boardtext
