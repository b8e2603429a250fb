#include "period/period_snapshot.h"

namespace bbsrank {

Failure Period::Open(std::string_view snapshot_directory, const InputFile& board) {
  directory = snapshot_directory;
  if (Failure failure = users.Open(snapshot_directory)) return failure;
  return users.RefuseTheBoardsOwn(board);
}

Failure Period::GrowSystem(SystemRecord& now) const {
  SystemRecord then;
  if (Failure failure = ReadSystemRecord(then, directory)) return failure;
  GrowSystemRecord(now, then);
  return {};
}

}  // namespace bbsrank
