// The caller's line under an emulated UART: where the bytes come from and
// go to, and the modem lines, if any.
//
// The UART (uart8250.h) is a register model; everything about the file
// descriptors behind it is here. A Line reads what is ready and writes
// what the fd takes, never blocking, and reports a peer that is gone as
// IoOutcome::HungUp (end of file, EIO, EPIPE, ECONNRESET...). Destroying a
// Line puts back what it changed and closes what it opened.
//
//   openTtyDevice()  a tty device by path (/dev/ttyS0, LINE=): opened and
//                    owned; raw mode, O_NONBLOCK; a real serial device
//                    has modem lines, speed and format.
//   fdLine()         a pair of fds the door does not own: its own stdin
//                    and stdout (STDIO), a pty, or a terminal it inherited.
//                    Their descriptions are shared with the BBS, so their
//                    file status flags are never changed: a terminal or
//                    pipe is used through a private description opened
//                    again through /proc/self/fd with O_NONBLOCK, a socket
//                    with MSG_DONTWAIT, anything else by polling before
//                    each read and write (FdAccess, sys.h). Terminal
//                    settings are saved and put back; termios and the
//                    modem ioctls go to whichever of the two is a terminal.
//   socketLine()     a connected stream socket the door inherited: recv
//                    and send with MSG_DONTWAIT, so the file status flags
//                    the BBS shares stay as found; close-on-exec is set on
//                    the door's own fd (the sysop's shell must not hold the
//                    caller's connection open). No modem lines.
//   withTelnet()     the telnet protocol (telnet_filter.h) between a line
//                    and the UART: commands out of what is read, IAC
//                    doubled in what is written, refusals queued to send.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "lowio/linux/sys.h"
#include "lowio/linux/tty_line.h"

namespace lowio::host {

class Line {
 public:
  virtual ~Line() = default;

  // The fds to watch for reading and for writing.
  virtual int readFd() const = 0;
  virtual int writeFd() const = 0;

  // Reads up to n bytes that are ready. Done with 0 bytes means bytes came
  // but none of them were data (a telnet command).
  virtual IoOutcome read(char* buf, std::size_t n) = 0;
  // Writes as much of data as the line takes now; `bytes` says how much
  // was taken. A line with a queue of its own (pending() > 0) sends that
  // first and takes nothing new until it is empty.
  virtual IoOutcome write(std::string_view data) = 0;
  // Bytes taken but not yet handed to the kernel.
  virtual std::size_t pending() const { return 0; }

  // Modem side. A line without modem lines (pty, pipe, socket) answers
  // nothing and ignores the rest.
  virtual bool hasModemLines() const { return false; }
  // TIOCM_* bits; nothing when the line has none or the device stopped
  // answering.
  virtual std::optional<int> modemLines() { return std::nullopt; }
  virtual void driveModemLines(int /*tiocmBits*/, bool /*on*/) {}
  virtual void setBreak(bool /*on*/) {}
  // Speed and format, on a serial device only.
  virtual void applySettings(long /*bitsPerSecond*/, const LineFormat& /*format*/) {}
  // The speed the line had when it was found (0 when it has none).
  virtual long foundSpeed() const { return 0; }
};

// Null, with the reason in `error`, when the device cannot be opened.
std::unique_ptr<Line> openTtyDevice(Sys& sys, const std::string& path, std::string& error);
std::unique_ptr<Line> fdLine(Sys& sys, int readFd, int writeFd);
std::unique_ptr<Line> socketLine(Sys& sys, int fd);
std::unique_ptr<Line> withTelnet(std::unique_ptr<Line> line);

}  // namespace lowio::host
