// The board's files by name: how the programs open them and how the console spells them.
#pragma once

#include <string>
#include <string_view>

#include "failure.h"
#include "platform.h"

namespace bbsrank {

// The programs open the board's files by lower-case names; the file system's letter case
// does not matter. The console spells the user file and the system file in capitals, and so
// does a stderr line when no file of that name is there.
inline constexpr std::string_view kUserFileName = "users.dat";
inline constexpr std::string_view kUserFileShown = "USERS.DAT";
inline constexpr std::string_view kSystemFileName = "bbs.dat";
inline constexpr std::string_view kSystemFileShown = "BBS.DAT";

// The name a stderr line gives a file that failed to open: `found`, as the lookup spelled it
// (the name on disk when there is one), or `shown` when the open found no such file.
std::string NameOnDisk(const std::string& found, std::string_view shown, SysError open_error);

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
