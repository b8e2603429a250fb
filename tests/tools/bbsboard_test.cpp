// bbsboard: a board's files as text and back. The text must carry every byte, so that
// dump, edit, make gives the same files with only the edited fields changed, and make must
// refuse a faulty text by its line before it writes anything.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "boardfile.h"
#include "boardtext.h"
#include "testkit.h"

namespace {

using boardtext::Board;

void PutInt32(std::string& bytes, std::size_t offset, std::int32_t value) {
  const auto bits = static_cast<std::uint32_t>(value);
  for (std::size_t i = 0; i < 4; ++i) bytes[offset + i] = static_cast<char>(bits >> (8 * i));
}

std::string RandomBytes(std::mt19937& random, std::size_t size) {
  std::string bytes(size, '\0');
  for (char& c : bytes) c = static_cast<char>(random() & 0xFF);
  return bytes;
}

// Users that a text form could lose: random bytes everywhere, every length byte that
// matters, counters at their limits, texts full of the form's own signs, every byte value.
std::string HostileUsers(std::mt19937& random) {
  std::string file;
  for (int i = 0; i < 40; ++i) file += RandomBytes(random, 364);
  for (const int length : {0, 1, 23, 24, 25, 29, 30, 31, 126, 127, 128, 200, 255}) {
    std::string record = RandomBytes(random, 364);
    record[0] = static_cast<char>(length);
    record[31] = static_cast<char>(length);
    file += record;
  }
  for (const std::int32_t value : {INT32_MIN, INT32_MIN + 1, -1, 0, 1, INT32_MAX}) {
    std::string record = RandomBytes(random, 364);
    for (const std::size_t offset : {159, 163, 167, 171, 183, 187, 191}) {
      PutInt32(record, offset, value);
    }
    file += record;
  }
  for (const std::string_view text :
       {"#not a comment", "+not more", "[NOT.A.SECTION]", " spaces at both ends ",
        "a|bar and a \\x41 backslash", "\\", "|", "", "partial record: 00"}) {
    std::string record(364, '\0');
    record[0] = static_cast<char>(text.size());
    record.replace(1, text.size(), text);
    record[31] = static_cast<char>(text.size());
    record.replace(32, text.size(), text);
    file += record;
  }
  for (int first = 0; first < 256; first += 30) {
    std::string record(364, '\0');
    record[0] = 30;
    for (int i = 0; i < 30; ++i) record[1 + i] = static_cast<char>((first + i) & 0xFF);
    file += record;
  }
  file += std::string(364, '\xff');
  file += std::string(364, '\0');
  return file;
}

TEST(BbsboardText, HostileBoardsComeBackByteForByte) {
  std::mt19937 random(15);
  const std::string users = HostileUsers(random);
  for (const std::size_t tail : {0, 1, 10, 363}) {
    for (const std::size_t system_size : {0, 1, 158, 175, 240, 241, 242, 482, 1000}) {
      Board board;
      board.users = users + RandomBytes(random, tail);
      board.system = RandomBytes(random, system_size);
      const std::string text = boardtext::Dump(board);
      const Board made = boardtext::Make(text);
      ASSERT_EQ(made.users, board.users) << "tail " << tail << " system " << system_size;
      ASSERT_EQ(made.system, board.system) << "tail " << tail << " system " << system_size;
      EXPECT_EQ(boardtext::Dump(made), text);
    }
  }
  // Zero bytes at the end of a longer system file still count.
  for (const std::string& system : {std::string(241, '\0'), std::string(300, '\0'),
                                    std::string(241, '\xff') + std::string(3, '\0')}) {
    const Board made = boardtext::Make(boardtext::Dump({.users = std::nullopt, .system = system}));
    EXPECT_EQ(made.system, system) << system.size();
    EXPECT_FALSE(made.users.has_value());
  }
  // An empty user file, and a board with only a user file.
  const Board empty = boardtext::Make(boardtext::Dump({.users = "", .system = std::nullopt}));
  EXPECT_EQ(empty.users, "");
  EXPECT_FALSE(empty.system.has_value());
}

// The fields land where the record keeps them: texts as a length byte and characters,
// counters least significant byte first, and every other byte zero.
TEST(BbsboardText, MakeWritesEachFieldAtItsOffset) {
  const Board board = boardtext::Make(
      "[USERS.DAT]\n"
      "  Mo\\x87a \\x7c\\x5C |  Fall River, MA | 1 | -2 | 3 | 4 | 5 | +6 | 2147483647 | 9\n"
      "[BBS.DAT]\n"
      "TotalUploadBytes = -1\n"
      "TotalDownloadFiles = 258\n"
      "[END] 1 user\n");
  std::string user(364, '\0');
  user.replace(0, 8,
               "\x07Mo\x87"
               "a |\\");
  user.replace(31, 15,
               "\x0e"
               "Fall River, MA");
  user.replace(159, 4, "\x04\0\0\0", 4);        // upload files
  user.replace(163, 4, "\x05\0\0\0", 4);        // download files
  user.replace(167, 4, "\x06\0\0\0", 4);        // upload bytes
  user.replace(171, 4, "\xff\xff\xff\x7f", 4);  // download bytes
  user.replace(183, 4, "\x01\0\0\0", 4);        // calls
  user.replace(187, 4, "\xfe\xff\xff\xff", 4);  // messages posted
  user.replace(191, 4, "\x03\0\0\0", 4);        // second count
  user[276] = '\x09';                           // skip flag
  EXPECT_EQ(board.users, user);

  std::string system(241, '\0');
  system.replace(159, 4, "\x02\x01\0\0", 4);      // total download files
  system.replace(171, 4, "\xff\xff\xff\xff", 4);  // total upload bytes
  EXPECT_EQ(board.system, system);
}

// Editing a field of the text changes that field's bytes and no other: the record's other
// bytes, random here, stay as they were.
TEST(BbsboardText, AnEditedFieldChangesOnlyItsBytes) {
  std::mt19937 random(7);
  std::string record = RandomBytes(random, 364);
  record[0] = 10;
  record[31] = 12;
  const Board board{.users = record, .system = std::nullopt};
  std::string text = boardtext::Dump(board);

  // The user line is the one after the column heads; its third field is the calls.
  const std::size_t heads = text.find("# name");
  const std::size_t line = text.find('\n', heads) + 1;
  const std::size_t calls = text.find(" | ", text.find(" | ", line) + 3) + 3;
  const std::size_t calls_end = text.find(" | ", calls);
  text.replace(calls, calls_end - calls, "123456");
  text.replace(line, 0, "Jo Doe");
  const std::size_t name_end = text.find(" | ", line);
  text.erase(line + 6, name_end - line - 6);

  const Board made = boardtext::Make(text);
  ASSERT_TRUE(made.users.has_value());
  std::string expected = record;
  expected.replace(0, 7, "\x06Jo Doe");
  expected.replace(183, 4, "\x40\xe2\x01\x00", 4);
  // The old name's other characters are no longer the name; its bytes 7 to 10 become 0.
  expected.replace(7, 4, 4, '\0');
  EXPECT_EQ(*made.users, expected);
}

struct Fault {
  const char* text;
  const char* message;  // the whole message, line number first
};

TEST(BbsboardText, RefusesAValueOutsideItsFieldByLine) {
  constexpr const char* kHead = "# a board\n[USERS.DAT]\n";
  const Fault faults[] = {
      {"a | b | 2147483648 | 0 | 0 | 0 | 0 | 0 | 0 | 0\n",
       "line 3: calls: 2147483648 is outside -2147483648 to 2147483647"},
      {"a | b | 0 | -2147483649 | 0 | 0 | 0 | 0 | 0 | 0\n",
       "line 3: messages: -2147483649 is outside -2147483648 to 2147483647"},
      {"a | b | 0 | 0 | 0 | 0 | 0 | 0 | 4294967295 | 0\n",
       "line 3: down bytes: 4294967295 is outside -2147483648 to 2147483647"},
      {"a | b | 0 | 0 | 0 | 0 | 0 | 99999999999999999999999 | 0 | 0\n",
       "line 3: up bytes: 99999999999999999999999 is outside -2147483648 to 2147483647"},
      {"a | b | 0 | 0 | 0 | 0 | 0 | 0 | 0 | 256\n", "line 3: skip flag: 256 is outside 0 to 255"},
      {"a | b | 0 | 0 | 0 | 0 | 0 | 0 | 0 | -1\n", "line 3: skip flag: -1 is outside 0 to 255"},
      {"a | b | 0 | 0 | 0 | 0 | 0 | 0 | 0 | 0\n+ name length 256\n",
       "line 4: name length: 256 is outside 0 to 255"},
      {"a | b | 0 | 0 | 0 | 0 | 0 | 0 | 0 | 0\n[BBS.DAT]\n\nTotalUploadFiles = 2147483648\n",
       "line 6: TotalUploadFiles: 2147483648 is outside -2147483648 to 2147483647"},
  };
  for (const Fault& fault : faults) {
    try {
      boardtext::Make(std::string(kHead) + fault.text);
      ADD_FAILURE() << "made: " << fault.text;
    } catch (const std::runtime_error& error) {
      EXPECT_STREQ(error.what(), fault.message);
    }
  }
  // The limits themselves are counters.
  const Board board = boardtext::Make(
      std::string(kHead) + "a | b | 2147483647 | -2147483648 | 0 | 0 | 0 | 0 | 0 | 255\n" +
      "[END] 1 user\n");
  ASSERT_TRUE(board.users.has_value());
  EXPECT_EQ(board.users->substr(183, 8), std::string("\xff\xff\xff\x7f\0\0\0\x80", 8));
  EXPECT_EQ((*board.users)[276], '\xff');
}

TEST(BbsboardText, RefusesAFaultyLineByItsNumber) {
  constexpr const char* kUser = "a | b | 0 | 0 | 0 | 0 | 0 | 0 | 0 | 0\n";
  const std::vector<std::pair<std::string, std::string>> faults = {
      {"a | b | 0\n", "line 2: a user line has 10 fields separated by '|', this one 3"},
      {"a | b | 0 | 0 | 0 | 0 | 0 | 0 | 0 | 0 | 0\n",
       "line 2: a user line has 10 fields separated by '|', this one 11"},
      {"a | b | 0 | 0 | x | 0 | 0 | 0 | 0 | 0\n", "line 2: replies: 'x' is not a whole number"},
      {"a | b | 0 | 0 | 0 | 1e3 | 0 | 0 | 0 | 0\n",
       "line 2: up files: '1e3' is not a whole number"},
      {"a | b | 0 | 0 | 0 | 0 | +-1 | 0 | 0 | 0\n",
       "line 2: down files: '+-1' is not a whole number"},
      {"a | b |  | 0 | 0 | 0 | 0 | 0 | 0 | 0\n", "line 2: calls: '' is not a whole number"},
      {"a\\x4 | b | 0 | 0 | 0 | 0 | 0 | 0 | 0 | 0\n",
       "line 2: name: a backslash starts \\xNN, two hex digits (a backslash itself is \\x5C)"},
      {"a | \\q | 0 | 0 | 0 | 0 | 0 | 0 | 0 | 0\n",
       "line 2: second text: a backslash starts \\xNN, two hex digits (a backslash itself is "
       "\\x5C)"},
      {std::string(31, 'n') + " | b | 0 | 0 | 0 | 0 | 0 | 0 | 0 | 0\n",
       "line 2: name: 31 bytes, more than the 30 the record holds"},
      {"a | " + std::string(128, 's') + " | 0 | 0 | 0 | 0 | 0 | 0 | 0 | 0\n",
       "line 2: second text: 128 bytes, more than the 127 the record holds"},
      {"+ 0: 00\n", "line 2: a '+' line belongs to a user line, and none is above it"},
      {std::string(kUser) + "+ 360: 0102030405\n", "line 3: bytes 360 to 364 reach past byte 363"},
      {std::string(kUser) + "+ 364:\n", "line 3: offset: 364 is outside 0 to 363"},
      {std::string(kUser) + "+ 200: 0g\n", "line 3: 'g' is not a hex digit"},
      {std::string(kUser) + "+ 200: 012\n", "line 3: hex digits come in pairs, two to a byte"},
      {std::string(kUser) + "+ 200: 0 1\n", "line 3: hex digits come in pairs, two to a byte"},
      {std::string(kUser) + "+ nickname Al\n",
       "line 3: '+ nickname Al': a '+' line is '+ OFFSET: HEX', '+ name length N' or '+ second "
       "text length N'"},
      {std::string(kUser) + "Sysop\n",
       "line 3: expected a user line (10 fields separated by '|'), a '+' line or 'partial "
       "record: HEX'"},
      {"partial record: " + std::string(2 * 200, '0') +
           "\npartial record: " + std::string(2 * 164, '0') + "\n",
       "line 3: a partial record is shorter than a record's 364 bytes"},
      {"partial record: 00\n" + std::string(kUser),
       "line 3: only more of the partial record may follow it"},
      {"[USERS.DAT]\n", "line 2: [USERS.DAT] a second time"},
      {"[USERS]\n",
       "line 2: '[USERS]' is no section; the sections are [USERS.DAT] and [BBS.DAT], and the "
       "text ends with [END]"},
      {"[BBS.DAT]\nTotalCalls = 5\n",
       "line 3: 'TotalCalls' is no total; the totals are TotalDownloadFiles, TotalUploadFiles, "
       "TotalDownloadBytes and TotalUploadBytes"},
      {"[BBS.DAT]\nTotalUploadFiles = 5\nTotalUploadFiles = 6\n",
       "line 4: TotalUploadFiles a second time"},
      {"[BBS.DAT]\nTotalUploadFiles 5\n",
       "line 3: expected 'TotalDownloadFiles = N' or another total, a '+' line or 'partial "
       "record: HEX'"},
      {"[BBS.DAT]\nTotalUploadFiles = 5\npartial record: 00\n",
       "line 4: a partial record is all of BBS.DAT: no totals or '+' lines go with it"},
      {"[BBS.DAT]\npartial record: 00\n+ 0: 00\n",
       "line 4: only more of the partial record may follow it"},
      {"[BBS.DAT]\npartial record: " + std::string(2 * 241, 'f') + "\n",
       "line 3: a partial record is shorter than a record's 241 bytes"},
      // A BBS.DAT may be of any length, written in order past its record.
      {"[BBS.DAT]\n+ 4611686018427387904: 00\n",
       "line 3: offset: 4611686018427387904 is outside 0 to 4611686018427387903"},
      {"[BBS.DAT]\n+ 300: 01\n+ 299: 02\n",
       "line 4: bytes past the record come in order: byte 299 was given above"},
      {"[BBS.DAT]\n+ 241: 01\n+ 10: 02\n",
       "line 4: bytes of the record (offsets 0 to 240) come before those past it"},
      {"[BBS.DAT]\n+ 200: 01 02 03 04 05 06 07 08 09 0a 0b 0c 0d 0e 0f 10 11 12 13 14 15 16 17 "
       "18 19 1a 1b 1c 1d 1e 1f 20 21 22 23 24 25 26 27 28 29 2a 2b\nTotalUploadFiles = 5\n",
       "line 4: the totals come before the bytes past the record"},
      {"[END] 2 users\n",
       "line 2: the end line counts 2 users, the text holds 0; a user line "
       "added or removed by hand must be counted there too"},
      {"[END] users\n", "line 2: the end line is '[END] N users', N the number of users above it"},
      {"[END]\n", "line 2: the end line is '[END] N users', N the number of users above it"},
      {"[BBS.DAT]\n[BBS.DAT]\n", "line 3: [BBS.DAT] a second time"},
  };
  for (const auto& [text, message] : faults) {
    try {
      boardtext::Make("[USERS.DAT]\n" + text);
      ADD_FAILURE() << "made: " << text;
    } catch (const std::runtime_error& error) {
      EXPECT_EQ(error.what(), message) << text;
    }
  }
  for (const auto& [text, message] : std::vector<std::pair<std::string, std::string>>{
           {"Sysop | x | 0 | 0 | 0 | 0 | 0 | 0 | 0 | 0\n",
            "line 1: outside a section; a section starts with [USERS.DAT] or [BBS.DAT]"},
           {"# only a comment\n\n[END] 0 users\n",
            "no [USERS.DAT] or [BBS.DAT] section: nothing to make"},
           {"# only a comment\n\n",
            "line 3: the text ends before its end line ('[END] N users'): it was cut short"}}) {
    try {
      boardtext::Make(text);
      ADD_FAILURE() << "made: " << text;
    } catch (const std::runtime_error& error) {
      EXPECT_EQ(error.what(), message) << text;
    }
  }
}

// ---- Code page 437 as UTF-8 ----------------------------------------------------------------

// The letters of code page 437's upper half read as UTF-8 both ways; control bytes and the
// non-breaking space stay \xNN, so that nothing invisible hides in a field.
TEST(BbsboardText, Cp437LettersAreUtf8BothWays) {
  boardfile::User user;
  user.name = "Wen Zha\x94";                           // o with diaeresis
  user.second_text = "\xc9\xcd\xbb \x01\x1b\x7f\xff";  // a box corner, line, corner; controls
  const Board board{.users = boardfile::EncodeUsers({user}), .system = std::nullopt};
  const std::string text = boardtext::Dump(board);
  EXPECT_NE(text.find("\nWen Zha\xc3\xb6 "), std::string::npos) << text;
  EXPECT_NE(text.find("| \xe2\x95\x94\xe2\x95\x90\xe2\x95\x97 \\x01\\x1b\\x7f\\xff "),
            std::string::npos)
      << text;
  EXPECT_EQ(boardtext::Make(text).users, board.users);

  // Every byte of the upper half, as a name, comes back.
  std::string file;
  for (int first = 0x80; first < 0x100; first += 30) {
    boardfile::User all;
    for (int byte = first; byte < std::min(first + 30, 0x100); ++byte) {
      all.name += static_cast<char>(byte);
    }
    file += boardfile::EncodeUser(all);
  }
  EXPECT_EQ(boardtext::Make(boardtext::Dump({.users = file, .system = std::nullopt})).users, file);

  // The sample board's name typed as UTF-8 is the code page 437 letter.
  const Board typed = boardtext::Make(
      "[USERS.DAT]\nBeatriz Mo\xc3\xa7"
      "a | | 0 | 0 | 0 | 0 | 0 | 0 | 0 | 0\n[END] 1 user\n");
  EXPECT_EQ(typed.users->substr(0, 13),
            "\x0c"
            "Beatriz Mo\x87"
            "a");
}

TEST(BbsboardText, RefusesACharacterThatCodePage437Lacks) {
  const std::vector<std::pair<std::string, std::string>> faults = {
      {"Ewa Kie\xc5\x82"
       "basa | | 0 | 0 | 0 | 0 | 0 | 0 | 0 | 0\n",
       "line 3: name: '\xc5\x82' (U+0142) is not in code page 437"},
      {"Ed | 5 \xe2\x82\xac | 0 | 0 | 0 | 0 | 0 | 0 | 0 | 0\n",
       "line 3: second text: '\xe2\x82\xac' (U+20AC) is not in code page 437"},
      {"Ed | \xf0\x9f\x98\x80 | 0 | 0 | 0 | 0 | 0 | 0 | 0 | 0\n",
       "line 3: second text: '\xf0\x9f\x98\x80' (U+1F600) is not in code page 437"},
      // Latin-1 or code page 437 bytes typed raw are no UTF-8.
      {"Wen Zha\x94 | | 0 | 0 | 0 | 0 | 0 | 0 | 0 | 0\n",
       "line 3: name: a byte that is no UTF-8 character; the text is UTF-8, and \\xNN is any byte"},
      {"Wen Zha\xc3 | | 0 | 0 | 0 | 0 | 0 | 0 | 0 | 0\n",
       "line 3: name: a byte that is no UTF-8 character; the text is UTF-8, and \\xNN is any byte"},
      {"Ed\xc0\xaf | | 0 | 0 | 0 | 0 | 0 | 0 | 0 | 0\n",
       "line 3: name: a byte that is no UTF-8 character; the text is UTF-8, and \\xNN is any byte"},
      {"Ed\xed\xa0\x80 | | 0 | 0 | 0 | 0 | 0 | 0 | 0 | 0\n",
       "line 3: name: a byte that is no UTF-8 character; the text is UTF-8, and \\xNN is any byte"},
  };
  for (const auto& [line, message] : faults) {
    try {
      boardtext::Make("# a board\n[USERS.DAT]\n" + line + "[END] 1 user\n");
      ADD_FAILURE() << "made: " << line;
    } catch (const boardtool::CommandFailure& fault) {
      EXPECT_EQ(fault.what(), message) << line;
    }
  }
}

// A text is whole or refused: what a cut, padded or corrupted text would make is dropped,
// and the message names the line.
TEST(BbsboardText, RefusesACutPaddedOrCorruptedText) {
  std::mt19937 random(3);
  const Board board{.users = HostileUsers(random), .system = RandomBytes(random, 2000)};
  const std::string text = boardtext::Dump(board);
  const std::size_t lines = static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
  const std::string last_user_gone = [&] {
    // The line before the end line is a user's, or a '+' line of the last user.
    std::string cut = text;
    const std::size_t end = cut.rfind("\n[END]");
    const std::size_t row = cut.rfind("\n", cut.rfind(" | ", end)) + 1;
    return cut.erase(row, end + 1 - row);
  }();
  struct Case {
    std::string name;
    std::string text;
    std::string message_start;
  };
  const std::vector<Case> cases = {
      {"cut at a line", text.substr(0, text.find("\n[USERS.DAT]") + 1), "line "},
      {"cut inside a line", text.substr(0, text.size() / 2), "line "},
      {"without its last line", text.substr(0, text.rfind("[END]")),
       "line " + std::to_string(lines) +
           ": the text ends before its end line ('[END] N users'): it was cut short"},
      {"a user lost before the end line", last_user_gone, "line "},
      {"padded with zeros", text + std::string(4096, '\0'), "line "},
      {"padded with a copy", text + text.substr(text.find("[USERS.DAT]")),
       "line " + std::to_string(lines + 1) + ": after the end line only comments may follow"},
      {"a counter turned to letters",
       [&] {
         std::string broken = text;
         const std::size_t at = broken.find(" | ", broken.find("\n", broken.find("# name"))) + 3;
         broken.replace(broken.find(" | ", at) + 3, 1, "x");
         return broken;
       }(),
       "line "},
      {"a line of 10000 bytes", text.substr(0, text.find("[USERS.DAT]")) + std::string(10000, 'a'),
       "line "},
  };
  for (const Case& c : cases) {
    try {
      boardtext::Make(c.text);
      ADD_FAILURE() << "made: " << c.name;
    } catch (const boardtool::CommandFailure& fault) {
      EXPECT_TRUE(std::string_view(fault.what()).starts_with(c.message_start))
          << c.name << ": " << fault.what();
      // A message quotes a short excerpt at most.
      EXPECT_LT(std::string_view(fault.what()).size(), 200u) << c.name;
    }
  }
  // The line number of a line that is too long is its own, and it is refused before it ends.
  boardtext::TextReader reader({.start = [](boardtext::BoardFile) {},
                                .write = [](boardtext::BoardFile, std::string_view) {}});
  reader.Feed("[USERS.DAT]\n");
  try {
    for (int i = 0; i < 100; ++i) reader.Feed(std::string(1000, 'a'));
    ADD_FAILURE() << "a line without end was read on";
  } catch (const boardtool::CommandFailure& fault) {
    EXPECT_STREQ(fault.what(),
                 "line 2: longer than 4096 bytes, which no line of a board's text is");
  }
}

// A text saved by an editor that starts UTF-8 files with a byte order mark (Notepad) makes the
// same files, whether the mark comes in one piece or cut; a mark anywhere else is refused by
// its line, as any byte that belongs to no field.
TEST(BbsboardText, AByteOrderMarkAtTheStartIsNoPartOfTheText) {
  std::mt19937 random(5);
  const Board board{.users = HostileUsers(random), .system = RandomBytes(random, 241)};
  const std::string text = boardtext::Dump(board);
  const std::string marked = "\xEF\xBB\xBF" + text;
  const Board made = boardtext::Make(marked);
  EXPECT_EQ(made.users, board.users);
  EXPECT_EQ(made.system, board.system);
  for (const std::size_t cut : {std::size_t{1}, std::size_t{2}, std::size_t{3}}) {
    Board pieces;
    boardtext::TextReader reader(
        {.start =
             [&](boardtext::BoardFile file) {
               (file == boardtext::BoardFile::Users ? pieces.users : pieces.system).emplace();
             },
         .write =
             [&](boardtext::BoardFile file, std::string_view bytes) {
               (file == boardtext::BoardFile::Users ? pieces.users : pieces.system)->append(bytes);
             }});
    reader.Feed(std::string_view(marked).substr(0, cut));
    reader.Feed(std::string_view(marked).substr(cut));
    reader.Finish();
    EXPECT_EQ(pieces.users, board.users) << cut;
    EXPECT_EQ(pieces.system, board.system) << cut;
  }
  const std::size_t second = text.find('\n') + 1;
  for (const std::string& misplaced :
       {std::string(text).insert(second, "\xEF\xBB\xBF"), "\xEF\xBB\xBF" + marked}) {
    try {
      boardtext::Make(misplaced);
      ADD_FAILURE() << "a misplaced mark was taken";
    } catch (const boardtool::CommandFailure& fault) {
      EXPECT_TRUE(std::string_view(fault.what()).starts_with("line ")) << fault.what();
    }
  }
  // A text in UTF-16 (a shell's > may write one) is refused saying so, in either byte order.
  for (const std::string_view mark : {std::string_view("\xFF\xFE"), std::string_view("\xFE\xFF")}) {
    std::string wide(mark);
    for (const char c : text.substr(0, 200)) {
      wide += mark[0] == '\xFF' ? std::string{c, '\0'} : std::string{'\0', c};
    }
    try {
      boardtext::Make(wide);
      ADD_FAILURE() << "a UTF-16 text was taken";
    } catch (const boardtool::CommandFailure& fault) {
      EXPECT_STREQ(fault.what(), "line 1: the text is UTF-16, not UTF-8; save it as UTF-8");
    }
  }
}

// A BBS.DAT of any length comes back, its zeros past the record included.
// The longest line is 4096 bytes, its line end not counted: a comment and a user line
// padded to exactly that are read, one byte more is refused by its line, however the text
// comes in blocks.
TEST(BbsboardText, ALineOf4096BytesIsReadAndOneOf4097Refused) {
  const std::string user = "Dana | Portland | 42 | 0 | 0 | 0 | 0 | 0 | 0 | 0";
  const auto padded = [](std::string line, std::size_t size) {
    line.insert(0, size - line.size(), ' ');
    return line;
  };
  struct Case {
    std::string line;
    bool read;
  };
  const std::vector<Case> cases = {
      {"#" + std::string(4095, 'c'), true}, {"#" + std::string(4096, 'c'), false},
      {padded(user, 4096), true},           {padded(user, 4097), false},
      {padded(user, 4095) + "\r", true},
  };
  for (const Case& c : cases) {
    const std::string text = "[USERS.DAT]\n" + c.line + "\n" +
                             (c.line.starts_with("#") ? user + "\n" : "") + "[END] 1 user\n";
    for (const std::size_t block :
         {std::size_t{1}, std::size_t{7}, std::size_t{4096}, std::size_t{4097}, text.size()}) {
      std::string users;
      boardtext::TextReader reader(
          {.start = [](boardtext::BoardFile) {},
           .write = [&](boardtext::BoardFile, std::string_view bytes) { users.append(bytes); }});
      std::string fault;
      try {
        for (std::size_t at = 0; at < text.size(); at += block) {
          reader.Feed(std::string_view(text).substr(at, block));
        }
        reader.Finish();
      } catch (const boardtool::CommandFailure& caught) {
        fault = caught.what();
      }
      if (c.read) {
        EXPECT_EQ(fault, "") << c.line.size() << " in blocks of " << block;
        boardfile::User dana;
        dana.name = "Dana";
        dana.second_text = "Portland";
        dana.calls = 42;
        EXPECT_EQ(users, boardfile::EncodeUser(dana)) << c.line.size() << " in blocks of " << block;
      } else {
        EXPECT_EQ(fault, "line 2: longer than 4096 bytes, which no line of a board's text is")
            << c.line.size() << " in blocks of " << block;
      }
    }
  }
}

TEST(BbsboardText, ALongSystemFileComesBack) {
  std::mt19937 random(11);
  std::string zeros_between = RandomBytes(random, 241) + std::string(100000, '\0') + "\x01";
  for (const std::string& system :
       {RandomBytes(random, 3 * 1024 * 1024 + 7), zeros_between, std::string(70000, '\0'),
        RandomBytes(random, 241) + std::string(33, '\0'), RandomBytes(random, 273)}) {
    const Board board{.users = std::nullopt, .system = system};
    const std::string text = boardtext::Dump(board);
    EXPECT_EQ(boardtext::Make(text).system, system) << system.size();
  }
}

// ---- The installed tool --------------------------------------------------------------------

// A file in `dir` as the tool names it: the directory as given, the system's separator.
std::string ShownIn(const std::filesystem::path& dir, std::string_view name) {
  return dir.string() + (testkit::UnderEmulator() ? "\\" : "/") + std::string(name);
}

boardfile::User Caller(std::string name, std::int32_t calls) {
  boardfile::User user;
  user.name = std::move(name);
  user.calls = calls;
  return user;
}

testkit::RunResult Bbsboard(const std::vector<std::string>& args, const testkit::TempDir& dir,
                            const testkit::RunOptions& options = {}) {
  return testkit::Run("bbsboard", args, dir.path(), options);
}

// dump, then make elsewhere: the same files.
void ExpectRoundTrip(const testkit::TempDir& board) {
  const auto dump = Bbsboard({"dump"}, board);
  ASSERT_EQ(dump.status, 0) << dump.err;
  testkit::TempDir copy;
  copy.Write("board.txt", dump.out);
  const auto make = Bbsboard({"make", "board.txt", "."}, copy);
  ASSERT_EQ(make.status, 0) << make.err;
  EXPECT_EQ(make.out, "");
  EXPECT_EQ(copy.Read("USERS.DAT"), board.Read("USERS.DAT"));
  EXPECT_EQ(copy.Has("BBS.DAT"), board.Has("BBS.DAT"));
  if (board.Has("BBS.DAT")) {
    EXPECT_EQ(copy.Read("BBS.DAT"), board.Read("BBS.DAT"));
  }
}

TEST(Bbsboard, RandomBoardsComeBackByteForByte) {
  for (const std::vector<std::string>& kind :
       {std::vector<std::string>{"3000"}, {"--seed", "9", "500"}, {"--worst", "700"}}) {
    testkit::TempDir board;
    std::vector<std::string> args = kind;
    args.push_back(board.path().string());
    ASSERT_EQ(testkit::RunBuildTool("randboard", args, board.path()).status, 0);
    ExpectRoundTrip(board);
  }
}

TEST(Bbsboard, HostileFilesComeBackByteForByte) {
  std::mt19937 random(1994);
  testkit::TempDir board;
  board.Write("USERS.DAT", HostileUsers(random) + RandomBytes(random, 100));
  board.Write("BBS.DAT", RandomBytes(random, 300));
  ExpectRoundTrip(board);
  // The partial record is named on stderr; the text still holds it.
  const auto dump = Bbsboard({"dump", board.path().string()}, board);
  EXPECT_EQ(dump.err, "bbsboard: " + ShownIn(board.path(), "USERS.DAT") +
                          " ends in a partial record; the text keeps it as it is\n");

  // One byte after the last record, too.
  board.Write("USERS.DAT", HostileUsers(random) + "x");
  ExpectRoundTrip(board);
  EXPECT_EQ(Bbsboard({"dump"}, board).err,
            "bbsboard: USERS.DAT ends in a partial record; the text keeps it as it is\n");

  board.Write("BBS.DAT", RandomBytes(random, 200));
  ExpectRoundTrip(board);
  // A BBS.DAT larger than the blocks the tool reads and writes.
  board.Write("BBS.DAT", RandomBytes(random, 1024 * 1024 + 5) + std::string(1000, '\0'));
  ExpectRoundTrip(board);
}

// One hostile record widens its own row of the dump, no other.
TEST(Bbsboard, AHostileRecordWidensOnlyItsRow) {
  testkit::TempDir board;
  boardfile::User hostile;
  hostile.name = std::string(30, '\x01');
  hostile.second_text = std::string(127, '\x02');
  board.Write("USERS.DAT", boardfile::EncodeUsers({Caller("Dana", 5), hostile, Caller("Mel", 7)}));
  const auto dump = Bbsboard({"dump"}, board);
  ASSERT_EQ(dump.status, 0) << dump.err;
  const std::size_t dana = dump.out.find("\nDana ");
  const std::size_t mel = dump.out.find("\nMel ");
  ASSERT_NE(mel, std::string::npos) << dump.out;
  const auto row_size = [&](std::size_t at) { return dump.out.find('\n', at + 1) - at; };
  EXPECT_EQ(row_size(dana), row_size(mel));
  EXPECT_LT(row_size(dana), 160u);
}

// The files are found and replaced in whatever letter case the board has them.
TEST(Bbsboard, FindsAndReplacesTheBoardsFilesInAnyCase) {
  testkit::TempDir board;
  board.Write("users.dat", boardfile::EncodeUsers({Caller("Dana", 5)}));
  board.Write("Bbs.Dat", boardfile::EncodeSystem({.total_upload_files = 8}));
  const auto dump = Bbsboard({"dump"}, board);
  ASSERT_EQ(dump.status, 0) << dump.err;
  EXPECT_NE(dump.out.find("\nTotalUploadFiles   = 8\n"), std::string::npos) << dump.out;
  EXPECT_NE(
      dump.out.find("\nDana" + std::string(26, ' ') + " | " + std::string(24, ' ') + " |      5 |"),
      std::string::npos)
      << dump.out;
  EXPECT_TRUE(dump.out.ends_with("\n[END] 1 user\n")) << dump.out;

  board.Write("board.txt", "[USERS.DAT]\nMel | | 7 | 0 | 0 | 0 | 0 | 0 | 0 | 0\n[END] 1 user\n");
  ASSERT_EQ(Bbsboard({"make", "board.txt"}, board).status, 0);
  EXPECT_EQ(board.Entries(), (std::vector<std::string>{"Bbs.Dat", "board.txt", "users.dat"}));
  EXPECT_EQ(board.Read("users.dat"), boardfile::EncodeUsers({Caller("Mel", 7)}));
  // A text without a [BBS.DAT] section leaves that file alone.
  EXPECT_EQ(board.Read("Bbs.Dat"), boardfile::EncodeSystem({.total_upload_files = 8}));
}

constexpr const char* kGoodText =
    "[BBS.DAT]\nTotalUploadFiles = 1\n[USERS.DAT]\n"
    "Dana | Portland | 42 | 0 | 0 | 0 | 0 | 0 | 0 | 0\n[END] 1 user\n";

// A board whose two files make must not touch when it fails.
void WriteEarlierBoard(const testkit::TempDir& board) {
  board.Write("USERS.DAT", boardfile::EncodeUsers({Caller("the board's own", 1)}));
  board.Write("BBS.DAT", boardfile::EncodeSystem({.total_upload_files = 99}));
  board.Write("board.txt", kGoodText);
}

TEST(Bbsboard, AFaultyTextChangesNothing) {
  testkit::TempDir board;
  WriteEarlierBoard(board);
  const std::string good = kGoodText;
  const std::vector<std::pair<std::string, std::string>> texts = {
      {"[BBS.DAT]\nTotalUploadFiles = 1\n[USERS.DAT]\n"
       "Dana | Portland | 4294967295 | 0 | 0 | 0 | 0 | 0 | 0 | 0\n[END] 1 user\n",
       "bbsboard: board.txt: line 4: calls: 4294967295 is outside -2147483648 to 2147483647\n"},
      {good.substr(0, good.rfind("[END]")),
       "bbsboard: board.txt: line 5: the text ends before its end line ('[END] N users'): it was "
       "cut short\n"},
      {good.substr(0, good.size() - 3),
       "bbsboard: board.txt: line 5: the end line is '[END] N users', N the number of users "
       "above it\n"},
      {good + std::string(100, '\0'),
       "bbsboard: board.txt: line 6: after the end line only comments may follow\n"},
      {good.substr(0, good.find("Dana")) + "[END] 1 user\n",
       "bbsboard: board.txt: line 4: the end line counts 1 users, the text holds 0; a user line "
       "added or removed by hand must be counted there too\n"},
      {good.substr(0, good.find("[USERS")) + std::string(5000, '7') + "\n",
       "bbsboard: board.txt: line 3: longer than 4096 bytes, which no line of a board's text "
       "is\n"},
  };
  for (const auto& [text, message] : texts) {
    board.Write("board.txt", text);
    const auto before = board.Snapshot();
    const auto make = Bbsboard({"make", "board.txt"}, board);
    EXPECT_EQ(make.status, 1);
    EXPECT_EQ(make.err, message);
    EXPECT_EQ(board.Snapshot(), before);
    EXPECT_EQ(board.Entries().size(), 3u);
  }
  // From standard input the same.
  if (testkit::UnderEmulator()) return;
  board.Write("board.txt", kGoodText);
  const auto before = board.Snapshot();
  const auto piped = Bbsboard(
      {"make", "-"}, board,
      {.prefix = {"sh", "-c", "head -c 60 board.txt | \"$0\" \"$@\""}, .drop_privileges = false});
  EXPECT_EQ(piped.status, 1);
  EXPECT_TRUE(piped.err.starts_with("bbsboard: standard input: line 4: ")) << piped.err;
  EXPECT_EQ(board.Snapshot(), before);
}

// Root reads and writes anything: these run as nobody.
TEST(Bbsboard, NamesAFileItCannotReadOrReplace) {
  if (testkit::UnderEmulator()) GTEST_SKIP() << "privileges cannot be dropped under the emulator";
  const testkit::RunOptions as_nobody{.prefix = {}, .drop_privileges = true};
  testkit::TempDir board;
  board.Write("USERS.DAT", std::string(364, 'u'));
  board.Write("board.txt", "[USERS.DAT]\nMel | | 7 | 0 | 0 | 0 | 0 | 0 | 0 | 0\n[END] 1 user\n");
  std::filesystem::permissions(board / "USERS.DAT", std::filesystem::perms::none);
  const auto dump = testkit::Run("bbsboard", {"dump"}, board.path(), as_nobody);
  EXPECT_EQ(dump.status, 5);
  EXPECT_EQ(dump.out, "");
  EXPECT_EQ(dump.err, "Runtime error 005 at 0001:0001.\nbbsboard: USERS.DAT: Permission denied\n");

  // A directory that may not be written keeps its file as it was, gets no temporary one, and
  // is named as the problem.
  std::filesystem::permissions(board / "USERS.DAT", std::filesystem::perms::all);
  std::filesystem::permissions(board.path(), std::filesystem::perms::owner_all |
                                                 std::filesystem::perms::others_read |
                                                 std::filesystem::perms::others_exec);
  const auto before = board.Snapshot();
  const auto make = testkit::Run("bbsboard", {"make", "board.txt"}, board.path(), as_nobody);
  std::filesystem::permissions(board.path(), std::filesystem::perms::all);
  EXPECT_EQ(make.status, 5);
  EXPECT_EQ(make.err, "Runtime error 005 at 0001:0003.\nbbsboard: " +
                          std::filesystem::canonical(board.path()).string() +
                          ": Permission denied\n");
  EXPECT_EQ(board.Snapshot(), before);
  EXPECT_EQ(board.Entries(), (std::vector<std::string>{"USERS.DAT", "board.txt"}));
}

// A file that cannot be opened is an error with its DOS number, never left out of the text.
TEST(Bbsboard, DumpNamesAFileItCannotOpen) {
  if (testkit::UnderEmulator()) GTEST_SKIP() << "no symbolic links under the emulator";
  testkit::TempDir board;
  board.Write("USERS.DAT", boardfile::EncodeUsers({Caller("Dana", 5)}));
  std::filesystem::create_directory_symlink("loop", board / "BBS.DAT");
  std::filesystem::create_directory_symlink("BBS.DAT", board / "loop");
  const auto loop = Bbsboard({"dump"}, board);
  EXPECT_EQ(loop.status, 3);
  EXPECT_EQ(loop.out, "");
  EXPECT_EQ(loop.err,
            "Runtime error 003 at 0002:0001.\nbbsboard: BBS.DAT: Too many levels of symbolic "
            "links\n");
  std::filesystem::remove(board / "BBS.DAT");
  std::filesystem::create_directory(board / "BBS.DAT");
  const auto directory = Bbsboard({"dump"}, board);
  EXPECT_EQ(directory.status, 5);
  EXPECT_TRUE(directory.err.starts_with("Runtime error 005 at 0002:0001.\nbbsboard: BBS.DAT: "))
      << directory.err;
}

// dump checks each write: a full device and a closed pipe are failures, not a short text.
TEST(Bbsboard, DumpReportsAnOutputThatFails) {
  if (testkit::UnderEmulator()) GTEST_SKIP() << "the shell's devices are POSIX ones";
  testkit::TempDir board;
  ASSERT_EQ(
      testkit::RunBuildTool("randboard", {"2000", board.path().string()}, board.path()).status, 0);
  const auto full =
      Bbsboard({"dump"}, board,
               {.prefix = {"sh", "-c", "exec \"$0\" \"$@\" >/dev/full"}, .drop_privileges = false});
  EXPECT_EQ(full.status, 101);
  EXPECT_EQ(full.err, "bbsboard: standard output: No space left on device\n");
  const auto pipe = Bbsboard(
      {"dump"}, board,
      {.prefix = {"sh", "-c", "{ \"$0\" \"$@\"; echo \"status $?\" >&2; } | head -c 10 >/dev/null"},
       .drop_privileges = false});
  EXPECT_EQ(pipe.err, "bbsboard: standard output: Broken pipe\nstatus 101\n");
}

// Each target that cannot be replaced, found before anything is renamed, leaves both files
// as they were.
TEST(Bbsboard, MakeChangesNeitherFileWhenOneCannotBeReplaced) {
  if (testkit::UnderEmulator()) GTEST_SKIP() << "privileges cannot be dropped under the emulator";
  {
    testkit::TempDir board;
    WriteEarlierBoard(board);
    std::filesystem::permissions(board / "BBS.DAT", std::filesystem::perms::owner_read |
                                                        std::filesystem::perms::group_read |
                                                        std::filesystem::perms::others_read);
    std::filesystem::permissions(board.path(), std::filesystem::perms::all);
    const auto before = board.Snapshot();
    const auto make =
        Bbsboard({"make", "board.txt"}, board, {.prefix = {}, .drop_privileges = true});
    EXPECT_EQ(make.status, 5);
    EXPECT_EQ(make.err, "Runtime error 005 at 0002:0003.\nbbsboard: BBS.DAT: Permission denied\n");
    EXPECT_EQ(board.Snapshot(), before);
    EXPECT_EQ(board.Entries(), (std::vector<std::string>{"BBS.DAT", "USERS.DAT", "board.txt"}));
  }
  {
    // The second section's file is a directory: found when its section comes, before any
    // rename.
    testkit::TempDir board;
    WriteEarlierBoard(board);
    board.Write("board.txt",
                "[USERS.DAT]\nDana | Portland | 42 | 0 | 0 | 0 | 0 | 0 | 0 | 0\n"
                "[BBS.DAT]\nTotalUploadFiles = 1\n[END] 1 user\n");
    std::filesystem::remove(board / "BBS.DAT");
    std::filesystem::create_directory(board / "BBS.DAT");
    const auto before = board.Snapshot();
    const auto make = Bbsboard({"make", "board.txt"}, board);
    EXPECT_EQ(make.status, 5);
    EXPECT_EQ(make.err, "Runtime error 005 at 0002:0003.\nbbsboard: BBS.DAT: Is a directory\n");
    EXPECT_EQ(board.Snapshot(), before);
    EXPECT_EQ(board.Entries(), (std::vector<std::string>{"BBS.DAT", "USERS.DAT", "board.txt"}));
  }
}

// The renames themselves failing, injected: the first leaves both files as they were; the
// second says which file holds which board.
TEST(Bbsboard, MakeNamesWhichFileIsNewWhenTheSecondRenameFails) {
  if (!testkit::HaveTool("strace")) GTEST_SKIP() << "strace is not installed";
  if (testkit::UnderEmulator()) GTEST_SKIP() << "strace cannot inject into the emulated program";
  const auto inject = [](int when) {
    return testkit::RunOptions{
        .prefix = {"strace", "-f", "-o", "/dev/null", "-e", "trace=rename,renameat,renameat2", "-e",
                   "inject=rename,renameat,renameat2:error=EACCES:when=" + std::to_string(when)},
        .drop_privileges = false};
  };
  testkit::TempDir board;
  WriteEarlierBoard(board);
  const auto before = board.Snapshot();
  const auto first = Bbsboard({"make", "board.txt"}, board, inject(1));
  EXPECT_EQ(first.status, 5);
  EXPECT_EQ(first.err, "Runtime error 005 at 0001:0007.\nbbsboard: USERS.DAT: Permission denied\n");
  EXPECT_EQ(board.Snapshot(), before);
  EXPECT_EQ(board.Entries(), (std::vector<std::string>{"BBS.DAT", "USERS.DAT", "board.txt"}));

  const auto second = Bbsboard({"make", "board.txt"}, board, inject(2));
  EXPECT_EQ(second.status, 5);
  EXPECT_EQ(second.err,
            "Runtime error 005 at 0002:0007.\nbbsboard: BBS.DAT: Permission denied\n"
            "bbsboard: USERS.DAT already holds the new board, BBS.DAT still the earlier one\n");
  boardfile::User dana = Caller("Dana", 42);
  dana.second_text = "Portland";
  EXPECT_EQ(board.Read("USERS.DAT"), boardfile::EncodeUsers({dana}));
  EXPECT_EQ(board.Read("BBS.DAT"), before.at("BBS.DAT"));
  EXPECT_EQ(board.Entries(), (std::vector<std::string>{"BBS.DAT", "USERS.DAT", "board.txt"}));
}

// The syncs of the two new files (USERS.DAT's, BBS.DAT's: the first and the last of the
// files', which come before any rename) failing, injected: 101 at the failing file's sync,
// its line, both files as they were and nothing left. The third and last fsync, of the
// directory after both renames, endangers neither file any more: the board is made.
TEST(Bbsboard, MakeWhoseSyncFailsChangesNeitherFile) {
  if (!testkit::HaveTool("strace")) GTEST_SKIP() << "strace is not installed";
  if (testkit::UnderEmulator()) GTEST_SKIP() << "strace cannot inject into the emulated program";
  const struct {
    int when;
    std::string err;  // "": the board is made
  } cases[] = {
      {1, "Runtime error 101 at 0001:0005.\nbbsboard: USERS.DAT: Input/output error\n"},
      {2, "Runtime error 101 at 0002:0005.\nbbsboard: BBS.DAT: Input/output error\n"},
      {3, ""},
  };
  boardfile::User dana = Caller("Dana", 42);
  dana.second_text = "Portland";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.when);
    testkit::TempDir board;
    WriteEarlierBoard(board);
    const auto before = board.Snapshot();
    const auto make =
        Bbsboard({"make", "board.txt"}, board,
                 {.prefix = {"strace", "-f", "-o", "/dev/null", "-e", "trace=fsync", "-e",
                             "inject=fsync:error=EIO:when=" + std::to_string(c.when)},
                  .drop_privileges = false});
    EXPECT_EQ(make.signal, 0);
    EXPECT_EQ(make.out, "");
    EXPECT_EQ(board.Entries(), (std::vector<std::string>{"BBS.DAT", "USERS.DAT", "board.txt"}));
    if (c.err.empty()) {
      EXPECT_EQ(make.status, 0) << make.err;
      EXPECT_EQ(make.err, "");
      EXPECT_EQ(board.Read("USERS.DAT"), boardfile::EncodeUsers({dana}));
      EXPECT_EQ(board.Read("BBS.DAT"), boardfile::EncodeSystem({.total_upload_files = 1}));
      continue;
    }
    EXPECT_EQ(make.status, 101);
    EXPECT_EQ(make.err, c.err);
    EXPECT_EQ(board.Snapshot(), before);
  }
}

// A file size limit is the write failure it is, and leaves nothing behind.
TEST(Bbsboard, AFileSizeLimitIsAWriteFailure) {
  if (testkit::UnderEmulator()) GTEST_SKIP() << "no file size limit under the emulator";
  testkit::TempDir board;
  ASSERT_EQ(testkit::RunBuildTool("randboard", {"500", board.path().string()}, board.path()).status,
            0);
  const auto dump = Bbsboard({"dump"}, board);
  ASSERT_EQ(dump.status, 0);
  testkit::TempDir copy;
  WriteEarlierBoard(copy);
  copy.Write("board.txt", dump.out);
  const auto before = copy.Snapshot();
  const auto make = Bbsboard(
      {"make", "board.txt"}, copy,
      {.prefix = {"sh", "-c", "ulimit -f 50; exec \"$0\" \"$@\""}, .drop_privileges = false});
  EXPECT_EQ(make.status, 101);
  EXPECT_EQ(make.err, "Runtime error 101 at 0001:0004.\nbbsboard: USERS.DAT: File too large\n");
  EXPECT_EQ(copy.Snapshot(), before);
  EXPECT_EQ(copy.Entries(), (std::vector<std::string>{"BBS.DAT", "USERS.DAT", "board.txt"}));
}

TEST(Bbsboard, RefusesBadCommandLines) {
  testkit::TempDir board;
  for (const std::vector<std::string>& args : {std::vector<std::string>{},
                                               {"show"},
                                               {"dump", ".", "more"},
                                               {"make"},
                                               {"make", "a", "b", "c"},
                                               {"snapshot"},
                                               {"snapshot", "a", "b", "c"}}) {
    const auto run = Bbsboard(args, board);
    EXPECT_EQ(run.status, 2) << testing::PrintToString(args);
    EXPECT_TRUE(run.err.starts_with("usage: bbsboard dump [DIR]\n")) << run.err;
  }
  for (const std::string word : {"--help", "-h", "-?", "/?"}) {
    const auto help = Bbsboard({word}, board);
    EXPECT_EQ(help.status, 0) << word;
    EXPECT_TRUE(help.out.starts_with("usage: bbsboard dump [DIR]\n")) << help.out;
    EXPECT_EQ(help.err, "");
  }
  const auto version = Bbsboard({"--version"}, board);
  EXPECT_EQ(version.status, 0);
  EXPECT_TRUE(version.out.starts_with("bbsboard (bbsrank) ")) << version.out;
  EXPECT_EQ(std::count(version.out.begin(), version.out.end(), '\n'), 1) << version.out;

  const auto empty = Bbsboard({"dump"}, board);
  EXPECT_EQ(empty.status, 2);
  EXPECT_EQ(empty.err, "bbsboard: .: no USERS.DAT and no BBS.DAT\n");
  const auto no_text = Bbsboard({"make", "missing.txt"}, board);
  EXPECT_EQ(no_text.status, 2);
  EXPECT_TRUE(no_text.err.starts_with("bbsboard: missing.txt: ")) << no_text.err;
  const auto no_dir = Bbsboard({"dump", "no-such-dir"}, board);
  EXPECT_EQ(no_dir.status, 3);
  EXPECT_TRUE(no_dir.err.starts_with("bbsboard: no-such-dir: ")) << no_dir.err;
  // A name's control bytes cannot break the line or reach a terminal.
  const auto odd_dir = Bbsboard({"dump", "no\nsuch\x1B[2J"}, board);
  EXPECT_EQ(odd_dir.status, 3);
  EXPECT_TRUE(odd_dir.err.starts_with("bbsboard: no\\x0Asuch\\x1B[2J: ")) << odd_dir.err;
  EXPECT_EQ(std::count(odd_dir.err.begin(), odd_dir.err.end(), '\n'), 1) << odd_dir.err;
  EXPECT_EQ(board.Entries(), std::vector<std::string>{});
}

// ---- snapshot ------------------------------------------------------------------------------

// Every file below `dir`, by its path there: a regular file's bytes, a link's target after
// "-> ", a directory as "/".
std::map<std::string, std::string> Tree(const std::filesystem::path& dir) {
  namespace fs = std::filesystem;
  std::map<std::string, std::string> tree;
  for (auto it = fs::recursive_directory_iterator(dir); it != fs::recursive_directory_iterator();
       ++it) {
    const std::string name = fs::relative(it->path(), dir).generic_string();
    if (it->is_symlink()) {
      tree[name] = "-> " + fs::read_symlink(it->path()).string();
    } else if (it->is_directory()) {
      tree[name] = "/";
    } else {
      std::ifstream in(it->path(), std::ios::binary);
      tree[name] = std::string(std::istreambuf_iterator<char>(in), {});
    }
  }
  return tree;
}

// A second spelling of a file make would replace (users.dat beside USERS.DAT) is refused,
// naming both, and nothing changes: the programs would go on reading the other one. A file
// the text has no section for is not replaced, so its spellings do not matter.
TEST(Bbsboard, MakeRefusesASecondSpellingOfAFileItWouldReplace) {
  if (testkit::UnderEmulator()) GTEST_SKIP() << "Windows names ignore letter case";
  const std::string users = boardfile::EncodeUsers({Caller("long ago", 1)});
  const std::string system = boardfile::EncodeSystem({.total_upload_files = 1});
  const std::string only_users =
      "[USERS.DAT]\nMel | | 7 | 0 | 0 | 0 | 0 | 0 | 0 | 0\n[END] 1 user\n";
  const struct {
    std::vector<std::string> spellings;
    std::string text;
    std::string read;  // "" when make goes ahead
    std::string replaced;
  } cases[] = {
      {{"USERS.DAT", "users.dat"}, kGoodText, "users.dat", "USERS.DAT"},
      {{"Users.Dat", "users.dat", "BBS.DAT"}, only_users, "users.dat", "Users.Dat"},
      {{"USERS.DAT", "BBS.DAT", "bbs.dat"}, kGoodText, "bbs.dat", "BBS.DAT"},
      {{"USERS.DAT", "BBS.DAT", "bbs.dat"}, only_users, "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.spellings) + c.text);
    testkit::TempDir board;
    for (const std::string& name : c.spellings) {
      board.Write(name, name.starts_with("B") || name.starts_with("b") ? system : users);
    }
    board.Write("board.txt", c.text);
    const auto before = Tree(board.path());
    const auto run = Bbsboard({"make", "board.txt"}, board);
    if (c.read.empty()) {
      EXPECT_EQ(run.status, 0) << run.err;
      EXPECT_EQ(board.Read("USERS.DAT"), boardfile::EncodeUsers({Caller("Mel", 7)}));
      continue;
    }
    EXPECT_EQ(run.status, 5);
    EXPECT_EQ(run.err, "bbsboard: " + c.read + ": a second spelling beside " + c.replaced +
                           ", which the bulletin programs would read instead of the new copy; "
                           "remove one and make the board again\n");
    EXPECT_EQ(Tree(board.path()), before);
  }
}

// A snapshot is a copy of both files, byte for byte, with their permissions but never a
// setuid, setgid or sticky bit; a snapshot taken again replaces both.
TEST(BbsboardSnapshot, CopiesBothFilesWithTheirModes) {
  namespace fs = std::filesystem;
  std::mt19937 random(20);
  testkit::TempDir board;
  board.Write("users.dat", HostileUsers(random));
  board.Write("BBS.DAT", RandomBytes(random, 241 + 17));
  fs::permissions(board / "users.dat",
                  fs::perms::set_uid | fs::perms::owner_read | fs::perms::owner_exec);
  fs::permissions(board / "BBS.DAT", fs::perms::set_gid | fs::perms::sticky_bit |
                                         fs::perms::owner_read | fs::perms::group_read);
  const auto first = Bbsboard({"snapshot", "snaps/week"}, board);
  ASSERT_EQ(first.status, 0) << first.err;
  EXPECT_EQ(first.out + first.err, "");
  const auto copied = [&](std::string_view name, std::string_view copy_name, fs::perms mode) {
    EXPECT_EQ(board.Read("snaps/week/" + std::string(copy_name)), board.Read(name));
    // Windows keeps only a read-only flag. The copy stays writable by its owner, for the
    // next snapshot.
    if (testkit::UnderEmulator()) return;
    EXPECT_EQ(fs::status(board / "snaps/week" / copy_name).permissions(), mode) << copy_name;
  };
  copied("users.dat", "USERS.DAT", fs::perms::owner_all);
  copied("BBS.DAT", "BBS.DAT",
         fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  EXPECT_EQ(board.Entries(), (std::vector<std::string>{"BBS.DAT", "snaps", "users.dat"}));

  // From another directory, into one that is there; the board's files are read, not changed.
  board.Write("users.dat", boardfile::EncodeUsers({Caller("Mel", 7)}));
  fs::permissions(board / "users.dat", fs::perms::owner_read | fs::perms::others_read);
  std::filesystem::remove(board / "BBS.DAT");
  const auto before = board.Snapshot();
  testkit::TempDir elsewhere;
  const auto second =
      Bbsboard({"snapshot", (board / "snaps/week").string(), board.path().string()}, elsewhere);
  ASSERT_EQ(second.status, 0) << second.err;
  copied("users.dat", "USERS.DAT",
         fs::perms::owner_read | fs::perms::owner_write | fs::perms::others_read);
  // A BBS.DAT of the earlier snapshot does not belong to this one.
  EXPECT_EQ(board.Entries(), (std::vector<std::string>{"snaps", "users.dat"}));
  EXPECT_EQ(Tree(board / "snaps"),
            (std::map<std::string, std::string>{{"week", "/"},
                                                {"week/USERS.DAT", board.Read("users.dat")}}));
  EXPECT_EQ(board.Snapshot(), before);
  EXPECT_EQ(elsewhere.Entries(), std::vector<std::string>{});
}

TEST(BbsboardSnapshot, AFailureLeavesTheSnapshotAsItWas) {
  testkit::TempDir board;
  const auto missing = Bbsboard({"snapshot", "snap"}, board);
  EXPECT_EQ(missing.status, 2);
  EXPECT_EQ(missing.err,
            "bbsboard: USERS.DAT: not there; a snapshot needs the board's user file\n");
  EXPECT_EQ(board.Entries(), std::vector<std::string>{});

  board.Write("USERS.DAT", boardfile::EncodeUsers({Caller("Dana", 5)}));
  std::filesystem::create_directory(board / "snap");
  board.Write("snap/USERS.DAT", "the earlier snapshot");
  board.Write("snap/BBS.DAT", "its totals");
  std::filesystem::create_directory(board / "BBS.DAT");
  const auto before = board.Snapshot();
  const auto directory = Bbsboard({"snapshot", "snap"}, board);
  EXPECT_EQ(directory.status, 5);
  EXPECT_TRUE(directory.err.starts_with("Runtime error 005 at 0002:0001.\nbbsboard: BBS.DAT: "))
      << directory.err;
  EXPECT_EQ(board.Snapshot(), before);
  std::filesystem::remove(board / "BBS.DAT");
  board.Write("BBS.DAT", boardfile::EncodeSystem({.total_upload_files = 3}));

  if (testkit::UnderEmulator()) return;
  // The snapshot's BBS.DAT cannot be replaced: neither copy is.
  std::filesystem::remove(board / "snap/BBS.DAT");
  std::filesystem::create_directory(board / "snap/BBS.DAT");
  const auto before_copy = board.Snapshot();
  const auto target = Bbsboard({"snapshot", "snap"}, board);
  EXPECT_EQ(target.status, 5);
  EXPECT_EQ(target.err,
            "Runtime error 005 at 0002:0003.\nbbsboard: snap/BBS.DAT: Is a directory\n");
  EXPECT_EQ(board.Snapshot(), before_copy);
  EXPECT_EQ(board.Entries(), (std::vector<std::string>{"BBS.DAT", "USERS.DAT", "snap"}));

  // A board's file that cannot be read, as nobody.
  std::filesystem::remove(board / "snap/BBS.DAT");
  board.Write("snap/BBS.DAT", "its totals");
  std::filesystem::permissions(board / "USERS.DAT", std::filesystem::perms::none);
  std::filesystem::permissions(board.path() / "snap", std::filesystem::perms::all);
  const auto before_read = board.Snapshot();
  const auto unreadable =
      Bbsboard({"snapshot", "snap"}, board, {.prefix = {}, .drop_privileges = true});
  EXPECT_EQ(unreadable.status, 5);
  EXPECT_EQ(unreadable.err,
            "Runtime error 005 at 0001:0001.\nbbsboard: USERS.DAT: Permission denied\n");
  std::filesystem::permissions(board / "USERS.DAT", std::filesystem::perms::all);
  EXPECT_EQ(board.Snapshot(), before_read);
}

// The snapshot's renames failing, injected: its copies are committed as make's files are.
TEST(BbsboardSnapshot, NamesWhichCopyIsNewWhenTheSecondRenameFails) {
  if (!testkit::HaveTool("strace")) GTEST_SKIP() << "strace is not installed";
  if (testkit::UnderEmulator()) GTEST_SKIP() << "strace cannot inject into the emulated program";
  testkit::TempDir board;
  board.Write("USERS.DAT", boardfile::EncodeUsers({Caller("Dana", 5)}));
  board.Write("BBS.DAT", boardfile::EncodeSystem({.total_upload_files = 3}));
  std::filesystem::create_directory(board / "snap");
  board.Write("snap/USERS.DAT", "the earlier snapshot");
  board.Write("snap/BBS.DAT", "its totals");
  const auto before = board.Snapshot();
  const auto second = Bbsboard(
      {"snapshot", "snap"}, board,
      {.prefix = {"strace", "-f", "-o", "/dev/null", "-e", "trace=rename,renameat,renameat2", "-e",
                  "inject=rename,renameat,renameat2:error=EIO:when=2"},
       .drop_privileges = false});
  EXPECT_EQ(second.status, 101);
  EXPECT_EQ(second.err,
            "Runtime error 101 at 0002:0007.\nbbsboard: snap/BBS.DAT: Input/output error\n"
            "bbsboard: snap/USERS.DAT already holds the new board, snap/BBS.DAT still the earlier "
            "one\n");
  EXPECT_EQ(board.Read("snap/USERS.DAT"), board.Read("USERS.DAT"));
  EXPECT_EQ(board.Read("snap/BBS.DAT"), "its totals");
  EXPECT_EQ(board.Snapshot(), before);
  EXPECT_EQ(board.Entries(), (std::vector<std::string>{"BBS.DAT", "USERS.DAT", "snap"}));
}

// A board directory that cannot be searched for a file's spelling (an I/O error on opening
// it, injected into the one open that follows the look for "bbs.dat" by its exact name)
// is the error it is, never a board without BBS.DAT: the earlier snapshot keeps its copy.
TEST(BbsboardSnapshot, ADirectoryThatCannotBeSearchedIsItsErrorNotAMissingFile) {
  if (!testkit::HaveTool("strace")) GTEST_SKIP() << "strace is not installed";
  if (testkit::UnderEmulator()) GTEST_SKIP() << "strace cannot inject into the emulated program";
  if (testkit::UnderQemu())
    GTEST_SKIP() << "qemu's own opens may come between the look-up and the open";
  const auto write_board = [](const testkit::TempDir& board) {
    board.Write("USERS.DAT", boardfile::EncodeUsers({Caller("Dana", 5)}));
    board.Write("BBS.DAT", boardfile::EncodeSystem({.total_upload_files = 3}));
    std::filesystem::create_directory(board / "snap");
    board.Write("snap/USERS.DAT", "the earlier snapshot");
    board.Write("snap/BBS.DAT", "its totals");
  };
  testkit::TempDir traced;
  testkit::TempDir logs;
  write_board(traced);
  const auto plain = Bbsboard({"snapshot", "snap"}, traced,
                              {.prefix = {"strace", "-o", (logs / "trace").string(), "-e",
                                          "trace=openat,newfstatat,stat,lstat"},
                               .drop_privileges = false});
  ASSERT_EQ(plain.status, 0) << plain.err;
  const int when = testkit::OrdinalAfter(logs / "trace", "\"bbs.dat\"", "openat");
  ASSERT_GT(when, 0) << "no look for bbs.dat by its exact name";

  testkit::TempDir board;
  write_board(board);
  const auto before = board.Snapshot();
  const auto snapshot =
      Bbsboard({"snapshot", "snap"}, board,
               {.prefix = {"strace", "-o", "/dev/null", "-e", "trace=openat", "-e",
                           "inject=openat:error=EIO:when=" + std::to_string(when)},
                .drop_privileges = false});
  EXPECT_EQ(snapshot.status, 100);
  EXPECT_EQ(snapshot.err,
            "Runtime error 100 at 0002:0001.\nbbsboard: BBS.DAT: its directory cannot be "
            "listed: Input/output error\n");
  EXPECT_EQ(board.Snapshot(), before);
  EXPECT_EQ(board.Entries(), (std::vector<std::string>{"BBS.DAT", "USERS.DAT", "snap"}));
}

// An earlier snapshot in snapshots/week, for a run that must keep it whole.
void WriteEarlierSnapshot(const testkit::TempDir& board) {
  std::filesystem::create_directories(board / "snapshots/week");
  board.Write("snapshots/week/USERS.DAT", boardfile::EncodeUsers({Caller("last week", 3)}));
  board.Write("snapshots/week/BBS.DAT", boardfile::EncodeSystem({.total_upload_files = 4}));
}

// A board file that the programs would refuse spoils no snapshot: the run is refused by a
// line naming the file and the fault, and the earlier snapshot stays whole.
TEST(BbsboardSnapshot, RefusesABoardFileTheProgramsWouldRefuse) {
  const std::string two = boardfile::EncodeUsers({Caller("Dana", 5), Caller("Mel", 7)});
  const std::string system = boardfile::EncodeSystem({.total_upload_files = 8});
  struct Case {
    std::optional<std::string> users;
    std::optional<std::string> system;
    int status;
    std::string err;
  };
  const std::vector<Case> cases = {
      {std::nullopt, system, 2,
       "bbsboard: USERS.DAT: not there; a snapshot needs the board's user file\n"},
      {"", system, 100,
       "Runtime error 100 at 0001:0002.\nbbsboard: USERS.DAT: empty: a snapshot of no users\n"},
      {two + "x", system, 100,
       "Runtime error 100 at 0001:0002.\nbbsboard: USERS.DAT: incomplete record at byte 728 (1 "
       "of 364 bytes)\n"},
      {two.substr(0, 363), system, 100,
       "Runtime error 100 at 0001:0002.\nbbsboard: USERS.DAT: incomplete record at byte 0 (363 "
       "of 364 bytes)\n"},
      {two, system.substr(0, 240), 100,
       "Runtime error 100 at 0002:0002.\nbbsboard: BBS.DAT: incomplete record (240 of 241 "
       "bytes)\n"},
      {two, "", 100,
       "Runtime error 100 at 0002:0002.\nbbsboard: BBS.DAT: incomplete record (0 of 241 "
       "bytes)\n"},
  };
  for (const Case& c : cases) {
    testkit::TempDir board;
    WriteEarlierSnapshot(board);
    if (c.users) board.Write("USERS.DAT", *c.users);
    if (c.system) board.Write("BBS.DAT", *c.system);
    const auto before = Tree(board.path());
    const auto run = Bbsboard({"snapshot", "snapshots/week"}, board);
    EXPECT_EQ(run.status, c.status) << c.err;
    EXPECT_EQ(run.err, c.err);
    EXPECT_EQ(Tree(board.path()), before) << c.err;
  }
  // The file is named as the user gave its directory.
  testkit::TempDir board;
  WriteEarlierSnapshot(board);
  board.Write("USERS.DAT", two + "x");
  testkit::TempDir elsewhere;
  const auto run =
      Bbsboard({"snapshot", (board / "snapshots/week").string(), board.path().string()}, elsewhere);
  EXPECT_EQ(run.status, 100);
  EXPECT_EQ(run.err,
            "Runtime error 100 at 0001:0002.\nbbsboard: " + ShownIn(board.path(), "USERS.DAT") +
                ": incomplete record at byte 728 (1 of 364 bytes)\n");
}

// A snapshot directory that is, or resolves to, the board's own directory is refused before
// anything is written: the board's files would be replaced by themselves.
TEST(BbsboardSnapshot, RefusesTheBoardsOwnDirectory) {
  testkit::TempDir board;
  board.Write("USERS.DAT", boardfile::EncodeUsers({Caller("Dana", 5)}));
  board.Write("BBS.DAT", boardfile::EncodeSystem({.total_upload_files = 8}));
  std::filesystem::create_directory(board / "sub");
  std::vector<std::vector<std::string>> runs = {
      {"snapshot", "."},
      {"snapshot", "sub/.."},
      {"snapshot", board.path().string()},
      {"snapshot", "sub/..", board.path().string()},
      {"snapshot", ".", "sub/.."},
  };
  if (!testkit::UnderEmulator()) {
    std::filesystem::create_directory_symlink(".", board / "self");
    runs.push_back({"snapshot", "self"});
    runs.push_back({"snapshot", "sub/../self/"});
  }
  const auto before = Tree(board.path());
  for (const std::vector<std::string>& args : runs) {
    const auto run = Bbsboard(args, board);
    EXPECT_EQ(run.status, 2) << args[1];
    EXPECT_EQ(run.err, "bbsboard: " + args[1] +
                           ": the board's own directory; a snapshot there would replace the "
                           "board's files\n");
    EXPECT_EQ(Tree(board.path()), before) << args[1];
  }
}

// A link in a copy's place is never followed out of the snapshot, nor replaced: the run is
// refused, and neither the link nor what it points to changes. Each copy's name is checked,
// the second one's and a BBS.DAT that only an earlier snapshot had included.
TEST(BbsboardSnapshot, RefusesALinkInACopysPlace) {
  if (testkit::UnderEmulator()) GTEST_SKIP() << "no symbolic links under the emulator";
  namespace fs = std::filesystem;
  struct Case {
    std::string link;  // in snapshots/week
    bool board_has_system;
  };
  for (const Case& c : std::vector<Case>{
           {"USERS.DAT", true}, {"BBS.DAT", true}, {"BBS.DAT", false}, {"users.dat", true}}) {
    testkit::TempDir board;
    WriteEarlierSnapshot(board);
    board.Write("USERS.DAT", boardfile::EncodeUsers({Caller("Dana", 5)}));
    if (c.board_has_system) {
      board.Write("BBS.DAT", boardfile::EncodeSystem({.total_upload_files = 8}));
    }
    testkit::TempDir outside;
    outside.Write("x", "someone else's file");
    fs::permissions(outside / "x", fs::perms::owner_read | fs::perms::owner_write);
    const std::string name = "snapshots/week/" + c.link;
    fs::remove(board /
               ("snapshots/week/" + std::string(c.link == "users.dat" ? "USERS.DAT" : c.link)));
    fs::create_symlink(outside / "x", board / name);
    const auto before = Tree(board.path());
    const auto run = Bbsboard({"snapshot", "snapshots/week"}, board);
    EXPECT_EQ(run.status, 5) << name;
    EXPECT_EQ(run.err, "bbsboard: " + name +
                           ": a symbolic link, not a snapshot's own copy; remove it and take the "
                           "snapshot again\n");
    EXPECT_EQ(Tree(board.path()), before) << name;
    EXPECT_EQ(outside.Read("x"), "someone else's file");
    EXPECT_EQ(fs::status(outside / "x").permissions(),
              fs::perms::owner_read | fs::perms::owner_write)
        << name;
  }
}

// As root in a board its own user controls: a link of that user's to a directory of root's,
// as the snapshot directory or as a part of its path (to be made below it), is not followed.
TEST(BbsboardSnapshot, AsRootFollowsNoLinkOfTheBoardsUserToAnotherDirectory) {
  if (testkit::UnderEmulator()) GTEST_SKIP() << "no owners under the emulator";
  if (geteuid() != 0) GTEST_SKIP() << "a root run over another user's board needs root";
  namespace fs = std::filesystem;
  struct Case {
    std::string link;      // made in the board, to root's directory
    std::string snapshot;  // the snapshot directory given
  };
  for (const Case& c : std::vector<Case>{{"week", "week"},
                                         {"snapshots", "snapshots/week"},
                                         {"snapshots", "snapshots/new/week"}}) {
    testkit::TempDir board;
    board.Write("USERS.DAT", boardfile::EncodeUsers({Caller("Dana", 5)}));
    board.Write("BBS.DAT", boardfile::EncodeSystem({.total_upload_files = 8}));
    testkit::TempDir roots;
    fs::create_directory(roots / "week");
    fs::permissions(roots.path(), fs::perms::owner_all);
    ASSERT_EQ(chown(board.path().c_str(), 65534, 65534), 0);
    fs::create_symlink(roots.path(), board / c.link);
    ASSERT_EQ(lchown((board / c.link).c_str(), 65534, 65534), 0);
    const auto before = Tree(roots.path());
    const auto run = Bbsboard({"snapshot", c.snapshot}, board);
    EXPECT_EQ(run.status, 5) << c.snapshot;
    EXPECT_NE(run.err.find("Symbolic link not trusted (owner differs)"), std::string::npos)
        << run.err;
    EXPECT_EQ(Tree(roots.path()), before) << c.snapshot;
  }
}

// The copies' modes are set through the new files themselves: no mode is ever set by a
// name, which a link swapped in would redirect.
TEST(BbsboardSnapshot, SetsNoModeByName) {
  if (!testkit::HaveTool("strace")) GTEST_SKIP() << "strace is not installed";
  if (testkit::UnderEmulator()) GTEST_SKIP() << "strace cannot trace the emulated program";
  testkit::TempDir board;
  WriteEarlierSnapshot(board);
  board.Write("USERS.DAT", boardfile::EncodeUsers({Caller("Dana", 5)}));
  board.Write("BBS.DAT", boardfile::EncodeSystem({.total_upload_files = 8}));
  testkit::TempDir trace;
  const auto run = Bbsboard({"snapshot", "snapshots/week"}, board,
                            {.prefix = {"strace", "-f", "-o", (trace / "calls").string(), "-e",
                                        "trace=chmod,fchmod,fchmodat,lchown,chown,fchownat"},
                             .drop_privileges = false});
  ASSERT_EQ(run.status, 0) << run.err;
  const std::string calls = trace.Read("calls");
  for (const std::string_view by_name :
       {" chmod(", " fchmodat(", " chown(", " lchown(", " fchownat("}) {
    EXPECT_EQ(calls.find(by_name), std::string::npos) << calls;
  }
  EXPECT_NE(calls.find(" fchmod("), std::string::npos) << calls;
}

// A missing snapshot directory is made one part at a time; a part that is a dangling link
// is not followed to make what it points to.
TEST(BbsboardSnapshot, MakesAMissingDirectoryPartByPart) {
  testkit::TempDir board;
  board.Write("USERS.DAT", boardfile::EncodeUsers({Caller("Dana", 5)}));
  const auto made = Bbsboard({"snapshot", "a/b/c/"}, board);
  ASSERT_EQ(made.status, 0) << made.err;
  EXPECT_EQ(board.Read("a/b/c/USERS.DAT"), board.Read("USERS.DAT"));
  if (testkit::UnderEmulator()) return;
  std::filesystem::create_symlink("nowhere", board / "snaps");
  const auto dangling = Bbsboard({"snapshot", "snaps/week"}, board);
  EXPECT_EQ(dangling.status, 3);
  EXPECT_EQ(dangling.err, "bbsboard: snaps: File exists\n");
  EXPECT_FALSE(std::filesystem::exists(board / "nowhere"));
}

// A board file that is a FIFO is refused at once as not a regular file, whether nothing
// writes to it or a slow writer does: the run never waits for it.
TEST(BbsboardSnapshot, RefusesAFifoBoardFileAtOnce) {
  if (testkit::UnderEmulator()) GTEST_SKIP() << "no FIFOs under the emulator";
  struct Case {
    std::string fifo;
    std::vector<std::string> args;
    std::string err;
  };
  const std::vector<Case> cases = {
      {"USERS.DAT",
       {"snapshot", "snap"},
       "Runtime error 005 at 0001:0001.\nbbsboard: USERS.DAT: Not a regular file\n"},
      {"BBS.DAT",
       {"snapshot", "snap"},
       "Runtime error 005 at 0002:0001.\nbbsboard: BBS.DAT: Not a regular file\n"},
      {"USERS.DAT",
       {"dump"},
       "Runtime error 005 at 0001:0001.\nbbsboard: USERS.DAT: Not a regular file\n"},
      {"BBS.DAT",
       {"dump"},
       "Runtime error 005 at 0002:0001.\nbbsboard: BBS.DAT: Not a regular file\n"},
  };
  for (const bool writer : {false, true}) {
    for (const Case& c : cases) {
      testkit::TempDir board;
      board.Write("USERS.DAT", boardfile::EncodeUsers({Caller("Dana", 5)}));
      board.Write("BBS.DAT", boardfile::EncodeSystem({.total_upload_files = 8}));
      std::filesystem::remove(board / c.fifo);
      ASSERT_EQ(mkfifo((board / c.fifo).c_str(), 0644), 0);
      // The writer sends a record's worth a byte a second; a run that waited for it would
      // outlast the time limit.
      const std::string feed = writer
                                   ? "( exec 3>" + c.fifo +
                                         "; i=0; while [ $i -lt 364 ]; do printf u >&3; sleep 1; "
                                         "i=$((i+1)); done ) 2>/dev/null & w=$!; "
                                   : "w=; ";
      const auto run =
          Bbsboard(c.args, board,
                   {.prefix = {"sh", "-c",
                               feed + "timeout 20 \"$0\" \"$@\"; s=$?; [ -z \"$w\" ] || kill $w "
                                      "2>/dev/null; exit $s"},
                    .drop_privileges = false});
      EXPECT_EQ(run.status, 5) << c.fifo << " " << c.args[0] << " writer " << writer;
      EXPECT_EQ(run.err, c.err) << c.args[0] << " writer " << writer;
      EXPECT_EQ(run.out, "");
      EXPECT_FALSE(board.Has("snap/USERS.DAT"));
    }
  }
}

// make's text must be a file: a FIFO (nothing writing, or a slow writer) or a directory is
// refused at once, and the board stays as it was.
TEST(Bbsboard, MakeRefusesATextThatIsNotAFile) {
  if (testkit::UnderEmulator()) GTEST_SKIP() << "no FIFOs under the emulator";
  for (const std::string& feed :
       {std::string("mkdir text; "), std::string("mkfifo text; "),
        std::string("mkfifo text; ( exec 3>text; while :; do printf '#' >&3; sleep 1; done ) "
                    "2>/dev/null & ")}) {
    testkit::TempDir board;
    WriteEarlierBoard(board);
    const auto before = board.Snapshot();
    const auto run =
        Bbsboard({"make", "text"}, board,
                 {.prefix = {"sh", "-c",
                             feed + "timeout 20 \"$0\" \"$@\"; s=$?; kill $! 2>/dev/null; exit $s"},
                  .drop_privileges = false});
    EXPECT_EQ(run.status, 5) << feed;
    EXPECT_EQ(run.err, "bbsboard: text: Not a regular file\n") << feed;
    EXPECT_EQ(board.Snapshot(), before);
  }
}

// "Both files or neither" holds when the last write of a small board comes at the commit:
// under a file size limit USERS.DAT fails there, and BBS.DAT is not replaced alone.
TEST(Bbsboard, ASmallBoardsLastWriteFailingAtCommitReplacesNeither) {
  if (testkit::UnderEmulator()) GTEST_SKIP() << "no file size limit under the emulator";
  // 20 users: 7280 bytes, past a 4 KiB limit but well inside one 64 KiB buffer.
  std::vector<boardfile::User> users;
  for (int i = 0; i < 20; ++i) users.push_back(Caller("caller " + std::to_string(i), i));
  testkit::TempDir source;
  source.WriteUsers(users);
  source.Write("BBS.DAT", boardfile::EncodeSystem({.total_upload_files = 8}));
  const auto dump = Bbsboard({"dump"}, source);
  ASSERT_EQ(dump.status, 0) << dump.err;
  const testkit::RunOptions limited{.prefix = {"sh", "-c", "ulimit -f 4; exec \"$0\" \"$@\""},
                                    .drop_privileges = false};
  {
    testkit::TempDir board;
    WriteEarlierBoard(board);
    board.Write("board.txt", dump.out);
    const auto before = board.Snapshot();
    const auto make = Bbsboard({"make", "board.txt"}, board, limited);
    EXPECT_EQ(make.status, 101);
    EXPECT_EQ(make.err, "Runtime error 101 at 0001:0004.\nbbsboard: USERS.DAT: File too large\n");
    EXPECT_EQ(board.Snapshot(), before);
    EXPECT_EQ(board.Entries(), (std::vector<std::string>{"BBS.DAT", "USERS.DAT", "board.txt"}));
  }
  {
    WriteEarlierSnapshot(source);
    const auto before = Tree(source.path());
    const auto snapshot = Bbsboard({"snapshot", "snapshots/week"}, source, limited);
    EXPECT_EQ(snapshot.status, 101);
    EXPECT_EQ(snapshot.err,
              "Runtime error 101 at 0001:0004.\nbbsboard: snapshots/week/USERS.DAT: File too "
              "large\n");
    EXPECT_EQ(Tree(source.path()), before);
  }
}

// dump's last step, closing standard output, can fail after every flush succeeded: the
// text may not have reached its file, and the run says so.
TEST(Bbsboard, DumpReportsAFailedCloseOfItsOutput) {
  if (!testkit::HaveTool("strace")) GTEST_SKIP() << "strace is not installed";
  if (testkit::UnderEmulator()) GTEST_SKIP() << "strace cannot inject into the emulated program";
  testkit::TempDir board;
  board.Write("USERS.DAT", boardfile::EncodeUsers({Caller("Dana", 5)}));
  testkit::TempDir trace;
  // Which close is standard output's: counted in a traced run, then failed in the next.
  const auto traced =
      Bbsboard({"dump"}, board,
               {.prefix = {"strace", "-o", (trace / "calls").string(), "-e", "trace=close"},
                .drop_privileges = false});
  ASSERT_EQ(traced.status, 0) << traced.err;
  const std::string calls = trace.Read("calls");
  int when = 0;
  bool found = false;
  for (std::size_t at = 0; at < calls.size() && !found;) {
    const std::size_t end = calls.find('\n', at);
    const std::string line = calls.substr(at, end - at);
    if (line.starts_with("close(")) {
      ++when;
      found = line.starts_with("close(1)");
    }
    at = end == std::string::npos ? calls.size() : end + 1;
  }
  ASSERT_TRUE(found) << calls;
  const auto failed = Bbsboard({"dump"}, board,
                               {.prefix = {"strace", "-o", "/dev/null", "-e", "trace=close", "-e",
                                           "inject=close:error=EIO:when=" + std::to_string(when)},
                                .drop_privileges = false});
  EXPECT_EQ(failed.status, 101);
  EXPECT_EQ(failed.err, "bbsboard: standard output: Input/output error\n");
}

// Directories named in any letter, on both systems: make into one, a snapshot into a
// directory below it (made there), a dump of that snapshot, and a refusal that names its
// file there; under wine also as a full path with a drive and backslashes. A directory that
// is not there is named in the system's own words.
TEST(BbsboardSnapshot, DirectoriesNamedInAnyLetterWork) {
  namespace fs = std::filesystem;
  const bool windows = testkit::UnderEmulator();
  const std::string sep = windows ? "\\" : "/";
  // The letters reach the emulator's command line as UTF-8 whatever the machine's locale.
  const testkit::RunOptions utf8{.prefix = {"env", "LC_ALL=C.UTF-8"}, .drop_privileges = false};
  testkit::TempDir root;
  const std::string board = "u-Zo\xC3\xAB BBS";      // u-Zoe BBS, its e with diaeresis
  const std::string snap = "snap \xD0\x96\xC3\xAB";  // a Cyrillic Zhe and the e again
  fs::create_directory(root / board);
  root.Write("board.txt", kGoodText);
  const auto make = Bbsboard({"make", "board.txt", board}, root, utf8);
  ASSERT_EQ(make.status, 0) << make.err;
  EXPECT_EQ(make.err, "");
  const std::string users = root.Read(board + "/USERS.DAT");
  EXPECT_EQ(users.size(), 364u);

  std::vector<std::string> snapshots = {board + sep + snap + sep + "week"};
  if (windows) {
    std::string full = "Z:" + (root.path() / board / snap / "month").string();
    std::replace(full.begin(), full.end(), '/', '\\');
    snapshots.push_back(full);
  }
  for (const std::string& snapshot : snapshots) {
    const auto taken = Bbsboard({"snapshot", snapshot, board}, root, utf8);
    ASSERT_EQ(taken.status, 0) << snapshot << ": " << taken.err;
    EXPECT_EQ(taken.out + taken.err, "");
    const auto dump = Bbsboard({"dump", snapshot}, root, utf8);
    ASSERT_EQ(dump.status, 0) << dump.err;
    EXPECT_NE(dump.out.find("\nDana "), std::string::npos) << dump.out;
    EXPECT_TRUE(dump.out.ends_with("\n[END] 1 user\n")) << dump.out;
  }
  EXPECT_EQ(root.Read(board + "/" + snap + "/week/USERS.DAT"), users);
  EXPECT_EQ(root.Read(board + "/" + snap + "/week/BBS.DAT"), root.Read(board + "/BBS.DAT"));
  if (windows) {
    EXPECT_EQ(root.Read(board + "/" + snap + "/month/USERS.DAT"), users);
  }

  // A refused snapshot names its file as given, letters and all.
  root.Write(board + "/USERS.DAT", users + "x");
  const auto refused = Bbsboard({"snapshot", snapshots[0], board}, root, utf8);
  EXPECT_EQ(refused.status, 100);
  EXPECT_EQ(refused.err, "Runtime error 100 at 0001:0002.\nbbsboard: " + board + sep +
                             "USERS.DAT: incomplete record at byte 364 (1 of 364 bytes)\n");
  EXPECT_EQ(root.Read(board + "/" + snap + "/week/USERS.DAT"), users);

  const std::string missing = "gone \xD0\x96";
  const auto gone = Bbsboard({"dump", missing}, root, utf8);
  EXPECT_EQ(gone.status, 3);
  ASSERT_TRUE(gone.err.starts_with("bbsboard: " + missing + ": ")) << gone.err;
  // The programs' own words for the error: the C runtime's are POSIX ones.
  const std::string words = gone.err.substr(("bbsboard: " + missing + ": ").size());
  if (windows) {
    EXPECT_EQ(words.find("No such file or directory"), std::string::npos) << words;
    EXPECT_NE(words, "\n");
  } else {
    EXPECT_EQ(words, "No such file or directory\n");
  }
}

}  // namespace

// An empty directory name (a script's variable left unset) is no directory: never the
// current one, which may be the board's own (a snapshot of "." into it would replace its
// files, a read-only USERS.DAT by a writable one) or another board's. Refused as dump and
// make refuse it, status 3, nothing written anywhere.
TEST(BbsboardSnapshot, RefusesAnEmptyDirectoryName) {
  namespace fs = std::filesystem;
  testkit::TempDir top;
  fs::create_directory(top / "board");
  top.Write("board/USERS.DAT", boardfile::EncodeUsers({Caller("Dana", 5)}));
  top.Write("board/BBS.DAT", boardfile::EncodeSystem({.total_upload_files = 8}));
  fs::permissions(top / "board/USERS.DAT", fs::perms::owner_read | fs::perms::group_read);
  const auto before = Tree(top.path());
  const fs::perms mode = fs::status(top / "board/USERS.DAT").permissions();
  const std::string refused = Bbsboard({"dump", ""}, top).err;
  ASSERT_TRUE(refused.starts_with("bbsboard: ")) << refused;
  if (!testkit::UnderEmulator()) {
    EXPECT_EQ(refused, "bbsboard: No such file or directory\n");
  }
  struct Case {
    std::vector<std::string> args;
    std::string in;  // the directory the run starts in
  };
  for (const Case& c : std::vector<Case>{{{"snapshot", ""}, "board"},
                                         {{"snapshot", "", "."}, "board"},
                                         {{"snapshot", "", "board"}, ""},
                                         {{"snapshot", "snap", ""}, "board"}}) {
    const auto run = testkit::Run("bbsboard", c.args, top / c.in);
    const std::string shown = c.args.size() == 3 ? c.args[2] : "";
    EXPECT_EQ(run.status, 3) << c.args[1] << "|" << shown;
    EXPECT_EQ(run.err, refused) << c.args[1] << "|" << shown;
    EXPECT_EQ(Tree(top.path()), before) << c.args[1] << "|" << shown;
    EXPECT_EQ(fs::status(top / "board/USERS.DAT").permissions(), mode);
  }
  fs::permissions(top / "board/USERS.DAT", fs::perms::owner_all);
}

// The programs read a snapshot's copy under the name they find first: "users.dat" as they
// spell it, else any letter case, first in byte order. A second spelling of a copy beside
// the one a snapshot would replace would leave them reading an earlier copy while the
// snapshot says it was taken: refused, every file as it was. A board without BBS.DAT too,
// whose snapshot removes only one spelling.
TEST(BbsboardSnapshot, RefusesASecondSpellingOfACopy) {
  if (testkit::UnderEmulator()) GTEST_SKIP() << "Windows names ignore letter case";
  struct Case {
    std::vector<std::string> spellings;  // in snapshots/week, each an earlier copy
    bool board_has_system;
    std::string read;      // the one the programs read
    std::string replaced;  // the one the snapshot would replace
  };
  const std::string users = boardfile::EncodeUsers({Caller("long ago", 1)});
  const std::string system = boardfile::EncodeSystem({.total_upload_files = 1});
  for (const Case& c : std::vector<Case>{
           {{"USERS.DAT", "users.dat"}, true, "users.dat", "USERS.DAT"},
           {{"Users.Dat", "users.dat"}, true, "users.dat", "Users.Dat"},
           {{"BBS.DAT", "bbs.dat"}, true, "bbs.dat", "BBS.DAT"},
           {{"BBS.DAT", "bbs.dat"}, false, "bbs.dat", "BBS.DAT"},
       }) {
    testkit::TempDir board;
    WriteEarlierSnapshot(board);
    for (const std::string& name : c.spellings) {
      const bool of_system = name.starts_with("B") || name.starts_with("b");
      std::filesystem::remove(
          board / ("snapshots/week/" + std::string(of_system ? "BBS.DAT" : "USERS.DAT")));
    }
    for (const std::string& name : c.spellings) {
      board.Write("snapshots/week/" + name,
                  name.starts_with("B") || name.starts_with("b") ? system : users);
    }
    board.Write("USERS.DAT", boardfile::EncodeUsers({Caller("Dana", 5)}));
    if (c.board_has_system) {
      board.Write("BBS.DAT", boardfile::EncodeSystem({.total_upload_files = 8}));
    }
    const auto before = Tree(board.path());
    const auto run = Bbsboard({"snapshot", "snapshots/week"}, board);
    EXPECT_EQ(run.status, 5) << c.read;
    EXPECT_EQ(run.err, "bbsboard: snapshots/week/" + c.read +
                           ": a second spelling beside snapshots/week/" + c.replaced +
                           ", which the bulletin programs would read instead of the new copy; "
                           "remove one and take the snapshot again\n");
    EXPECT_EQ(Tree(board.path()), before) << c.read;
  }
}

// A refused snapshot leaves nothing behind: the directories it made for the snapshot are
// removed again, the deepest first, and one that was there before stays. A snapshot taken
// keeps them.
TEST(BbsboardSnapshot, ARefusedSnapshotLeavesNoDirectoryItMade) {
  namespace fs = std::filesystem;
  const std::string one = boardfile::EncodeUsers({Caller("Dana", 5)});
  const std::string system = boardfile::EncodeSystem({.total_upload_files = 8});
  struct Case {
    std::string users;
    std::string system;
    bool parent_there;  // snapshots/ before the run
    int status;
  };
  for (const Case& c : std::vector<Case>{{one.substr(0, 100), system, false, 100},
                                         {"", system, true, 100},
                                         {one, system.substr(0, 240), false, 100},
                                         {one, system, false, 0},
                                         {one, system, true, 0}}) {
    testkit::TempDir board;
    board.Write("USERS.DAT", c.users);
    board.Write("BBS.DAT", c.system);
    if (c.parent_there) fs::create_directory(board / "snapshots");
    const auto run = Bbsboard({"snapshot", "snapshots/week"}, board);
    EXPECT_EQ(run.status, c.status) << run.err;
    EXPECT_EQ(fs::exists(board / "snapshots/week"), c.status == 0) << c.users.size();
    EXPECT_EQ(fs::exists(board / "snapshots"), c.parent_there || c.status == 0) << c.users.size();
  }
}
