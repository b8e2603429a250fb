#include "board/system_record.h"

#include <string>
#include <string_view>

#include "board/board_files.h"
#include "board/user_record.h"
#include "platform/platform.h"

namespace bbsrank {

Failure ReadSystemRecord(SystemRecord& record, std::string_view directory) {
  InputFile file;
  if (Failure failure = OpenBoardFile(file, kSystemFileName, FileRole::SystemFile, directory)) {
    // No file of the name: named as the console spells it.
    if (IsMissing(failure)) failure.file = ShownIn(directory, kSystemFileShown);
    return failure;
  }
  // A failure names the file as it is on disk, looked up again only then.
  std::size_t got = 0;
  if (SysError error = file.ReadFull(record.bytes, got)) {
    return IoFailure(FileRole::SystemFile, FileStep::Read,
                     FindInDirectory(directory, kSystemFileName), error);
  }
  if (got < record.bytes.size()) {
    return ShortRead(FileRole::SystemFile, FindInDirectory(directory, kSystemFileName),
                     "incomplete record (" + std::to_string(got) + " of " +
                         std::to_string(kSystemRecordSize) + " bytes)");
  }
  return {};
}

std::int32_t CounterOf(const SystemRecord& record, SystemCounter counter) {
  return Int32At(record.bytes, OffsetOf(counter));
}

}  // namespace bbsrank
