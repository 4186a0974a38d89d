// Time as the hardware gives it: a monotonic clock for deadlines and ticks,
// and the local wall clock for the time of day and the date.
//
// Nothing above the platform layer reads a system clock directly; it asks
// the installed Clock (see platform.h), so tests drive time with FakeClock
// and never sleep through a 300-second limit.
#pragma once

#include <chrono>

namespace lowio::hw {

struct WallTime {
  int year = 2000;  // four digits
  int month = 1;    // 1..12
  int day = 1;      // 1..31
  int hour = 0;     // 0..23
  int minute = 0;   // 0..59
  int second = 0;   // 0..59

  constexpr int secondsSinceMidnight() const { return hour * 3600 + minute * 60 + second; }
  constexpr int minuteOfDay() const { return hour * 60 + minute; }
};

class Clock {
 public:
  virtual ~Clock() = default;
  // Monotonic time since an arbitrary start; never goes backwards.
  virtual std::chrono::nanoseconds monotonic() const = 0;
  // Local date and time of day.
  virtual WallTime wallTime() const = 0;
};

}  // namespace lowio::hw
