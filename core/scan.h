// The ranking scan: one pass over the user file, in file order.
#pragma once

#include <functional>
#include <initializer_list>

#include "failure.h"
#include "rank_table.h"
#include "user_record.h"

namespace bbsrank {

// Called once for every record read, after its ranking step, skipped records included.
using RecordStep = std::function<void(const UserRecord&)>;

// Offers every record of the user file to each table, then runs `step` on it. Several
// tables ranked in one pass come out exactly as if each had a pass of its own.
// Fails with error 100 when the file is empty or ends in a partial record.
Failure ScanUsers(std::initializer_list<RankTable*> tables, const RecordStep& step = {});

}  // namespace bbsrank
