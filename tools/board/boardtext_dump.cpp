// The dump: USERS.DAT and BBS.DAT as a board's text.
#include <algorithm>
#include <array>
#include <cstdint>
#include <string>

#include "base/console.h"
#include "boardfile.h"
#include "boardtext.h"
#include "boardtext_form.h"

namespace boardtext {
namespace {

using boardfile::kSystemRecordSize;
using boardfile::kUserRecordSize;
using boardfile::System;
using boardfile::User;

constexpr std::size_t kBytesPerLine = 32;

// Each column's width in characters, the same for every board: a longer cell widens its own
// row and no other. The texts get the room the bulletins give them.
constexpr std::array<std::size_t, kUserFields> kColumnWidths = {30, 24, 6, 8, 7, 8, 10, 11, 11, 4};

void AppendHex(std::string& out, std::string_view bytes) {
  constexpr std::string_view kDigits = "0123456789abcdef";
  for (const char c : bytes) {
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
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    const bool at_an_end = i == 0 || i + 1 == text.size();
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
      out += "+ " + std::to_string(base + first) + ": ";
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

// Texts to the left of their column, numbers to the right.
void AppendRow(std::string& out, const UserCells& cells) {
  for (std::size_t i = 0; i < kUserFields; ++i) {
    if (i > 0) out += " | ";
    const std::size_t columns = Columns(cells[i]);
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
  if (user.name_length) out += "+ name length " + std::to_string(*user.name_length) + '\n';
  if (user.second_text_length) {
    out += "+ second text length " + std::to_string(*user.second_text_length) + '\n';
  }
  const auto fields = boardfile::UserFieldBytes(user);
  AppendOtherBytes(
      out, record, 0, [&](std::size_t at) { return fields.test(at); }, false);
}

}  // namespace

// ---- dump, streamed ----------------------------------------------------------------------

std::string Heading() {
  return "# A board as text (see bbsboard(1)); \"bbsboard make\" turns it back into its files.\n";
}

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
    if (block.empty()) block = read();
  }
  if (record.size() < kSystemRecordSize) {
    text += "# Shorter than its record of 241 bytes: the transfer programs stop with error 100.\n";
    AppendPartial(text, record);
    out(text);
    return;
  }
  const System system = boardfile::DecodeSystem(record);
  for (const Total& total : kTotals) {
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
      if (line.size() == kBytesPerLine) {
        AppendOtherBytes(
            text, line, static_cast<std::size_t>(line_at), [](std::size_t) { return false; },
            false);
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

std::size_t DumpUsers(const ReadBlock& read, const TextSink& out) {
  std::string text = std::string(kUsersSection) + '\n';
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
      if (record.empty() && block.size() >= kUserRecordSize) {
        AppendUser(text, block.substr(0, kUserRecordSize));
        block.remove_prefix(kUserRecordSize);
      } else {
        const std::size_t take = std::min(block.size(), kUserRecordSize - record.size());
        record.append(block.substr(0, take));
        block.remove_prefix(take);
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
  if (!record.empty()) {
    text += "# Not a whole record: the programs rank the users above, then stop with error 100.\n";
    AppendPartial(text, record);
  }
  out(text);
  return count;
}

std::string EndLine(std::size_t users) {
  return std::string(kEnd) + ' ' + std::to_string(users) + (users == 1 ? " user\n" : " users\n");
}

// ---- whole files in memory ---------------------------------------------------------------

namespace {

// A file given as one block.
ReadBlock WholeFile(std::string_view bytes) {
  return [bytes, given = false]() mutable {
    if (given) return std::string_view();
    given = true;
    return bytes;
  };
}

}  // namespace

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

}  // namespace boardtext
