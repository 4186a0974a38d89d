// The serial driver on the Linux platform: the real driver and tick on an
// emulated UART whose line is a pty, with the EventLoop delivering the UART
// interrupts and the 18.2 Hz tick.
#include <gtest/gtest.h>

#include "lowio/hooks/hooks.h"
#include "lowio/hw/fake/fake_platform.h"
#include "lowio/linux/bios_dos.h"
#include "lowio/linux/clock.h"
#include "lowio/linux/port_io.h"
#include "lowio/linux/serial_lines.h"
#include "lowio/linux/uart_test_support.h"
#include "lowio/serial/serial.h"

namespace lowio::host {
namespace {

using namespace std::chrono_literals;
using testing::Pty;
using testing::runUntil;

class DriverOnPty : public ::testing::Test {
 protected:
  void SetUp() override {
    hw::Platform p = hw::platform();  // the fakes for what the driver does not use
    p.clock = &clock;
    p.wait = &loop;
    p.pic = &pic;
    p.io = &io;
    p.bios = &bios;
    p.lines = &lines;
    hw::installPlatform(p);
    loop.add(&pic);
    serialResetAll();
    lines.attachDevice(0x3F8, pty.slaveName());
  }
  void TearDown() override {
    serialResetAll();
    loop.remove(&pic);
  }
  std::string receiveAll() {
    std::string got;
    serialReceive(1, 1024, got);
    return got;
  }
  bool carrier() {
    std::array<int, 8> bits{};
    serialModemStatus(1, bits);
    return bits[0] == 1;
  }

  hw::fake::FakePlatform fakes;
  SystemClock clock;
  EventLoop loop{clock};
  HostInterruptController pic{clock};
  HostPortIo io{realSys(), clock, pic, loop, fakes.exitHooks};
  HostSerialLines lines{io};
  HostBios bios;
  Pty pty;
};

TEST_F(DriverOnPty, SendAndReceiveThroughTheDriver) {
  ASSERT_EQ(serialOpen(1, 2400, 0, 1, 8), LowioResult::Ok);
  EXPECT_EQ(io.uart(0x3F8)->bitsPerSecond(), 2400);
  EXPECT_TRUE(carrier());

  std::string text;
  for (int i = 0; i < 20000; ++i) text += static_cast<char>('A' + i % 26);
  // More than the transmit ring holds: queued in pieces as room appears.
  std::string atCaller;
  std::size_t queued = 0;
  ASSERT_TRUE(runUntil(loop, [&] {
    const std::size_t piece = std::min<std::size_t>(3000, text.size() - queued);
    if (piece > 0 && serialSend(1, std::string_view(text).substr(queued, piece)) == LowioResult::Ok) queued += piece;
    atCaller += pty.readMaster();
    return atCaller.size() >= text.size();
  }));
  EXPECT_TRUE(atCaller == text);
  std::uint16_t sent = 0, waiting = 1;
  serialTransmitStatus(1, sent, waiting);
  EXPECT_EQ(waiting, 0);

  pty.writeMaster("123\r");
  std::string got;
  ASSERT_TRUE(runUntil(loop, [&] {
    got += receiveAll();
    return got.size() >= 4;
  }));
  EXPECT_EQ(got, "123\r");
  EXPECT_EQ(serialClose(1), LowioResult::Ok);
}

// The tick runs while the driver has it installed, and the carrier bit the
// door polls follows the caller hanging up.
TEST_F(DriverOnPty, TickRunsAndCarrierLossIsSeen) {
  ASSERT_EQ(serialOpen(1, 19200, 0, 1, 8), LowioResult::Ok);
  ASSERT_NE(pic.vector(kTickVector), nullptr);
  ASSERT_TRUE(runUntil(loop, [&] { return pic.ticksRun() >= 1; }));
  pty.closeMaster();
  ASSERT_TRUE(runUntil(
      loop, [&] { return !carrier(); }, 500ms));
  EXPECT_EQ(serialClose(1), LowioResult::Ok);
  exitCleanup();
  EXPECT_EQ(pic.vector(kTickVector), nullptr);
  EXPECT_FALSE(pic.deadline());  // no handler, no tick, no cost
}

// An idle port on a pty costs no tick: its UART raises an interrupt for
// every change, so the driver asks for none. Wired to another line than the
// one the driver hooked, the same UART is run by the watchdog alone.
TEST_F(DriverOnPty, IdlePortOnAPtyAsksForNoTickUnlessItsInterruptsGoAstray) {
  ASSERT_EQ(serialOpen(1, 19200, 0, 1, 8), LowioResult::Ok);
  std::string got;
  pty.writeMaster("x");
  ASSERT_TRUE(runUntil(loop, [&] {
    got += receiveAll();
    return got == "x";
  }));
  EXPECT_FALSE(pic.deadline());

  serialResetAll();
  lines.setIrq(0x3F8, 5);  // the driver still hooks IRQ 4
  ASSERT_EQ(serialOpen(1, 19200, 0, 1, 8), LowioResult::Ok);
  EXPECT_TRUE(pic.deadline());
  pty.writeMaster("y");
  ASSERT_TRUE(runUntil(loop, [&] {
    got += receiveAll();
    return got == "xy";
  }));
}

TEST_F(DriverOnPty, AbsentDeviceGivesNoUart) {
  lines.attachDevice(0x2F8, "/nonexistent/ttyS1");
  EXPECT_EQ(serialOpen(2, 2400, 0, 1, 8), LowioResult::NoUart);
}

}  // namespace
}  // namespace lowio::host
