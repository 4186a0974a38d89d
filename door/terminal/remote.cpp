// The caller's side of the output path: the send with its carrier check,
// the wait for the transmit ring, and the carrier-loss procedure.
#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>

#include "door/core/clock.h"
#include "door/core/door_log.h"
#include "door/core/door_session.h"
#include "door/core/ending.h"
#include "door/terminal/output.h"
#include "lowio/serial/serial.h"

namespace door {

namespace {

using namespace std::chrono_literals;

// How long the transmit wait sleeps when nothing wakes it: about the time
// the waiting bytes take on the line (10 bits a byte), within 1..100 ms.
std::chrono::nanoseconds drainTime(std::uint16_t waiting) {
  const std::int32_t baud = session().baudRate;
  if (baud <= 1) return 100ms;
  const auto t = std::chrono::nanoseconds(waiting * 10'000'000'000LL / baud);
  return std::clamp<std::chrono::nanoseconds>(t, 1ms, 100ms);
}

// Queues text in pieces that fit the transmit ring. The driver refuses a
// string larger than its free space (TxRingFull); after each piece the
// ring is empty again, so a piece size that fits once keeps fitting.
void sendInPieces(std::string_view text) {
  std::size_t piece = text.size();
  while (!text.empty()) {
    const std::string_view part = text.substr(0, piece);
    const lowio::LowioResult r = lowio::serialSend(callerPort(), part);
    if (r == lowio::LowioResult::TxRingFull && piece > 1) {
      piece = std::max<std::size_t>(piece / 2, 1);
      waitTransmitEmpty();
      continue;
    }
    if (r != lowio::LowioResult::Ok) return;  // failures are not reported
    text.remove_prefix(part.size());
    waitTransmitEmpty();
  }
}

}  // namespace

void sendRemote(std::string_view text) {
  if (localMode()) return;
  if (!carrierPresent()) carrierLost();
  if (text.empty()) {
    waitTransmitEmpty();
    return;
  }
  sendInPieces(text);
}

bool carrierPresent() {
  if (localMode()) return true;
  std::array<int, 8> bits{};
  lowio::serialModemStatus(callerPort(), bits);
  return bits[0] == 1;  // DCD
}

void carrierLost() {
  localSetColor(12, 0);
  localWrite("", 1);
  localWrite("Carrier Dropped...", 1);
  logEvent("Carrier Dropped...", LogShown::LocalScreen);
  setEndReason("carrier lost");
  session().baudRate = 1;
  terminal().callerGone = true;
  endDoor();
}

// Waits until the ring is empty. A caller whose carrier drops meanwhile,
// or whose ring does not shrink for kTransmitStallSeconds, is gone. So is
// one the door gave up meanwhile (an end request during the wait): what
// is left in the ring is for nobody.
void waitTransmitEmpty() {
  const auto stallLimit = std::chrono::seconds(kTransmitStallSeconds);
  auto lastProgress = detail::monotonicNow();
  std::uint16_t lastWaiting = UINT16_MAX;
  for (;;) {
    if (localMode()) return;
    std::uint16_t sent = 0, waiting = 0;
    if (lowio::serialTransmitStatus(callerPort(), sent, waiting) != lowio::LowioResult::Ok) return;
    if (waiting == 0) return;
    if (!carrierPresent()) carrierLost();
    const auto now = detail::monotonicNow();
    if (waiting < lastWaiting) {
      lastWaiting = waiting;
      lastProgress = now;
    } else if (now - lastProgress >= stallLimit) {
      carrierLost();
    }
    detail::waitFor(std::min<std::chrono::nanoseconds>(drainTime(waiting), stallLimit - (now - lastProgress)));
  }
}

}  // namespace door
