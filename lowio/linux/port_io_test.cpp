#include "lowio/linux/port_io.h"

#include <gtest/gtest.h>

#include "lowio/hw/fake/fake_platform.h"
#include "lowio/hw/uart_8250_regs.h"
#include "lowio/linux/bios_dos.h"
#include "lowio/linux/clock.h"
#include "lowio/linux/serial_lines.h"
#include "lowio/linux/uart_test_support.h"

namespace lowio::host {
namespace {

namespace uart8250 = hw::uart8250;

using namespace std::chrono_literals;
using testing::Pty;
using testing::runUntil;
using testing::TestDriver;

class PortSpace : public ::testing::Test {
 protected:
  TestDriver driverAt(std::uint16_t base, int irq) {
    return TestDriver([this, base](int o) { return io.in(static_cast<std::uint16_t>(base + o)); },
                      [this, base](int o, std::uint8_t v) { io.out(static_cast<std::uint16_t>(base + o), v); }, pic,
                      irq);
  }

  SystemClock clock;
  EventLoop loop{clock};
  HostInterruptController pic{clock};
  hw::fake::FakeExitHooks exitHooks;
  HostPortIo io{realSys(), clock, pic, loop, exitHooks};
  HostSerialLines lines{io};
  Pty pty;
};

// The port space's exit cleanup is bound to it: one that is already gone
// is not called when the hooks run later.
TEST(PortSpaceExit, APortSpaceGoneBeforeTheHooksRunIsLeftAlone) {
  SystemClock clock;
  EventLoop loop{clock};
  HostInterruptController pic{clock};
  hw::fake::FakeExitHooks exitHooks;
  {
    HostPortIo io{realSys(), clock, pic, loop, exitHooks};
    ASSERT_EQ(exitHooks.cleanups.size(), 1u);
  }
  exitHooks.runAll();  // ASan reports a call into the destroyed object
  HostPortIo io{realSys(), clock, pic, loop, exitHooks};
  Pty pty;
  HostSerialLines lines{io};
  lines.attachDevice(0x3F8, pty.slaveName());
  ASSERT_NE(io.uart(0x3F8), nullptr);
  exitHooks.runAll();
  EXPECT_EQ(io.uart(0x3F8), nullptr);  // closed by the cleanup of the live one
}

TEST_F(PortSpace, NoLineAnswersFF) {
  lines.attachDevice(0x3F8, "/nonexistent/ttyS0");
  for (std::uint16_t port = 0x3F8; port < 0x400; ++port) EXPECT_EQ(io.in(port), 0xFF) << port;
  io.out(0x3FF, 0x12);
  EXPECT_EQ(io.in(0x3FF), 0xFF);
  EXPECT_NE(io.openError(0x3F8).find("/nonexistent/ttyS0"), std::string::npos);
  EXPECT_EQ(io.in(0x21), 0xFF);    // not a UART address at all
  EXPECT_EQ(io.in(0x3220), 0xFF);  // no line attached there
}

TEST_F(PortSpace, AttachedDeviceRunsOnItsAddressAndIrq) {
  lines.attachDevice(0x2F8, pty.slaveName());
  ASSERT_NE(io.uart(0x2F8), nullptr);
  EXPECT_EQ(io.uart(0x2F8)->irq(), 3);  // COM2's line on a PC
  TestDriver driver = driverAt(0x2F8, 3);
  driver.open();
  driver.send("hello");
  std::string got;
  ASSERT_TRUE(runUntil(loop, [&] { return (got += pty.readMaster()).size() >= 5; }));
  EXPECT_EQ(got, "hello");
  pty.writeMaster("42");
  ASSERT_TRUE(runUntil(loop, [&] { return driver.rx == "42"; }));
}

TEST_F(PortSpace, JumperMovesTheIrq) {
  lines.attachDevice(0x3E8, pty.slaveName());
  io.setIrq(0x3E8, 5);
  TestDriver driver = driverAt(0x3E8, 5);
  driver.open();
  pty.writeMaster("z");
  ASSERT_TRUE(runUntil(loop, [&] { return driver.rx == "z"; }));
  EXPECT_GT(driver.interrupts, 0);
}

TEST_F(PortSpace, HangUpAllDropsCarrier) {
  lines.attachDevice(0x3F8, pty.slaveName());
  TestDriver driver = driverAt(0x3F8, 4);
  driver.open();
  io.hangUpAll();
  loop.waitFor(0ms);
  EXPECT_FALSE(driver.lastMsr & uart8250::msr::kDcd);
}

// The exit cleanup writes out what is buffered and gives the line back in
// the state it was found.
TEST_F(PortSpace, ExitCleanupFlushesAndRestoresTheLine) {
  lines.attachDevice(0x3F8, pty.slaveName());
  TestDriver driver = driverAt(0x3F8, 4);
  driver.open();
  driver.send("bye");
  ASSERT_EQ(exitHooks.cleanups.size(), 1u);
  exitHooks.runAll();
  EXPECT_EQ(pty.readMaster(), "bye");
  termios t{};
  tcgetattr(pty.slave, &t);
  EXPECT_TRUE(t.c_lflag & ICANON);
  EXPECT_EQ(io.in(0x3FD), 0xFF);  // closed for good
}

// STDIO: the process's own stdin and stdout are the caller's line. Run in
// a child process whose fds 0 and 1 are a pty.
TEST_F(PortSpace, StdioLineIsRawWhileOpenAndRestoredAfter) {
  EXPECT_EXIT(
      {
        dup2(pty.slave, 0);
        dup2(pty.slave, 1);
        lines.attachStdio(0x3F8);
        TestDriver driver = driverAt(0x3F8, 4);
        driver.open();
        termios t{};
        tcgetattr(0, &t);
        if (t.c_lflag & ICANON) std::_Exit(2);
        driver.send("out");
        std::string got;
        if (!runUntil(loop, [&] { return (got += pty.readMaster()).size() >= 3; }) || got != "out") std::_Exit(3);
        pty.writeMaster("in");
        if (!runUntil(loop, [&] { return driver.rx == "in"; })) std::_Exit(4);
        io.closeAll();
        tcgetattr(0, &t);
        if (!(t.c_lflag & ICANON) || (fcntl(0, F_GETFL) & O_NONBLOCK)) std::_Exit(5);
        std::_Exit(0);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST(HostBiosDos, AnswersAsDocumented) {
  HostBios bios;
  EXPECT_EQ(bios.equipmentWord() & 0x0030, 0x0020);  // colour 80x25
  EXPECT_EQ(bios.serialBaseAddresses(), (std::array<std::uint16_t, 4>{0x3F8, 0x2F8, 0x3E8, 0x2E8}));
  EXPECT_FALSE(bios.machineModel());
  HostDos dos;
  EXPECT_TRUE(dos.shareInstalled());
  dos.setSharingRetry(5, 2);
  EXPECT_EQ(dos.sharingRetry().retries, 5);
  EXPECT_EQ(dos.sharingRetry().delay, 2);
  EXPECT_EQ(dos.multitaskerVersion(), 0);
}

}  // namespace
}  // namespace lowio::host
