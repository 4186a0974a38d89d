// The door's readings of the clock (private to door/terminal and
// door/prompts). The time of day comes from the platform's wall clock;
// deadlines that must survive midnight (keyboard inactivity, pauses, the
// transmit watchdog) count on the monotonic clock instead.
#pragma once

#include <chrono>
#include <string>

namespace door::detail {

// Seconds since midnight, 0..86399.
int secondsOfDay();
// "HH:MM", 24-hour clock.
std::string clockText();
// Whole seconds on the monotonic clock (an arbitrary start, never goes back).
long long monotonicSeconds();
std::chrono::nanoseconds monotonicNow();
// The keyboard inactivity deadline from now: monotonic seconds plus the
// session's inactivitySeconds. Counting on the monotonic clock lets a
// deadline that falls after midnight strike on time.
int inactivityDeadline();
bool deadlinePassed(int deadline);
// Blocks until something may have changed or d has passed.
void waitFor(std::chrono::nanoseconds d);

}  // namespace door::detail
