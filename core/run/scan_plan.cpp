#include "run/scan_plan.h"

#include <algorithm>
#include <array>

namespace bbsrank {
namespace {

// The places every bulletin ranks: the place count, or its fixed lists.
int PlacesOf(const BulletinDefinition& bulletin, int place_count) {
  return TakesPlaceCount(bulletin) ? place_count : bulletin.fixed_places;
}

// The index of a table in `pool` that serves `wanted` too, after widening it, or a new one.
// Equal keys stand in file order, so a table's first places are those of a shorter table
// of the same key and skip rule; the extra texts and the carried counter are read only by
// the bulletins that asked for them.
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

std::size_t ShareSum(std::vector<RecordSum>& pool, Counter counter) {
  for (std::size_t i = 0; i < pool.size(); ++i) {
    if (pool[i].counter == counter) return i;
  }
  pool.push_back(RecordSum{.counter = counter, .total = 0});
  return pool.size() - 1;
}

}  // namespace

Failure ScanForBulletins(InputFile& users, std::span<const BulletinDefinition* const> bulletins,
                         int place_count, PeriodGrowth* period, LeaveOut* leave_out,
                         ScanResult& scanned) {
  std::vector<RankOptions> options;
  std::vector<std::array<std::size_t, kMaxTables>> table_of(bulletins.size());
  std::vector<std::array<std::size_t, kMaxSums>> sum_of(bulletins.size());
  for (std::size_t b = 0; b < bulletins.size(); ++b) {
    const BulletinDefinition& bulletin = *bulletins[b];
    for (std::size_t t = 0; t < kMaxTables; ++t) {
      if (!bulletin.tables[t]) continue;
      RankOptions placed = *bulletin.tables[t];
      placed.places = PlacesOf(bulletin, place_count);
      table_of[b][t] = ShareTable(options, placed);
    }
    for (std::size_t s = 0; s < kMaxSums; ++s) {
      if (bulletin.sums[s]) sum_of[b][s] = ShareSum(scanned.sums, *bulletin.sums[s]);
    }
  }
  scanned.tables.reserve(options.size());
  for (const RankOptions& table : options) scanned.tables.emplace_back(table);
  std::vector<RankTable*> tables;
  for (RankTable& table : scanned.tables) tables.push_back(&table);
  if (Failure failure = ScanUsers(users, tables, scanned.sums, period, leave_out)) return failure;

  for (std::size_t b = 0; b < bulletins.size(); ++b) {
    const BulletinDefinition& bulletin = *bulletins[b];
    Ranking ranking;
    ranking.places = PlacesOf(bulletin, place_count);
    for (std::size_t t = 0; t < kMaxTables; ++t) {
      if (bulletin.tables[t]) ranking.tables[t] = &scanned.tables[table_of[b][t]];
    }
    for (std::size_t s = 0; s < kMaxSums; ++s) {
      if (bulletin.sums[s]) ranking.sums[s] = scanned.sums[sum_of[b][s]].total;
    }
    scanned.rankings.push_back(ranking);
  }
  return {};
}

}  // namespace bbsrank
