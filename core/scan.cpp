#include "scan.h"

#include <array>
#include <string>

#include "platform.h"

namespace bbsrank {
namespace {

constexpr std::string_view kShownName = "USERS.DAT";

// Large blocks of whole records: one read call serves hundreds of records.
constexpr std::size_t kRecordsPerBlock = 360;

std::string IncompleteRecord(std::uint64_t offset, std::size_t got) {
  return "incomplete record at byte " + std::to_string(offset) + " (" + std::to_string(got) +
         " of " + std::to_string(kUserRecordSize) + " bytes)";
}

}  // namespace

Failure ReadUserRecords(const RecordBlockStep& block_step) {
  InputFile file;
  if (SysError error = file.Open(FindInCurrentDir(kUserFileName))) {
    return IoFailure(FileRole::UserFile, FileStep::Open, kShownName, error);
  }

  std::array<unsigned char, kUserRecordSize * kRecordsPerBlock> block;
  std::uint64_t offset = 0;
  for (;;) {
    std::size_t got = 0;
    if (SysError error = file.ReadFull(block, got)) {
      return IoFailure(FileRole::UserFile, FileStep::Read, kShownName, error);
    }
    const std::size_t whole = got - got % kUserRecordSize;
    if (whole > 0) block_step(std::span<const unsigned char>(block).first(whole));
    offset += whole;
    // The first read is made before any end test, so an empty file is a short read too.
    if (got != whole || offset == 0) {
      return ShortRead(FileRole::UserFile, kShownName, IncompleteRecord(offset, got - whole));
    }
    if (got < block.size()) return {};
  }
}

}  // namespace bbsrank
