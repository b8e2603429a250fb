// A board's text form, for people to read and edit: USERS.DAT and BBS.DAT as one text, and
// back, byte for byte. The form is described in docs/man/bbsboard.1; examples/board/board.txt
// is one.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace boardtext {

// A board's two files as bytes; a file the board does not have is absent.
struct Board {
  std::optional<std::string> users;   // USERS.DAT
  std::optional<std::string> system;  // BBS.DAT
};

// The text of a board: every field the programs read, and every other byte as hex, so that
// Make gives back the same files. A USERS.DAT that ends in a partial record and a BBS.DAT
// shorter than its record come back as they are too.
std::string Dump(const Board& board);

// The files a text describes; a file without a section in the text stays absent. Throws
// std::runtime_error("line N: ...") for the first line that is wrong.
Board Make(std::string_view text);

}  // namespace boardtext
