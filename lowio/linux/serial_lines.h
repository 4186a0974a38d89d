// Which line stands behind a UART base address, as the door chooses it.
//
// HostSerialLines passes the door's choice on to the port space: LINE=path
// puts that tty device at the address, STDIO the process's own stdin and
// stdout (raw mode when they are a terminal), an inherited handle that
// socket or terminal. The line is opened on the driver's first access to
// the address; see HostPortIo.
#pragma once

#include "lowio/hw/machine.h"
#include "lowio/linux/port_io.h"

namespace lowio::host {

class HostSerialLines : public hw::SerialLines {
 public:
  explicit HostSerialLines(HostPortIo& io) : io_(io) {}
  void attachDevice(std::uint16_t base, const std::string& path) override { io_.attachDevice(base, path); }
  void attachStdio(std::uint16_t base) override { io_.attachStdio(base); }
  void attachHandle(std::uint16_t base, int fd) override { io_.attachHandle(base, fd); }
  HandleKind handleKind(int fd) override { return io_.handleKind(fd); }
  void setTelnet(std::uint16_t base, Telnet mode) override { io_.setTelnet(base, mode); }
  void setIrq(std::uint16_t base, int irq) override { io_.setIrq(base, irq); }

 private:
  HostPortIo& io_;
};

}  // namespace lowio::host
