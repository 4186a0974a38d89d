// The interrupt controller and the 18.2 Hz timer tick of the Linux platform.
//
// HostInterruptController keeps what a PC's interrupt controller and
// vector table hold: a mask bit per IRQ line (all 16 masked at start), 256
// vectors (all empty at start), a count of end-of-interrupt acknowledgements
// and the nesting depth of disable()/enable(). Nothing runs asynchronously:
// handlers are only ever called from the EventLoop's dispatch, in the
// foreground between two foreground steps, so there are no threads and no
// locks, and disable()/enable() only keep count.
//
// An emulated UART raises its IRQ line through deliver(irq): when the line
// is unmasked and a handler is installed at its vector (08h + IRQ for IRQ
// 0..7, 70h + IRQ - 8 for IRQ 8..15) the handler runs at once. While a
// handler runs no other is started (deliverable() is false), as on a PC
// where the handler runs with interrupts off; requests made meanwhile are
// delivered by their source after it returns.
//
// The tick: while vector 1Ch holds a handler, the controller is an
// EventSource whose deadline is the next tick, and dispatch calls the
// handler once per tick that has come due. Tick N falls at
// start + N x (1 / 18.2065 s) on the monotonic clock, computed from N in
// whole nanoseconds, so rounding never accumulates into drift. After a long
// gap (the process was stopped, the machine slept) at most kMaxCatchUp
// ticks are run at once and the rest are skipped; later ticks stay on the
// original schedule. 36 ticks are two seconds' worth: more than the
// driver's watchdog (2 ticks) and break debounce (3 ticks) need to see
// time pass, while its 30-second XOFF time-out counts time the program
// ran, not time it was stopped, and the driver is never handed a burst of
// thousands of ticks. With no handler at 1Ch the controller has no
// deadline and costs nothing.
//
// A handler that sets a tick demand (the serial driver does) is not called
// on every tick. The controller's deadline is then the tick the demand
// names, or none at all; at every wake-up of the loop, whatever woke it,
// the controller first brings its tick count up to the clock and calls the
// handler once if ticks have passed since its last call, so the handler's
// counters are current before any UART interrupt or the foreground looks
// at them, exactly as when it ran on every tick. tickCount() is that count:
// the ticks on the schedule so far, less those skipped. A wake-up more than
// kMaxCatchUp ticks after the demanded tick skips the ticks beyond, as
// above; ticks before the demanded one are ones the handler had no use
// for and count in full.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>

#include "lowio/hw/clock.h"
#include "lowio/hw/machine.h"
#include "lowio/hw/pc_vectors.h"
#include "lowio/linux/event_loop.h"

namespace lowio::host {

using hw::kTickVector;
using hw::vectorOfIrq;

// When the ticks fall: tick n (n >= 1) at start + n periods of
// 10000 / 182065 s.
class TickSchedule {
 public:
  static constexpr int kMaxCatchUp = 36;

  void start(std::chrono::nanoseconds now);
  std::chrono::nanoseconds next() const { return at(next_); }
  // How many ticks have fallen by `now` (the last n with at(n) <= now).
  long long passed(std::chrono::nanoseconds now) const;
  // How many ticks to run at `now` (at most kMaxCatchUp); moves the
  // schedule past them, skipping any beyond the cap.
  int due(std::chrono::nanoseconds now);
  std::chrono::nanoseconds at(long long n) const;

 private:
  std::chrono::nanoseconds start_{0};
  long long next_ = 1;
};

class HostInterruptController : public hw::InterruptController, public EventSource {
 public:
  explicit HostInterruptController(const hw::Clock& clock);

  void mask(int irq) override;
  void unmask(int irq) override;
  bool masked(int irq) const override;
  void acknowledge(int irq) override;
  Handler vector(std::uint8_t number) const override { return vectors_[number]; }
  void setVector(std::uint8_t number, Handler handler) override;
  void disable() override { ++disableDepth_; }
  void enable() override { --disableDepth_; }
  std::int64_t tickCount() const override { return demand_ ? counted_ : ticksRun_; }
  void setTickDemand(TickDemand demand) override { demand_ = demand; }

  // True when deliver(irq) would run a handler now.
  bool deliverable(int irq) const;
  // Runs the handler of IRQ line irq if deliverable; returns whether it ran.
  bool deliver(int irq);

  // The tick.
  std::optional<std::chrono::nanoseconds> deadline() const override;
  void dispatch(short revents, std::chrono::nanoseconds now) override;
  void afterWake(std::chrono::nanoseconds now) override;

  long acknowledgements() const { return acknowledgements_; }
  int disableDepth() const { return disableDepth_; }
  // Ticks that have passed for the handler: calls made on the per-tick
  // schedule, or the tick count of a handler with a demand.
  long ticksRun() const { return static_cast<long>(tickCount()); }
  // Calls of the tick handler so far.
  long tickCalls() const { return tickCalls_; }

 private:
  void run(std::uint8_t vectorNumber);
  bool tickInstalled() const { return vectors_[kTickVector] != nullptr && handlerDepth_ == 0; }
  // Demand mode: brings the count up to `now` and calls the handler if it
  // moved since the last call.
  void catchUp(std::chrono::nanoseconds now);

  const hw::Clock& clock_;
  std::array<bool, hw::kIrqLines> masked_{};
  std::array<Handler, 256> vectors_{};
  TickSchedule ticks_;
  long acknowledgements_ = 0;
  int disableDepth_ = 0;
  int handlerDepth_ = 0;
  long ticksRun_ = 0;
  long tickCalls_ = 0;
  TickDemand demand_ = nullptr;
  std::int64_t counted_ = 0;  // demand mode: ticks passed, less the skipped ones
  std::int64_t handled_ = 0;  // demand mode: counted_ at the handler's last call
  std::int64_t skipped_ = 0;  // demand mode: schedule ticks skipped after long gaps
};

}  // namespace lowio::host
