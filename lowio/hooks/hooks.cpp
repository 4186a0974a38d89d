#include "lowio/hooks/hooks.h"

#include "lowio/hw/platform.h"
#include "lowio/serial/driver.h"

namespace lowio::hooks {

namespace {

HookState g_state;

// Tick counters stop at their top instead of wrapping: a wrap of the
// line-error count would make an hour-old error look fresh.
void countUp(std::uint16_t& ticks) {
  if (ticks != 0xFFFF) ++ticks;
}

void passOn(std::uint8_t vector) {
  if (g_state.tickSaved && g_state.savedTick && g_state.savedTick != &tickHandler)
    g_state.savedTick(vector);
}

// A countdown that reaches 0 on this tick.
bool countDownToZero(std::uint16_t& countdown) { return countdown > 0 && --countdown == 0; }

void tickSlot(serial::PortSlot& s) {
  countUp(s.xoffTimer);
  countUp(s.ticksSinceService);
  countUp(s.lineErrorTicks);
  if (s.xonXoff && s.xoffTimer >= s.xoffTimeoutTicks) {
    s.xoffTimer = 0;
    s.xoffReceived = false;  // an XOFF that no XON followed times out
  }
  if (countDownToZero(s.pacingCountdown) || countDownToZero(s.heldRetryCountdown) ||
      s.ticksSinceService >= serial::kWatchdogTicks)
    serial::kick(s);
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
}

void tickHandler(std::uint8_t vector) {
  if (serial::driver().inServiceDepth > 0 || g_state.hookBusy) {
    passOn(vector);
    return;
  }
  g_state.hookBusy = true;
  passOn(vector);
  // Slot 1 then slot 2. The tick counts only where the port is open.
  for (serial::PortSlot& s : serial::driver().slots)
    if (s.isOpen) tickSlot(s);
  g_state.hookBusy = false;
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
