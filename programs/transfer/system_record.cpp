#include "system_record.h"

#include <string>
#include <string_view>

#include "platform.h"
#include "user_record.h"

namespace bbsrank {
namespace {

constexpr std::string_view kSystemFileName = "bbs.dat";
constexpr std::string_view kShownName = "BBS.DAT";

}  // namespace

Failure ReadSystemRecord(SystemRecord& record) {
  InputFile file;
  if (SysError error = file.Open(FindInCurrentDir(kSystemFileName))) {
    return IoFailure(FileRole::SystemFile, FileStep::Open, kShownName, error);
  }
  // A FIFO or a terminal under the name would hold the run at its read.
  if (!file.IsRegularFile()) {
    return IoFailure(FileRole::SystemFile, FileStep::Open, kShownName, kNotRegularFile);
  }
  std::size_t got = 0;
  if (SysError error = file.ReadFull(record.bytes, got)) {
    return IoFailure(FileRole::SystemFile, FileStep::Read, kShownName, error);
  }
  if (got < record.bytes.size()) {
    return ShortRead(FileRole::SystemFile, kShownName,
                     "incomplete record (" + std::to_string(got) + " of " +
                         std::to_string(kSystemRecordSize) + " bytes)");
  }
  return {};
}

std::int32_t CounterOf(const SystemRecord& record, SystemCounter counter) {
  return Int32At(record.bytes, static_cast<std::size_t>(counter));
}

}  // namespace bbsrank
