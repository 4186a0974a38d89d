// The service routine: flow control, line errors, modem status, suspension
// and interrupt dispatch.
#include "lowio/serial/serial_fixture.h"

namespace lowio::testing {
namespace {

constexpr char kXonChar = 0x11;
constexpr char kXoffChar = 0x13;

class ServiceTest : public SerialFixture {
 protected:
  void SetUp() override { openCom1(); }
};

TEST_F(ServiceTest, BreakIsDebouncedButFramingIsAlwaysCounted) {
  ticks(3);
  com1.lineBreak(FakeUart::kFraming);
  com1.lineBreak(FakeUart::kFraming);  // same tick: the break is not counted again
  ticks(2);
  com1.lineBreak();  // two ticks later: still not
  LineErrorCounts c = errorCounts();
  EXPECT_EQ(c.breaks, 1);
  EXPECT_EQ(c.framing, 2);
  ticks(1);
  com1.lineBreak();  // three ticks after the last counted break
  EXPECT_EQ(errorCounts().breaks, 1);
}

TEST_F(ServiceTest, AnyOtherLineErrorRestartsTheBreakDebounce) {
  ticks(5);
  com1.receiveByte('p', FakeUart::kParity);
  ticks(2);
  com1.lineBreak();
  EXPECT_EQ(errorCounts().breaks, 0);
  ticks(3);
  com1.lineBreak();
  const LineErrorCounts c = errorCounts();
  EXPECT_EQ(c.breaks, 1);
  EXPECT_EQ(errorCounts().parity, 0);  // taking the counts cleared them
}

TEST_F(ServiceTest, XoffStopsTransmissionAndIsNotStored) {
  ASSERT_EQ(serialSetXonXoff(1, true), LowioResult::Ok);
  com1.receive(std::string("a") + kXoffChar + "b");
  ASSERT_EQ(serialSend(1, "XY"), LowioResult::Ok);
  ticks(5);
  EXPECT_FALSE(com1.thrFull());
  EXPECT_EQ(waitingToSend(), 2);
  com1.receive(std::string(1, kXonChar));  // consumed; the next tick's retry sends
  ticks(1);
  com1.drain();
  EXPECT_EQ(com1.transmitted, "XY");
  com1.receive(std::string(1, kXonChar) + "c");  // XON while running is data
  EXPECT_EQ(received(), std::string("ab") + kXonChar + "c");
}

TEST_F(ServiceTest, BytesArrivingDuringXoffAreKept) {
  ASSERT_EQ(serialSetXonXoff(1, true), LowioResult::Ok);
  com1.receive(std::string(1, kXoffChar) + "data" + kXonChar);
  EXPECT_EQ(received(), "data");
}

TEST_F(ServiceTest, TxHoldPausesTransmission) {
  ASSERT_EQ(serialHoldTransmit(1), LowioResult::Ok);
  ASSERT_EQ(serialSend(1, "Q"), LowioResult::Ok);
  ticks(3);
  EXPECT_FALSE(com1.thrFull());
  ASSERT_EQ(serialReleaseTransmit(1), LowioResult::Ok);
  ticks(1);
  EXPECT_EQ(com1.thr(), 'Q');
}

TEST_F(ServiceTest, CtsFlowHoldsUntilCtsRises) {
  ASSERT_EQ(serialSetCtsFlow(1, true), LowioResult::Ok);
  ASSERT_EQ(serialSetXonXoff(1, true), LowioResult::Ok);
  com1.receive(std::string(1, kXoffChar));  // ignored while CTS flow is on
  ASSERT_EQ(serialSend(1, "go"), LowioResult::Ok);
  const int passesBefore = com1.msrReads;
  ticks(3);
  EXPECT_EQ(com1.msrReads - passesBefore, 3);  // retried every tick
  EXPECT_FALSE(com1.thrFull());
  com1.setModemLines(FakeUart::kCts);  // the modem-status interrupt sends at once
  EXPECT_EQ(com1.thr(), 'g');
  com1.drain();
  EXPECT_EQ(com1.transmitted, "go");
}

TEST_F(ServiceTest, ModemStatusBitsHighFirst) {
  com1.setModemLines(FakeUart::kDcd | FakeUart::kCts);
  std::array<int, 8> bits{};
  ASSERT_EQ(serialModemStatus(1, bits), LowioResult::Ok);
  EXPECT_EQ(bits, (std::array<int, 8>{1, 0, 0, 1, 1, 0, 0, 1}));  // DCD, CTS and their deltas
  std::uint8_t lsr = 0, msr = 0;
  ASSERT_EQ(serialStatusBytes(1, lsr, msr), LowioResult::Ok);
  EXPECT_EQ(msr, 0x99);
  EXPECT_EQ(lsr & 0x20, 0x20);
  ASSERT_EQ(serialLineStatus(1, bits), LowioResult::Ok);
  EXPECT_EQ(bits[2], 1);  // THR empty
}

TEST_F(ServiceTest, CarrierDropIsSeenWithinTwoTicksWithoutAnInterrupt) {
  com1.setModemLines(FakeUart::kDcd);
  com1.setModemLines(0, /*interrupt=*/false);
  std::array<int, 8> bits{};
  ticks(2);
  ASSERT_EQ(serialModemStatus(1, bits), LowioResult::Ok);
  EXPECT_EQ(bits[0], 0);
}

TEST_F(ServiceTest, ResumeReadsTheByteTheUartHeld) {
  ASSERT_EQ(serialSuspend(1), LowioResult::Ok);
  bool suspended = false;
  ASSERT_EQ(serialIsSuspended(1, suspended), LowioResult::Ok);
  EXPECT_TRUE(suspended);
  com1.receive("abc");
  ticks(4);  // the watchdog finds the port suspended
  EXPECT_EQ(received(), "");
  ASSERT_EQ(serialResume(1), LowioResult::Ok);
  ticks(1);
  EXPECT_EQ(received(), "c");
  EXPECT_EQ(errorCounts().overrun, 1);  // the UART overran while nobody read it
}

TEST_F(ServiceTest, EveryPortOnTheInterruptingLineIsServiced) {
  FakeUart com3(hw, 0x3E8, 4);
  ASSERT_EQ(serialOpen(3, 9600, 0, 1, 8), LowioResult::Ok);
  com1.receiveByte('1', 0, false);  // its interrupt was lost
  com3.receive("3");
  EXPECT_EQ(received(1), "1");
  EXPECT_EQ(received(3), "3");
  const int acks = hw.pic.acks;
  com1.receive("x");
  EXPECT_EQ(hw.pic.acks, acks + 1);  // one acknowledgement per interrupt
  EXPECT_EQ(hw.pic.depth, 0);
}

}  // namespace
}  // namespace lowio::testing
