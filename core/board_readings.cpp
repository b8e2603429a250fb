#include "definition.h"
#include "period.h"
#include "system_record.h"

namespace bbsrank {

Failure BoardReadings::System(SystemRecord& record) {
  if (!system_read_) {
    system_failure_ = ReadSystemRecord(system_);
    if (!system_failure_ && !since_.empty()) {
      SystemRecord then;
      system_failure_ = ReadSystemRecord(then, since_);
      if (!system_failure_) GrowSystemRecord(system_, then);
    }
    system_read_ = true;
  }
  record = system_;
  return system_failure_;
}

const ClockReading& BoardReadings::Clock() {
  if (!clock_) clock_ = ReadLocalClock();
  return *clock_;
}

}  // namespace bbsrank
