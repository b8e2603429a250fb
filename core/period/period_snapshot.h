// A period bulletin's run: the snapshot taken when the period began, both of its files. The
// scan grows the board's user records through it, and the bulletins that show BBS.DAT's
// totals grow them through it, so that the run has one value for "since the snapshot".
#pragma once

#include <string>
#include <string_view>

#include "base/failure.h"
#include "board/system_record.h"
#include "period/period.h"

namespace bbsrank {

struct Period {
  std::string directory;  // the snapshot's, as the command line gave it
  PeriodGrowth users;     // its USERS.DAT, paired with the board's as the scan reads it

  // Opens the snapshot's USERS.DAT in `snapshot_directory` (see PeriodGrowth::Open), which
  // must not be `board`, the board's own.
  Failure Open(std::string_view snapshot_directory, const InputFile& board);

  // The board's BBS.DAT totals in `now` become their growths since the snapshot's BBS.DAT.
  Failure GrowSystem(SystemRecord& now) const;
};

}  // namespace bbsrank
