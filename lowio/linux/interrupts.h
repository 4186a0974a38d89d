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
#pragma once

#include <array>
#include <chrono>
#include <cstdint>

#include "lowio/hw/clock.h"
#include "lowio/hw/machine.h"
#include "lowio/linux/event_loop.h"

namespace lowio::host {

inline constexpr std::uint8_t kTickVector = 0x1C;

// Vector of IRQ line irq (0..15) as on a PC.
constexpr std::uint8_t vectorOfIrq(int irq) {
  return static_cast<std::uint8_t>(irq < 8 ? 0x08 + irq : 0x70 + irq - 8);
}

// When the ticks fall: tick n (n >= 1) at start + n periods of
// 10000 / 182065 s.
class TickSchedule {
 public:
  static constexpr int kMaxCatchUp = 36;

  void start(std::chrono::nanoseconds now);
  std::chrono::nanoseconds next() const { return at(next_); }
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

  // True when deliver(irq) would run a handler now.
  bool deliverable(int irq) const;
  // Runs the handler of IRQ line irq if deliverable; returns whether it ran.
  bool deliver(int irq);

  // The tick.
  std::optional<std::chrono::nanoseconds> deadline() const override;
  void dispatch(short revents, std::chrono::nanoseconds now) override;

  long acknowledgements() const { return acknowledgements_; }
  int disableDepth() const { return disableDepth_; }
  long ticksRun() const { return ticksRun_; }

 private:
  void run(std::uint8_t vectorNumber);

  const hw::Clock& clock_;
  std::array<bool, 16> masked_{};
  std::array<Handler, 256> vectors_{};
  TickSchedule ticks_;
  long acknowledgements_ = 0;
  int disableDepth_ = 0;
  int handlerDepth_ = 0;
  long ticksRun_ = 0;
};

}  // namespace lowio::host
