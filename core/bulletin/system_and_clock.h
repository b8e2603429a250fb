// BBS.DAT's record and the clock, which some bulletins show.
#pragma once

#include <optional>

#include "base/failure.h"
#include "board/clock.h"
#include "board/system_record.h"

namespace bbsrank {
struct Period;
}  // namespace bbsrank

namespace bbsrank {

// What the bulletins of one run share: each is read when a bulletin first needs it, once.
class SystemAndClock {
 public:
  // `period`: the snapshot of a period bulletin's run (none for an all-time run); `clock`: the
  // reading the bulletins show (none: the clock is read when first asked for).
  explicit SystemAndClock(const Period* period = nullptr, const ClockReading* clock = nullptr)
      : period_(period) {
    if (clock != nullptr) clock_ = *clock;
  }

  // The first record of BBS.DAT, for a period its totals' growths since the snapshot's; a
  // failure to read it is kept, and every bulletin that asks again gets it.
  Failure System(SystemRecord& record);
  // One clock reading for the whole run.
  const ClockReading& Clock();

 private:
  const Period* period_;
  bool system_read_ = false;
  Failure system_failure_;
  SystemRecord system_;
  std::optional<ClockReading> clock_;
};

}  // namespace bbsrank
