// The driver tick and the exit cleanup of the serial driver.
//
// How it works on this platform:
// - The tick. The first serialOpen installs tickHandler at vector 1Ch; the
//   platform calls whatever is installed there 18.2 times a second (the
//   Linux event loop from its single wait, the fake when a test calls
//   FakeInterruptController::tick()). The handler first passes the tick on
//   to the handler that was there before, then, for each open port, moves
//   the XOFF timer, the ticks-since-service count and the line-error tick
//   count, ends an XOFF that no XON followed after 546 ticks (30 s), counts
//   down pacing and the held-transmission retry, and runs the service
//   routine as a watchdog when no service pass came for 2 ticks; at most one
//   service run per port per tick. `hookBusy` keeps tick work and the
//   vector restoration from overlapping; a tick that arrives while a UART
//   service pass or earlier tick work is running is only passed on.
//   The platform calls the tick as an ordinary call between foreground
//   steps, so there is no timer interrupt to acknowledge and no UART
//   interrupt that the tick work could hold up.
// - An idle port costs no ticks. Most ticks only move counters, so the
//   driver tells the platform (InterruptController::setTickDemand) the
//   next tick on which its work does more: a pacing delay or a held
//   transmission's retry ends, an XOFF times out, or the watchdog is due.
//   The watchdog is only due for a UART that can change without an
//   interrupt (PortIo::reportsEveryChange); an emulated UART on a pty,
//   pipe or socket reports every change, so an idle door with its port
//   open asks for no tick at all. When the handler runs it takes the
//   number of ticks since its last call from tickCount() and plays them:
//   the ticks on which nothing but counting happens in one step, each
//   tick that does more exactly as a tick of its own, so every counter
//   holds what one call per tick would have left in it. A tick that finds
//   a service pass or earlier tick work running is only passed on, and
//   its ticks are lost.
//   Nothing but this library sets vector 1Ch, so the program cannot replace
//   the tick while the driver needs it and no guard against that is needed.
// - The exit cleanup, registered with hw::ExitHooks at the library's
//   one-time initialisation, runs once however the process ends (normal
//   exit, closeDoor, fatal error, SIGTERM/SIGHUP/SIGINT). It puts back each
//   hooked port's UART registers, masks its IRQ line and restores the
//   line's vector, removes the tick handler, and unbinds every slot. A
//   second run finds nothing saved and only repeats the unbinding.
// - Child programs. The program's own end is the end of the process,
//   reported through ExitHooks. A child program (the sysop's shell) is a
//   separate process whose end never runs this process's exit sequence, so
//   nothing here has to tell the two apart and the driver simply keeps
//   running while the child does. A forked child that fails to exec must
//   leave with _exit so that it does not run this cleanup.
#pragma once

#include <cstdint>
#include <optional>

#include "lowio/hw/machine.h"

namespace lowio {

// The exit cleanup (also callable directly; idempotent as described above).
void exitCleanup();

namespace hooks {

struct HookState {
  // The tick handler in place before install; `tickSaved` marks the hook
  // as installed.
  bool tickSaved = false;
  hw::InterruptController::Handler savedTick = nullptr;
  bool hookBusy = false;       // tick work or vector restoration running
  bool terminating = false;    // set when the exit cleanup removes the tick; never cleared
  std::int64_t tickStamp = 0;  // the platform's tick count the counters are current to
};

const HookState& state();

// Used by the serial driver: install the tick on the first open.
bool installed();
void install();
void tickHandler(std::uint8_t vector);
// The tick count at which the tick work must run next (the demand function
// given to the platform); nullopt when no open port needs a tick.
std::optional<std::int64_t> tickDemand();
// Back to the load-time state (for serialResetAll).
void reset();

}  // namespace hooks
}  // namespace lowio
