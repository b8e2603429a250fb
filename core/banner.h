// Banner files, and whether a board file is there to be read.
#pragma once

#include <span>
#include <string_view>

#include "bulletin.h"
#include "failure.h"
#include "platform.h"

namespace bbsrank {

// True for a regular file that can be opened for reading (its name found without regard
// to letter case); false for an empty name, a missing or unreadable file, a directory.
bool FileExists(std::string_view name);

// How a board file that a run reads was found.
struct BoardFileOpen {
  bool missing = false;  // no entry of that name, in any letter case
  Failure failure;       // there, but it cannot be opened or is not a regular file
};

// Opens the board file `name` (found without regard to letter case) for reading into `file`.
BoardFileOpen OpenBoardFile(InputFile& file, std::string_view name, FileRole role);

// Copies the first of `names` that is there to the bulletin line by line, each line ended by
// CR LF. Lines end at CR LF, CR or LF; a Ctrl-Z ends the banner. When none is there, the
// console names the last and the bulletin starts without a banner; a banner that is there
// but cannot be opened or is not a regular file is a failure, whatever comes after it.
Failure CopyBanner(Bulletin& bulletin, std::span<const std::string_view> names);
Failure CopyBanner(Bulletin& bulletin, std::string_view name);

}  // namespace bbsrank
