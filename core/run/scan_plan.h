// The plan of a run's one scan of the user file: the tables and sums of every bulletin, each
// shared by the bulletins that rank or sum the same, and what each bulletin is written from.
#pragma once

#include <span>
#include <vector>

#include "base/failure.h"
#include "bulletin/definition.h"
#include "period/period.h"
#include "platform/platform.h"
#include "rank/rank_table.h"
#include "rank/scan.h"

namespace bbsrank {

// What the scan filled: the shared tables and sums, and each bulletin's ranking over them, in
// the order of the bulletins.
struct ScanResult {
  std::vector<RankTable> tables;
  std::vector<RecordSum> sums;
  std::vector<Ranking> rankings;
};

// Plans and runs the scan for `bulletins`, each with `place_count` places unless its lists
// are fixed; with `period`, the scan ranks the growths since its snapshot; with `leave_out`,
// the users it names rank and sum nothing.
Failure ScanForBulletins(InputFile& users, std::span<const BulletinDefinition* const> bulletins,
                         int place_count, PeriodGrowth* period, LeaveOut* leave_out,
                         ScanResult& scanned);

}  // namespace bbsrank
