// The door's clock: the time of day from the platform's wall clock, and
// waits and deadlines on the monotonic clock (keyboard inactivity, pauses,
// the transmit watchdog), so that a deadline after midnight strikes on
// time. The application takes its clock and its pauses from here too, never
// from the platform.
#pragma once

#include <chrono>
#include <string>

#include "lowio/hw/clock.h"

namespace door {

// Today's date and time of day.
lowio::hw::WallTime wallTime();
// "HH:MM", 24-hour clock.
std::string timeOfDay(const lowio::hw::WallTime& t);
// Blocks in the platform's one wait until `duration` has passed on the
// monotonic clock. Keys and the caller's carrier are not looked at (the
// door's own pauseSeconds does that).
void pauseFor(std::chrono::nanoseconds duration);

}  // namespace door

// The door library's own readings (door/terminal, door/prompts).
namespace door::detail {

// Seconds since midnight, 0..86399.
int secondsOfDay();
// The time of day now, "HH:MM".
std::string clockText();
// Whole seconds on the monotonic clock (an arbitrary start, never goes back).
long long monotonicSeconds();
std::chrono::nanoseconds monotonicNow();
// The keyboard inactivity deadline from now: monotonic seconds plus the
// session's inactivitySeconds.
int inactivityDeadline();
bool deadlinePassed(int deadline);
// Blocks until something may have changed or d has passed.
void waitFor(std::chrono::nanoseconds d);

}  // namespace door::detail
