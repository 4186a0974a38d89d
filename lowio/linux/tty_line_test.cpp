/*
 * Checks that a terminal line changes a device's settings only while it is in use and puts them
 * back afterwards. Real ptys show what the kernel does with raw mode, while the fake system stands
 * in for a serial port with modem lines. The line tests follow one path: note the settings as
 * found, change them through the line, then read them back from the device itself. A table at the
 * end covers the mapping from bit rates to termios speeds.
 */
#include "lowio/linux/tty_line.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <unistd.h>

#include "lowio/linux/sys_fake.h"

namespace lowio::host {
namespace {

// A pty pair in the kernel's default (cooked) mode.
struct Pty {
  // -1 means not opened, so the destructor closes nothing if openpty failed.
  int master = -1;
  int slave = -1;
  Pty() { EXPECT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0); }
  ~Pty() {
    if (master >= 0) close(master);
    if (slave >= 0) close(slave);
  }
  termios attr() const {
    termios t{};
    tcgetattr(slave, &t);
    return t;
  }
};

bool sameSettings(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag && a.c_lflag == b.c_lflag &&
         a.c_cc[VMIN] == b.c_cc[VMIN] && a.c_cc[VTIME] == b.c_cc[VTIME];
}

TEST(TtyLine, RawModeIsEightBitCleanAndRestoredOnDestruction) {
  Pty pty;
  const termios cooked = pty.attr();
  const int cookedFlags = fcntl(pty.slave, F_GETFL);
  // Without a cooked start, the raw and restored checks below would prove nothing.
  ASSERT_TRUE(cooked.c_lflag & ICANON);
  {
    // The inner scope destroys the line while the pty is still open, so the restored settings can
    // be read back.
    TtyLine line(realSys(), pty.slave);
    EXPECT_TRUE(line.isTty());
    EXPECT_FALSE(line.hasModemLines());  // a pty has none
    line.makeRaw();
    const termios raw = pty.attr();
    EXPECT_FALSE(raw.c_lflag & (ECHO | ICANON | ISIG | IEXTEN));
    EXPECT_FALSE(raw.c_iflag & (ICRNL | INLCR | IGNCR | IXON | IXOFF | ISTRIP));
    EXPECT_FALSE(raw.c_oflag & OPOST);
    EXPECT_EQ(raw.c_cflag & (CSIZE | PARENB), static_cast<tcflag_t>(CS8));
    EXPECT_EQ(raw.c_cc[VMIN], 1);
    EXPECT_EQ(fcntl(pty.slave, F_GETFL), cookedFlags);  // the description's flags are not the line's

    // Bytes pass untouched both ways: CR, LF, ^C, ^S, 8-bit.
    const std::string bytes = "a\r\n\x03\x13\xff\x7f";
    // A cooked pty would turn CR into LF, take ^C as a signal and ^S as stop.
    ASSERT_EQ(write(pty.master, bytes.data(), bytes.size()), static_cast<long>(bytes.size()));
    char buf[16];
    ASSERT_EQ(read(pty.slave, buf, sizeof buf), static_cast<long>(bytes.size()));
    EXPECT_EQ(std::string(buf, bytes.size()), bytes);
    ASSERT_EQ(write(pty.slave, "\n", 1), 1);
    ASSERT_EQ(read(pty.master, buf, sizeof buf), 1);  // no CR added
  }
  EXPECT_TRUE(sameSettings(pty.attr(), cooked));
  EXPECT_EQ(fcntl(pty.slave, F_GETFL), cookedFlags);
}

TEST(TtyLine, RestoreAllPutsBackEveryLiveLine) {
  // Declared before the lines, so the descriptors outlive them: the lines' destructors run first.
  Pty a, b;
  const termios cooked = a.attr();
  TtyLine lineA(realSys(), a.slave);
  TtyLine lineB(realSys(), b.slave);
  lineA.makeRaw();
  lineB.makeRaw();
  TtyLine::restoreAll();
  EXPECT_TRUE(sameSettings(a.attr(), cooked));
  // Both ptys start with the same kernel defaults, so a's snapshot serves for b too.
  EXPECT_TRUE(sameSettings(b.attr(), cooked));
}

TEST(TtyLine, PtyOnlyRecordsSpeed) {
  Pty pty;
  const termios found = pty.attr();
  const speed_t before = cfgetospeed(&found);
  TtyLine line(realSys(), pty.slave);
  EXPECT_FALSE(line.applyLine(1200, LineFormat{7, 1, LineFormat::Parity::Even}));
  termios t = pty.attr();
  EXPECT_EQ(cfgetospeed(&t), before);
}

TEST(TtyLine, SerialDeviceTakesSpeedFormatAndClocal) {
  fake::FakeSys sys;
  fake::FakeSys::File dev;
  dev.tty = dev.modem = true;
  cfsetospeed(&dev.attr, B9600);
  // This replaces the whole word, including the speed bits cfsetospeed put there, so B9600 is
  // given again. CLOCAL starts clear, which lets the checks see it set by makeRaw and cleared by
  // restore.
  dev.attr.c_cflag = CS8 | CREAD | B9600;
  const int fd = sys.addFile(dev);
  TtyLine line(sys, fd);
  EXPECT_TRUE(line.hasModemLines());
  EXPECT_EQ(line.foundSpeed(), 9600);
  line.makeRaw();
  EXPECT_TRUE(sys.file(fd).attr.c_cflag & CLOCAL);

  EXPECT_TRUE(line.applyLine(2400, LineFormat{7, 2, LineFormat::Parity::Even}));
  const termios& t = sys.file(fd).attr;
  EXPECT_EQ(cfgetospeed(&t), static_cast<speed_t>(B2400));
  EXPECT_EQ(t.c_cflag & CSIZE, static_cast<tcflag_t>(CS7));
  EXPECT_TRUE(t.c_cflag & CSTOPB);
  // PARENB alone is even parity; PARODD would make it odd, and CMSPAR mark or space.
  EXPECT_EQ(t.c_cflag & (PARENB | PARODD | CMSPAR), static_cast<tcflag_t>(PARENB));

  line.driveModemLines(TIOCM_DTR, false);
  EXPECT_FALSE(sys.file(fd).modemBits & TIOCM_DTR);
  line.restore();
  EXPECT_FALSE(sys.file(fd).attr.c_cflag & CLOCAL);
}

TEST(NearestSpeed, PicksTheClosestStandardSpeed) {
  struct Case {
    long bps;
    speed_t expected;
  };
  // 2021 is 221 from 1800 but 379 from 2400; 14400 is 4800 from both 9600 and 19200. Rates beyond
  // either end take the end speed.
  constexpr Case kCases[] = {
      {110, B110},      // divisor 1047
      {2021, B1800},    // 2000 bit/s, divisor 57
      {14400, B19200},  // halfway: the faster one
      {115200, B115200}, {1, B50}, {1000000, B115200},
  };
  for (const Case& c : kCases) EXPECT_EQ(nearestSpeed(c.bps), c.expected) << c.bps;
}

}  // namespace
}  // namespace lowio::host
