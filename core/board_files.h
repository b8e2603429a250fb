// The board's files by name: how the programs open them and how the console spells them.
#pragma once

#include <string>
#include <string_view>

#include "failure.h"
#include "platform.h"

namespace bbsrank {

// The programs open the board's files by lower-case names; the file system's letter case
// does not matter. The console spells them in capitals.
inline constexpr std::string_view kUserFileName = "users.dat";
inline constexpr std::string_view kUserFileShown = "USERS.DAT";
inline constexpr std::string_view kSystemFileName = "bbs.dat";
inline constexpr std::string_view kSystemFileShown = "BBS.DAT";

// A file name as the console messages spell it.
std::string UpperCase(std::string_view name);

// A file's name as the console spells it, after the directory it is in when that is not the
// current one.
std::string ShownIn(std::string_view directory, std::string_view shown);

// How a board file that a run reads was found.
struct BoardFileOpen {
  bool missing = false;  // no entry of that name, in any letter case (or an empty name)
  Failure failure;       // there, but it cannot be opened or is not a regular file
};

// Opens the board file `name` in `directory` ("" for the current one) for reading into
// `file`, its name found without regard to letter case.
BoardFileOpen OpenBoardFile(InputFile& file, std::string_view name, FileRole role,
                            std::string_view directory = {});

}  // namespace bbsrank
