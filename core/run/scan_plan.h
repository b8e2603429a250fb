// The plan of a run's one scan of the user file: the tables and sums of every bulletin, each
// shared by the bulletins that rank or sum the same, and what each bulletin is written from.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <span>
#include <vector>

#include "base/failure.h"
#include "board/user_record.h"
#include "bulletin/definition.h"
#include "platform/platform.h"
#include "rank/rank_table.h"
#include "rank/scan.h"

namespace bbsrank {

class PeriodGrowth;
class LeaveOut;

// Where a bulletin's tables and sums are in its scan's plan.
struct PlannedBulletin {
  int places = 0;  // the length of its lists: the place count, or its fixed lists
  std::array<std::optional<std::size_t>, kMaxTables> tables{};  // by the definition's tables
  std::array<std::optional<std::size_t>, kMaxSums> sums{};      // by the definition's sums
};

// Each table and sum the scan fills once, and each bulletin's share of them.
struct ScanPlan {
  // Equal keys stand in file order, so a table's first places are those of a shorter table of
  // the same key and skip rule: one table serves both, as long as the longer. The second text
  // and the carried counter are read only by the bulletins that asked for them.
  std::vector<RankOptions> tables;
  std::vector<Counter> sums;
  std::vector<PlannedBulletin> bulletins;  // in the order of the bulletins
};

// The plan for `bulletins`, each with `place_count` places unless its lists are fixed. Reads
// nothing.
ScanPlan PlanScan(std::span<const BulletinDefinition* const> bulletins, int place_count);

// What the scan filled: the shared tables and sums, and each bulletin's ranking over them, in
// the order of the bulletins.
struct ScanResult {
  std::vector<RankTable> tables;
  std::vector<RecordSum> sums;
  std::vector<Ranking> rankings;
};

// Runs the planned scan; with `period`, the scan ranks the growths since its snapshot; with
// `leave_out`, the users it names rank and sum nothing.
Failure ScanForPlan(InputFile& users, const ScanPlan& plan, PeriodGrowth* period,
                    LeaveOut* leave_out, ScanResult& scanned);

}  // namespace bbsrank
