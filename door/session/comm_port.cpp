#include "door/session/comm_port.h"

#include <algorithm>

#include "door/core/door_log.h"
#include "door/core/program_end.h"
#include "door/session/drop_fields.h"
#include "door/session/session.h"
#include "door/terminal/output.h"
#include "lowio/hw/platform.h"
#include "lowio/serial/serial.h"

namespace door {

namespace {

constexpr std::int32_t kStdioDefaultSpeed = 38400;

// Base address of the session's port in the driver's port table. Read
// without binding the port: binding probes the UART, which would open the
// machine's default device for that address before our line is there.
std::uint16_t portBase(int port) {
  std::uint16_t base = 0;
  int irq = 0;
  if (lowio::serialPortTableEntry(port, base, irq) == lowio::LowioResult::Ok) return base;
  return 0;
}

// Puts the line that STDIO, an inherited handle or LINE= names behind the
// port, speaking telnet or not.
void attachLine(int port, std::uint16_t overrideBase) {
  const DoorSession& s = session();
  const bool named = s.stdioCaller || s.callerHandle >= 0 || !s.linePath.empty();
  if (!named && s.telnet == lowio::hw::SerialLines::Telnet::Auto) return;
  const std::uint16_t base = overrideBase != 0 ? overrideBase : portBase(port);
  lowio::hw::SerialLines& lines = *lowio::hw::platform().lines;
  if (s.stdioCaller) lines.attachStdio(base);
  else if (s.callerHandle >= 0) lines.attachHandle(base, s.callerHandle);
  else if (!s.linePath.empty()) lines.attachDevice(base, s.linePath);
  lines.setTelnet(base, s.telnet);
}

// The numeric value of a port token after its keyword ("IRQ=5" from the
// 5th character, "ADDR=&H2F8" from the 6th).
double tokenValue(const std::string& word, std::size_t keywordLength) {
  return word.size() > keywordLength ? numericValue(std::string_view(word).substr(keywordLength)) : 0;
}

// Which line the port stands for, for the log.
std::string lineName(int port) {
  const DoorSession& s = session();
  std::string name = "COM" + std::to_string(port);
  if (s.stdioCaller) return name + ", standard input and output";
  if (!s.linePath.empty()) return name + ", " + s.linePath;
  return name;
}

[[noreturn]] void portFailure(const std::string& message, int port) {
  localWrite(message, 1);
  logEvent(message + " (" + lineName(port) + ")", LogShown::LocalScreen);
  endProgram();
}

}  // namespace

int speedCodeFor(std::int32_t baudRate) {
  switch (baudRate) {
    case 38400: return lowio::kSpeed38400;
    case 57600: return lowio::kSpeed57600;
    case 76800: return -768;
    case 115200: return lowio::kSpeed115200;
    default: return static_cast<std::int16_t>(static_cast<std::uint32_t>(baudRate) & 0xFFFF);
  }
}

bool driverAcceptsSpeed(int speedCode) { return lowio::serialSpeedAccepted(speedCode); }

LineFormat lineFormatFor(float dataBits) {
  if (dataBits == 7) return {2, 1, 7};
  if (dataBits == 8) return {0, 1, 8};
  return {0, 0, 0};
}

void applyRemoteCaller(DoorSession& s, std::int32_t namedSpeed) {
  if (s.commPort == 0) s.commPort = 1;
  if (s.commPortName == "COM0:" || s.commPortName == "COM :") s.commPortName = "COM1:";
  s.baudRate = driverAcceptsSpeed(speedCodeFor(namedSpeed)) && namedSpeed > 1 ? namedSpeed : kStdioDefaultSpeed;
}

void openCommPort(const std::string& irqWord, const std::string& addrWord) {
  const DoorSession& s = session();
  const int port = portNumber(s);
  const std::int32_t irq = irqWord.empty() ? 0 : toInt32(tokenValue(irqWord, 4));
  const std::int32_t addr = addrWord.empty() ? 0 : toInt32(tokenValue(addrWord, 5));
  std::uint16_t overrideBase = 0;
  if (irq != 0 && addr != 0) {
    const auto base = static_cast<std::uint16_t>(std::clamp(addr, 0, 0xFFFF));
    if (lowio::serialSetPortAddress(port, base, irq) != lowio::LowioResult::Ok)
      portFailure("Not able to set new IRQ and Address", port);
    // The line at that address raises the named IRQ, so the driver's
    // handler for that line is the one that runs.
    lowio::hw::platform().lines->setIrq(base, irq);
    overrideBase = base;
  }
  attachLine(port, overrideBase);
  const LineFormat f = lineFormatFor(s.dataBits);
  const lowio::LowioResult r = lowio::serialOpen(port, speedCodeFor(s.baudRate), f.parity, f.stopBits, f.dataBits);
  if (r != lowio::LowioResult::Ok) {
    localSetColor(12, 0);
    portFailure("Error " + std::to_string(lowio::resultCode(r)) + " opening comm port", port);
  }
}

}  // namespace door
