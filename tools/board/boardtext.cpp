/*
 * Turns a board's two binary files into text that can be edited by hand, and such text back into
 * the files' bytes. Dumping pulls blocks through a read callback, decodes whole records into
 * fields, prints them as table rows or totals, and shows the remaining nonzero bytes as '+' lines
 * with their offsets. Making runs the other way: Feed cuts its input into lines, Line hands each
 * to the current section's handler, and the handlers gather a record in the shared State until a
 * later line shows it is complete. Only then are the fields laid over the gathered bytes and the
 * record written. The caller feeds the whole text first and calls Finish last, which refuses a
 * text without its end line.
 */
#include "boardtext.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <limits>
#include <utility>
#include <vector>

#include "boardfile.h"
#include "console.h"

namespace boardtext {
namespace {

using boardfile::kSystemRecordSize;
using boardfile::kUserRecordSize;
using boardfile::System;
using boardfile::User;

// Section lines must equal these names exactly once trimmed, while the end line need only start
// with its mark, since a count follows it.
constexpr std::string_view kUsersSection = "[USERS.DAT]";
constexpr std::string_view kSystemSection = "[BBS.DAT]";
constexpr std::string_view kEnd = "[END]";
constexpr std::string_view kPartial = "partial record:";
// Make matches these two keywords right after the '+'. AppendUser spells the same words out as
// literals, so a change here has to be made there too.
constexpr std::string_view kNameLength = "name length";
constexpr std::string_view kSecondTextLength = "second text length";
// This sets the length of dumped lines only. Make takes as many hex pairs as a line holds, so
// lines joined or split by hand still read.
constexpr std::size_t kBytesPerLine = 32;
// How much of a faulty piece of text a message quotes.
constexpr std::size_t kExcerptSize = 40;

// Values are parsed as 64-bit integers and checked against these bounds, so narrowing to the
// 32-bit field afterwards cannot change them.
constexpr std::int64_t kCounterLow = std::numeric_limits<std::int32_t>::min();
constexpr std::int64_t kCounterHigh = std::numeric_limits<std::int32_t>::max();

// The user line's counters, in their order after the two texts, named as the bulletins'
// columns name them.
struct CounterColumn {
  // The label serves twice: as the heading of the dumped column and as the field's name in a parse
  // error.
  std::string_view label;
  std::int32_t User::*field;
};

// Cells are matched to counters by position, not by heading, so reordering this table changes the
// text format. A dump made before the change would then put numbers into the wrong fields without
// an error.
constexpr std::array<CounterColumn, 7> kCounterColumns = {{
    {"calls", &User::calls},
    {"messages", &User::messages_posted},
    {"replies", &User::second_count},
    {"up files", &User::upload_files},
    {"down files", &User::download_files},
    {"up bytes", &User::upload_bytes},
    {"down bytes", &User::download_bytes},
}};

// Name, second text, the counters, the skip flag.
constexpr std::size_t kUserFields = 2 + kCounterColumns.size() + 1;
// With two texts and seven counters this is index 9, the last of ten cells.
constexpr std::size_t kSkipField = kUserFields - 1;

// Each column's width in characters, the same for every board: a longer cell widens its own
// row and no other. The texts get the room the bulletins give them.
constexpr std::array<std::size_t, kUserFields> kColumnWidths = {30, 24, 6, 8, 7, 8, 10, 11, 11, 4};

// Ties the name written in the text to the field it fills, so dump and make share one table.
struct Total {
  std::string_view name;
  std::int32_t System::*field;
};

// Dump prints the totals in this order, but make finds them by name and takes them in any order. A
// total's position here is also its index in State::total_given.
constexpr std::array<Total, 4> kTotals = {{
    {"TotalDownloadFiles", &System::total_download_files},
    {"TotalUploadFiles", &System::total_upload_files},
    {"TotalDownloadBytes", &System::total_download_bytes},
    {"TotalUploadBytes", &System::total_upload_bytes},
}};

// ---- Dump ----------------------------------------------------------------------------------

void AppendHex(std::string& out, std::string_view bytes) {
  // Lowercase digits are written here, while HexValue reads both cases.
  constexpr std::string_view kDigits = "0123456789abcdef";
  for (const char c : bytes) {
    // A plain char may be signed, so a byte such as 0xE1 could be negative and the shift below
    // would give an index outside the digits. As unsigned it splits into 14 and 1, written "e1".
    const auto byte = static_cast<unsigned char>(c);
    out += kDigits[byte >> 4];
    out += kDigits[byte & 0x0F];
  }
}

// Printable ASCII stays as it is and the letters of code page 437's upper half become their
// UTF-8 characters; control bytes and the non-breaking space (0xFF, which looks like a
// space) become \xNN, and so do the bytes that would change how the line reads: the
// backslash, the bar, a space at either end (fields are trimmed), and at the start of the
// line '#', '+' and '['.
std::string EscapeText(std::string_view text, bool starts_line) {
  // For example, the text " Al|x" becomes "\x20Al\x7cx": the leading space would be lost to
  // trimming and the bar would split the field. A space between two other characters stays as it
  // is.
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    const bool at_an_end = i == 0 || i + 1 == text.size();
    // Only the first cell of a row can start the line. There a raw '#' would make the row a
    // comment, '+' a line of bytes, and '[' a section.
    const bool starts = i == 0 && starts_line;
    if (byte < 0x20 || byte == 0x7F || byte == 0xFF || byte == '\\' || byte == '|' ||
        (byte == ' ' && at_an_end) || (starts && (byte == '#' || byte == '+' || byte == '['))) {
      out += "\\x";
      AppendHex(out, text.substr(i, 1));
    } else if (byte >= 0x80) {
      out += bbsrank::Cp437ToUtf8(text.substr(i, 1));
    } else {
      out += text[i];
    }
  }
  return out;
}

// Characters, not bytes: a UTF-8 character takes one column.
std::size_t Columns(std::string_view text) {
  // UTF-8 continuation bytes have the form 10xxxxxx, so counting the others counts one per
  // character.
  return static_cast<std::size_t>(
      std::count_if(text.begin(), text.end(), [](char c) { return (c & 0xC0) != 0x80; }));
}

// "+ OFFSET: HEX" lines for the bytes of `bytes` that are not fields, at most 32 to a line;
// `base` is the offset of bytes[0] in its file. Zero bytes at either end of a line are left
// out, and lines of zeros altogether: make fills with zeros. With `keep_last` the last byte
// is written whatever it is, so that the file's length comes back.
template <typename IsField>
void AppendOtherBytes(std::string& out, std::string_view bytes, std::size_t base, IsField is_field,
                      bool keep_last) {
  // Each pass takes one run of bytes that are not fields. A run ends at a field, after 32 bytes or
  // at the end of the input, so a line never spans a field.
  std::size_t at = 0;
  while (at < bytes.size()) {
    if (is_field(at)) {
      ++at;
      continue;
    }
    std::size_t end = at;
    while (end < bytes.size() && end - at < kBytesPerLine && !is_field(end)) ++end;
    // True only for the run that touches the end of the input. Its final byte must be shown even
    // when zero, because make learns the length from the highest offset given.
    const bool holds_last = keep_last && end == bytes.size();
    // Zeros inside the kept range stay: the run 00 00 05 00 07 00 at offset 10 gives "+ 12:
    // 050007". If the run holds the last byte, the first loop stops on it and the second does not
    // run, so three final zeros still give one line with a single 00.
    std::size_t first = at;
    std::size_t last = end;
    while (first < last && bytes[first] == '\0' && !(holds_last && first + 1 == last)) ++first;
    while (!holds_last && last > first && bytes[last - 1] == '\0') --last;
    if (first < last) {
      out += "+ " + std::to_string(base + first) + ": ";
      AppendHex(out, bytes.substr(first, last - first));
      out += '\n';
    }
    at = end;
  }
}

// The bytes after the last whole record, all of them; an empty one still gets its line.
void AppendPartial(std::string& out, std::string_view bytes) {
  // The body runs once even for no bytes, which gives a partial line without digits. Make reads
  // that back as a partial record of size 0, and so as an empty file.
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

// Texts to the left of their column, numbers to the right.
void AppendRow(std::string& out, const UserCells& cells) {
  for (std::size_t i = 0; i < kUserFields; ++i) {
    if (i > 0) out += " | ";
    const std::size_t columns = Columns(cells[i]);
    // The subtraction is unsigned, so the minimum keeps a cell wider than its column from wrapping
    // around. A 33-character name in the 30-wide column gets no padding.
    const std::string padding(kColumnWidths[i] - std::min(columns, kColumnWidths[i]), ' ');
    // The last column gets no padding after it.
    if (i < 2) {
      out += cells[i];
      out += padding;
    } else {
      out += padding;
      out += cells[i];
    }
  }
  out += '\n';
}

// Writes the row first and the '+' lines after it, because make attaches a '+' line to the user
// line above it.
void AppendUser(std::string& out, std::string_view record) {
  const User user = boardfile::DecodeUser(record);
  UserCells cells;
  cells[0] = EscapeText(user.name, true);
  cells[1] = EscapeText(user.second_text, false);
  for (std::size_t i = 0; i < kCounterColumns.size(); ++i) {
    cells[2 + i] = std::to_string(user.*kCounterColumns[i].field);
  }
  cells[kSkipField] = std::to_string(user.skip_flag);
  AppendRow(out, cells);
  // This is set when the stored length byte exceeds the field's room. A name length byte of 200
  // shows the 30 stored characters in the row and 200 here, so the odd byte survives the round
  // trip.
  if (user.name_length) out += "+ name length " + std::to_string(*user.name_length) + '\n';
  if (user.second_text_length) {
    out += "+ second text length " + std::to_string(*user.second_text_length) + '\n';
  }
  // The field bytes depend on this user's text lengths. Leftover characters behind a short name
  // are therefore no field and show up as '+' lines if they are not zero.
  const auto fields = boardfile::UserFieldBytes(user);
  AppendOtherBytes(
      out, record, 0, [&](std::size_t at) { return fields.test(at); }, false);
}

// Gives `out` the text in pieces of about this size.
constexpr std::size_t kTextPiece = std::size_t{64} * 1024;

// ---- Make ----------------------------------------------------------------------------------

[[noreturn]] void Fail(std::size_t line, const std::string& message) {
  // Being noreturn, this lets callers test a value, call Fail and then use the value without
  // another branch.
  throw boardtool::CommandFailure("", "line " + std::to_string(line) + ": " + message,
                                  boardtool::kTextFaultStatus);
}

// At most kExcerptSize bytes of a faulty piece, cut where a UTF-8 character starts.
std::string Excerpt(std::string_view text) {
  if (text.size() <= kExcerptSize) return std::string(text);
  // Reading text[cut] is in range because the text is longer than the limit here. If a two-byte
  // character lies at 39 and 40, text[40] is a continuation byte and the cut moves back to 39.
  std::size_t cut = kExcerptSize;
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  return std::string(text.substr(0, cut)) + "...";
}

// Carriage returns count as blanks, so a text with CRLF line ends reads the same. Text of nothing
// but blanks gives an empty view.
std::string_view Trim(std::string_view text) {
  const std::size_t first = text.find_first_not_of(" \t\r");
  if (first == std::string_view::npos) return {};
  const std::size_t last = text.find_last_not_of(" \t\r");
  return text.substr(first, last - first + 1);
}

// Returns -1 for a character that is no hex digit, and callers test for a negative value before
// using the result.
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The UTF-8 character that starts text[at], and its size; nothing when the bytes there are
// not one (a stray byte, a cut or overlong sequence, a surrogate).
std::optional<char32_t> DecodeUtf8(std::string_view text, std::size_t at, std::size_t& size) {
  // The caller passes an `at` inside the text, and may use `size` only when a character comes
  // back, since some failures set it too.
  const auto lead = static_cast<unsigned char>(text[at]);
  char32_t character = 0;
  // The smallest character that needs this many bytes. A smaller result is an overlong form: E0 80
  // AF decodes to 0x2F, below 0x800, and is refused.
  char32_t least = 0;
  // The lead bytes 0xC0 and 0xC1 are left out because they could only start overlong forms, and
  // 0x80 to 0xBF because they are continuation bytes.
  if (lead >= 0xC2 && lead <= 0xDF) {
    size = 2, character = lead & 0x1F, least = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    size = 3, character = lead & 0x0F, least = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    size = 4, character = lead & 0x07, least = 0x10000;
  } else {
    return std::nullopt;
  }
  if (at + size > text.size()) return std::nullopt;
  for (std::size_t i = 1; i < size; ++i) {
    const auto next = static_cast<unsigned char>(text[at + i]);
    if ((next & 0xC0) != 0x80) return std::nullopt;
    // Each continuation byte adds six bits. E2 96 88 starts as 0x02, becomes 0x96 and then 0x2588.
    character = (character << 6) | (next & 0x3F);
  }
  if (character < least || character > 0x10FFFF || (character >= 0xD800 && character <= 0xDFFF)) {
    return std::nullopt;
  }
  return character;
}

// Pads to at least four digits, so 0xE9 gives "U+00E9" and a larger character gets as many digits
// as it needs.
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
  // The inverse of EscapeText, but wider: \xNN is accepted for any byte, including those the dump
  // would write plainly. An escape gives the raw byte and skips the code page, so \xe9 is the byte
  // 0xE9, whereas a typed é becomes 0x82.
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
      // The loop's own increment steps over the last byte of the character.
      i += size - 1;
      continue;
    }
    if (text[i] != '\\') {
      bytes += text[i];
      continue;
    }
    // The size test comes first, so the three characters after the backslash are read only if they
    // exist. An escape that ends the text has i + 3 equal to the last index and passes.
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
  // Callers may pass an untrimmed piece, such as what follows the '=' of a total.
  text = Trim(text);
  // An empty text and a lone sign both have no digits from this position on, and fail the test
  // below.
  const std::size_t digits_at = text.starts_with('+') || text.starts_with('-') ? 1 : 0;
  if (digits_at == text.size() || text.find_first_not_of("0123456789", digits_at) != text.npos) {
    Fail(line, std::string(field) + ": '" + Excerpt(text) + "' is not a whole number");
  }
  // std::from_chars takes a minus sign but no plus sign, so a plus is cut off first.
  const std::string_view number = text.starts_with('+') ? text.substr(1) : text;
  std::int64_t value = 0;
  const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), value);
  // A number too large for 64 bits comes back as an error and gets the same message as one outside
  // the bounds.
  if (error != std::errc() || value < low || value > high) {
    Fail(line, std::string(field) + ": " + Excerpt(text) + " is outside " + std::to_string(low) +
                   " to " + std::to_string(high));
  }
  return value;
}

// Pairs of hex digits, spaces allowed between pairs.
std::string ParseHex(std::string_view text, std::size_t line) {
  std::string bytes;
  // Holds the first digit of a pair until the second arrives, or -1 between pairs. "0a 1b" gives
  // two bytes, "0 a1" fails at the blank and "0a 1" after the loop. Empty text gives no bytes.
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

// The content of one '+' line. The offset counts from the start of the record for a user, and from
// the start of the file for BBS.DAT.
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
  // The highest offset allowed is limit - 1, so an offset equal to the limit is refused even with
  // no bytes after it.
  bytes.offset = static_cast<std::uint64_t>(
      ParseInteger(body.substr(0, colon), "offset", line, 0, static_cast<std::int64_t>(limit) - 1));
  bytes.bytes = ParseHex(Trim(body.substr(colon + 1)), line);
  // With the user record's limit of 364, three bytes at offset 362 would end at 365 and are
  // refused, while two fit exactly.
  if (bytes.offset + bytes.bytes.size() > limit) {
    Fail(line, "bytes " + std::to_string(bytes.offset) + " to " +
                   std::to_string(bytes.offset + bytes.bytes.size() - 1) + " reach past byte " +
                   std::to_string(limit - 1));
  }
  return bytes;
}

// Gives one field more than there are bars: "a||b" is three fields, the middle one empty. A bar
// that belongs to a text has to be written \x7c, so each raw bar separates.
std::vector<std::string_view> SplitFields(std::string_view line) {
  std::vector<std::string_view> fields;
  std::size_t start = 0;
  for (;;) {
    const std::size_t bar = line.find('|', start);
    // Without a further bar the count passed to substr is npos, which takes the rest of the line.
    fields.push_back(Trim(line.substr(start, bar == std::string_view::npos ? bar : bar - start)));
    if (bar == std::string_view::npos) return fields;
    start = bar + 1;
  }
}

// The offsets a BBS.DAT may reach: any length a file can have.
constexpr std::uint64_t kSystemFileLimit = std::uint64_t{1} << 62;

// Builds a User without writing it, since '+' lines below may still change its length bytes.
// name_length and second_text_length start out unset here.
User ParseUser(std::string_view line, std::size_t number) {
  const std::vector<std::string_view> fields = SplitFields(line);
  if (fields.size() != kUserFields) {
    Fail(number, "a user line has " + std::to_string(kUserFields) +
                     " fields separated by '|', this one " + std::to_string(fields.size()));
  }
  User user;
  user.name = Unescape(fields[0], "name", number);
  // The limit applies to the record's bytes, so the check follows Unescape. Thirty typed é take 60
  // bytes of UTF-8 but only 30 in the record, and fit.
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

// None holds before the first section line and Ended after the end line. The two middle states
// choose which handler gets an ordinary line.
enum class Section { None, Users, System, Ended };

}  // namespace

// What make keeps while it reads: one user record, the system record, and counts.
struct TextReader::State {
  // Receives the bytes in file order. `start` is called for a file before its first `write`.
  FileSinks sinks;
  Section section = Section::None;
  bool users_seen = false;
  bool system_seen = false;
  // A partial record is not counted here, just as DumpUsers leaves it out of the count for the end
  // line.
  std::size_t users = 0;  // whole records written
  // USERS.DAT: the user of the last user line, written out when the next line that is not
  // one of its '+' lines comes.
  std::optional<User> user;
  // Collects the bytes of the user's '+' lines. The fields are put in only when the record is
  // finished.
  std::string user_record = std::string(kUserRecordSize, '\0');
  std::optional<std::size_t> users_partial;  // the partial record's size so far
  // BBS.DAT: its record, held until the section ends or a byte past it comes; then the bytes
  // past it, in order.
  System system;
  // Marks the totals already read, so that a repeated one is refused instead of overwriting the
  // first.
  std::array<bool, kTotals.size()> total_given{};
  std::string system_record = std::string(kSystemRecordSize, '\0');
  // Once set, a partial record is refused, because the section then describes a whole one.
  bool system_has_record = false;  // a total or a '+' line
  bool system_record_written = false;
  std::uint64_t system_size = kSystemRecordSize;  // with the record written: the bytes so far
  // Unset means no partial line was seen. An empty string means one was seen without bytes, and
  // then no whole record is written.
  std::optional<std::string> system_partial;
};

namespace {

using State = TextReader::State;

// Does nothing when no user is held, so it can be called at each point where a user might end.
void FinishUser(State& state) {
  if (!state.user) return;
  // The fields go over the '+' bytes, so if a '+' line covers a field's byte, the value in the
  // user line wins.
  boardfile::WriteUser(*state.user, state.user_record);
  state.sinks.write(BoardFile::Users, state.user_record);
  ++state.users;
  state.user.reset();
}

// Runs its body once per board: either the first byte past the record triggers it, or the end of
// the section does. Totals that were not given are written as 0, over '+' bytes at their place.
void WriteSystemRecord(State& state) {
  if (state.system_record_written) return;
  boardfile::WriteSystem(state.system, state.system_record);
  state.sinks.write(BoardFile::System, state.system_record);
  state.system_record_written = true;
}

// Flushes whatever the current section still holds. A BBS.DAT section without a single line still
// produces a whole record, filled with zeros and zero totals.
void FinishSection(State& state) {
  FinishUser(state);
  if (state.section != Section::System) return;
  if (state.system_partial) {
    state.sinks.write(BoardFile::System, *state.system_partial);
  } else {
    WriteSystemRecord(state);
  }
}

// Expects a line already known to start with the end mark. For "[END] 12 users" the rest is "12
// users", split at its first blank into the count and the word.
void EndLine(State& state, std::string_view line, std::size_t number) {
  const std::string_view rest = Trim(line.substr(kEnd.size()));
  const std::size_t space = rest.find(' ');
  const std::string_view word = space == rest.npos ? "" : Trim(rest.substr(space));
  if (space == rest.npos || (word != "users" && word != "user")) {
    Fail(number, "the end line is '[END] N users', N the number of users above it");
  }
  const auto count = static_cast<std::size_t>(ParseInteger(
      rest.substr(0, space), "end line", number, 0, std::numeric_limits<std::int64_t>::max()));
  // Must come before the comparison: the last user is still held at this point and is counted only
  // when it is written.
  FinishSection(state);
  if (count != state.users) {
    Fail(number, "the end line counts " + std::to_string(count) + " users, the text holds " +
                     std::to_string(state.users) +
                     "; a user line added or removed by hand must be counted there too");
  }
  state.section = Section::Ended;
}

// Handles lines that start with '['. The sections may come in either order, each at most once.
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
  // Has to run while state.section still names the old section, and before the new file is
  // started, so that held bytes reach the file they belong to.
  FinishSection(state);
  seen = true;
  state.section = users ? Section::Users : Section::System;
  state.sinks.start(users ? BoardFile::Users : BoardFile::System);
}

// The body arrives without its '+' and trimmed. If two '+' lines give the same byte or length, the
// later one counts.
void UserPlusLine(State& state, std::string_view body, std::size_t number) {
  if (!state.user) Fail(number, "a '+' line belongs to a user line, and none is above it");
  const auto length = [&](std::string_view keyword) {
    return static_cast<std::uint8_t>(
        ParseInteger(body.substr(keyword.size()), keyword, number, 0, 255));
  };
  // The keywords are tried first, since whatever is left is read as an offset with hex bytes.
  if (body.starts_with(kNameLength)) {
    state.user->name_length = length(kNameLength);
  } else if (body.starts_with(kSecondTextLength)) {
    state.user->second_text_length = length(kSecondTextLength);
  } else {
    const Bytes bytes = ParseBytes(body, kUserRecordSize, number);
    // Replaces as many bytes as it inserts, and ParseBytes has checked the range, so the record
    // keeps its size.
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
    // Starts the new user from zeros, which is why the dump may leave zero bytes out.
    state.user_record.assign(kUserRecordSize, '\0');
  } else if (line.starts_with(kPartial)) {
    // The last whole user must be written before the partial bytes that follow it in the file. It
    // also clears the held user, so a '+' line after a partial one is refused.
    FinishUser(state);
    const std::string bytes = ParseHex(Trim(line.substr(kPartial.size())), number);
    // Adds up the sizes over several lines, because a dump splits a long partial record into lines
    // of 32 bytes. The bytes are written at once and only their number is kept.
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
  // A line may cross the end of the record. Four bytes at offset 239 put two into the 241-byte
  // record and leave two, which go on at offset 241.
  std::string_view rest = bytes.bytes;
  std::uint64_t offset = bytes.offset;
  if (offset < kSystemRecordSize && !rest.empty()) {
    // The record has already gone to the sink, so a change to it now would have no effect on the
    // file.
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
  // The first byte past the record closes it: from here on totals and bytes inside the record are
  // refused.
  WriteSystemRecord(state);
  // Output is append-only, so an offset below the size written so far cannot be honoured. An
  // offset equal to it continues without a gap.
  if (offset < state.system_size) {
    Fail(number, "bytes past the record come in order: byte " + std::to_string(offset) +
                     " was given above");
  }
  const std::string zeros(kTextPiece, '\0');
  // Fills the gap in pieces of at most 64 KiB: from 241 up to offset 100000 it writes 65536 zeros
  // and then 34223.
  while (state.system_size < offset) {
    const std::uint64_t gap = std::min<std::uint64_t>(offset - state.system_size, zeros.size());
    state.sinks.write(BoardFile::System, std::string_view(zeros).substr(0, gap));
    state.system_size += gap;
  }
  state.sinks.write(BoardFile::System, rest);
  state.system_size += rest.size();
}

// A section holds either partial lines alone or totals and '+' lines. Whichever kind comes first
// excludes the other.
void SystemLine(State& state, std::string_view line, std::size_t number) {
  if (line.starts_with(kPartial)) {
    if (state.system_has_record) {
      Fail(number, "a partial record is all of BBS.DAT: no totals or '+' lines go with it");
    }
    // The pieces are joined and held here, and FinishSection writes them in place of a whole
    // record.
    state.system_partial =
        state.system_partial.value_or("") + ParseHex(Trim(line.substr(kPartial.size())), number);
    if (state.system_partial->size() >= kSystemRecordSize) {
      Fail(number, "a partial record is shorter than a record's 241 bytes");
    }
    return;
  }
  if (state.system_partial) Fail(number, "only more of the partial record may follow it");
  // Set before the line is parsed, which is harmless because a line that fails ends the reading
  // with an exception.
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
  // The iterator's distance from the start of kTotals is the total's index in total_given.
  bool& given = state.total_given[static_cast<std::size_t>(total - kTotals.begin())];
  if (given) Fail(number, std::string(name) + " a second time");
  given = true;
  state.system.*total->field = static_cast<std::int32_t>(
      ParseInteger(line.substr(equals + 1), name, number, kCounterLow, kCounterHigh));
}

}  // namespace

// ---- dump, streamed ----------------------------------------------------------------------

std::string Heading() {
  // It starts with '#', so make skips it as a comment.
  return "# A board as text (see bbsboard(1)); \"bbsboard make\" turns it back into its files.\n";
}

// Pulls blocks until an empty one marks the end of the file, and sends text on in pieces, so
// memory use does not grow with the bytes past the record.
void DumpSystem(const ReadBlock& read, const TextSink& out) {
  std::string text = std::string(kSystemSection) + '\n';
  // The record first, whole; then the bytes past it, a line at a time, the last one held
  // back until the file has ended, since it keeps its last byte.
  std::string record;
  std::string_view block = read();
  while (!block.empty() && record.size() < kSystemRecordSize) {
    const std::size_t take = std::min(block.size(), kSystemRecordSize - record.size());
    record.append(block.substr(0, take));
    block.remove_prefix(take);
    // Reads on only when the block is used up, so bytes past the record stay in `block`. When the
    // record ends exactly at a block's end this fetches the next one, so an empty block afterwards
    // means the file has ended.
    if (block.empty()) block = read();
  }
  // An empty file takes this path too and gives one partial line without bytes.
  if (record.size() < kSystemRecordSize) {
    text += "# Shorter than its record of 241 bytes: the transfer programs stop with error 100.\n";
    AppendPartial(text, record);
    out(text);
    return;
  }
  const System system = boardfile::DecodeSystem(record);
  for (const Total& total : kTotals) {
    // Lines up the equals signs. The longest names have 18 characters and get one blank. A name of
    // more than 19 would make the unsigned subtraction wrap around.
    text += std::string(total.name) + std::string(19 - total.name.size(), ' ') + "= " +
            std::to_string(system.*total.field) + '\n';
  }
  // Make always writes the whole record: its last byte need not be shown to come back.
  const auto fields = boardfile::SystemFieldBytes();
  AppendOtherBytes(
      text, record, 0, [&](std::size_t at) { return fields.test(at); }, false);
  if (!block.empty()) {
    text += "# More than its record of 241 bytes: no program reads the bytes past it.\n";
  }
  std::string line;  // the bytes past the record not yet written, at most one line's
  std::uint64_t line_at = kSystemRecordSize;
  while (!block.empty()) {
    for (const char c : block) {
      // The line is flushed when a further byte arrives, not when it becomes full. With exactly 64
      // bytes past the record, the second 32 are still held after the loop and are written with
      // their last byte kept.
      if (line.size() == kBytesPerLine) {
        AppendOtherBytes(
            text, line, static_cast<std::size_t>(line_at), [](std::size_t) { return false; },
            false);
        // Moves on by the bytes taken up, even if the line was all zeros and gave no output, so
        // later offsets stay right.
        line_at += line.size();
        line.clear();
        if (text.size() >= kTextPiece) {
          out(text);
          text.clear();
        }
      }
      line += c;
    }
    block = read();
  }
  if (!line.empty()) {
    AppendOtherBytes(
        text, line, static_cast<std::size_t>(line_at), [](std::size_t) { return false; }, true);
  }
  out(text);
}

// Returns the number of whole records, which the caller passes to EndLine for the count that make
// checks.
std::size_t DumpUsers(const ReadBlock& read, const TextSink& out) {
  std::string text = std::string(kUsersSection) + '\n';
  // The '#' makes the heading row a comment, which make skips. It has no effect on how the columns
  // are read.
  UserCells heads = {"# name", "second text"};
  for (std::size_t i = 0; i < kCounterColumns.size(); ++i) {
    heads[2 + i] = kCounterColumns[i].label;
  }
  heads[kSkipField] = "skip";
  AppendRow(text, heads);

  std::size_t count = 0;
  std::string record;  // a record that straddles two blocks
  for (std::string_view block = read(); !block.empty(); block = read()) {
    while (!block.empty()) {
      // A record is taken straight from the block only when none is half gathered; otherwise the
      // records would get out of step. From a block of 1000 bytes two records are read in place,
      // 272 bytes are kept, and the next block supplies the missing 92.
      if (record.empty() && block.size() >= kUserRecordSize) {
        AppendUser(text, block.substr(0, kUserRecordSize));
        block.remove_prefix(kUserRecordSize);
      } else {
        const std::size_t take = std::min(block.size(), kUserRecordSize - record.size());
        record.append(block.substr(0, take));
        block.remove_prefix(take);
        // Too few bytes means the block is used up, so this ends the inner loop and the next block
        // is read.
        if (record.size() < kUserRecordSize) continue;
        AppendUser(text, record);
        record.clear();
      }
      ++count;
      if (text.size() >= kTextPiece) {
        out(text);
        text.clear();
      }
    }
  }
  // Bytes left here are fewer than a whole record. They are dumped as they are, without being
  // decoded or counted.
  if (!record.empty()) {
    text += "# Not a whole record: the programs rank the users above, then stop with error 100.\n";
    AppendPartial(text, record);
  }
  out(text);
  return count;
}

// The plural is only for the reader: make accepts "user" and "users" with any count.
std::string EndLine(std::size_t users) {
  return std::string(kEnd) + ' ' + std::to_string(users) + (users == 1 ? " user\n" : " users\n");
}

// ---- make, streamed ------------------------------------------------------------------------

TextReader::TextReader(FileSinks sinks) : state_(std::make_unique<State>()) {
  state_->sinks = std::move(sinks);
}

// Defined here because destroying the unique_ptr needs the complete State type, which this source
// file defines.
TextReader::~TextReader() = default;

// Accepts the text in pieces cut anywhere. After "ab" and then "c\nd", the line "abc" has been
// handled and "d" waits in pending_ for more text or for Finish.
void TextReader::Feed(std::string_view bytes) {
  while (!bytes.empty()) {
    const std::size_t end = bytes.find('\n');
    const std::size_t take = end == std::string_view::npos ? bytes.size() : end;
    // Checked before anything is stored, so pending_ never grows past the limit even if no line
    // end comes. The number is one higher because Line has not yet counted this line.
    if (pending_.size() + take > kMaxLineSize) {
      Fail(line_number_ + 1, "longer than " + std::to_string(kMaxLineSize) +
                                 " bytes, which no line of a board's text is");
    }
    if (end == std::string_view::npos) {
      pending_.append(bytes);
      return;
    }
    if (pending_.empty()) {
      // A line that lies whole within the piece is read in place, without a copy.
      Line(bytes.substr(0, end));
    } else {
      pending_.append(bytes.substr(0, end));
      Line(pending_);
      pending_.clear();
    }
    bytes.remove_prefix(end + 1);
  }
}

// Blank lines and comments are counted before they are skipped, so the numbers in messages match
// the text as an editor shows it.
void TextReader::Line(std::string_view text) {
  ++line_number_;
  const std::string_view line = Trim(text);
  State& state = *state_;
  if (line.empty() || line.front() == '#') return;
  if (state.section == Section::Ended) {
    Fail(line_number_, "after the end line only comments may follow");
  }
  // Tested before the sections, so a '[' line ends the current section whichever it is. EscapeText
  // keeps a dumped name from starting with a raw '['.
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

// Called once, after the last Feed. It handles a last line that has no line end, which may be the
// end line itself.
void TextReader::Finish() {
  if (!pending_.empty()) {
    Line(pending_);
    pending_.clear();
  }
  State& state = *state_;
  // Only a valid end line sets this state, so a text cut off at a line boundary is refused even if
  // each of its lines was good.
  if (state.section != Section::Ended) {
    Fail(line_number_ + 1, "the text ends before its end line ('" + std::string(kEnd) +
                               " N users'): it was cut short");
  }
  // An end line of 0 users alone passes the check above but describes no file.
  if (!state.users_seen && !state.system_seen) {
    throw boardtool::CommandFailure("",
                                    "no " + std::string(kUsersSection) + " or " +
                                        std::string(kSystemSection) + " section: nothing to make",
                                    boardtool::kTextFaultStatus);
  }
}

// ---- whole files in memory ---------------------------------------------------------------

namespace {

// A file given as one block.
ReadBlock WholeFile(std::string_view bytes) {
  // The lambda is mutable because it remembers having given its block; the empty view on the next
  // call ends the dump's loop. It holds a view, so the bytes must outlive it.
  return [bytes, given = false]() mutable {
    if (given) return std::string_view();
    given = true;
    return bytes;
  };
}

}  // namespace

// A file that is absent gets no section, and without USERS.DAT the end line counts 0 users. An
// empty file still gets its section, with a partial line.
std::string Dump(const Board& board) {
  std::string text = Heading();
  const TextSink append = [&](std::string_view piece) { text.append(piece); };
  std::size_t users = 0;
  if (board.system) DumpSystem(WholeFile(*board.system), append);
  if (board.users) {
    if (board.system) text += '\n';
    users = DumpUsers(WholeFile(*board.users), append);
  }
  text += EndLine(users);
  return text;
}

Board Make(std::string_view text) {
  // `start` creates an empty string, so a file with no bytes differs from one that has no section.
  // `write` dereferences that optional and relies on StartSection having called `start` first.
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
