// bbsboard: a board's files as text and back. The text must carry every byte, so that
// dump, edit, make gives the same files with only the edited fields changed, and make must
// refuse a faulty text by its line before it writes anything.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <filesystem>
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
      "TotalDownloadFiles = 258\n");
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
      std::string(kHead) + "a | b | 2147483647 | -2147483648 | 0 | 0 | 0 | 0 | 0 | 255\n");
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
      {"a | b | 0 | 0 | x | 0 | 0 | 0 | 0 | 0\n", "line 2: second: 'x' is not a whole number"},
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
      {"[USERS]\n", "line 2: '[USERS]' is no section; the sections are [USERS.DAT] and [BBS.DAT]"},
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
      {"[BBS.DAT]\n+ 1048576: 00\n", "line 3: offset: 1048576 is outside 0 to 1048575"},
      {"[BBS.DAT]\n+ 1048575: 0000\n", "line 3: bytes 1048575 to 1048576 reach past byte 1048575"},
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
           {"# only a comment\n\n", "no [USERS.DAT] or [BBS.DAT] section: nothing to make"}}) {
    try {
      boardtext::Make(text);
      ADD_FAILURE() << "made: " << text;
    } catch (const std::runtime_error& error) {
      EXPECT_EQ(error.what(), message) << text;
    }
  }
}

// ---- The installed tool --------------------------------------------------------------------

testkit::RunResult Bbsboard(const std::vector<std::string>& args, const testkit::TempDir& dir) {
  return testkit::Run("bbsboard", args, dir.path());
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
  EXPECT_EQ(dump.err, "bbsboard: USERS.DAT ends in a partial record; the text keeps it as it is\n");

  board.Write("BBS.DAT", RandomBytes(random, 200));
  ExpectRoundTrip(board);
}

boardfile::User Caller(std::string name, std::int32_t calls) {
  boardfile::User user;
  user.name = std::move(name);
  user.calls = calls;
  return user;
}

// The files are found and replaced in whatever letter case the board has them.
TEST(Bbsboard, FindsAndReplacesTheBoardsFilesInAnyCase) {
  testkit::TempDir board;
  board.Write("users.dat", boardfile::EncodeUsers({Caller("Dana", 5)}));
  board.Write("Bbs.Dat", boardfile::EncodeSystem({.total_upload_files = 8}));
  const auto dump = Bbsboard({"dump"}, board);
  ASSERT_EQ(dump.status, 0) << dump.err;
  EXPECT_NE(dump.out.find("\nTotalUploadFiles   = 8\n"), std::string::npos) << dump.out;
  EXPECT_NE(dump.out.find("\nDana   |             |     5 |"), std::string::npos) << dump.out;

  board.Write("board.txt", "[USERS.DAT]\nMel | | 7 | 0 | 0 | 0 | 0 | 0 | 0 | 0\n");
  ASSERT_EQ(Bbsboard({"make", "board.txt"}, board).status, 0);
  EXPECT_EQ(board.Entries(), (std::vector<std::string>{"Bbs.Dat", "board.txt", "users.dat"}));
  EXPECT_EQ(board.Read("users.dat"), boardfile::EncodeUsers({Caller("Mel", 7)}));
  // A text without a [BBS.DAT] section leaves that file alone.
  EXPECT_EQ(board.Read("Bbs.Dat"), boardfile::EncodeSystem({.total_upload_files = 8}));
}

TEST(Bbsboard, AFaultyTextChangesNothing) {
  testkit::TempDir board;
  board.Write("USERS.DAT", "the board's own");
  board.Write("BBS.DAT", "its totals");
  board.Write("board.txt",
              "[BBS.DAT]\nTotalUploadFiles = 1\n[USERS.DAT]\n"
              "Dana | Portland | 4294967295 | 0 | 0 | 0 | 0 | 0 | 0 | 0\n");
  const auto before = board.Snapshot();
  const auto make = Bbsboard({"make", "board.txt"}, board);
  EXPECT_EQ(make.status, 1);
  EXPECT_EQ(make.err,
            "bbsboard: board.txt: line 4: calls: 4294967295 is outside -2147483648 to "
            "2147483647\n");
  EXPECT_EQ(board.Snapshot(), before);
  EXPECT_EQ(board.Entries().size(), 3u);
}

// The two files are committed together: one that cannot be replaced (a directory in its
// place) is named and left as it was; the other is replaced.
TEST(Bbsboard, AFileThatCannotBeReplacedLeavesTheOtherReplaced) {
  testkit::TempDir board;
  std::filesystem::create_directory(board / "USERS.DAT");
  board.Write("BBS.DAT", "its totals");
  board.Write("board.txt",
              "[BBS.DAT]\nTotalUploadFiles = 1\n[USERS.DAT]\n"
              "Mel | | 7 | 0 | 0 | 0 | 0 | 0 | 0 | 0\n");
  const auto make = Bbsboard({"make", "board.txt"}, board);
  EXPECT_EQ(make.status, 1);
  EXPECT_EQ(make.err, "bbsboard: USERS.DAT: Is a directory\n");
  EXPECT_TRUE(std::filesystem::is_directory(board / "USERS.DAT"));
  EXPECT_EQ(board.Read("BBS.DAT"), boardfile::EncodeSystem({.total_upload_files = 1}));
  EXPECT_EQ(board.Entries(), (std::vector<std::string>{"BBS.DAT", "USERS.DAT", "board.txt"}));
}

// Root reads and writes anything: these run as nobody.
TEST(Bbsboard, NamesAFileItCannotReadOrReplace) {
  if (testkit::UnderEmulator()) GTEST_SKIP() << "privileges cannot be dropped under the emulator";
  const testkit::RunOptions as_nobody{.prefix = {}, .drop_privileges = true};
  testkit::TempDir board;
  board.Write("USERS.DAT", std::string(364, 'u'));
  board.Write("board.txt", "[USERS.DAT]\nMel | | 7 | 0 | 0 | 0 | 0 | 0 | 0 | 0\n");
  std::filesystem::permissions(board / "USERS.DAT", std::filesystem::perms::none);
  const auto dump = testkit::Run("bbsboard", {"dump"}, board.path(), as_nobody);
  EXPECT_EQ(dump.status, 1);
  EXPECT_EQ(dump.out, "");
  EXPECT_EQ(dump.err, "bbsboard: USERS.DAT: Permission denied\n");

  // A directory that may not be written keeps its file as it was, gets no temporary one, and
  // is named as the problem.
  std::filesystem::permissions(board / "USERS.DAT", std::filesystem::perms::all);
  std::filesystem::permissions(board.path(), std::filesystem::perms::owner_all |
                                                 std::filesystem::perms::others_read |
                                                 std::filesystem::perms::others_exec);
  const auto before = board.Snapshot();
  const auto make = testkit::Run("bbsboard", {"make", "board.txt"}, board.path(), as_nobody);
  std::filesystem::permissions(board.path(), std::filesystem::perms::all);
  EXPECT_EQ(make.status, 1);
  // The directory is the problem, and is named.
  EXPECT_EQ(make.err, "bbsboard: " + std::filesystem::canonical(board.path()).string() +
                          ": Permission denied\n");
  EXPECT_EQ(board.Snapshot(), before);
  EXPECT_EQ(board.Entries(), (std::vector<std::string>{"USERS.DAT", "board.txt"}));
}

TEST(Bbsboard, RefusesBadCommandLines) {
  testkit::TempDir board;
  for (const std::vector<std::string>& args : {std::vector<std::string>{},
                                               {"show"},
                                               {"dump", ".", "more"},
                                               {"make"},
                                               {"make", "a", "b", "c"}}) {
    const auto run = Bbsboard(args, board);
    EXPECT_EQ(run.status, 2) << testing::PrintToString(args);
    EXPECT_TRUE(run.err.starts_with("usage: bbsboard dump [DIR]\n")) << run.err;
  }
  const auto help = Bbsboard({"--help"}, board);
  EXPECT_EQ(help.status, 0);
  EXPECT_TRUE(help.out.starts_with("usage: bbsboard dump [DIR]\n")) << help.out;

  const auto empty = Bbsboard({"dump"}, board);
  EXPECT_EQ(empty.status, 1);
  EXPECT_EQ(empty.err, "bbsboard: .: no USERS.DAT and no BBS.DAT\n");
  const auto no_text = Bbsboard({"make", "missing.txt"}, board);
  EXPECT_EQ(no_text.status, 1);
  EXPECT_TRUE(no_text.err.starts_with("bbsboard: missing.txt: ")) << no_text.err;
  const auto no_dir = Bbsboard({"dump", "no-such-dir"}, board);
  EXPECT_EQ(no_dir.status, 1);
  EXPECT_TRUE(no_dir.err.starts_with("bbsboard: no-such-dir: ")) << no_dir.err;
  EXPECT_EQ(board.Entries(), std::vector<std::string>{});
}

}  // namespace
