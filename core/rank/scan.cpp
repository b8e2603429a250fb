#include "rank/scan.h"

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "board/board_files.h"
#include "period/period.h"
#include "platform/platform.h"
#include "rank/leave_out.h"
#include "rank/rank_table_loops.h"

namespace bbsrank {
namespace {

// Records per pass of the tables: 11 KiB, well inside the first-level data cache.
constexpr std::size_t kRecordsPerRun = 32;

}  // namespace

// Which sums ride along a table's first loop, and which take loops of their own.
struct SumPlan {
  std::vector<std::int64_t*> riding;  // by table: the total its keys are added to, or null
  std::vector<RecordSum*> alone;

  // A sum over a counter that some table ranks by rides along the first such table.
  SumPlan(std::span<RankTable* const> tables, std::span<RecordSum> sums)
      : riding(tables.size(), nullptr) {
    for (RecordSum& sum : sums) {
      std::size_t t = 0;
      while (t < tables.size() && (riding[t] != nullptr || tables[t]->key() != sum.counter)) ++t;
      if (t < tables.size()) {
        riding[t] = &sum.total;
      } else {
        alone.push_back(&sum);
      }
    }
  }
};

// The tables' side of the scan: the steps that only the scan takes.
struct TableScan {
  // Table by table, and sum by sum, over runs of records short enough to stay in the
  // fastest cache: each pass is a short loop with what it compares and adds in registers.
  static void Block(std::span<RankTable* const> tables, const SumPlan& sums,
                    std::span<const unsigned char> records, std::uint64_t first,
                    LeaveOut* leave_out) {
    constexpr std::size_t kRun = kRecordsPerRun * kUserRecordSize;
    for (std::size_t start = 0; start < records.size(); start += kRun) {
      const std::span<const unsigned char> run =
          records.subspan(start, std::min(kRun, records.size() - start));
      if (leave_out == nullptr) {
        Offer(tables, sums, run);
        continue;
      }
      // The records between those left out, still in place in the block, so that each keeps
      // the file position that breaks its ties.
      std::size_t from = 0;
      for (std::size_t at = 0; at < run.size(); at += kUserRecordSize) {
        if (!leave_out->Leaves(&run[at])) continue;
        if (at > from) Offer(tables, sums, run.subspan(from, at - from));
        from = at + kUserRecordSize;
      }
      if (run.size() > from) Offer(tables, sums, run.subspan(from));
    }
    for (RankTable* table : tables) table->EndBlock(records.data(), first);
  }

  // A run of at most kRecordsPerRun records, to every table and sum.
  static void Offer(std::span<RankTable* const> tables, const SumPlan& sums,
                    std::span<const unsigned char> run) {
    for (std::size_t t = 0; t < tables.size(); ++t) tables[t]->OfferRecords(run, sums.riding[t]);
    for (RecordSum* sum : sums.alone) {
      const auto offset = OffsetOf(sum->counter);
      std::int64_t total = 0;
      for (std::size_t at = 0; at < run.size(); at += kUserRecordSize) {
        total += Int32At(run, at + offset);
      }
      sum->total += total;
    }
  }

  // Records offered out of file order, each with its position.
  static void Late(std::span<RankTable* const> tables, std::span<RecordSum> sums,
                   PeriodGrowth& period, LeaveOut* leave_out) {
    const std::span<const LateRecord> late = period.Late();
    if (leave_out != nullptr) {
      // With names left out, each record is checked and offered on its own.
      for (const LateRecord& record : late) {
        if (leave_out->Leaves(record.bytes.data())) continue;
        for (RankTable* table : tables) table->OfferLate(record.bytes.data(), record.position);
        for (RecordSum& sum : sums) {
          sum.total += Int32At(record.bytes.data(), OffsetOf(sum.counter));
        }
      }
      period.ClearLate();
      return;
    }
    // Table by table, so that each keeps its places in cache over the whole batch.
    const std::span<const LateFigures> figures = period.Figures();
    for (RankTable* table : tables) {
      if (!late.empty()) table->OfferLateRecords(late);
      if (!figures.empty()) table->OfferLateFigures(figures);
    }
    for (RecordSum& sum : sums) {
      const auto offset = OffsetOf(sum.counter);
      const std::size_t index = GrowingIndex(sum.counter);
      std::int64_t total = 0;
      for (const LateRecord& record : late) total += Int32At(record.bytes.data(), offset);
      for (const LateFigures& record : figures) total += record.growths[index];
      sum.total += total;
    }
    period.ClearLate();
  }

  // The places that late records took by their figures: their records are read back from the
  // board by position, a run of them close together in one read, and give them their texts.
  static Failure ReadBackTexts(std::span<RankTable* const> tables, InputFile& file,
                               const std::string& shown, std::span<unsigned char> buffer) {
    std::vector<std::uint64_t> positions(tables.size() * kMaxPlaces);
    std::size_t count = 0;
    for (RankTable* table : tables) table->TextsToReadBack(positions, count);
    positions.resize(count);
    std::sort(positions.begin(), positions.end());
    positions.erase(std::unique(positions.begin(), positions.end()), positions.end());
    constexpr std::uint64_t kGap = 16;
    const std::size_t room = buffer.size() / kUserRecordSize;
    for (std::size_t i = 0; i < positions.size();) {
      const std::uint64_t from = positions[i];
      std::size_t j = i + 1;
      while (j < positions.size() && positions[j] - positions[j - 1] <= kGap &&
             positions[j] - from < room) {
        ++j;
      }
      const std::size_t records = static_cast<std::size_t>(positions[j - 1] - from) + 1;
      std::size_t got = 0;
      if (SysError error =
              file.ReadAt(from * kUserRecordSize, buffer.first(records * kUserRecordSize), got)) {
        return IoFailure(FileRole::UserFile, FileStep::Read, shown, error);
      }
      for (; i < j; ++i) {
        const std::size_t at = static_cast<std::size_t>(positions[i] - from) * kUserRecordSize;
        if (at + kUserRecordSize > got) {
          return ShortRead(
              FileRole::UserFile, shown,
              IncompleteRecord(positions[i] * kUserRecordSize, got > at ? got - at : 0));
        }
        for (RankTable* table : tables) table->TakeTexts(buffer.data() + at, positions[i]);
      }
    }
    return {};
  }

  static void Finish(std::span<RankTable* const> tables) {
    for (RankTable* table : tables) table->Finish();
  }
};

Failure ScanUsers(InputFile& file, std::span<RankTable* const> tables, std::span<RecordSum> sums,
                  PeriodGrowth* period, LeaveOut* leave_out) {
  // A failure names the file as it is on disk.
  const auto shown = [] { return FindInCurrentDir(kUserFileName); };
  std::array<unsigned char, kUserRecordSize * kRecordsPerBlock> block;
  std::uint64_t offset = 0;
  const SumPlan plan(tables, sums);
  // With names left out, each late record is checked on its name: those come back whole.
  if (period != nullptr) {
    period->ReadBackFrom(file, shown(),
                         leave_out != nullptr ? LateForm::kWholeRecords : LateForm::kFigures);
  }
  for (;;) {
    std::size_t got = 0;
    if (SysError error = file.ReadFull(block, got)) {
      return IoFailure(FileRole::UserFile, FileStep::Read, shown(), error);
    }
    const std::size_t whole = got - got % kUserRecordSize;
    if (whole > 0) {
      const std::span<unsigned char> records = std::span(block).first(whole);
      const std::uint64_t first = offset / kUserRecordSize;
      if (period != nullptr) {
        if (Failure failure = period->Grow(records, first)) return failure;
      }
      TableScan::Block(tables, plan, records, first, leave_out);
      if (period != nullptr) TableScan::Late(tables, sums, *period, leave_out);
    }
    offset += whole;
    // The first read is made before any end test, so an empty file is a short read too.
    if (got != whole || offset == 0) {
      return ShortRead(FileRole::UserFile, shown(), IncompleteRecord(offset, got - whole));
    }
    if (got < block.size()) break;
  }
  if (period != nullptr) {
    // A step at a time, so that the records paired or found new at the end are never all
    // held at once.
    while (!period->Done()) {
      if (Failure failure = period->FinishStep()) return failure;
      TableScan::Late(tables, sums, *period, leave_out);
    }
    if (Failure failure = TableScan::ReadBackTexts(tables, file, shown(), block)) return failure;
  }
  TableScan::Finish(tables);
  return {};
}

}  // namespace bbsrank
