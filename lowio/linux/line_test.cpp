// The lines under the UART: an inherited socket (flags left as found,
// hang-up as carrier loss), telnet between the socket and the UART, and the
// same through the port space on a real socket pair.
#include "lowio/linux/line.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "lowio/hw/fake/fake_platform.h"
#include "lowio/hw/uart_8250_regs.h"
#include "lowio/linux/clock.h"
#include "lowio/linux/port_io.h"
#include "lowio/linux/serial_lines.h"
#include "lowio/linux/sys_fake.h"
#include "lowio/linux/uart8250.h"
#include "lowio/linux/uart_test_support.h"

namespace lowio::host {
namespace {

namespace uart8250 = hw::uart8250;

using namespace std::chrono_literals;
using testing::runUntil;
using testing::TestDriver;
using Kind = IoOutcome::Kind;

constexpr int kIrq = 4;
const std::string kDoNaws = "\xff\xfd\x1f";
const std::string kWontNaws = "\xff\xfc\x1f";

fake::FakeSys::File socketFile() {
  fake::FakeSys::File f;
  f.type = S_IFSOCK;
  f.flags = O_RDWR;  // blocking, as the BBS hands it over
  return f;
}

TEST(SocketLine, UsesRecvAndSendAndLeavesTheSharedFlagsAlone) {
  fake::FakeSys sys;
  const int fd = sys.addFile(socketFile());
  sys.file(fd).input = "hi";
  auto line = socketLine(sys, fd);
  EXPECT_EQ(sys.file(fd).fdFlags & FD_CLOEXEC, FD_CLOEXEC);
  char buf[8];
  const IoOutcome r = line->read(buf, sizeof buf);
  EXPECT_EQ(std::string(buf, r.bytes), "hi");
  EXPECT_EQ(line->read(buf, sizeof buf).kind, Kind::WouldBlock);
  EXPECT_EQ(line->write("ok").bytes, 2u);
  EXPECT_EQ(sys.file(fd).output, "ok");
  EXPECT_EQ(sys.file(fd).reads + sys.file(fd).writes, 0);  // recv and send only
  EXPECT_GT(sys.file(fd).socketCalls, 0);
  EXPECT_FALSE(line->hasModemLines());
  line.reset();
  EXPECT_EQ(sys.file(fd).flags, O_RDWR);
  EXPECT_FALSE(sys.file(fd).closed);  // the BBS's connection is not the door's to close
}

// A peer that resets or closes the connection has hung up.
TEST(SocketLine, ResetAndEndOfFileAreHangUps) {
  fake::FakeSys sys;
  const int fd = sys.addFile(socketFile());
  auto line = socketLine(sys, fd);
  char buf[4];
  sys.file(fd).readErrors = {ECONNRESET};
  EXPECT_EQ(line->read(buf, sizeof buf).kind, Kind::HungUp);
  sys.file(fd).writeErrors = {EPIPE};
  EXPECT_EQ(line->write("x").kind, Kind::HungUp);
  sys.file(fd).eof = true;
  EXPECT_EQ(line->read(buf, sizeof buf).kind, Kind::HungUp);
}

// A full socket: the escaped text waits in the telnet line's queue, which
// goes out first and holds new data back until it is empty.
TEST(TelnetLine, QueueGoesFirstAndHoldsNewDataBack) {
  fake::FakeSys sys;
  fake::FakeSys::File f = socketFile();
  f.writeRoom = 2;
  const int fd = sys.addFile(f);
  auto line = withTelnet(socketLine(sys, fd));
  IoOutcome r = line->write(
      "a\xff"
      "b");
  EXPECT_EQ(r.kind, Kind::Done);
  EXPECT_EQ(r.bytes, 3u);
  EXPECT_EQ(sys.file(fd).output, "a\xff");
  EXPECT_EQ(line->pending(), 2u);
  r = line->write("c");
  EXPECT_EQ(r.kind, Kind::WouldBlock);
  EXPECT_EQ(r.bytes, 0u);
  sys.file(fd).writeRoom = 100;
  r = line->write("c");
  EXPECT_EQ(r.bytes, 1u);
  EXPECT_EQ(sys.file(fd).output,
            "a\xff\xff"
            "bc");
  EXPECT_EQ(line->pending(), 0u);
}

class UartOnTelnetSocket : public ::testing::Test {
 protected:
  void SetUp() override {
    fd = sys.addFile(socketFile());
    ASSERT_TRUE(uart.open(withTelnet(socketLine(sys, fd))));
  }
  TestDriver makeDriver() {
    return TestDriver([this](int o) { return uart.read(o); }, [this](int o, std::uint8_t v) { uart.write(o, v); }, pic,
                      kIrq);
  }
  fake::FakeSys::File& file() { return sys.file(fd); }

  hw::fake::FakeClock clock;
  fake::FakeSys sys;
  HostInterruptController pic{clock};
  Uart8250 uart{sys, clock, pic, kIrq};
  int fd = -1;
};

// Negotiation between keystrokes never reaches the driver; the refusal
// goes out at once, without waiting for the door to send anything.
TEST_F(UartOnTelnetSocket, KeystrokesWithoutNegotiationAndTheRefusalSent) {
  TestDriver driver = makeDriver();
  driver.open();
  file().input = "1" + kDoNaws + "2\r\n";
  uart.pump(POLLIN, 0);
  EXPECT_EQ(driver.rx, "12\r");
  EXPECT_EQ(file().output, kWontNaws);
  driver.send("\xff");
  uart.pump(0, POLLOUT);
  EXPECT_EQ(file().output, kWontNaws + "\xff\xff");
  EXPECT_EQ(uart.read(uart8250::kLsr) & 0x60, 0x60);
}

TEST_F(UartOnTelnetSocket, RefusalWaitsForRoomAndHoldsTsrEmpty) {
  TestDriver driver = makeDriver();
  driver.open();
  file().writeRoom = 0;
  file().input = kDoNaws;
  uart.pump(POLLIN, 0);
  EXPECT_EQ(uart.pendingOutput(), 3u);
  EXPECT_EQ(uart.read(uart8250::kLsr) & uart8250::lsr::kTxEmpty, 0);
  file().writeRoom = 10;
  uart.pump(0, POLLOUT);
  EXPECT_EQ(file().output, kWontNaws);
  EXPECT_EQ(uart.pendingOutput(), 0u);
}

TEST_F(UartOnTelnetSocket, ConnectionResetDropsCarrier) {
  TestDriver driver = makeDriver();
  driver.open();
  file().readErrors = {ECONNRESET};
  uart.pump(POLLIN | POLLERR, 0);
  EXPECT_TRUE(uart.hungUp());
  EXPECT_FALSE(driver.lastMsr & uart8250::msr::kDcd);
  EXPECT_EQ(uart.read(uart8250::kLsr) & 0x60, 0x60);
}

// A real socket pair through the port space, as the door attaches the
// socket a BBS left open.
class SocketOnPortSpace : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0); }
  void TearDown() override {
    io.closeAll();
    for (int fd : fds)
      if (fd >= 0) close(fd);
  }
  TestDriver driverAt(std::uint16_t base, int irq) {
    return TestDriver([this, base](int o) { return io.in(static_cast<std::uint16_t>(base + o)); },
                      [this, base](int o, std::uint8_t v) { io.out(static_cast<std::uint16_t>(base + o), v); }, pic,
                      irq);
  }
  std::string readPeer(std::size_t atLeast) {
    std::string got;
    runUntil(loop, [&] {
      char buf[256];
      const long n = recv(fds[1], buf, sizeof buf, MSG_DONTWAIT);
      if (n > 0) got.append(buf, static_cast<std::size_t>(n));
      return got.size() >= atLeast;
    });
    return got;
  }

  SystemClock clock;
  EventLoop loop{clock};
  HostInterruptController pic{clock};
  hw::fake::FakeExitHooks exitHooks;
  HostPortIo io{realSys(), clock, pic, loop, exitHooks};
  HostSerialLines lines{io};
  int fds[2] = {-1, -1};
};

TEST_F(SocketOnPortSpace, SocketSpeaksTelnetAndKeepsItsFlags) {
  EXPECT_EQ(lines.handleKind(fds[0]), hw::SerialLines::HandleKind::Socket);
  const int flagsBefore = fcntl(fds[0], F_GETFL);
  lines.attachHandle(0x3F8, fds[0]);
  TestDriver driver = driverAt(0x3F8, 4);
  driver.open();
  EXPECT_EQ(fcntl(fds[0], F_GETFD) & FD_CLOEXEC, FD_CLOEXEC);
  driver.send("a\xff");
  EXPECT_EQ(readPeer(3), "a\xff\xff");
  const std::string keys = "7" + kDoNaws + "8";
  ASSERT_EQ(send(fds[1], keys.data(), keys.size(), 0), static_cast<long>(keys.size()));
  ASSERT_TRUE(runUntil(loop, [&] { return driver.rx == "78"; })) << driver.rx;
  EXPECT_EQ(readPeer(3), kWontNaws);
  EXPECT_EQ(fcntl(fds[0], F_GETFL), flagsBefore);  // never made non-blocking

  close(fds[1]);
  fds[1] = -1;
  ASSERT_TRUE(runUntil(loop, [&] { return !(driver.lastMsr & uart8250::msr::kDcd); }));
  io.closeAll();
  EXPECT_EQ(fcntl(fds[0], F_GETFL), flagsBefore);
  EXPECT_NE(fcntl(fds[0], F_GETFD), -1);  // still open: the BBS's to close
}

TEST_F(SocketOnPortSpace, RawSocketPassesEveryByte) {
  lines.attachHandle(0x2F8, fds[0]);
  lines.setTelnet(0x2F8, hw::SerialLines::Telnet::Off);
  TestDriver driver = driverAt(0x2F8, 3);
  driver.open();
  driver.send("\xff");
  EXPECT_EQ(readPeer(1), "\xff");
  ASSERT_EQ(send(fds[1], kDoNaws.data(), 3, 0), 3);
  ASSERT_TRUE(runUntil(loop, [&] { return driver.rx == kDoNaws; }));
}

}  // namespace
}  // namespace lowio::host
