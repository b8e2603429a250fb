#include "run/scan_plan.h"

#include <algorithm>

namespace bbsrank {
namespace {

// The places every bulletin ranks: the place count, or its fixed lists.
int PlacesOf(const BulletinDefinition& bulletin, int place_count) {
  return TakesPlaceCount(bulletin) ? place_count : bulletin.fixed_places;
}

// The index of a table in `pool` that serves `wanted` too, after widening it, or a new one.
std::size_t ShareTable(std::vector<RankOptions>& pool, const RankOptions& wanted) {
  for (std::size_t i = 0; i < pool.size(); ++i) {
    RankOptions& table = pool[i];
    if (table.key != wanted.key || table.honour_skip != wanted.honour_skip) continue;
    if (table.carried && wanted.carried && *table.carried != *wanted.carried) continue;
    table.places = std::max(table.places, wanted.places);
    table.keep_second_text = table.keep_second_text || wanted.keep_second_text;
    if (!table.carried) table.carried = wanted.carried;
    return i;
  }
  pool.push_back(wanted);
  return pool.size() - 1;
}

std::size_t ShareSum(std::vector<Counter>& pool, Counter counter) {
  const auto found = std::find(pool.begin(), pool.end(), counter);
  if (found != pool.end()) return static_cast<std::size_t>(found - pool.begin());
  pool.push_back(counter);
  return pool.size() - 1;
}

}  // namespace

ScanPlan PlanScan(std::span<const BulletinDefinition* const> bulletins, int place_count) {
  ScanPlan plan;
  for (const BulletinDefinition* bulletin : bulletins) {
    PlannedBulletin& planned = plan.bulletins.emplace_back();
    planned.places = PlacesOf(*bulletin, place_count);
    for (std::size_t t = 0; t < kMaxTables; ++t) {
      if (!bulletin->tables[t]) continue;
      RankOptions placed = *bulletin->tables[t];
      placed.places = planned.places;
      planned.tables[t] = ShareTable(plan.tables, placed);
    }
    for (std::size_t s = 0; s < kMaxSums; ++s) {
      if (bulletin->sums[s]) planned.sums[s] = ShareSum(plan.sums, *bulletin->sums[s]);
    }
  }
  return plan;
}

Failure ScanForPlan(InputFile& users, const ScanPlan& plan, PeriodGrowth* period,
                    LeaveOut* leave_out, ScanResult& scanned) {
  scanned.tables.reserve(plan.tables.size());
  for (const RankOptions& table : plan.tables) scanned.tables.emplace_back(table);
  for (Counter counter : plan.sums) {
    scanned.sums.push_back(RecordSum{.counter = counter, .total = 0});
  }
  std::vector<RankTable*> tables;
  for (RankTable& table : scanned.tables) tables.push_back(&table);
  if (Failure failure = ScanUsers(users, tables, scanned.sums, period, leave_out)) return failure;

  for (const PlannedBulletin& planned : plan.bulletins) {
    Ranking ranking;
    ranking.places = planned.places;
    for (std::size_t t = 0; t < kMaxTables; ++t) {
      if (planned.tables[t]) ranking.tables[t] = &scanned.tables[*planned.tables[t]];
    }
    for (std::size_t s = 0; s < kMaxSums; ++s) {
      if (planned.sums[s]) ranking.sums[s] = scanned.sums[*planned.sums[s]].total;
    }
    scanned.rankings.push_back(ranking);
  }
  return {};
}

}  // namespace bbsrank
