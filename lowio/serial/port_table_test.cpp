// Port table, PS/2 detection, one-time initialisation and slot binding.
#include <optional>

#include "lowio/serial/driver.h"
#include "lowio/serial/serial_fixture.h"

namespace lowio::testing {
namespace {

using hw::Bios;
using serial::driver;

class PortTableTest : public SerialFixture {};

TEST_F(PortTableTest, NonZeroBiosAddressesReplacePortsOneToFour) {
  hw.bios.serialBases = {0x2E8, 0, 0x1234, 0};
  ASSERT_EQ(serialCheckPort(1), LowioResult::NoUart);  // 2E8h has no UART; init ran anyway
  const auto& t = driver().ports;
  EXPECT_EQ(t[0].base, 0x2E8);
  EXPECT_EQ(t[1].base, 0x2F8);  // BIOS word 0: entry kept
  EXPECT_EQ(t[2].base, 0x1234);
  EXPECT_EQ(t[3].base, 0x2E8);
  EXPECT_EQ(t[5].base, 0x2F8);
  EXPECT_EQ(t[5].irq, 4);
}

struct Ps2Case {
  std::optional<Bios::MachineModel> model;
  bool ps2;
};

class Ps2DetectionTest : public SerialFixture, public ::testing::WithParamInterface<Ps2Case> {};

TEST_P(Ps2DetectionTest, ModelBytesSelectTheLayout) {
  hw.bios.model = GetParam().model;
  libraryInit();
  const auto& t = driver().ports;
  EXPECT_EQ(t[0].base, 0x3F8);
  EXPECT_EQ(t[0].irq, 4);  // port 1 keeps its entry either way
  if (GetParam().ps2) {
    EXPECT_EQ(t[1].irq, 3);
    EXPECT_EQ(t[2].base, 0x3220);
    EXPECT_EQ(t[7].base, 0x5228);
    EXPECT_EQ(t[8].base, 0x3F8);
    EXPECT_EQ(t[15].irq, 3);
  } else {
    EXPECT_EQ(t[2].base, 0x3E8);
    EXPECT_EQ(t[5].irq, 4);
  }
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Models, Ps2DetectionTest,
    ::testing::Values(Ps2Case{Bios::MachineModel{0xFA, 0x00}, true},
                      Ps2Case{Bios::MachineModel{0xF8, 0x1B}, true},
                      Ps2Case{Bios::MachineModel{0xFC, 0x04}, true},
                      Ps2Case{Bios::MachineModel{0xFC, 0x05}, true},
                      Ps2Case{Bios::MachineModel{0xFC, 0x09}, true},
                      Ps2Case{Bios::MachineModel{0xFC, 0x01}, false},
                      Ps2Case{Bios::MachineModel{0xFE, 0x00}, false},
                      Ps2Case{std::nullopt, false}));
// clang-format on

TEST_F(PortTableTest, SetPortAddressChecksAndSurvivesInitialisation) {
  EXPECT_EQ(serialSetPortAddress(0, 0x3F8, 4), LowioResult::BadNumber);
  EXPECT_EQ(serialSetPortAddress(17, 0x3F8, 4), LowioResult::BadNumber);
  EXPECT_EQ(serialSetPortAddress(1, 0x3F8, 16), LowioResult::BadIrq);
  EXPECT_EQ(serialSetPortAddress(1, 0x3F8, -1), LowioResult::BadIrq);
  // Set before anything else ran: the BIOS copy must not undo it.
  ASSERT_EQ(serialSetPortAddress(2, 0x3F8, 5), LowioResult::Ok);
  std::uint16_t base = 0;
  int irq = 0;
  ASSERT_EQ(serialPortAddress(2, base, irq), LowioResult::Ok);
  EXPECT_EQ(base, 0x3F8);
  EXPECT_EQ(irq, 5);
}

TEST_F(PortTableTest, BindingFailsWithTheDefinedCodes) {
  FakeUart com3(hw, 0x3E8, 4);
  EXPECT_EQ(serialCheckPort(0), LowioResult::BadNumber);
  EXPECT_EQ(serialCheckPort(17), LowioResult::BadNumber);
  EXPECT_EQ(serialCheckPort(4), LowioResult::NoUart);  // nothing answers at 2E8h
  ASSERT_EQ(serialCheckPort(1), LowioResult::Ok);
  ASSERT_EQ(serialCheckPort(3), LowioResult::Ok);  // the failed port left its slot free
  EXPECT_EQ(serialCheckPort(1), LowioResult::Ok);  // already bound
  EXPECT_EQ(serialCheckPort(2), LowioResult::NoFreeSlot);
  std::string out;
  EXPECT_EQ(serialReceive(2, 10, out), LowioResult::NoFreeSlot);
}

TEST_F(PortTableTest, ReleaseFreesAClosedPortsSlotOnly) {
  FakeUart com2(hw, 0x2F8, 3);
  FakeUart com3(hw, 0x3E8, 4);
  openCom1();
  ASSERT_EQ(serialCheckPort(3), LowioResult::Ok);
  EXPECT_EQ(serialReleasePort(1), LowioResult::PortStillOpen);
  EXPECT_EQ(serialCheckPort(2), LowioResult::NoFreeSlot);
  ASSERT_EQ(serialClose(1), LowioResult::Ok);
  EXPECT_EQ(serialReleasePort(1), LowioResult::Ok);
  EXPECT_EQ(serialCheckPort(2), LowioResult::Ok);
}

TEST_F(PortTableTest, TableEntryIsReadWithoutBindingASlot) {
  FakeUart com2(hw, 0x2F8, 3);
  FakeUart com3(hw, 0x3E8, 4);
  std::uint16_t base = 0;
  int irq = 0;
  ASSERT_EQ(serialPortTableEntry(1, base, irq), LowioResult::Ok);
  EXPECT_EQ(base, 0x3F8);
  EXPECT_EQ(irq, 4);
  EXPECT_EQ(serialPortTableEntry(17, base, irq), LowioResult::BadNumber);
  // Port 1 took no slot: both are still there for two other ports.
  EXPECT_EQ(serialCheckPort(2), LowioResult::Ok);
  EXPECT_EQ(serialCheckPort(3), LowioResult::Ok);
}

TEST_F(PortTableTest, DetectReportsWhichAddressesAnswer) {
  FakeUart com3(hw, 0x3E8, 4);
  UartPresence r;
  ASSERT_EQ(serialDetectUarts(r), LowioResult::Ok);
  ASSERT_EQ(r.count, 4);
  EXPECT_EQ(r.addresses[2], 0x3E8);
  EXPECT_EQ(r.present, (std::array<bool, 8>{true, false, true, false}));
  EXPECT_EQ(r.mouseIrq, 0);

  serialResetAll();
  hw.bios.model = Bios::MachineModel{0xF8, 0x00};
  FakeUart ps2Port(hw, 0x4228, 3);
  ASSERT_EQ(serialDetectUarts(r), LowioResult::Ok);
  ASSERT_EQ(r.count, 8);
  EXPECT_TRUE(r.ps2);
  EXPECT_EQ(r.present, (std::array<bool, 8>{true, false, false, false, false, true, false, false}));
}

}  // namespace
}  // namespace lowio::testing
