// The machine's clocks: CLOCK_MONOTONIC for deadlines and ticks, the local
// wall clock (with the system's time zone) for the time of day and date.
#pragma once

#include "lowio/hw/clock.h"

namespace lowio::host {

class SystemClock : public hw::Clock {
 public:
  std::chrono::nanoseconds monotonic() const override;
  hw::WallTime wallTime() const override;
};

}  // namespace lowio::host
