/*
 * Saves a terminal's settings on construction, changes them for raw mode and for a requested speed
 * and format, and writes the saved copy back once. The constructor settles saved_ and
 * hasModemLines_, and later calls leave the device alone when the one they need is missing. After
 * restore(), restored_ also stops applyLine(), driveModemLines() and setBreak(), so nothing they
 * do can undo the restored state. Constructor and destructor keep the list that restoreAll()
 * walks.
 */
#include "lowio/linux/tty_line.h"

#include <fcntl.h>
#include <sys/ioctl.h>

#include <array>
#include <cstdlib>
#include <utility>

namespace lowio::host {

namespace {

struct SpeedEntry {
  long bitsPerSecond;
  speed_t code;
};

// The speeds a Linux serial device takes through termios, slowest first.
// clang-format off
constexpr std::array<SpeedEntry, 17> kSpeeds{{
    {50, B50},       {75, B75},       {110, B110},     {134, B134},     {150, B150},
    {200, B200},     {300, B300},     {600, B600},     {1200, B1200},   {1800, B1800},
    {2400, B2400},   {4800, B4800},   {9600, B9600},   {19200, B19200}, {38400, B38400},
    {57600, B57600}, {115200, B115200},
}};
// clang-format on

// Head of the list of live TtyLines. A plain pointer: it must still be
// valid when the exit cleanup runs after static destructors have started.
TtyLine* g_liveLines = nullptr;

tcflag_t sizeFlag(int dataBits) {
  switch (dataBits) {
    case 5: return CS5;
    case 6: return CS6;
    case 7: return CS7;
    default: return CS8;
  }
}

void setFormat(termios& t, const LineFormat& f) {
  // Cleared first because the size is a field of several bits and parity a combination: going from
  // 8E1 to 7N1, old bits left in place would keep both the 8-bit size and the parity.
  t.c_cflag &= ~(CSIZE | CSTOPB | PARENB | PARODD | CMSPAR);
  t.c_cflag |= sizeFlag(f.dataBits);
  if (f.stopBits == 2) t.c_cflag |= CSTOPB;
  switch (f.parity) {
    case LineFormat::Parity::None: break;
    case LineFormat::Parity::Odd: t.c_cflag |= PARENB | PARODD; break;
    case LineFormat::Parity::Even: t.c_cflag |= PARENB; break;
    // CMSPAR makes parity a fixed bit, and PARODD then selects mark over space. foundFormat()
    // reads the same combinations back.
    case LineFormat::Parity::Mark: t.c_cflag |= PARENB | PARODD | CMSPAR; break;
    case LineFormat::Parity::Space: t.c_cflag |= PARENB | CMSPAR; break;
  }
}

}  // namespace

speed_t nearestSpeed(long bitsPerSecond) {
  const SpeedEntry* best = &kSpeeds.front();
  for (const SpeedEntry& e : kSpeeds) {
    // `<=` over a rising table lets the faster speed win a tie: 14400 is 4800 away from both 9600
    // and 19200 and gives B19200. Zero gives B50, never B0, which would hang up the line.
    if (std::labs(e.bitsPerSecond - bitsPerSecond) <= std::labs(best->bitsPerSecond - bitsPerSecond)) best = &e;
  }
  return best->code;
}

long speedValue(speed_t code) {
  for (const SpeedEntry& e : kSpeeds)
    if (e.code == code) return e.bitsPerSecond;
  // A code outside the table reads as 0, which foundSpeed() passes on as unknown.
  return 0;
}

TtyLine::TtyLine(Sys& sys, int fd, bool manageSettings) : sys_(sys), fd_(fd) {
  termios t{};
  if (manageSettings && sys_.isTty(fd_) && sys_.getAttr(fd_, t) == 0) {
    saved_ = t;
    int bits = 0;
    // Only success matters here, not the bits. The probe runs after the settings are saved, so
    // hasModemLines_ implies saved_.
    hasModemLines_ = sys_.getModemLines(fd_, bits) == 0;
  }
  restored_ = false;
  next_ = g_liveLines;
  if (next_) next_->prev_ = this;
  g_liveLines = this;
}

TtyLine::~TtyLine() {
  // The fd and the Sys must still be usable here, since this may write the settings.
  restore();
  if (prev_) prev_->next_ = next_;
  else g_liveLines = next_;
  if (next_) next_->prev_ = prev_;
}

void TtyLine::makeRaw() {
  if (!saved_) return;
  // Starts from the saved settings, not the current ones, so a second call also drops what
  // applyLine() has set.
  termios t = *saved_;
  t.c_iflag &= ~(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF | IXANY);
  t.c_oflag &= ~OPOST;
  t.c_lflag &= ~(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  t.c_cflag &= ~(CSIZE | PARENB);
  t.c_cflag |= CS8 | CREAD;
  if (hasModemLines_) t.c_cflag |= CLOCAL;
  t.c_cc[VMIN] = 1;
  t.c_cc[VTIME] = 0;
  sys_.setAttr(fd_, t);
}

void TtyLine::restore() {
  if (restored_) return;
  // Set before the write, so a failed attempt is not repeated.
  restored_ = true;
  if (saved_) sys_.setAttr(fd_, *saved_);
}

long TtyLine::foundSpeed() const { return saved_ ? speedValue(cfgetospeed(&*saved_)) : 0; }

LineFormat TtyLine::foundFormat() const {
  LineFormat f;
  if (!saved_) return f;
  const tcflag_t c = saved_->c_cflag;
  switch (c & CSIZE) {
    case CS5: f.dataBits = 5; break;
    case CS6: f.dataBits = 6; break;
    case CS7: f.dataBits = 7; break;
    default: f.dataBits = 8; break;
  }
  f.stopBits = (c & CSTOPB) ? 2 : 1;
  if (c & PARENB) {
    const bool odd = (c & PARODD) != 0;
    if (c & CMSPAR) f.parity = odd ? LineFormat::Parity::Mark : LineFormat::Parity::Space;
    else f.parity = odd ? LineFormat::Parity::Odd : LineFormat::Parity::Even;
  }
  return f;
}

bool TtyLine::applyLine(long bitsPerSecond, const LineFormat& format) {
  if (!hasModemLines_ || restored_) return false;
  termios t{};
  // Starts from the current settings, so the raw mode flags survive a change of speed or format.
  if (sys_.getAttr(fd_, t) != 0) return false;
  setFormat(t, format);
  const speed_t speed = nearestSpeed(bitsPerSecond);
  cfsetispeed(&t, speed);
  cfsetospeed(&t, speed);
  return sys_.setAttr(fd_, t) == 0;
}

std::optional<int> TtyLine::modemLines() {
  int bits = 0;
  if (!hasModemLines_ || sys_.getModemLines(fd_, bits) != 0) return std::nullopt;
  return bits;
}

void TtyLine::driveModemLines(int tiocmBits, bool on) {
  if (hasModemLines_ && !restored_) sys_.setModemLines(fd_, tiocmBits, on);
}

void TtyLine::setBreak(bool on) {
  if (hasModemLines_ && !restored_) sys_.setBreak(fd_, on);
}

void TtyLine::restoreAll() {
  // Lines stay linked; their destructors later find restored_ set and only unlink.
  for (TtyLine* line = g_liveLines; line; line = line->next_) line->restore();
}

}  // namespace lowio::host
