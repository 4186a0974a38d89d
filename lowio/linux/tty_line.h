// One file descriptor of a serial line, with its settings saved and put back.
//
// A TtyLine is made for every fd an emulated UART uses. The constructor
// only saves, on a terminal, its termios settings (which belong to the
// terminal, so they are shared with every other program that has it open).
// It also finds out whether the fd is a real serial device: one whose modem
// lines answer TIOCMGET (a pty, socket or pipe does not). Then:
//   makeRaw()         8-bit clean raw mode: no echo, no line editing, no
//                     CR/LF translation, no XON/XOFF, one byte per read;
//                     on a serial device also CLOCAL, so carrier loss is
//                     read from DCD and does not make the kernel hang up
//                     the fd. Hardware flow control is left as found.
//   applyLine()       speed and format, on a serial device only.
//   modemLines(), driveModemLines(), setBreak()  the modem-control ioctls.
//   restore()         puts the saved settings back (idempotent); the
//                     destructor calls it.
// File status flags (O_NONBLOCK ...) are never touched here: they belong
// to the open file description, and the UART keeps the descriptions it
// shares with the BBS exactly as found (see uart8250.h).
// Every live TtyLine is on one list so that the exit cleanup can restore
// them all (restoreAll()) however the program ends. Nothing here closes
// the fd or drops DTR by itself: when the fd's last close drops DTR is up
// to the HUPCL setting that restore() put back, as the sysop left it.
#pragma once

#include <optional>

#include "lowio/linux/sys.h"

namespace lowio::host {

struct LineFormat {
  enum class Parity { None, Odd, Even, Mark, Space };
  int dataBits = 8;  // 5..8
  int stopBits = 1;  // 1 or 2
  Parity parity = Parity::None;

  friend bool operator==(const LineFormat&, const LineFormat&) = default;
};

class TtyLine {
 public:
  // With manageSettings false the termios settings are neither saved nor
  // touched (the other half of a tty already handled through another fd).
  TtyLine(Sys& sys, int fd, bool manageSettings = true);
  ~TtyLine();
  TtyLine(const TtyLine&) = delete;
  TtyLine& operator=(const TtyLine&) = delete;

  int fd() const { return fd_; }
  bool isTty() const { return saved_.has_value(); }
  bool hasModemLines() const { return hasModemLines_; }

  void makeRaw();
  void restore();

  // The speed and format the line had when it was found (0 / 8N1 when
  // unknown), so the emulated UART starts out describing the line as it is.
  long foundSpeed() const;
  LineFormat foundFormat() const;

  // Sets the nearest standard speed and the format. Does nothing (and
  // returns false) unless this is a serial device.
  bool applyLine(long bitsPerSecond, const LineFormat& format);
  // TIOCM_* bits of the device, or nothing when it has no modem lines or
  // the ioctl fails.
  std::optional<int> modemLines();
  void driveModemLines(int tiocmBits, bool on);
  void setBreak(bool on);

  // Restores every live TtyLine; for the exit cleanup.
  static void restoreAll();

 private:
  Sys& sys_;
  int fd_;
  std::optional<termios> saved_;
  bool hasModemLines_ = false;
  bool restored_ = true;
  TtyLine* prev_ = nullptr;
  TtyLine* next_ = nullptr;
};

// The standard speed nearest to bitsPerSecond (ties go to the faster one).
speed_t nearestSpeed(long bitsPerSecond);
long speedValue(speed_t code);

}  // namespace lowio::host
