#include "lowio/linux/uart8250.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include "lowio/hw/fake/fake_platform.h"
#include "lowio/hw/uart_8250_regs.h"
#include "lowio/linux/clock.h"
#include "lowio/linux/sys_fake.h"
#include "lowio/linux/uart_test_support.h"

namespace lowio::host {
namespace {

namespace uart8250 = hw::uart8250;

using namespace std::chrono_literals;
using testing::Pty;
using testing::runUntil;
using testing::TestDriver;

constexpr int kIrq = 4;

// A UART on the slave side of a pty; the test holds the master (the
// caller's end) and plays the driver through TestDriver.
class UartOnPty : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    ASSERT_TRUE(uart.open(openTtyDevice(realSys(), pty.slaveName(), error))) << error;
    uart.attach(loop);
  }
  TestDriver makeDriver() {
    return TestDriver([this](int o) { return uart.read(o); }, [this](int o, std::uint8_t v) { uart.write(o, v); }, pic,
                      kIrq);
  }

  SystemClock clock;
  EventLoop loop{clock};
  HostInterruptController pic{clock};
  Pty pty;
  Uart8250 uart{realSys(), clock, pic, kIrq};
};

TEST_F(UartOnPty, BytesFlowBothWaysThroughInterrupts) {
  TestDriver driver = makeDriver();
  driver.open();
  std::string toCaller = "Enter 3 numbers: \r\n";
  for (int c = 0; c < 256; ++c) toCaller += static_cast<char>(c);
  driver.send(toCaller);
  std::string atCaller;
  ASSERT_TRUE(runUntil(loop, [&] {
    atCaller += pty.readMaster();
    return atCaller.size() >= toCaller.size();
  }));
  EXPECT_EQ(atCaller, toCaller);

  std::string fromCaller;
  for (int i = 0; i < 3000; ++i) fromCaller += static_cast<char>('0' + i % 10);
  pty.writeMaster(fromCaller);
  ASSERT_TRUE(runUntil(loop, [&] { return driver.rx.size() >= fromCaller.size(); }));
  EXPECT_EQ(driver.rx, fromCaller);
  EXPECT_GT(driver.interrupts, 0);
  EXPECT_GT(pic.acknowledgements(), 0);
}

TEST_F(UartOnPty, RawModeWhileOpenSettingsBackAfterClose) {
  termios t{};
  tcgetattr(pty.slave, &t);
  EXPECT_FALSE(t.c_lflag & (ICANON | ECHO));
  EXPECT_FALSE(t.c_oflag & OPOST);
  uart.close();
  tcgetattr(pty.slave, &t);
  EXPECT_TRUE(t.c_lflag & ICANON);
  EXPECT_TRUE(t.c_lflag & ECHO);
  EXPECT_TRUE(t.c_oflag & OPOST);
}

// Closing writes out what the UART still holds before giving the line back.
TEST_F(UartOnPty, CloseFlushesBufferedOutput) {
  TestDriver driver = makeDriver();
  driver.open();
  driver.send("goodbye");  // sits in the output buffer: no wait has run
  EXPECT_EQ(uart.pendingOutput(), 7u);
  uart.close();
  EXPECT_EQ(pty.readMaster(), "goodbye");
}

TEST_F(UartOnPty, CarrierDropsWhenPeerHangsUp) {
  TestDriver driver = makeDriver();
  driver.open();
  EXPECT_EQ(driver.lastMsr & 0xF0, uart8250::msr::kDcd | uart8250::msr::kDsr | uart8250::msr::kCts);
  pty.closeMaster();
  ASSERT_TRUE(runUntil(loop, [&] { return !(driver.lastMsr & uart8250::msr::kDcd); }));
  EXPECT_TRUE(uart.hungUp());
  EXPECT_TRUE(driver.msrDeltasSeen & uart8250::msr::kDeltaDcd);
  EXPECT_GT(driver.interrupts, 0);  // the modem-status interrupt brought it

  // A dead line never holds the transmitter.
  driver.send(std::string(2000, 'x'));
  EXPECT_TRUE(driver.txDone());
  EXPECT_EQ(uart.read(uart8250::kLsr) & 0x60, 0x60);
}

TEST_F(UartOnPty, SignalHangUpDropsCarrier) {
  TestDriver driver = makeDriver();
  driver.open();
  uart.hangUp();  // as on SIGHUP
  loop.waitFor(0ms);
  EXPECT_FALSE(driver.lastMsr & uart8250::msr::kDcd);
  EXPECT_EQ(driver.interrupts, 1);
}

// The caller's end reads nothing for a while: the transmitter stays busy
// (LSR bit 5 clear) and nothing is lost once the caller catches up.
TEST_F(UartOnPty, SlowPeerHoldsTransmitterWithoutLosingBytes) {
  TestDriver driver = makeDriver();
  driver.open();
  std::string data;
  for (int i = 0; i < 400000; ++i) data += static_cast<char>(i * 7 % 251);
  driver.send(data);
  // Let the kernel's buffer fill up.
  std::size_t before = 0;
  for (int stable = 0; stable < 3;) {
    loop.waitFor(2ms);
    stable = driver.txPos == before ? stable + 1 : 0;
    before = driver.txPos;
  }
  ASSERT_FALSE(driver.txDone()) << "the pty took everything; make the data larger";
  EXPECT_EQ(uart.read(uart8250::kLsr) & uart8250::lsr::kThrEmpty, 0);
  EXPECT_EQ(uart.pendingOutput(), Uart8250::kOutputBufferSize);

  std::string atCaller;
  ASSERT_TRUE(runUntil(
      loop,
      [&] {
        atCaller += pty.readMaster();
        return atCaller.size() >= data.size();
      },
      10s));
  EXPECT_TRUE(atCaller == data);
  EXPECT_TRUE(driver.txDone());
}

// OUT2 gates the interrupt: data waits in the UART until it is set.
TEST_F(UartOnPty, NoInterruptWithoutOut2) {
  TestDriver driver = makeDriver();
  driver.open();
  uart.write(uart8250::kMcr, uart8250::mcr::kDtr | uart8250::mcr::kRts);
  pty.writeMaster("A");
  ASSERT_TRUE(runUntil(loop, [&] { return uart.read(uart8250::kLsr) & uart8250::lsr::kDataReady; }));
  loop.waitFor(1ms);
  EXPECT_EQ(driver.interrupts, 0);
  uart.write(uart8250::kMcr, 0x0B);
  loop.waitFor(0ms);
  EXPECT_EQ(driver.interrupts, 1);
  EXPECT_EQ(driver.rx, "A");
}

// A port that takes its interrupt without servicing the UART (suspended)
// is not called again and again, and the loop does not spin.
TEST_F(UartOnPty, UnservicedInterruptIsNotRepeatedForever) {
  TestDriver driver = makeDriver();
  driver.open();
  driver.suspended = true;
  pty.writeMaster("AB");
  ASSERT_TRUE(runUntil(loop, [&] { return driver.interrupts > 0; }));
  const long wakeups = loop.wakeups();
  loop.waitFor(20ms);
  EXPECT_EQ(driver.interrupts, 1);
  EXPECT_EQ(loop.wakeups(), wakeups + 1);
  driver.suspended = false;
  driver.service();  // as the tick does after a resume
  EXPECT_EQ(driver.rx, "AB");
}

TEST_F(UartOnPty, InterruptPrioritiesAndClearing) {
  // Loop mode: THR feeds RBR and MSR follows MCR, so every source can be
  // made pending at once.
  uart.write(uart8250::kIer, 0x0F);
  uart.write(uart8250::kMcr, uart8250::mcr::kLoop);
  uart.read(uart8250::kMsr);
  uart.write(uart8250::kThr, 'x');                                         // received data, THR empty
  uart.write(uart8250::kMcr, uart8250::mcr::kLoop | uart8250::mcr::kDtr);  // delta DSR
  EXPECT_EQ(uart.read(uart8250::kIir), uart8250::iir::kRx);
  EXPECT_EQ(uart.read(uart8250::kRbr), 'x');
  EXPECT_EQ(uart.read(uart8250::kIir), uart8250::iir::kTx);  // reading it clears it
  EXPECT_EQ(uart.read(uart8250::kIir), uart8250::iir::kModem);
  EXPECT_EQ(uart.read(uart8250::kMsr), uart8250::msr::kDsr | uart8250::msr::kDeltaDsr);
  EXPECT_EQ(uart.read(uart8250::kIir), uart8250::iir::kNone);

  // Enabling THR-empty while THR is empty raises it; writing THR clears it
  // only until the byte has moved on.
  uart.write(uart8250::kIer, 0);
  uart.write(uart8250::kIer, uart8250::ier::kTx);
  EXPECT_EQ(uart.read(uart8250::kIir), uart8250::iir::kTx);
  EXPECT_EQ(uart.read(uart8250::kIir), uart8250::iir::kNone);
  // Disabled sources are not reported, even when their condition holds.
  uart.write(uart8250::kThr, 'y');
  EXPECT_EQ(uart.read(uart8250::kIir), uart8250::iir::kTx);
  EXPECT_EQ(uart.read(uart8250::kLsr) & uart8250::lsr::kDataReady, uart8250::lsr::kDataReady);
}

TEST_F(UartOnPty, DivisorLatchAndScratch) {
  uart.write(uart8250::kLcr, 0x80 | 0x1A);
  uart.write(uart8250::kDll, 48);
  uart.write(uart8250::kDlm, 0);
  EXPECT_EQ(uart.read(uart8250::kDll), 48);
  uart.write(uart8250::kLcr, 0x1A);
  EXPECT_EQ(uart.bitsPerSecond(), 2400);
  EXPECT_EQ(uart.format(), (LineFormat{7, 1, LineFormat::Parity::Even}));
  uart.write(uart8250::kIer, 0x05);
  EXPECT_EQ(uart.read(uart8250::kIer), 0x05);  // DLAB off: IER again
  uart.write(uart8250::kScratch, 0x5A);
  EXPECT_EQ(uart.read(uart8250::kScratch), 0x5A);
}

TEST(Uart8250Absent, EveryRegisterReadsFF) {
  SystemClock clock;
  HostInterruptController pic{clock};
  Uart8250 uart{realSys(), clock, pic, kIrq};
  std::string error;
  EXPECT_FALSE(uart.open(openTtyDevice(realSys(), "/nonexistent/ttyS9", error)));
  EXPECT_NE(error.find("/nonexistent/ttyS9"), std::string::npos);
  uart.write(uart8250::kScratch, 0);
  for (int offset = 0; offset < 8; ++offset) EXPECT_EQ(uart.read(offset), 0xFF) << offset;
}

// The line side against scripted system calls.
class UartOnFakeSys : public ::testing::Test {
 protected:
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

TEST_F(UartOnFakeSys, ShortWritesEintrAndEagainLoseNothing) {
  fake::FakeSys::File f;
  f.writeChunk = 5;
  f.writeRoom = 0;
  fd = sys.addFile(f);
  ASSERT_TRUE(uart.open(fdLine(sys, fd, fd)));
  TestDriver driver = makeDriver();
  driver.open();
  std::string data;
  for (int i = 0; i < 2000; ++i) data += static_cast<char>(i % 256);
  driver.send(data);
  EXPECT_EQ(uart.read(uart8250::kLsr) & uart8250::lsr::kThrEmpty, 0);
  EXPECT_EQ(driver.txPos, Uart8250::kOutputBufferSize);

  for (int round = 0; round < 100 && file().output.size() < data.size(); ++round) {
    file().writeRoom += 97;
    file().writeErrors = {EINTR, EAGAIN};
    uart.pump(0, POLLOUT);  // EINTR retried, EAGAIN ends this pass
    uart.pump(0, POLLOUT);
  }
  EXPECT_EQ(file().output, data);
  EXPECT_TRUE(driver.txDone());
}

TEST_F(UartOnFakeSys, EndOfFileIsAHangUpAfterTheData) {
  fake::FakeSys::File f;
  f.input = "ab";
  f.readErrors = {EINTR, EAGAIN};
  fd = sys.addFile(f);
  ASSERT_TRUE(uart.open(fdLine(sys, fd, fd)));
  TestDriver driver = makeDriver();
  driver.open();
  uart.pump(POLLIN, 0);  // EINTR, then EAGAIN: nothing yet
  EXPECT_EQ(driver.rx, "");
  uart.pump(POLLIN, 0);
  EXPECT_EQ(driver.rx, "ab");
  EXPECT_TRUE(driver.lastMsr & uart8250::msr::kDcd);
  file().eof = true;
  uart.pump(POLLIN | POLLHUP, 0);
  EXPECT_FALSE(driver.lastMsr & uart8250::msr::kDcd);
  EXPECT_TRUE(driver.msrDeltasSeen & uart8250::msr::kDeltaDcd);
  EXPECT_EQ(uart.pollEvents(), 0);  // a hung-up line is not polled again
}

TEST_F(UartOnFakeSys, WriteErrorIsAHangUp) {
  fd = sys.addFile({});
  ASSERT_TRUE(uart.open(fdLine(sys, fd, fd)));
  TestDriver driver = makeDriver();
  driver.open();
  file().writeErrors = {EPIPE};
  driver.send("x");
  uart.pump(0, POLLOUT);
  EXPECT_TRUE(uart.hungUp());
  EXPECT_FALSE(driver.lastMsr & uart8250::msr::kDcd);
}

// A transmitter held by a full line is released when the caller hangs up,
// so the driver's ring drains instead of waiting for a line that is gone.
TEST_F(UartOnFakeSys, HangUpReleasesAHeldTransmitter) {
  fake::FakeSys::File f;
  f.writeRoom = 0;
  fd = sys.addFile(f);
  ASSERT_TRUE(uart.open(fdLine(sys, fd, fd)));
  TestDriver driver = makeDriver();
  driver.open();
  uart.write(uart8250::kIer, uart8250::ier::kTx);  // no modem-status interrupt to lean on
  driver.send(std::string(2000, 'x'));
  ASSERT_EQ(uart.read(uart8250::kLsr) & 0x60, 0);
  uart.hangUp();
  uart.pump(0, 0);  // the THR-empty interrupt lets the driver drain
  EXPECT_EQ(uart.read(uart8250::kLsr) & 0x60, 0x60);
  EXPECT_TRUE(driver.txDone());
}

// Descriptions handed over by the BBS (its stdin and stdout) are used
// without a change to their flags, whatever kind of file they are; the
// door gets no O_NONBLOCK from them, so each kind is kept from blocking in
// its own way. A description that cannot be opened again and is not a
// socket is polled before every read and write.
TEST_F(UartOnFakeSys, SharedDescriptionThatCannotBeReopenedIsPolledFirst) {
  fake::FakeSys::File f;
  f.flags = O_RDWR;
  f.writeRoom = 300;
  fd = sys.addFile(f);
  ASSERT_TRUE(uart.open(fdLine(sys, fd, fd)));
  TestDriver driver = makeDriver();
  driver.open();
  uart.pump(POLLIN, 0);  // nothing waits: not read at all
  EXPECT_EQ(file().reads, 0);
  file().input = "abc";
  uart.pump(POLLIN, 0);
  EXPECT_EQ(driver.rx, "abc");
  driver.send(std::string(400, 'x'));
  uart.pump(0, POLLOUT);  // chunks the fd takes whole, until it is full
  EXPECT_EQ(file().output.size(), 300u);
  EXPECT_GE(file().writes, 2);
  EXPECT_EQ(file().flags, O_RDWR);
  uart.close();
  EXPECT_FALSE(file().closed);
}

TEST_F(UartOnFakeSys, SharedSocketIsReadAndWrittenWithoutWaiting) {
  fake::FakeSys::File f;
  f.type = S_IFSOCK;
  f.flags = O_RDWR;
  f.input = "hi";
  fd = sys.addFile(f);
  ASSERT_TRUE(uart.open(fdLine(sys, fd, fd)));
  TestDriver driver = makeDriver();
  driver.open();
  uart.pump(POLLIN, 0);
  driver.send("ok");
  uart.pump(0, POLLOUT);
  EXPECT_EQ(driver.rx, "hi");
  EXPECT_EQ(file().output, "ok");
  EXPECT_EQ(file().reads + file().writes, 0);  // recv and send only
  EXPECT_GT(file().socketCalls, 0);
  EXPECT_EQ(file().flags, O_RDWR);
}

// The same with the kernel's files: a pty (opened again privately through
// /proc/self/fd), a socket and a pair of pipes, all blocking as a BBS
// hands them over. Bytes flow both ways, and the BBS's descriptions keep
// their flags and stay open after the line is closed.
class UartOnSharedLine : public ::testing::TestWithParam<int> {
 protected:
  SystemClock clock;
  EventLoop loop{clock};
  HostInterruptController pic{clock};
};

TEST_P(UartOnSharedLine, BbsDescriptionsKeepTheirFlags) {
  int doorIn = -1, doorOut = -1, callerIn = -1, callerOut = -1;
  Pty pty;
  int sv[2] = {-1, -1}, toDoor[2] = {-1, -1}, fromDoor[2] = {-1, -1};
  switch (GetParam()) {
    case 0:
      doorIn = doorOut = pty.slave;
      callerIn = callerOut = pty.master;
      break;
    case 1:
      ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
      doorIn = doorOut = sv[1];
      callerIn = callerOut = sv[0];
      break;
    default:
      ASSERT_EQ(pipe(toDoor), 0);
      ASSERT_EQ(pipe(fromDoor), 0);
      doorIn = toDoor[0];
      doorOut = fromDoor[1];
      callerOut = toDoor[1];
      callerIn = fromDoor[0];
      break;
  }
  fcntl(callerIn, F_SETFL, fcntl(callerIn, F_GETFL) | O_NONBLOCK);
  const int inFlags = fcntl(doorIn, F_GETFL);
  const int outFlags = fcntl(doorOut, F_GETFL);
  ASSERT_FALSE(inFlags & O_NONBLOCK);
  {
    Uart8250 uart{realSys(), clock, pic, kIrq};
    ASSERT_TRUE(uart.open(fdLine(realSys(), doorIn, doorOut)));
    uart.attach(loop);
    TestDriver driver([&](int o) { return uart.read(o); }, [&](int o, std::uint8_t v) { uart.write(o, v); }, pic, kIrq);
    driver.open();
    const std::string out(3000, 'o');
    driver.send(out);
    std::string atCaller;
    ASSERT_TRUE(runUntil(loop, [&] {
      char buf[4096];
      const long n = read(callerIn, buf, sizeof buf);
      if (n > 0) atCaller.append(buf, static_cast<std::size_t>(n));
      return atCaller.size() >= out.size();
    }));
    EXPECT_EQ(atCaller, out);
    const std::string in(2000, 'i');
    ASSERT_EQ(write(callerOut, in.data(), in.size()), static_cast<long>(in.size()));
    ASSERT_TRUE(runUntil(loop, [&] { return driver.rx.size() >= in.size(); }));
    EXPECT_EQ(driver.rx, in);
    EXPECT_EQ(fcntl(doorIn, F_GETFL), inFlags);
    EXPECT_EQ(fcntl(doorOut, F_GETFL), outFlags);
    uart.close();
  }
  EXPECT_EQ(fcntl(doorIn, F_GETFL), inFlags);  // still open, flags as found
  EXPECT_EQ(fcntl(doorOut, F_GETFL), outFlags);
  for (int fd : {sv[0], sv[1], toDoor[0], toDoor[1], fromDoor[0], fromDoor[1]})
    if (fd >= 0) close(fd);
}

std::string lineKindName(const ::testing::TestParamInfo<int>& info) {
  return info.param == 0 ? "Pty" : info.param == 1 ? "Socket" : "Pipes";
}

INSTANTIATE_TEST_SUITE_P(Kinds, UartOnSharedLine, ::testing::Values(0, 1, 2), lineKindName);

// A real serial device: DCD and the other inputs come from TIOCMGET, DTR
// and RTS go out through TIOCMBIS/TIOCMBIC, divisor and LCR become termios.
class UartOnSerialDevice : public UartOnFakeSys {
 protected:
  void SetUp() override {
    fake::FakeSys::File dev;
    dev.tty = dev.modem = true;
    dev.attr.c_cflag = CS8 | CREAD;
    cfsetospeed(&dev.attr, B19200);
    cfsetispeed(&dev.attr, B19200);
    dev.modemBits = TIOCM_DTR | TIOCM_RTS | TIOCM_CAR | TIOCM_DSR | TIOCM_CTS;
    sys.addPath("/dev/ttyFAKE", dev);
    std::string error;
    ASSERT_TRUE(uart.open(openTtyDevice(sys, "/dev/ttyFAKE", error)));
    fd = 100;
  }
};

TEST_F(UartOnSerialDevice, StartsAsTheDeviceIsSet) {
  EXPECT_EQ(uart.bitsPerSecond(), 19200);
  EXPECT_EQ(uart.read(uart8250::kMcr), uart8250::mcr::kDtr | uart8250::mcr::kRts);
  EXPECT_EQ(uart.read(uart8250::kMsr), uart8250::msr::kDcd | uart8250::msr::kDsr | uart8250::msr::kCts);
}

TEST_F(UartOnSerialDevice, ModemLinesBothWays) {
  TestDriver driver = makeDriver();
  driver.open();
  file().modemBits &= ~TIOCM_CAR;
  driver.service();
  EXPECT_TRUE(driver.lastMsr & uart8250::msr::kDcd);  // polled at most every 10 ms
  clock.advance(Uart8250::kModemPollInterval);
  driver.service();
  EXPECT_FALSE(driver.lastMsr & uart8250::msr::kDcd);
  EXPECT_TRUE(driver.msrDeltasSeen & uart8250::msr::kDeltaDcd);

  uart.write(uart8250::kMcr, uart8250::mcr::kRts | uart8250::mcr::kOut2);
  EXPECT_FALSE(file().modemBits & TIOCM_DTR);
  EXPECT_TRUE(file().modemBits & TIOCM_RTS);
  uart.write(uart8250::kMcr, 0x0B);
  EXPECT_TRUE(file().modemBits & TIOCM_DTR);
}

TEST_F(UartOnSerialDevice, DivisorAndFormatBecomeTermiosAfterDlabClears) {
  TestDriver driver = makeDriver();
  driver.open(115200 / 2400, 0x1A);  // 2400 bit/s, 7E1
  const termios& t = file().attr;
  EXPECT_EQ(cfgetospeed(&t), static_cast<speed_t>(B2400));
  EXPECT_EQ(t.c_cflag & (CSIZE | PARENB | PARODD | CSTOPB), static_cast<tcflag_t>(CS7 | PARENB));
  const int sets = file().attrSets;
  driver.open(115200 / 2400, 0x1A);  // same settings: termios left alone
  EXPECT_EQ(file().attrSets, sets);
  uart.write(uart8250::kLcr, 0x1A | uart8250::lcr::kBreak);
  EXPECT_TRUE(file().breakOn);
}

TEST_F(UartOnSerialDevice, DeviceThatStopsAnsweringHasHungUp) {
  file().modemFails = true;
  clock.advance(Uart8250::kModemPollInterval);
  EXPECT_FALSE(uart.read(uart8250::kMsr) & uart8250::msr::kDcd);
  EXPECT_TRUE(uart.hungUp());
}

}  // namespace
}  // namespace lowio::host
