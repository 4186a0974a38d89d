// The I/O port space of the Linux platform: UART base addresses mapped to
// emulated UARTs.
//
// Each known base address covers base + 0 .. base + 7 and stands for one
// line. Out of the box the four standard addresses name the machine's
// serial devices as Linux numbers them: 3F8h /dev/ttyS0, 2F8h /dev/ttyS1,
// 3E8h /dev/ttyS2, 2E8h /dev/ttyS3. attachDevice() puts another tty device
// at an address (the door's LINE=path), attachStdio() puts the process's
// own stdin and stdout there (STDIO), attachHandle() an fd inherited from
// the BBS (a socket or a terminal), attachFds() a pair of fds the caller
// owns (tests). setTelnet() decides whether the line speaks telnet; by
// default a socket does and nothing else. The Line objects (line.h) that
// carry the bytes are made here when a line opens.
//
// A line is opened lazily, on the first access to its addresses (the
// driver's first look at LSR). When its device does not exist or cannot be
// opened every register of the address reads FFh, LSR bit 7 set, which the
// driver reports as "no UART" (-9); openError() keeps the reason for the
// sysop. The failure is remembered until the address is attached anew.
// Addresses without a line, and every other port, also read FFh and
// ignore writes.
//
// Each UART raises the IRQ line its address has on a PC (4 for 3F8h and
// 3E8h, 3 for 2F8h and 2E8h, 4 for any other address) unless setIrq()
// moves it, as a jumper would. A driver that hooks another line still runs
// the port, from its tick watchdog alone: reportsEveryChange() is false for
// it, as for a serial device whose modem lines have to be polled.
//
// The exit cleanup registered by the constructor (and taken back by the
// destructor) writes out what each line
// still has buffered (at most two seconds per line), restores every line's
// terminal settings and flags and closes the devices. It is registered
// before the serial driver registers its own, so it runs after the driver
// has put its UART registers back.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "lowio/hw/clock.h"
#include "lowio/hw/machine.h"
#include "lowio/hw/uart_8250_regs.h"
#include "lowio/linux/event_loop.h"
#include "lowio/linux/interrupts.h"
#include "lowio/linux/sys.h"
#include "lowio/linux/uart8250.h"

namespace lowio::host {

class HostPortIo : public hw::PortIo {
 public:
  HostPortIo(Sys& sys, const hw::Clock& clock, HostInterruptController& pic, EventLoop& loop, hw::ExitHooks& exitHooks);
  ~HostPortIo() override;
  HostPortIo(const HostPortIo&) = delete;
  HostPortIo& operator=(const HostPortIo&) = delete;

  std::uint8_t in(std::uint16_t port) override;
  void out(std::uint16_t port, std::uint8_t value) override;
  // A line without modem lines to poll (a pty, pipe or socket) whose UART
  // raises the line the driver hooked.
  bool reportsEveryChange(std::uint16_t base, int irq) override;

  void attachDevice(std::uint16_t base, const std::string& path);
  void attachStdio(std::uint16_t base);
  void attachHandle(std::uint16_t base, int fd);
  void attachFds(std::uint16_t base, int readFd, int writeFd);
  void setTelnet(std::uint16_t base, hw::SerialLines::Telnet mode);
  void setIrq(std::uint16_t base, int irq);
  hw::SerialLines::HandleKind handleKind(int fd) { return sys_.handleKind(fd); }

  // Every open line loses its caller (SIGHUP, SIGTERM, SIGINT).
  void hangUpAll();
  // Flushes, restores and closes every line (the exit cleanup).
  void closeAll();

  // The UART at base, opened if need be; null when no line answers there.
  Uart8250* uart(std::uint16_t base);
  // Why the line at base could not be opened ("" when it could).
  std::string openError(std::uint16_t base) const;

 private:
  struct Line {
    enum class Kind { None, Device, Stdio, Fds, Socket };
    std::uint16_t base = 0;
    Kind kind = Kind::None;
    std::string path;
    int readFd = -1;
    int writeFd = -1;
    hw::SerialLines::Telnet telnet = hw::SerialLines::Telnet::Auto;
    int irq = 4;
    bool tried = false;
    std::string error;  // why it could not be opened
    std::unique_ptr<Uart8250> uart;
  };

  Line* lineAt(std::uint16_t port);
  Line& lineFor(std::uint16_t base);
  Line* withBase(std::uint16_t base);
  Uart8250* open(Line& line);
  std::unique_ptr<host::Line> makeLine(Line& line);
  void reset(Line& line, Line::Kind kind);
  // The exit cleanup: closeAll(), then every tty's settings put back.
  void closeAtExit();
  hw::ExitHooks::Cleanup exitCleanup();

  Sys& sys_;
  const hw::Clock& clock_;
  HostInterruptController& pic_;
  EventLoop& loop_;
  hw::ExitHooks& exitHooks_;
  std::vector<Line> lines_;
};

}  // namespace lowio::host
