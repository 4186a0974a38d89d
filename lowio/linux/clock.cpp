/*
 * Reads the system clocks afresh on every call and keeps no state between calls.
 */
#include "lowio/linux/clock.h"

#include <ctime>

namespace lowio::host {

std::chrono::nanoseconds SystemClock::monotonic() const {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return std::chrono::seconds(ts.tv_sec) + std::chrono::nanoseconds(ts.tv_nsec);
}

// tm counts years from 1900 and months from 0: 124 and 0 become 2024 and 1.
hw::WallTime SystemClock::wallTime() const {
  const time_t t = time(nullptr);
  tm local{};
  localtime_r(&t, &local);
  return {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec};
}

}  // namespace lowio::host
