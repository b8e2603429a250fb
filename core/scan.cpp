#include "scan.h"

#include <array>
#include <string>

#include "board_files.h"
#include "platform.h"

namespace bbsrank {
namespace {

std::string IncompleteRecord(std::uint64_t offset, std::size_t got) {
  return "incomplete record at byte " + std::to_string(offset) + " (" + std::to_string(got) +
         " of " + std::to_string(kUserRecordSize) + " bytes)";
}

}  // namespace

// The tables' side of the scan: the steps that only the scan takes.
struct TableScan {
  static void Block(std::span<RankTable* const> tables, std::span<RecordSum> sums,
                    std::span<const unsigned char> records) {
    for (std::size_t at = 0; at < records.size(); at += kUserRecordSize) {
      const UserRecord record{records.subspan(at).first<kUserRecordSize>()};
      for (RankTable* table : tables) table->Offer(record);
      for (RecordSum& sum : sums) sum.total += CounterOf(record, sum.counter);
    }
    // The texts of the places still held by records of this block are copied before the
    // block is read over.
    for (RankTable* table : tables) table->EndBlock();
  }

  static void Finish(std::span<RankTable* const> tables) {
    for (RankTable* table : tables) table->Finish();
  }
};

Failure ScanUsers(std::span<RankTable* const> tables, std::span<RecordSum> sums) {
  InputFile file;
  if (SysError error = file.Open(FindInCurrentDir(kUserFileName))) {
    return IoFailure(FileRole::UserFile, FileStep::Open, kUserFileShown, error);
  }

  std::array<unsigned char, kUserRecordSize * kRecordsPerBlock> block;
  std::uint64_t offset = 0;
  for (;;) {
    std::size_t got = 0;
    if (SysError error = file.ReadFull(block, got)) {
      return IoFailure(FileRole::UserFile, FileStep::Read, kUserFileShown, error);
    }
    const std::size_t whole = got - got % kUserRecordSize;
    if (whole > 0)
      TableScan::Block(tables, sums, std::span<const unsigned char>(block).first(whole));
    offset += whole;
    // The first read is made before any end test, so an empty file is a short read too.
    if (got != whole || offset == 0) {
      return ShortRead(FileRole::UserFile, kUserFileShown, IncompleteRecord(offset, got - whole));
    }
    if (got < block.size()) break;
  }
  TableScan::Finish(tables);
  return {};
}

}  // namespace bbsrank
