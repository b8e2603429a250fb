// The board's files by name: how the programs open them and how the console spells them.
#pragma once

#include <string>
#include <string_view>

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

// Opens a regular file for reading, its name found without regard to letter case; false
// for an empty name, a missing or unreadable file, a directory.
bool OpenReadable(InputFile& file, std::string_view name);

// True for a regular file that can be opened for reading (its name found without regard
// to letter case); false for an empty name, a missing or unreadable file, a directory.
bool FileExists(std::string_view name);

}  // namespace bbsrank
