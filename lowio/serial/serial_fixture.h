// Test fixture shared by the serial driver and hooks tests: a fake
// platform, a fake 8250 at COM1 (3F8h, IRQ 4) and the driver reset around
// each test.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "lowio/hw/fake/fake_platform.h"
#include "lowio/hw/fake/fake_uart.h"
#include "lowio/serial/serial.h"

namespace lowio::testing {

using hw::fake::FakeUart;

class SerialFixture : public ::testing::Test {
 protected:
  SerialFixture() { serialResetAll(); }
  ~SerialFixture() override { serialResetAll(); }

  void openCom1(int speedCode = 9600) { ASSERT_EQ(serialOpen(1, speedCode, 0, 1, 8), LowioResult::Ok); }

  void ticks(int n) {
    for (int i = 0; i < n; ++i) hw.pic.tick();
  }

  std::string received(int port = 1, int max = 1024) {
    std::string out;
    EXPECT_EQ(serialReceive(port, max, out), LowioResult::Ok);
    return out;
  }

  std::uint16_t waitingToSend(int port = 1) {
    std::uint16_t sent = 0, waiting = 0;
    EXPECT_EQ(serialTransmitStatus(port, sent, waiting), LowioResult::Ok);
    return waiting;
  }

  LineErrorCounts errorCounts(int port = 1) {
    LineErrorCounts c;
    EXPECT_EQ(serialTakeErrorCounts(port, c), LowioResult::Ok);
    return c;
  }

  hw::fake::FakePlatform hw;
  FakeUart com1{hw, 0x3F8, 4};
};

}  // namespace lowio::testing
