#include "lowio/linux/interrupts.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "lowio/hw/fake/fake_platform.h"

namespace lowio::host {
namespace {

using namespace std::chrono_literals;
using std::chrono::nanoseconds;

// Exact tick times: 10^13 / 182065 ns apart, rounded down from the start.
nanoseconds exactTick(long long n) {
  return nanoseconds(static_cast<long long>(static_cast<__int128>(n) * 10'000'000'000'000LL / 182'065));
}

std::vector<std::uint8_t> g_calls;
HostInterruptController* g_pic = nullptr;
void record(std::uint8_t vector) { g_calls.push_back(vector); }
void nested(std::uint8_t vector) {
  g_calls.push_back(vector);
  EXPECT_FALSE(g_pic->deliver(3));  // no handler starts inside another
}

class Controller : public ::testing::Test {
 protected:
  void SetUp() override {
    g_calls.clear();
    g_pic = &pic;
  }
  // Moves the clock to the next tick and dispatches, as the loop would.
  void nextTick() {
    clock.advanceTo(*pic.deadline());
    pic.dispatch(0, clock.monotonic());
  }

  hw::fake::FakeClock clock;
  HostInterruptController pic{clock};
};

TEST_F(Controller, DeliversToTheIrqVectorOnlyWhenUnmaskedWithAHandler) {
  EXPECT_TRUE(pic.masked(4));
  EXPECT_FALSE(pic.deliver(4));  // masked
  pic.unmask(4);
  EXPECT_FALSE(pic.deliver(4));  // no handler
  pic.setVector(0x0C, record);
  EXPECT_TRUE(pic.deliver(4));
  pic.unmask(10);
  pic.setVector(0x72, record);  // IRQ 10 sits on the second controller
  EXPECT_TRUE(pic.deliver(10));
  EXPECT_EQ(g_calls, (std::vector<std::uint8_t>{0x0C, 0x72}));

  pic.unmask(3);
  pic.setVector(0x0B, nested);
  pic.deliver(3);
  EXPECT_EQ(g_calls.size(), 3u);

  // Lines outside 0..15 are ignored, never out of bounds.
  pic.unmask(16);
  pic.mask(-1);
  EXPECT_TRUE(pic.masked(16));
  EXPECT_FALSE(pic.deliver(99));
}

TEST_F(Controller, NoTickWithoutAHandler) {
  EXPECT_FALSE(pic.deadline());
  pic.setVector(kTickVector, record);
  EXPECT_TRUE(pic.deadline());
  pic.setVector(kTickVector, nullptr);
  EXPECT_FALSE(pic.deadline());
  clock.advance(10s);
  pic.dispatch(0, clock.monotonic());
  EXPECT_TRUE(g_calls.empty());
}

TEST_F(Controller, TicksDoNotDrift) {
  const nanoseconds start = clock.monotonic();
  pic.setVector(kTickVector, record);
  for (int i = 0; i < 182065; ++i) nextTick();  // 10000 s of ticks
  EXPECT_EQ(g_calls.size(), 182065u);
  EXPECT_EQ(clock.monotonic(), start + 10000s);  // not one nanosecond off
  EXPECT_EQ(*pic.deadline() - start, exactTick(182066));
}

TEST_F(Controller, LateWakeUpRunsTheMissedTicks) {
  const nanoseconds start = clock.monotonic();
  pic.setVector(kTickVector, record);
  clock.advanceTo(start + exactTick(3) + 1ms);
  pic.dispatch(0, clock.monotonic());
  EXPECT_EQ(g_calls.size(), 3u);
  EXPECT_EQ(*pic.deadline() - start, exactTick(4));
}

TEST_F(Controller, LongGapCatchesUpAtMostTwoSecondsAndStaysOnSchedule) {
  const nanoseconds start = clock.monotonic();
  pic.setVector(kTickVector, record);
  clock.advance(60s);
  pic.dispatch(0, clock.monotonic());
  EXPECT_EQ(g_calls.size(), static_cast<std::size_t>(TickSchedule::kMaxCatchUp));
  // The next tick is the first one after now on the original grid.
  const long long expected = 60LL * 182065 / 10000 + 1;  // tick 1093 is the first past 60 s
  EXPECT_EQ(*pic.deadline() - start, exactTick(expected));
  EXPECT_GT(*pic.deadline(), clock.monotonic());
}

// A handler with a demand: called on the demanded tick and at any wake-up
// after ticks have passed, never on the ticks in between.
std::optional<std::int64_t> g_demand;
std::optional<std::int64_t> demanded() { return g_demand; }
std::vector<std::int64_t> g_counts;
void counting(std::uint8_t) { g_counts.push_back(g_pic->tickCount()); }

class DemandedTicks : public Controller {
 protected:
  void SetUp() override {
    Controller::SetUp();
    g_counts.clear();
    g_demand.reset();
    start = clock.monotonic();
    pic.setVector(kTickVector, counting);
    pic.setTickDemand(demanded);
  }
  // A wake-up of the loop at `t` after the start, for whatever reason.
  void wakeAt(nanoseconds t) {
    clock.advanceTo(start + t);
    pic.afterWake(clock.monotonic());
    if (auto d = pic.deadline(); d && *d <= clock.monotonic()) pic.dispatch(0, clock.monotonic());
  }
  nanoseconds start{};
};

TEST_F(DemandedTicks, NoDemandNoDeadlineAndTheCountFollowsTheClock) {
  EXPECT_FALSE(pic.deadline());
  wakeAt(10s);  // something else woke the loop: the handler hears of 182 ticks
  EXPECT_EQ(g_counts, (std::vector<std::int64_t>{182}));
  wakeAt(10s + 1ms);  // no tick since: no call
  EXPECT_EQ(g_counts.size(), 1u);
  EXPECT_EQ(pic.tickCount(), 182);
}

TEST_F(DemandedTicks, DeadlineIsTheDemandedTickOnTheSchedule) {
  g_demand = 5;
  ASSERT_TRUE(pic.deadline());
  EXPECT_EQ(*pic.deadline() - start, exactTick(5));
  wakeAt(exactTick(5));
  EXPECT_EQ(g_counts, (std::vector<std::int64_t>{5}));
}

TEST_F(DemandedTicks, LongLateWakeUpGivesAtMost36TicksPastTheDemand) {
  g_demand = 5;
  wakeAt(60s);  // the process was stopped
  EXPECT_EQ(g_counts, (std::vector<std::int64_t>{5 + TickSchedule::kMaxCatchUp}));
  // Later ticks keep to the schedule, shifted by the skipped ones.
  g_demand = 42;
  const long long skipped = 60LL * 182065 / 10000 - (5 + TickSchedule::kMaxCatchUp);
  EXPECT_EQ(*pic.deadline() - start, exactTick(42 + skipped));
}

TEST_F(DemandedTicks, AnotherHandlerDropsTheDemand) {
  pic.setVector(kTickVector, record);
  EXPECT_EQ(*pic.deadline() - start, exactTick(1));  // every tick again
}

TEST(TickSchedule, FarTicksNeitherOverflowNorDrift) {
  TickSchedule s;
  s.start(0ns);
  const long long n = 50'000'000'000LL;  // about 87 years of ticks
  EXPECT_EQ(s.at(n), exactTick(n));
}

}  // namespace
}  // namespace lowio::host
