#include "period/period_snapshot.h"

namespace bbsrank {

Failure Period::Open(std::string_view snapshot_directory) {
  directory = snapshot_directory;
  return users.Open(snapshot_directory);
}

Failure Period::GrowSystem(SystemRecord& now) const {
  SystemRecord then;
  if (Failure failure = ReadSystemRecord(then, directory)) return failure;
  GrowSystemRecord(now, then);
  return {};
}

}  // namespace bbsrank
