/*
 * Routes reads and writes of I/O ports to emulated UARTs through a table of lines, one per base
 * address. The attach and set calls record what a line should be, and open() builds the UART and
 * its byte carrier when the address is first used. in(), out(), uart() and reportsEveryChange()
 * all go through open(), so even a query can open a device. Attaching an address again runs
 * reset(), which discards the old UART and lets the next access try afresh.
 */
#include "lowio/linux/port_io.h"

#include <array>

namespace lowio::host {

namespace {

struct StandardLine {
  std::uint16_t base;
  const char* device;
  int irq;
};

constexpr std::array<StandardLine, 4> kStandardLines{{
    {0x3F8, "/dev/ttyS0", 4},
    {0x2F8, "/dev/ttyS1", 3},
    {0x3E8, "/dev/ttyS2", 4},
    {0x2E8, "/dev/ttyS3", 3},
}};

constexpr int kOtherIrq = 4;
constexpr std::uint16_t kRegisterSpan = hw::uart8250::kRegisterSpan;

}  // namespace

HostPortIo::HostPortIo(Sys& sys, const hw::Clock& clock, HostInterruptController& pic, EventLoop& loop,
                       hw::ExitHooks& exitHooks)
    : sys_(sys), clock_(clock), pic_(pic), loop_(loop), exitHooks_(exitHooks) {
  for (const StandardLine& s : kStandardLines) {
    Line line;
    line.base = s.base;
    line.kind = Line::Kind::Device;
    line.path = s.device;
    line.irq = s.irq;
    lines_.push_back(std::move(line));
  }
  exitHooks_.registerCleanup(exitCleanup());
}

// The cleanup is bound to this object, so it has to be taken back here, or the exit hooks would
// later call into a destroyed port space.
HostPortIo::~HostPortIo() {
  closeAll();
  exitHooks_.removeCleanup(exitCleanup());
}

hw::ExitHooks::Cleanup HostPortIo::exitCleanup() { return hw::ExitHooks::Cleanup::to<&HostPortIo::closeAtExit>(*this); }

void HostPortIo::closeAtExit() {
  closeAll();
  TtyLine::restoreAll();
}

// The UART sees an offset, not a port: 3FDh on the line at 3F8h reads register 5.
std::uint8_t HostPortIo::in(std::uint16_t port) {
  Line* line = lineAt(port);
  Uart8250* u = line ? open(*line) : nullptr;
  return u ? u->read(port - line->base) : 0xFF;
}

void HostPortIo::out(std::uint16_t port, std::uint8_t value) {
  Line* line = lineAt(port);
  if (Uart8250* u = line ? open(*line) : nullptr) u->write(port - line->base, value);
}

void HostPortIo::attachDevice(std::uint16_t base, const std::string& path) {
  Line& line = lineFor(base);
  reset(line, Line::Kind::Device);
  line.path = path;
}

// One process has one stdin and stdout: an earlier STDIO line elsewhere
// gives them up.
void HostPortIo::attachStdio(std::uint16_t base) {
  for (Line& other : lines_)
    if (other.kind == Line::Kind::Stdio && other.base != base) reset(other, Line::Kind::None);
  reset(lineFor(base), Line::Kind::Stdio);
}

// A socket gets a line of its own; a terminal (or anything else that can
// be read and written) is used like any pair of fds.
void HostPortIo::attachHandle(std::uint16_t base, int fd) {
  const bool socket = sys_.handleKind(fd) == hw::SerialLines::HandleKind::Socket;
  attachFds(base, fd, fd);
  // Set after attachFds(), whose reset() has just made the kind Fds. makeLine() then passes readFd
  // alone to socketLine().
  if (socket) lineFor(base).kind = Line::Kind::Socket;
}

void HostPortIo::attachFds(std::uint16_t base, int readFd, int writeFd) {
  Line& line = lineFor(base);
  reset(line, Line::Kind::Fds);
  line.readFd = readFd;
  line.writeFd = writeFd;
}

// Takes effect when the line next opens.
void HostPortIo::setTelnet(std::uint16_t base, hw::SerialLines::Telnet mode) { lineFor(base).telnet = mode; }

void HostPortIo::setIrq(std::uint16_t base, int irq) {
  Line& line = lineFor(base);
  line.irq = irq;
  // An open UART is told at once; one not yet built gets line.irq from open().
  if (line.uart) line.uart->setIrq(irq);
}

void HostPortIo::hangUpAll() {
  for (Line& line : lines_)
    if (line.uart) line.uart->hangUp();
}

void HostPortIo::closeAll() {
  for (Line& line : lines_)
    if (line.uart) line.uart->close();
}

// Calls uart(), so asking may open the line; an absent line gives false.
bool HostPortIo::reportsEveryChange(std::uint16_t base, int irq) {
  const Uart8250* u = uart(base);
  return u != nullptr && u->irq() == irq && !u->modemLinesPolled();
}

Uart8250* HostPortIo::uart(std::uint16_t base) {
  Line* line = withBase(base);
  return line ? open(*line) : nullptr;
}

std::string HostPortIo::openError(std::uint16_t base) const {
  for (const Line& line : lines_)
    if (line.base == base) return line.error;
  return "";
}

HostPortIo::Line* HostPortIo::lineAt(std::uint16_t port) {
  for (Line& line : lines_)
    if (port >= line.base && port - line.base < kRegisterSpan) return &line;
  return nullptr;
}

HostPortIo::Line* HostPortIo::withBase(std::uint16_t base) {
  for (Line& line : lines_)
    if (line.base == base) return &line;
  return nullptr;
}

// Adding a line may move the vector's storage, so a Line reference or pointer obtained earlier
// must not be used after a call with a new base. A line created here has kind None and reads FFh
// until something is attached.
HostPortIo::Line& HostPortIo::lineFor(std::uint16_t base) {
  if (Line* line = withBase(base)) return *line;
  Line line;
  line.base = base;
  line.irq = kOtherIrq;
  lines_.push_back(std::move(line));
  return lines_.back();
}

// Keeps base, irq and telnet, so setIrq() and setTelnet() work before or after an attach.
void HostPortIo::reset(Line& line, Line::Kind kind) {
  if (line.uart) line.uart->close();
  line.uart.reset();
  line.kind = kind;
  line.path.clear();
  line.readFd = line.writeFd = -1;
  line.tried = false;
  line.error.clear();
}

std::unique_ptr<host::Line> HostPortIo::makeLine(Line& line) {
  std::unique_ptr<host::Line> made;
  switch (line.kind) {
    case Line::Kind::None: return nullptr;
    case Line::Kind::Device: made = openTtyDevice(sys_, line.path, line.error); break;
    case Line::Kind::Stdio: made = fdLine(sys_, 0, 1); break;
    case Line::Kind::Fds: made = fdLine(sys_, line.readFd, line.writeFd); break;
    case Line::Kind::Socket: made = socketLine(sys_, line.readFd); break;
  }
  using Telnet = hw::SerialLines::Telnet;
  // Auto means telnet for a Socket line but not for Fds, even if both wrap the same kind of fd; On
  // applies to whichever kind is attached.
  const bool telnet = line.telnet == Telnet::On || (line.telnet == Telnet::Auto && line.kind == Line::Kind::Socket);
  if (made && telnet) made = withTelnet(std::move(made));
  return made;
}

// Opens the line on its first access; a line that failed stays absent.
Uart8250* HostPortIo::open(Line& line) {
  if (!line.tried) {
    // Set before the attempt so that a failure is not retried on each register access. closeAll()
    // leaves it set too, so a closed line stays absent until reset().
    line.tried = true;
    if (line.kind == Line::Kind::None) return nullptr;
    line.uart = std::make_unique<Uart8250>(sys_, clock_, pic_, line.irq);
    if (line.uart->open(makeLine(line))) line.uart->attach(loop_);
  }
  return line.uart && line.uart->present() ? line.uart.get() : nullptr;
}

}  // namespace lowio::host
