#include "door/terminal/keys.h"

#include <chrono>
#include <cstdint>

#include "door/core/clock.h"
#include "door/core/door_session.h"
#include "door/terminal/output.h"
#include "lowio/hw/platform.h"
#include "lowio/serial/serial.h"

namespace door {

namespace {

void checkCarrier() {
  if (!carrierPresent()) carrierLost();
}

}  // namespace

std::string localKey() { return lowio::hw::platform().keyboard->readKey(); }

int remoteCount() {
  if (localMode()) return 0;
  checkCarrier();
  std::uint16_t count = 0;
  lowio::serialReceiveCount(callerPort(), count);
  return count;
}

std::string remoteKey() {
  if (localMode()) return {};
  checkCarrier();
  std::uint16_t count = 0;
  lowio::serialReceiveCount(callerPort(), count);
  std::string key;
  if (count > 0) lowio::serialReceive(callerPort(), 1, key);
  if (key.size() > 1) key.resize(1);
  return key;
}

std::string readRemoteKey() {
  if (localMode()) return {};
  return remoteCount() > 0 ? remoteKey() : std::string();
}

// Waits until the time of day, in whole seconds, has moved on by `seconds`
// from the start (counted across midnight, so a pause that crosses
// midnight ends on time). The last second is watched in
// short steps because the wall clock's fraction of a second is unknown.
// A caller who hangs up ends the pause through the carrier check; once the
// caller is gone (callerGone) there is nobody to pause for, and the pause
// returns at once.
void pauseSeconds(int seconds) {
  using namespace std::chrono_literals;
  if (seconds > 86399) seconds = 86399;  // a pause cannot outlast one turn of the clock
  const int start = detail::secondsOfDay();
  for (;;) {
    checkCarrier();
    if (terminal().callerGone) return;
    const int elapsed = (detail::secondsOfDay() - start + 86400) % 86400;
    const int remaining = seconds - elapsed;
    if (remaining <= 0) return;
    detail::waitFor(remaining > 1 ? std::chrono::seconds(remaining - 1) : 100ms);
  }
}

}  // namespace door
