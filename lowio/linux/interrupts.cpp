#include "lowio/linux/interrupts.h"

#include <algorithm>

namespace lowio::host {

namespace {

// One tick lasts kTickNumerator / kTickDenominator nanoseconds
// (10000 / 182065 s, i.e. 18.2065 ticks a second).
constexpr long long kTickNumerator = 10'000'000'000'000LL;
constexpr long long kTickDenominator = 182'065LL;

bool validIrq(int irq) { return irq >= 0 && irq < 16; }

}  // namespace

void TickSchedule::start(std::chrono::nanoseconds now) {
  start_ = now;
  next_ = 1;
}

// n x numerator / denominator without overflow: whole multiples of the
// denominator first, then the remainder, which stays below 2^63.
std::chrono::nanoseconds TickSchedule::at(long long n) const {
  const long long whole = n / kTickDenominator;
  const long long rest = n % kTickDenominator;
  return start_ + std::chrono::nanoseconds(whole * kTickNumerator + rest * kTickNumerator / kTickDenominator);
}

long long TickSchedule::passed(std::chrono::nanoseconds now) const {
  const long long elapsed = (now - start_).count();
  if (elapsed <= 0) return 0;
  // An estimate that is never too high, then the few ticks it missed.
  long long n =
      elapsed / kTickNumerator * kTickDenominator + elapsed % kTickNumerator * kTickDenominator / kTickNumerator;
  while (at(n + 1) <= now) ++n;
  return n;
}

int TickSchedule::due(std::chrono::nanoseconds now) {
  int count = 0;
  while (at(next_) <= now && count < kMaxCatchUp) {
    ++next_;
    ++count;
  }
  if (at(next_) <= now) {
    // Too far behind: skip to the first tick after `now` on the same grid.
    const long long elapsed = (now - start_).count();
    next_ = elapsed / kTickNumerator * kTickDenominator + elapsed % kTickNumerator * kTickDenominator / kTickNumerator;
    while (at(next_) <= now) ++next_;
  }
  return count;
}

HostInterruptController::HostInterruptController(const hw::Clock& clock) : clock_(clock) {
  masked_.fill(true);
  vectors_.fill(nullptr);
}

void HostInterruptController::mask(int irq) {
  if (validIrq(irq)) masked_[irq] = true;
}

void HostInterruptController::unmask(int irq) {
  if (validIrq(irq)) masked_[irq] = false;
}

bool HostInterruptController::masked(int irq) const { return !validIrq(irq) || masked_[irq]; }

void HostInterruptController::acknowledge(int) { ++acknowledgements_; }

void HostInterruptController::setVector(std::uint8_t number, Handler handler) {
  if (number == kTickVector && handler != vectors_[number]) {
    demand_ = nullptr;  // a demand belongs to the handler that set it
    // The tick schedule starts when a tick handler appears, so the first
    // tick comes one period later, not at some stale time.
    if (handler && !vectors_[number]) {
      ticks_.start(clock_.monotonic());
      counted_ = handled_ = skipped_ = 0;
    }
  }
  vectors_[number] = handler;
}

bool HostInterruptController::deliverable(int irq) const {
  return validIrq(irq) && !masked_[irq] && vectors_[vectorOfIrq(irq)] != nullptr && handlerDepth_ == 0;
}

bool HostInterruptController::deliver(int irq) {
  if (!deliverable(irq)) return false;
  run(vectorOfIrq(irq));
  return true;
}

std::optional<std::chrono::nanoseconds> HostInterruptController::deadline() const {
  if (!tickInstalled()) return std::nullopt;
  if (!demand_) return ticks_.next();
  const std::optional<std::int64_t> due = demand_();
  if (!due) return std::nullopt;
  return ticks_.at(*due + skipped_);
}

void HostInterruptController::dispatch(short, std::chrono::nanoseconds now) {
  if (!tickInstalled()) return;
  if (demand_) {
    catchUp(now);
    return;
  }
  for (int n = ticks_.due(now); n > 0 && vectors_[kTickVector]; --n) {
    ++ticksRun_;
    run(kTickVector);
  }
}

void HostInterruptController::afterWake(std::chrono::nanoseconds now) {
  if (tickInstalled() && demand_) catchUp(now);
}

void HostInterruptController::catchUp(std::chrono::nanoseconds now) {
  std::int64_t count = ticks_.passed(now) - skipped_;
  if (const std::optional<std::int64_t> due = demand_(); due && count > *due + TickSchedule::kMaxCatchUp) {
    skipped_ += count - (*due + TickSchedule::kMaxCatchUp);
    count = *due + TickSchedule::kMaxCatchUp;
  }
  counted_ = std::max(counted_, count);
  if (counted_ > handled_) {
    handled_ = counted_;
    run(kTickVector);
  }
}

void HostInterruptController::run(std::uint8_t vectorNumber) {
  const Handler handler = vectors_[vectorNumber];
  if (!handler) return;
  if (vectorNumber == kTickVector) ++tickCalls_;
  // Kept balanced even if the handler throws.
  struct Depth {
    int& depth;
    explicit Depth(int& d) : depth(d) { ++depth; }
    ~Depth() { --depth; }
  } inHandler(handlerDepth_);
  handler(vectorNumber);
}

}  // namespace lowio::host
