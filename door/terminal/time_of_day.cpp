/*
 * Wraps the platform's wall clock, monotonic clock and wait. inactivityDeadline and deadlinePassed
 * both count whole monotonic seconds, so a deadline from one suits the other.
 */
#include "door/terminal/time_of_day.h"

#include <cstdio>

#include "door/session/door_session.h"
#include "lowio/hw/platform.h"

namespace door::detail {

int secondsOfDay() { return lowio::hw::platform().clock->wallTime().secondsSinceMidnight(); }

std::string clockText() {
  const auto t = lowio::hw::platform().clock->wallTime();
  // The remainders keep each number to two digits, so five characters and the NUL fit.
  char text[8];
  std::snprintf(text, sizeof text, "%02d:%02d", t.hour % 100, t.minute % 100);
  return text;
}

std::chrono::nanoseconds monotonicNow() { return lowio::hw::platform().clock->monotonic(); }

long long monotonicSeconds() {
  return std::chrono::duration_cast<std::chrono::seconds>(monotonicNow()).count();
}

int inactivityDeadline() {
  return static_cast<int>(monotonicSeconds() + door::session().inactivitySeconds);
}

// Strikes on the second itself: a deadline of 300 has passed at 300.
bool deadlinePassed(int deadline) { return monotonicSeconds() >= deadline; }

void waitFor(std::chrono::nanoseconds d) { lowio::hw::platform().wait->waitFor(d); }

}  // namespace door::detail
