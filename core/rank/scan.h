// The ranking scan: one pass over the user file, in file order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "base/failure.h"
#include "board/board_files.h"
#include "board/user_record.h"
#include "platform/platform.h"
#include "rank/rank_table.h"

namespace bbsrank {

// A counter summed over every record, skipped ones included; 64 bits, so that a big board
// cannot wrap.
struct RecordSum {
  Counter counter = Counter::Calls;
  std::int64_t total = 0;
};

class LeaveOut;
class PeriodGrowth;

// Reads the user file, open as `file` (the file that was checked), once, in file order, in
// large blocks: every record is offered to each table and added to each sum. Several tables
// ranked in one pass come out exactly as if each had a pass of its own. Fails with error 100
// when the file is empty or ends in a partial record (the whole records before it have been
// scanned), else as the read failed. With `period`, each record's counters are first turned
// into their growths since the period's snapshot, read side by side. With `leave_out`, a
// record it leaves out (after that pairing) is offered to no table and added to no sum.
Failure ScanUsers(InputFile& file, std::span<RankTable* const> tables,
                  std::span<RecordSum> sums = {}, PeriodGrowth* period = nullptr,
                  LeaveOut* leave_out = nullptr);

}  // namespace bbsrank
