// Arbitrary bytes as a leave-out file, and records named from the rest of the input. The
// names read must be a plain model's of the file's rules: a byte order mark only at the
// start, lines ended by LF, trailing spaces, tabs and CRs dropped, blank lines and lines
// starting with '#' skipped, the first name over 30 bytes refused with its line. A record
// is left out exactly when its Name (cut to its room, trailing spaces dropped) equals a
// listed name with ASCII letters in either case: so a name listed in ASCII always leaves out
// a record of that name in any letter case. The names no record matched are exactly the
// model's, each once as first spelled, in the file's order.
//
// Input: a flags byte, two bytes of the file's length (taken modulo what is left), the file,
// then records' names, each a length byte (the record's own, up to 255) and up to 30 bytes.
// Flag bit 0 puts the file behind a comment line that ends just before the reading's 16 KiB
// chunk (the next byte moves it across); the other bits choose each listed name's letter
// case and trailing spaces in the records made of it.
#include <algorithm>
#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "board/record_layout.h"
#include "rank/leave_out.h"
#include "scratch.h"

namespace {

using namespace bbsrank;
using fuzz::Require;

using Record = std::array<unsigned char, kUserRecordSize>;

std::string Folded(std::string_view name) {
  while (!name.empty() && name.back() == ' ') name.remove_suffix(1);
  std::string folded(name);
  for (char& c : folded) c = c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
  return folded;
}

bool Ascii(std::string_view text) {
  return std::all_of(text.begin(), text.end(),
                     [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

struct Listed {
  std::string spelled;  // as the file first has it, in code page 437
  std::size_t line;
  bool matched = false;
};

// The file as the rules read it: the names by their folded form, or the problem.
struct Model {
  std::map<std::string, Listed> names;
  std::string problem;
};

Model ReadModel(std::string_view file, const std::string& shown) {
  Model model;
  if (file.starts_with("\xEF\xBB\xBF")) file.remove_prefix(3);
  std::size_t number = 0;
  while (!file.empty()) {
    const std::size_t end = std::min(file.find('\n'), file.size());
    std::string_view line = file.substr(0, end);
    file.remove_prefix(std::min(end + 1, file.size()));
    ++number;
    while (!line.empty() && (line.back() == ' ' || line.back() == '\t' || line.back() == '\r')) {
      line.remove_suffix(1);
    }
    if (line.empty() || line.front() == '#') continue;
    // A line in ASCII is its own name; the conversion of any other is LeaveOutName's, which
    // has tests of its own.
    const std::string name = Ascii(line) ? std::string(line) : LeaveOutName(line);
    if (name.size() > 30) {
      model.problem = shown + ", line " + std::to_string(number) + ": a name of " +
                      std::to_string(name.size()) + " bytes; a user's name holds at most 30";
      return model;
    }
    model.names.try_emplace(Folded(name), Listed{name, number});
  }
  return model;
}

Record RecordNamed(std::string_view name, std::size_t length_byte, unsigned char filler) {
  Record record;
  record.fill(filler);
  record[kNameField.offset] = static_cast<unsigned char>(length_byte);
  std::copy_n(name.begin(), std::min(name.size(), kNameField.room),
              record.begin() + kNameField.offset + 1);
  return record;
}

// The record's Name as the rules read it.
std::string NameOf(const Record& record) {
  const std::size_t length = std::min<std::size_t>(record[kNameField.offset], kNameField.room);
  return std::string(reinterpret_cast<const char*>(record.data() + kNameField.offset + 1), length);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::EnterScratchDir();
  if (size < 3) return 0;
  const unsigned flags = data[0];
  std::size_t at = 3;
  const std::size_t file_size = (std::size_t{data[1]} << 8 | data[2]) % (size - at + 1);
  std::string file;
  if ((flags & 1) != 0 && file_size > 0) {
    file = "#" + std::string(16 * 1024 - 10 + data[at] % 16, 'x') + "\n";
  }
  file.append(reinterpret_cast<const char*>(data + at), file_size);
  at += file_size;
  fuzz::WriteFile("leave-out.txt", file);

  const std::string shown = "leave-out file leave-out.txt";
  Model model = ReadModel(file, shown);
  LeaveOut leave_out;
  const std::string problem = ReadLeaveOut("leave-out.txt", leave_out).reason;
  Require(problem == model.problem, "the file is refused exactly where a name is too long");
  if (!problem.empty()) return 0;
  Require(leave_out.empty() == model.names.empty(), "names read exactly when the model has some");

  std::vector<Record> records;
  // Each listed name in some letter case, with trailing spaces where its room allows them.
  unsigned bits = flags >> 1;
  for (const auto& [folded, listed] : model.names) {
    std::string name = listed.spelled;
    for (char& c : name) {
      const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
      if (letter && (bits & 1) != 0) c = static_cast<char>(c ^ 0x20);
      bits = bits >> 1 | (bits & 1) << 6;
    }
    const std::size_t spaces = std::min<std::size_t>(bits % 3, kNameField.room - name.size());
    name.append(spaces, ' ');
    records.push_back(RecordNamed(name, name.size(), (bits & 4) != 0 ? ' ' : 'Q'));
    if (records.size() == 64) break;
  }
  // Records named by the input's own bytes.
  while (at < size && records.size() < 128) {
    const std::size_t length_byte = data[at++];
    const std::size_t take = std::min({length_byte, kNameField.room, size - at});
    const std::string_view name(reinterpret_cast<const char*>(data + at), take);
    at += take;
    records.push_back(RecordNamed(name, length_byte, take > 0 ? data[at - 1] : 0));
  }

  for (const Record& record : records) {
    const std::string name = NameOf(record);
    const auto listed = model.names.find(Folded(name));
    const bool leaves = listed != model.names.end();
    Require(leave_out.Leaves(record.data()) == leaves,
            "a record is left out exactly when its name is listed, letter case aside");
    if (leaves) listed->second.matched = true;
  }
  std::vector<const Listed*> unmatched;
  for (const auto& [folded, listed] : model.names) {
    if (!listed.matched) unmatched.push_back(&listed);
  }
  std::sort(unmatched.begin(), unmatched.end(),
            [](const Listed* a, const Listed* b) { return a->line < b->line; });
  std::vector<std::string> expected;
  for (const Listed* listed : unmatched) expected.push_back(listed->spelled);
  Require(leave_out.Unmatched() == expected,
          "the names no record matched, each once as first spelled, in the file's order");
  return 0;
}
