#include "lowio/hooks/hooks.h"

#include <algorithm>
#include <cstdint>

#include "lowio/hw/platform.h"
#include "lowio/serial/driver.h"

namespace lowio::hooks {

namespace {

HookState g_state;

// The most ticks that do more than count one call plays out one by one;
// the ticks after them are dropped, as the platform drops ticks after a
// long stop. Far more than the watchdog (2), the break debounce (3) and a
// held retry (1) need to see time pass.
constexpr std::int64_t kMostTicksAtOnce = 64;
constexpr std::int64_t kNoEvent = INT64_MAX;

// Tick counters stop at their top instead of wrapping: a wrap of the
// line-error count would make an hour-old error look fresh.
void countUp(std::uint16_t& ticks, std::int64_t n = 1) {
  ticks = static_cast<std::uint16_t>(std::min<std::int64_t>(0xFFFF, ticks + n));
}

bool hasEarlierHandler() { return g_state.tickSaved && g_state.savedTick && g_state.savedTick != &tickHandler; }

void passOn(std::uint8_t vector) {
  if (hasEarlierHandler()) g_state.savedTick(vector);
}

// A countdown that reaches 0 on this tick.
bool countDownToZero(std::uint16_t& countdown) { return countdown > 0 && --countdown == 0; }

// One tick of one slot.
void tickSlot(serial::PortSlot& s) {
  countUp(s.xoffTimer);
  countUp(s.ticksSinceService);
  countUp(s.lineErrorTicks);
  if (s.xonXoff && s.xoffTimer >= s.xoffTimeoutTicks) {
    s.xoffTimer = 0;
    s.xoffReceived = false;  // an XOFF that no XON followed times out
  }
  if (countDownToZero(s.pacingCountdown) || countDownToZero(s.heldRetryCountdown) ||
      (s.watchdog && s.ticksSinceService >= serial::kWatchdogTicks))
    serial::kick(s);
}

// How many ticks from now until the tick on which tickSlot does more than
// count (kNoEvent: none until something else changes the slot).
std::int64_t ticksToEvent(const serial::PortSlot& s) {
  std::int64_t k = kNoEvent;
  if (s.pacingCountdown > 0) k = std::min<std::int64_t>(k, s.pacingCountdown);
  if (s.heldRetryCountdown > 0) k = std::min<std::int64_t>(k, s.heldRetryCountdown);
  if (s.xonXoff && s.xoffReceived)
    k = std::min<std::int64_t>(k, std::max<std::int64_t>(1, s.xoffTimeoutTicks - s.xoffTimer));
  if (s.watchdog)
    k = std::min<std::int64_t>(k, std::max<std::int64_t>(1, serial::kWatchdogTicks - s.ticksSinceService));
  return k;
}

// n ticks of one slot on which, as ticksToEvent says, nothing happens but
// counting. The XOFF timer of a port with XON/XOFF on still wraps at its
// time-out, where tickSlot would have put it back to 0.
void countSlot(serial::PortSlot& s, std::int64_t n) {
  if (n <= 0) return;
  countUp(s.ticksSinceService, n);
  countUp(s.lineErrorTicks, n);
  if (s.pacingCountdown > 0) s.pacingCountdown = static_cast<std::uint16_t>(s.pacingCountdown - n);
  if (s.heldRetryCountdown > 0) s.heldRetryCountdown = static_cast<std::uint16_t>(s.heldRetryCountdown - n);
  const std::int64_t timeout = s.xoffTimeoutTicks;
  if (!s.xonXoff) {
    countUp(s.xoffTimer, n);
  } else if (timeout == 0 || s.xoffTimer + 1 >= timeout) {
    // The first of the n ticks reaches the time-out.
    s.xoffTimer = static_cast<std::uint16_t>(timeout == 0 ? 0 : (n - 1) % timeout);
    s.xoffReceived = false;
  } else {
    if (s.xoffTimer + n >= timeout) s.xoffReceived = false;
    s.xoffTimer = static_cast<std::uint16_t>((s.xoffTimer + n) % timeout);
  }
}

// n ticks of one slot: the quiet ones counted in one step, each tick that
// does more run on its own (at most kMostTicksAtOnce of those; the ticks
// after them are dropped).
void advanceSlot(serial::PortSlot& s, std::int64_t n) {
  for (std::int64_t played = 0; n > 0 && played < kMostTicksAtOnce; ++played) {
    const std::int64_t k = ticksToEvent(s);
    if (k > n) {
      countSlot(s, n);
      return;
    }
    countSlot(s, k - 1);
    tickSlot(s);
    n -= k;
  }
}

// Puts back what opening the slot's port changed: UART registers, the mask
// of its IRQ line and the line's vector.
void restoreSlot(serial::PortSlot& s) {
  serial::SavedVector& v = s.savedVector;
  if (!v.saved) return;
  hw::InterruptController& pic = *hw::platform().pic;
  pic.mask(v.irq);
  if (serial::hasRegisters(s)) serial::restoreUartRegisters(s);
  pic.setVector(serial::vectorOfIrq(v.irq), v.handler);
  v = {};
}

void removeTick() {
  if (!g_state.tickSaved) return;
  g_state.hookBusy = true;
  g_state.terminating = true;
  hw::platform().pic->setVector(serial::kTickVector, g_state.savedTick);
  g_state.tickSaved = false;
  g_state.savedTick = nullptr;
  g_state.hookBusy = false;
}

}  // namespace

const HookState& state() { return g_state; }

bool installed() { return g_state.tickSaved; }

void install() {
  if (g_state.tickSaved) return;
  hw::InterruptController& pic = *hw::platform().pic;
  g_state.savedTick = pic.vector(serial::kTickVector);
  g_state.tickSaved = true;
  pic.setVector(serial::kTickVector, &tickHandler);
  pic.setTickDemand(&tickDemand);
  g_state.tickStamp = pic.tickCount();
}

void tickHandler(std::uint8_t vector) {
  // The ticks since the last call; a call always stands for at least one.
  const std::int64_t now = hw::platform().pic->tickCount();
  const std::int64_t ticks = std::max<std::int64_t>(1, now - g_state.tickStamp);
  g_state.tickStamp = std::max(now, g_state.tickStamp);
  const std::int64_t passes = std::min(ticks, kMostTicksAtOnce);
  if (serial::driver().inServiceDepth > 0 || g_state.hookBusy) {
    for (std::int64_t i = 0; i < passes; ++i) passOn(vector);
    return;
  }
  g_state.hookBusy = true;
  for (std::int64_t i = 0; i < passes; ++i) passOn(vector);
  // Slot 1 then slot 2. The tick counts only where the port is open.
  for (serial::PortSlot& s : serial::driver().slots)
    if (s.isOpen) advanceSlot(s, ticks);
  g_state.hookBusy = false;
}

std::optional<std::int64_t> tickDemand() {
  if (!g_state.tickSaved) return std::nullopt;
  // A handler that was there before counts on being called every tick.
  if (hasEarlierHandler()) return g_state.tickStamp + 1;
  std::int64_t k = kNoEvent;
  for (const serial::PortSlot& s : serial::driver().slots)
    if (s.isOpen) k = std::min(k, ticksToEvent(s));
  if (k == kNoEvent) return std::nullopt;
  return g_state.tickStamp + k;
}

void reset() { g_state = HookState{}; }

}  // namespace lowio::hooks

namespace lowio {

void exitCleanup() {
  auto& slots = serial::driver().slots;
  // Slot 2 first: when both ports share a line, slot 1 hooked it first.
  for (auto it = slots.rbegin(); it != slots.rend(); ++it) hooks::restoreSlot(*it);
  hooks::removeTick();
  serial::unbindAll();
}

}  // namespace lowio
