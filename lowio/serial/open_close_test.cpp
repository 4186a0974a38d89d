// Opening, reconfiguring and closing ports; modem control.
#include "lowio/hooks/hooks.h"
#include "lowio/serial/driver.h"
#include "lowio/serial/serial_fixture.h"

namespace lowio::testing {
namespace {

int sentinelCalls = 0;
void sentinelHandler(std::uint8_t) { ++sentinelCalls; }

class OpenCloseTest : public SerialFixture {
 protected:
  // What the BIOS left in the UART before the program ran.
  void setOriginalRegisters() {
    com1.lcr = 0x1A;
    com1.dll = 0x30;
    com1.dlm = 0x01;
    com1.ier = 0x02;
    com1.mcr = 0x01;
  }
  void expectOriginalRegisters() {
    EXPECT_EQ(com1.lcr, 0x1A);
    EXPECT_EQ(com1.dll, 0x30);
    EXPECT_EQ(com1.dlm, 0x01);
    EXPECT_EQ(com1.ier, 0x02);
    EXPECT_EQ(com1.mcr, 0x01);
    EXPECT_EQ(com1.transmitted, "");  // nothing leaked into THR
  }
};

struct BadOpen {
  int speed, parity, stop, data;
  LowioResult expected;
};

class OpenValidationTest : public SerialFixture, public ::testing::WithParamInterface<BadOpen> {};

TEST_P(OpenValidationTest, RejectsWithoutWritingTheUart) {
  const BadOpen& c = GetParam();
  ASSERT_EQ(serialCheckPort(1), LowioResult::Ok);
  const int writesBefore = com1.writes;
  EXPECT_EQ(serialOpen(1, c.speed, c.parity, c.stop, c.data), c.expected);
  EXPECT_EQ(com1.writes, writesBefore);
  EXPECT_EQ(hw.pic.vector(0x0C), nullptr);
  std::string out;
  EXPECT_EQ(serialReceive(1, 1, out), LowioResult::PortNotOpen);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Cases, OpenValidationTest,
    ::testing::Values(BadOpen{-768, 0, 1, 8, LowioResult::BadSpeed},    // 76800 bit/s
                      BadOpen{11264, 0, 1, 8, LowioResult::BadSpeed},   // 76800 cut to 16 bits
                      BadOpen{-57600, 0, 1, 8, LowioResult::BadSpeed},
                      BadOpen{0, 0, 1, 8, LowioResult::BadSpeed},
                      BadOpen{9600, 5, 1, 8, LowioResult::BadParity},
                      BadOpen{9600, -1, 1, 8, LowioResult::BadParity},  // compared unsigned
                      BadOpen{9600, 0, 0, 8, LowioResult::BadStopBits},
                      BadOpen{9600, 0, 3, 8, LowioResult::BadStopBits},
                      BadOpen{9600, 0, 1, 4, LowioResult::BadDataBits},
                      BadOpen{9600, 0, 1, 9, LowioResult::BadDataBits},
                      // the checks run in order: speed, parity, stop bits, data bits
                      BadOpen{7, 9, 9, 9, LowioResult::BadSpeed},
                      BadOpen{300, 9, 0, 0, LowioResult::BadParity},
                      BadOpen{300, 4, 0, 0, LowioResult::BadStopBits}));
// clang-format on

struct LineCase {
  int speed, parity, stop, data;
  std::uint16_t divisor;
  std::uint8_t lcr;
};

class LineProgrammingTest : public SerialFixture, public ::testing::WithParamInterface<LineCase> {};

TEST_P(LineProgrammingTest, DivisorAndFormat) {
  const LineCase& c = GetParam();
  ASSERT_EQ(serialOpen(1, c.speed, c.parity, c.stop, c.data), LowioResult::Ok);
  EXPECT_EQ(com1.dll | com1.dlm << 8, c.divisor);
  EXPECT_EQ(com1.lcr, c.lcr);
  LineSettings s;
  ASSERT_EQ(serialLineSettings(1, s), LowioResult::Ok);
  EXPECT_EQ(s.speedCode, c.speed);
  EXPECT_EQ(s.parity, c.parity);
  EXPECT_EQ(s.stopBits, c.stop);
  EXPECT_EQ(s.dataBits, c.data);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Cases, LineProgrammingTest,
                         ::testing::Values(LineCase{50, 0, 1, 8, 2304, 0x03},
                                           LineCase{110, 1, 2, 5, 1047, 0x0C},
                                           LineCase{134, 3, 1, 6, 859, 0x29},
                                           LineCase{2000, 4, 2, 7, 57, 0x3E},
                                           LineCase{9600, 2, 1, 7, 12, 0x1A},
                                           LineCase{19200, 0, 1, 8, 6, 0x03},
                                           LineCase{-384, 0, 1, 8, 3, 0x03},
                                           LineCase{-576, 0, 1, 8, 2, 0x03},
                                           LineCase{-1152, 0, 1, 8, 1, 0x03}));
// clang-format on

TEST_F(OpenCloseTest, OpenHooksTheLineAndDropsStaleInput) {
  com1.receiveByte('x', 0, false);  // left in RBR before the program started
  openCom1();
  EXPECT_EQ(com1.ier, 0x0F);
  EXPECT_EQ(com1.mcr, 0x0B);
  EXPECT_FALSE(hw.pic.masked(4));
  EXPECT_EQ(hw.pic.vector(0x0C), &serial::uartInterrupt);
  EXPECT_EQ(hw.pic.vector(0x1C), &hooks::tickHandler);
  EXPECT_FALSE(com1.interruptPending());
  ticks(2);
  EXPECT_EQ(received(), "");
  EXPECT_EQ(hw.pic.depth, 0);
}

TEST_F(OpenCloseTest, CloseRestoresRegistersVectorAndMask) {
  setOriginalRegisters();
  hw.pic.setVector(0x0C, &sentinelHandler);
  openCom1();
  ASSERT_EQ(serialSend(1, "hi"), LowioResult::Ok);
  ASSERT_EQ(serialClose(1), LowioResult::Ok);
  com1.transmitted.clear();
  expectOriginalRegisters();
  EXPECT_EQ(hw.pic.vector(0x0C), &sentinelHandler);
  EXPECT_TRUE(hw.pic.masked(4));
  EXPECT_EQ(serialClose(1), LowioResult::PortNotOpen);
}

TEST_F(OpenCloseTest, OpenOnAnOpenPortOnlyChangesTheLine) {
  setOriginalRegisters();
  openCom1(9600);
  ASSERT_EQ(serialOpen(1, 2400, 0, 1, 8), LowioResult::Ok);
  EXPECT_EQ(com1.dll, 48);
  EXPECT_EQ(com1.ier, 0x0F);
  ASSERT_EQ(serialClose(1), LowioResult::Ok);
  expectOriginalRegisters();  // not the driver's own 9600 settings
  EXPECT_EQ(hw.pic.vector(0x0C), nullptr);
}

TEST_F(OpenCloseTest, ReconfigureReprogramsOnlyTheLine) {
  EXPECT_EQ(serialReconfigure(1, 2400, 0, 1, 8), LowioResult::PortNotOpen);
  openCom1(9600);
  EXPECT_EQ(serialReconfigure(1, 2400, 7, 1, 8), LowioResult::BadParity);
  EXPECT_EQ(com1.dll, 12);
  ASSERT_EQ(serialReconfigure(1, 2400, 2, 1, 7), LowioResult::Ok);
  EXPECT_EQ(com1.dll, 48);
  EXPECT_EQ(com1.lcr, 0x1A);
  EXPECT_EQ(com1.ier, 0x0F);
  EXPECT_EQ(com1.mcr, 0x0B);
}

TEST_F(OpenCloseTest, OperationsOnAPortNeverOpened) {
  std::string out = "stale";
  std::uint16_t n = 0, m = 0;
  std::array<int, 8> bits{};
  EXPECT_EQ(serialClose(1), LowioResult::PortNotOpen);
  EXPECT_EQ(serialReceive(1, 5, out), LowioResult::PortNotOpen);
  EXPECT_EQ(out, "");
  EXPECT_EQ(serialModemStatus(1, bits), LowioResult::PortNotOpen);
  EXPECT_EQ(serialSend(1, "x"), LowioResult::PortNotOpen);
  EXPECT_EQ(serialReceiveCount(1, n), LowioResult::PortNotOpen);
  EXPECT_EQ(serialTransmitStatus(1, n, m), LowioResult::PortNotOpen);
  EXPECT_EQ(serialSuspend(1), LowioResult::PortNotOpen);
  EXPECT_EQ(serialResume(1), LowioResult::PortNotOpen);
  // Modem control needs the register addresses that only an open sets.
  EXPECT_EQ(serialSetDTR(1, true), LowioResult::NoModemControl);
  EXPECT_EQ(serialSetRTS(1, true), LowioResult::NoModemControl);
  EXPECT_EQ(serialSetCtsFlow(1, true), LowioResult::Ok);
  EXPECT_EQ(com1.writes, 0);
}

TEST_F(OpenCloseTest, DtrAndRtsChangeOnlyTheirBits) {
  openCom1();
  ASSERT_EQ(serialSetDTR(1, false), LowioResult::Ok);
  EXPECT_EQ(com1.mcr, 0x0A);
  ASSERT_EQ(serialSetRTS(1, false), LowioResult::Ok);
  EXPECT_EQ(com1.mcr, 0x08);
  ASSERT_EQ(serialSetDTR(1, true), LowioResult::Ok);
  EXPECT_EQ(com1.mcr, 0x09);
}

TEST_F(OpenCloseTest, SharedLineStaysLiveUntilItsLastPortCloses) {
  FakeUart com3(hw, 0x3E8, 4);
  hw.pic.setVector(0x0C, &sentinelHandler);
  openCom1();
  ASSERT_EQ(serialOpen(3, 9600, 0, 1, 8), LowioResult::Ok);
  ASSERT_EQ(serialClose(1), LowioResult::Ok);
  EXPECT_FALSE(hw.pic.masked(4));
  com3.receive("z");
  EXPECT_EQ(received(3), "z");
  ASSERT_EQ(serialClose(3), LowioResult::Ok);
  EXPECT_TRUE(hw.pic.masked(4));
  EXPECT_EQ(hw.pic.vector(0x0C), &sentinelHandler);  // the original, not the driver's
}

TEST_F(OpenCloseTest, HighIrqLineUsesTheSlaveVectorAndCascade) {
  FakeUart com2(hw, 0x2F8, 10);
  ASSERT_EQ(serialSetPortAddress(2, 0x2F8, 10), LowioResult::Ok);
  ASSERT_EQ(serialOpen(2, 9600, 0, 1, 8), LowioResult::Ok);
  EXPECT_EQ(hw.pic.vector(0x72), &serial::uartInterrupt);
  EXPECT_FALSE(hw.pic.masked(10));
  EXPECT_FALSE(hw.pic.masked(2));
  com2.receive("ok");
  EXPECT_EQ(received(2), "ok");
  ASSERT_EQ(serialClose(2), LowioResult::Ok);
  EXPECT_TRUE(hw.pic.masked(10));
  EXPECT_EQ(hw.pic.vector(0x72), nullptr);
}

}  // namespace
}  // namespace lowio::testing
