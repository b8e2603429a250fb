// Arbitrary texts through make's parser, fed in two pieces split anywhere: it never fails
// but by a text fault (a CommandFailure), and every text it accepts, dumped again, makes the
// same files, whose dump is that text again.
// Input: a 16-bit split point, then the text.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "boardtext.h"
#include "scratch.h"

namespace {

using fuzz::Require;

// What a text may make here; a longer BBS.DAT (a far offset) is no fault, only slow.
constexpr std::size_t kMostBytes = std::size_t{4} << 20;

struct TooLarge {};

// Make, fed in two pieces; nothing when the text is refused.
std::optional<boardtext::Board> MakeInPieces(std::string_view text, std::size_t split) {
  boardtext::Board board;
  std::size_t made = 0;
  boardtext::TextReader reader(
      {.start =
           [&](boardtext::BoardFile file) {
             auto& bytes = file == boardtext::BoardFile::Users ? board.users : board.system;
             Require(!bytes.has_value(), "a file's section starts once");
             bytes.emplace();
           },
       .write =
           [&](boardtext::BoardFile file, std::string_view bytes) {
             made += bytes.size();
             if (made > kMostBytes) throw TooLarge{};
             auto& to = file == boardtext::BoardFile::Users ? board.users : board.system;
             Require(to.has_value(), "bytes go to a file whose section started");
             to->append(bytes);
           }});
  try {
    reader.Feed(text.substr(0, split));
    reader.Feed(text.substr(split));
    reader.Finish();
  } catch (const boardtool::CommandFailure&) {
    return std::nullopt;
  }
  return board;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::uint16_t split = 0;
  const std::size_t taken = std::min(size, sizeof split);
  std::memcpy(&split, data, taken);
  const std::string_view text(reinterpret_cast<const char*>(data) + taken, size - taken);
  try {
    const std::optional<boardtext::Board> made =
        MakeInPieces(text, std::min<std::size_t>(split, text.size()));
    if (!made) return 0;
    Require(made->users || made->system, "an accepted text makes a file");
    // The model: the files' own text makes them again, byte for byte, and is stable.
    const std::string dumped = boardtext::Dump(*made);
    const std::optional<boardtext::Board> again = MakeInPieces(dumped, dumped.size() / 2);
    Require(again.has_value(), "the dump of a board is accepted");
    Require(again->users == made->users, "the dump makes the same USERS.DAT");
    Require(again->system == made->system, "the dump makes the same BBS.DAT");
    Require(boardtext::Dump(*again) == dumped, "a dump dumped again is the same text");
    Require(boardtext::Make(text).users == made->users, "pieces or whole, the same files");
  } catch (const TooLarge&) {
  }
  return 0;
}
