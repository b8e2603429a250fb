#include "bulletin/system_and_clock.h"

#include "period/period_snapshot.h"

namespace bbsrank {

Failure SystemAndClock::System(SystemRecord& record) {
  if (!system_read_) {
    system_failure_ = ReadSystemRecord(system_);
    if (!system_failure_ && period_ != nullptr) system_failure_ = period_->GrowSystem(system_);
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
