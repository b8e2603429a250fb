// The ranking scan: one pass over the user file, in file order.
#pragma once

#include <cstddef>
#include <functional>
#include <initializer_list>
#include <span>

#include "failure.h"
#include "rank_table.h"
#include "user_record.h"

namespace bbsrank {

// Called once for every record read, after its ranking step, skipped records included.
using RecordStep = std::function<void(const UserRecord&)>;

// Reads the user file once, in file order, and hands each block of whole records to
// `block_step`. Fails with error 100 when the file is empty or ends in a partial record
// (after the whole records before it have been handed over).
using RecordBlockStep = std::function<void(std::span<const unsigned char> records)>;
Failure ReadUserRecords(const RecordBlockStep& block_step);

// Offers every record of the user file to each table, then runs `step` on it. Several
// tables ranked in one pass come out exactly as if each had a pass of its own. Fails as
// ReadUserRecords does. A template, so that the step is compiled into the record loop.
template <typename Step>
Failure ScanUsers(std::initializer_list<RankTable*> tables, const Step& step) {
  const Failure failure = ReadUserRecords([&](std::span<const unsigned char> records) {
    for (std::size_t at = 0; at < records.size(); at += kUserRecordSize) {
      const UserRecord record{records.subspan(at).template first<kUserRecordSize>()};
      for (RankTable* table : tables) table->Offer(record);
      step(record);
    }
    for (RankTable* table : tables) table->EndBlock();
  });
  if (failure) return failure;
  for (RankTable* table : tables) table->Finish();
  return {};
}

inline Failure ScanUsers(std::initializer_list<RankTable*> tables) {
  return ScanUsers(tables, [](const UserRecord&) {});
}

// A step held in a std::function may be empty: then there is none.
inline Failure ScanUsers(std::initializer_list<RankTable*> tables, const RecordStep& step) {
  if (!step) return ScanUsers(tables);
  return ScanUsers<RecordStep>(tables, step);
}

}  // namespace bbsrank
