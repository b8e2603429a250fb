#include "system_and_clock.h"

#include "period.h"

namespace bbsrank {

Failure SystemAndClock::System(SystemRecord& record) {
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

const ClockReading& SystemAndClock::Clock() {
  if (!clock_) clock_ = ReadLocalClock();
  return *clock_;
}

}  // namespace bbsrank
