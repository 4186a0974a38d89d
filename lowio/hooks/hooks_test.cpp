// The driver tick (watchdog, pacing, XOFF time-out) and the exit cleanup.
#include "lowio/hooks/hooks.h"

#include "lowio/serial/driver.h"
#include "lowio/serial/serial_fixture.h"

namespace lowio::testing {
namespace {

int earlierTicks = 0;
void earlierTickHandler(std::uint8_t) { ++earlierTicks; }
void originalIrq4Handler(std::uint8_t) {}

class TickTest : public SerialFixture {
 protected:
  void SetUp() override {
    earlierTicks = 0;
    openCom1();
  }
};

TEST_F(TickTest, IdlePortIsPolledEverySecondTick) {
  const int before = com1.msrReads;
  ticks(10);
  EXPECT_EQ(com1.msrReads - before, 5);
  com1.receiveByte('m', 0, /*interrupt=*/false);  // a missed interrupt
  ticks(1);
  EXPECT_EQ(received(), "");
  ticks(1);
  EXPECT_EQ(received(), "m");
}

TEST_F(TickTest, PacingSpacesBytesByTheGivenTicks) {
  ASSERT_EQ(serialSetPacing(1, 2, PacingUnit::Ticks), LowioResult::Ok);
  ASSERT_EQ(serialSend(1, "ABC"), LowioResult::Ok);
  EXPECT_EQ(com1.thr(), 'A');
  com1.shiftOut();  // the THR-empty interrupt must not send B yet
  EXPECT_FALSE(com1.thrFull());
  ticks(1);
  EXPECT_FALSE(com1.thrFull());
  ticks(1);  // the countdown reaches 0 on this tick and B goes
  EXPECT_EQ(com1.thr(), 'B');
  com1.shiftOut();
  ticks(1);
  EXPECT_FALSE(com1.thrFull());
  ticks(1);
  com1.drain();
  EXPECT_EQ(com1.transmitted, "ABC");
}

TEST_F(TickTest, PacingInTenthsIsConvertedToTicks) {
  int value = 0, ticksOut = 0;
  struct Case {
    int tenths, ticks;
  };
  for (const Case c : {Case{1, 2}, Case{5, 9}, Case{10, 18}, Case{140, 255}, Case{200, 255},
                       Case{-3, 0}}) {
    ASSERT_EQ(serialSetPacing(1, c.tenths, PacingUnit::Tenths), LowioResult::Ok);
    ASSERT_EQ(serialPacing(1, value, ticksOut), LowioResult::Ok);
    EXPECT_EQ(ticksOut, c.ticks) << c.tenths << " tenths";
  }
}

TEST_F(TickTest, XoffTimesOutAfter546Ticks) {
  ASSERT_EQ(serialSetXonXoff(1, true), LowioResult::Ok);
  com1.receive("\x13");
  ASSERT_EQ(serialSend(1, "late"), LowioResult::Ok);
  ticks(545);
  EXPECT_FALSE(com1.thrFull());
  ticks(1);
  EXPECT_EQ(com1.thr(), 'l');
  EXPECT_EQ(received(), "");
}

TEST_F(TickTest, TickIsPassedOnAndSkippedWhileTheServiceRuns) {
  serialResetAll();
  hw.pic.setVector(0x1C, &earlierTickHandler);
  openCom1();
  ticks(3);
  EXPECT_EQ(earlierTicks, 3);
  // A tick arriving while a service pass runs only passes the tick on.
  serial::driver().inServiceDepth = 1;
  const int before = com1.msrReads;
  ticks(4);
  serial::driver().inServiceDepth = 0;
  EXPECT_EQ(earlierTicks, 7);
  EXPECT_EQ(com1.msrReads, before);
}


class ExitCleanupTest : public SerialFixture {};

TEST_F(ExitCleanupTest, RestoresEverythingOnceThenOnlyUnbinds) {
  com1.lcr = 0x07;
  com1.dll = 0x60;
  com1.mcr = 0x00;
  hw.pic.setVector(0x1C, &earlierTickHandler);
  hw.pic.setVector(0x0C, &originalIrq4Handler);
  openCom1();
  ASSERT_EQ(hw.exitHooks.cleanups.size(), 1u);
  hw.exitHooks.runAll();
  EXPECT_EQ(com1.lcr, 0x07);
  EXPECT_EQ(com1.dll, 0x60);
  EXPECT_EQ(com1.mcr, 0x00);
  EXPECT_TRUE(hw.pic.masked(4));
  EXPECT_EQ(hw.pic.vector(0x0C), &originalIrq4Handler);
  EXPECT_EQ(hw.pic.vector(0x1C), &earlierTickHandler);
  EXPECT_TRUE(hooks::state().terminating);
  std::string out;
  EXPECT_EQ(serialReceive(1, 1, out), LowioResult::PortNotOpen);  // bound afresh, closed

  const int writes = com1.writes;
  hw.pic.setVector(0x0C, nullptr);
  exitCleanup();
  EXPECT_EQ(com1.writes, writes);
  EXPECT_EQ(hw.pic.vector(0x0C), nullptr);
}

TEST_F(ExitCleanupTest, CoversAClosedPortAndASharedLine) {
  FakeUart com3(hw, 0x3E8, 4);
  hw.pic.setVector(0x0C, &originalIrq4Handler);
  openCom1();
  ASSERT_EQ(serialOpen(3, 2400, 0, 1, 8), LowioResult::Ok);
  ASSERT_EQ(serialClose(1), LowioResult::Ok);
  com1.mcr = 0x1F;  // changed since the close
  exitCleanup();
  EXPECT_EQ(com1.mcr, 0x00);  // put back again, closed or not
  EXPECT_EQ(com3.mcr, 0x00);
  EXPECT_EQ(com3.dll, 0x0C);
  EXPECT_EQ(hw.pic.vector(0x0C), &originalIrq4Handler);
  EXPECT_EQ(hw.pic.vector(0x1C), nullptr);
  EXPECT_EQ(serialCheckPort(2), LowioResult::NoUart);  // slots free again
}

TEST_F(ExitCleanupTest, RegisteredOnceAndHarmlessWithoutAnOpenPort) {
  libraryInit();
  libraryInit();
  ASSERT_EQ(serialCheckPort(1), LowioResult::Ok);
  ASSERT_EQ(hw.exitHooks.cleanups.size(), 1u);
  hw.exitHooks.runAll();
  EXPECT_EQ(com1.writes, 0);
  EXPECT_FALSE(hooks::state().terminating);
}

}  // namespace
}  // namespace lowio::testing
