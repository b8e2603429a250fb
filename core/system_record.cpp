#include "system_record.h"

#include <string>
#include <string_view>

#include "board_files.h"
#include "platform.h"
#include "user_record.h"

namespace bbsrank {

Failure ReadSystemRecord(SystemRecord& record, std::string_view directory) {
  InputFile file;
  const std::string found = FindInDirectory(directory, kSystemFileName);
  if (SysError error = file.Open(found)) {
    return IoFailure(FileRole::SystemFile, FileStep::Open,
                     NameOnDisk(found, ShownIn(directory, kSystemFileShown), error), error);
  }
  // A FIFO or a terminal under the name would hold the run at its read.
  if (!file.IsRegularFile()) {
    return IoFailure(FileRole::SystemFile, FileStep::Open, found, kNotRegularFile);
  }
  std::size_t got = 0;
  if (SysError error = file.ReadFull(record.bytes, got)) {
    return IoFailure(FileRole::SystemFile, FileStep::Read, found, error);
  }
  if (got < record.bytes.size()) {
    return ShortRead(FileRole::SystemFile, found,
                     "incomplete record (" + std::to_string(got) + " of " +
                         std::to_string(kSystemRecordSize) + " bytes)");
  }
  return {};
}

std::int32_t CounterOf(const SystemRecord& record, SystemCounter counter) {
  return Int32At(record.bytes, static_cast<std::size_t>(counter));
}

}  // namespace bbsrank
