// The one place where the program blocks.
//
// The foreground (line input, pauses, waiting for the transmit ring to
// drain) never spins: when it has nothing to do it calls waitFor(), which
// returns when something may have changed for it (a local key arrived, a
// UART "interrupt" or a timer tick ran, a signal came in) or when maxWait
// has passed, whichever is first. Callers re-check their own conditions
// after every return; a return does not promise that anything happened.
#pragma once

#include <chrono>

namespace lowio::hw {

class EventWait {
 public:
  virtual ~EventWait() = default;
  virtual void waitFor(std::chrono::nanoseconds maxWait) = 0;
};

}  // namespace lowio::hw
