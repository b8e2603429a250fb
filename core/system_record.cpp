#include "system_record.h"

#include <string>
#include <string_view>

#include "board_files.h"
#include "platform.h"
#include "user_record.h"

namespace bbsrank {

Failure ReadSystemRecord(SystemRecord& record, std::string_view directory) {
  const std::string shown = ShownIn(directory, kSystemFileShown);
  InputFile file;
  if (SysError error = file.Open(FindInDir(directory, kSystemFileName))) {
    return IoFailure(FileRole::SystemFile, FileStep::Open, shown, error);
  }
  // A FIFO or a terminal under the name would hold the run at its read.
  if (!file.IsRegularFile()) {
    return IoFailure(FileRole::SystemFile, FileStep::Open, shown, kNotRegularFile);
  }
  std::size_t got = 0;
  if (SysError error = file.ReadFull(record.bytes, got)) {
    return IoFailure(FileRole::SystemFile, FileStep::Read, shown, error);
  }
  if (got < record.bytes.size()) {
    return ShortRead(FileRole::SystemFile, shown,
                     "incomplete record (" + std::to_string(got) + " of " +
                         std::to_string(kSystemRecordSize) + " bytes)");
  }
  return {};
}

std::int32_t CounterOf(const SystemRecord& record, SystemCounter counter) {
  return Int32At(record.bytes, static_cast<std::size_t>(counter));
}

}  // namespace bbsrank
