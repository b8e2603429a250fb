// The board's files by name: how the programs open them and how the console spells them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/failure.h"
#include "board/record_layout.h"
#include "platform/platform.h"

namespace bbsrank {

// The programs open the board's files by lower-case names; the file system's letter case
// does not matter. The console spells the user file and the system file in capitals, and so
// does a stderr line when no file of that name is there.
inline constexpr std::string_view kUserFileName = "users.dat";
inline constexpr std::string_view kUserFileShown = "USERS.DAT";
inline constexpr std::string_view kSystemFileName = "bbs.dat";
inline constexpr std::string_view kSystemFileShown = "BBS.DAT";

// The user file is read this many records at a time, by the scan and beside it the period's
// snapshot: one read call serves hundreds of records, as many bytes as cat reads at a time.
inline constexpr std::size_t kRecordsPerBlock = 360;

// The detail of a short read of the user file: `got` bytes of a record that starts at byte
// `offset`.
std::string IncompleteRecord(std::uint64_t offset, std::size_t got);

// A file's name as the console spells it, after the directory it is in when that is not the
// current one.
std::string ShownIn(std::string_view directory, std::string_view shown);

// The failure of a look-up whose directory could not be listed (FoundPath::error), at `step`
// of the file's role: the file may be there under another spelling, so it is not reported
// as missing.
Failure ListingFailure(FileRole role, FileStep step, const FoundPath& found);

// Opens `path` for reading into `file`, and checks that it is a regular file: a FIFO or a
// terminal under the name would hold the run at its first read. The open's error, or
// kNotRegularFile.
SysError OpenRegularFile(InputFile& file, const std::string& path);

// Opens the board file `name` in `directory` ("" for the current one) for reading into
// `file`, its name found without regard to letter case, as OpenRegularFile does. The failure
// names the file as found; it is kFileNotFound (IsMissing) when no entry of that name is there
// in any letter case, or the name is empty, and the listing's error (ListingFailure) when the
// directory could not be searched for it.
Failure OpenBoardFile(InputFile& file, std::string_view name, FileRole role,
                      std::string_view directory = {});

// True for a failure to open a file that is not there at all.
inline bool IsMissing(const Failure& failure) {
  return failure.dos_number == kFileNotFound;
}

}  // namespace bbsrank
