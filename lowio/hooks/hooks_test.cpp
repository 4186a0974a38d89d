// The driver tick (watchdog, pacing, XOFF time-out) and the exit cleanup.
#include "lowio/hooks/hooks.h"

#include <optional>

#include "lowio/serial/driver.h"
#include "lowio/serial/serial_fixture.h"

namespace lowio::testing {
namespace {

// Kept at file scope because the handler is a plain function without a context; SetUp clears it,
// since the count would otherwise carry over from one test to the next.
int earlierTicks = 0;
void earlierTickHandler(std::uint8_t) { ++earlierTicks; }
// Does nothing when called; the cleanup tests only compare its address to see whether the IRQ 4
// vector was put back.
void originalIrq4Handler(std::uint8_t) {}

class TickTest : public SerialFixture {
 protected:
  void SetUp() override {
    earlierTicks = 0;
    openCom1();
  }
};

// The watchdog runs when two ticks have passed without a service pass, and such a pass shows up as
// one MSR read, so 10 ticks give 5 reads.
TEST_F(TickTest, IdlePortIsPolledEverySecondTick) {
  const int before = com1.msrReads;
  ticks(10);
  EXPECT_EQ(com1.msrReads - before, 5);
  // The tenth tick has just polled, so the count starts again: the next tick only counts and the
  // one after it fetches the byte.
  com1.receiveByte('m', 0, /*interrupt=*/false);  // a missed interrupt
  ticks(1);
  EXPECT_EQ(received(), "");
  ticks(1);
  EXPECT_EQ(received(), "m");
}

TEST_F(TickTest, PacingSpacesBytesByTheGivenTicks) {
  ASSERT_EQ(serialSetPacing(1, 2, PacingUnit::Ticks), LowioResult::Ok);
  // A goes out at once and starts the countdown of 2; B and C each wait for their own countdown.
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
  // At 18.2 ticks a second a tenth is 1.82 ticks, rounded to the nearest: 5 tenths are 9.1, so 9,
  // and 140 are 254.8, so 255. 200 tenths would be 364 and stop at the limit of 255; a negative
  // value becomes 0.
  for (const Case c : {Case{1, 2}, Case{5, 9}, Case{10, 18}, Case{140, 255}, Case{200, 255}, Case{-3, 0}}) {
    ASSERT_EQ(serialSetPacing(1, c.tenths, PacingUnit::Tenths), LowioResult::Ok);
    ASSERT_EQ(serialPacing(1, value, ticksOut), LowioResult::Ok);
    EXPECT_EQ(ticksOut, c.ticks) << c.tenths << " tenths";
  }
}

TEST_F(TickTest, XoffTimesOutAfter546Ticks) {
  ASSERT_EQ(serialSetXonXoff(1, true), LowioResult::Ok);
  // 13h is XOFF. The driver consumes it as flow control, which is why nothing is received at the
  // end of the test.
  com1.receive("\x13");
  ASSERT_EQ(serialSend(1, "late"), LowioResult::Ok);
  ticks(545);
  EXPECT_FALSE(com1.thrFull());
  ticks(1);
  EXPECT_EQ(com1.thr(), 'l');
  EXPECT_EQ(received(), "");
}

TEST_F(TickTest, TickIsPassedOnAndSkippedWhileTheServiceRuns) {
  // SetUp has already opened the port and hooked the tick. The reset undoes that, so that the next
  // open is a first open again and finds earlierTickHandler as the handler to pass ticks on to.
  serialResetAll();
  hw.pic.setVector(0x1C, &earlierTickHandler);
  openCom1();
  ticks(3);
  EXPECT_EQ(earlierTicks, 3);
  // A tick arriving while a service pass runs only passes the tick on.
  serial::driver().inServiceDepth = 1;
  // Four ticks would normally bring two watchdog polls; an unchanged read count shows that the
  // port work was skipped.
  const int before = com1.msrReads;
  ticks(4);
  serial::driver().inServiceDepth = 0;
  EXPECT_EQ(earlierTicks, 7);
  EXPECT_EQ(com1.msrReads, before);
}

// The tick the driver asks the platform for: the watchdog's for a UART
// that may change without an interrupt, otherwise only the tick on which a
// countdown or time-out ends. None at all for an idle port.
TEST_F(TickTest, AsksOnlyForTheTicksThatDoMoreThanCount) {
  EXPECT_EQ(hw.pic.ticksUntilDemand(), 2);  // the watchdog of a real UART
  ticks(2);
  EXPECT_EQ(hw.pic.ticksUntilDemand(), 2);

  struct Case {
    const char* what;
    void (*setUp)(FakeUart& uart);
    std::optional<std::int64_t> demand;
  };
  const Case cases[] = {
      {"idle", [](FakeUart&) {}, std::nullopt},
      {"pacing after a byte",
       [](FakeUart&) {
         // A leaves at once and B must wait the full 3 ticks, so the demand is 3.
         serialSetPacing(1, 3, PacingUnit::Ticks);
         serialSend(1, "AB");
       },
       3},
      {"XOFF, nothing to send",
       [](FakeUart& uart) {
         serialSetXonXoff(1, true);
         uart.receive("\x13");
       },
       546},
      {"XOFF holding text (retried every tick)",
       [](FakeUart& uart) {
         serialSetXonXoff(1, true);
         uart.receive("\x13");
         serialSend(1, "held");
       },
       1},
      {"XON/XOFF on, no XOFF", [](FakeUart&) { serialSetXonXoff(1, true); }, std::nullopt},
      {"CTS low holding text",
       [](FakeUart&) {
         serialSetCtsFlow(1, true);
         serialSend(1, "held");
       },
       1},
      {"resumed after a suspension",
       [](FakeUart&) {
         serialSuspend(1);
         serialResume(1);
       },
       1},
  };
  for (const Case& c : cases) {
    // Each case starts from a closed driver, but com1 lives through all of them, so its leftovers
    // have to be cleared by hand.
    serialResetAll();
    com1.drain();  // the last case's byte leaves the holding register
    // With every change reported the watchdog asks for nothing, and a demand can only come from
    // what the case itself set up.
    hw.io.everyChangeReported = true;
    openCom1();
    c.setUp(com1);
    EXPECT_EQ(hw.pic.ticksUntilDemand(), c.demand) << c.what;
  }
  // The last case asked for a run 1 tick ahead. Counting 5 ticks without calling the handler puts
  // that 4 ticks in the past, which is reported as 0 and not as a negative number.
  hw.pic.passTicks(5);  // the platform slept past the retry: overdue now
  EXPECT_EQ(hw.pic.ticksUntilDemand(), 0);
}

// Ticks the platform delivers in one call leave the driver exactly as one
// call per tick would: every counter, and every byte moved by the ticks
// that did more than count.
TEST(BatchedTicks, LeaveTheDriverAsOneCallATickWould) {
  struct Scenario {
    const char* what;
    bool watchdog;
    void (*setUp)(FakeUart& uart);
    int ticks;
  };
  // The lengths carry the counters past their turning points: 600 lies beyond the 546-tick
  // time-out, and 70000 beyond 65535, the most a 16-bit count can hold, while 40000 stays below
  // it.
  const Scenario scenarios[] = {
      {"watchdog finds a byte whose interrupt was lost", true,
       [](FakeUart& uart) { uart.receiveByte('m', 0, /*interrupt=*/false); }, 7},
      {"XOFF times out", false,
       [](FakeUart& uart) {
         serialSetXonXoff(1, true);
         uart.receive("\x13");
       },
       600},
      {"XOFF timer wraps while nothing is held", false, [](FakeUart&) { serialSetXonXoff(1, true); }, 1000},
      {"XOFF timer wraps after a shorter time-out", false,
       [](FakeUart&) {
         serialSetXonXoff(1, true);
         serialSetXoffTimeout(1, 10);
       },
       95},
      {"pacing ends", false,
       [](FakeUart& uart) {
         serialSetPacing(1, 5, PacingUnit::Ticks);
         serialSend(1, "AB");
         // Empties the holding register, so that only the pacing still keeps B back.
         uart.shiftOut();
       },
       9},
      {"held text retried every tick, then released", true,
       [](FakeUart&) {
         serialHoldTransmit(1);
         serialSend(1, "AB");
         serialReleaseTransmit(1);
       },
       20},
      {"line-error count after a break", false, [](FakeUart& uart) { uart.lineBreak(); }, 40000},
      {"line-error count saturates", false, [](FakeUart& uart) { uart.lineBreak(); }, 70000},
  };
  // The defaulted comparison covers just the fields listed here, so a counter added to the driver
  // is not checked until it is added here too. msrReads makes a differing number of service passes
  // visible even when the counters agree.
  struct Outcome {
    std::uint16_t xoffTimer, sinceService, lineError, pacing, held;
    bool xoffReceived;
    int msrReads;
    std::string sent, received;
    bool operator==(const Outcome&) const = default;
  };
  // Both runs get their own platform and UART and a reset driver, so they start alike and differ
  // only in how the ticks arrive.
  auto play = [](const Scenario& sc, bool batched) {
    serialResetAll();
    hw::fake::FakePlatform hw;
    hw.io.everyChangeReported = !sc.watchdog;
    FakeUart com1(hw, 0x3F8, 4);
    EXPECT_EQ(serialOpen(1, 9600, 0, 1, 8), LowioResult::Ok);
    sc.setUp(com1);
    if (batched) {
      // Moves the tick count on without calling the handler; the one call that follows adds the
      // last tick. For 7 ticks that is 6 passed and 1 delivered, and the handler has to play all
      // 7.
      hw.pic.passTicks(sc.ticks - 1);
      hw.pic.tick();
    } else {
      for (int i = 0; i < sc.ticks; ++i) hw.pic.tick();
    }
    const serial::PortSlot& s = serial::driver().slots[0];
    std::string in;
    serialReceive(1, 1024, in);
    // A byte still in the holding register is added to the sent text, so a byte that one run sent
    // and the other did not is noticed even before it is shifted out.
    Outcome o{s.xoffTimer,
              s.ticksSinceService,
              s.lineErrorTicks,
              s.pacingCountdown,
              s.heldRetryCountdown,
              s.xoffReceived,
              com1.msrReads,
              com1.transmitted + (com1.thrFull() ? std::string(1, char(com1.thr())) : ""),
              in};
    // Must come before the return, while the local platform and UART that the driver was opened on
    // still exist.
    serialResetAll();
    return o;
  };
  for (const Scenario& sc : scenarios) {
    const Outcome each = play(sc, false);
    EXPECT_TRUE(play(sc, true) == each) << sc.what;
  }
}

class ExitCleanupTest : public SerialFixture {};

TEST_F(ExitCleanupTest, RestoresEverythingOnceThenOnlyUnbinds) {
  // Set before the open, because the open saves the registers as it finds them and the cleanup
  // puts those values back.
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
  // A second restoration would bring originalIrq4Handler back, so a vector that stays empty shows
  // that nothing was saved any more.
  hw.pic.setVector(0x0C, nullptr);
  exitCleanup();
  EXPECT_EQ(com1.writes, writes);
  EXPECT_EQ(hw.pic.vector(0x0C), nullptr);
}

// COM1 and COM3 both use IRQ 4 and therefore vector 0Ch. Closing COM1 leaves COM3 open on the
// line, and the cleanup must still put back the handler from before the first open.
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
  // The open at 2400 bps needs the divisor 115200 / 2400 = 48 (30h), so 0Ch can only be the value
  // from before it.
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
  // Neither the port check nor the cleanup may write to a UART that was never opened.
  EXPECT_EQ(com1.writes, 0);
  // The flag is set only when the cleanup removes an installed tick, and without an open there was
  // none.
  EXPECT_FALSE(hooks::state().terminating);
}

}  // namespace
}  // namespace lowio::testing
