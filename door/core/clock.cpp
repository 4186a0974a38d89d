/*
 * Reads wall time for the time of day and monotonic time for deadlines, keeping no state.
 */
#include "door/core/clock.h"

#include <cstdio>

#include "door/core/door_session.h"
#include "lowio/hw/platform.h"

namespace door {

lowio::hw::WallTime wallTime() { return lowio::hw::platform().clock->wallTime(); }

std::string timeOfDay(const lowio::hw::WallTime& t) {
  char text[8];
  // The remainders cap each field at two digits; even "-99:-99" fits with its terminator.
  std::snprintf(text, sizeof text, "%02d:%02d", t.hour % 100, t.minute % 100);
  return text;
}

void pauseFor(std::chrono::nanoseconds duration) {
  const auto deadline = detail::monotonicNow() + duration;
  // A wait may end early, so the time left is recomputed from the fixed deadline.
  for (auto now = detail::monotonicNow(); now < deadline; now = detail::monotonicNow()) {
    detail::waitFor(deadline - now);
  }
}

}  // namespace door

namespace door::detail {

int secondsOfDay() { return wallTime().secondsSinceMidnight(); }

std::string clockText() { return timeOfDay(wallTime()); }

std::chrono::nanoseconds monotonicNow() { return lowio::hw::platform().clock->monotonic(); }

long long monotonicSeconds() { return std::chrono::duration_cast<std::chrono::seconds>(monotonicNow()).count(); }

// Fractions are dropped: at 100.9 s with 60 s allowed, the deadline is 160, reached after 59.1 s.
int inactivityDeadline() { return static_cast<int>(monotonicSeconds() + door::session().inactivitySeconds); }

bool deadlinePassed(int deadline) { return monotonicSeconds() >= deadline; }

void waitFor(std::chrono::nanoseconds d) { lowio::hw::platform().wait->waitFor(d); }

}  // namespace door::detail
