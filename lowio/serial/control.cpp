// Status reports, flow control, pacing, modem control and slot release.
#include <algorithm>

#include "lowio/hw/platform.h"
#include "lowio/serial/driver.h"
#include "lowio/serial/serial.h"

namespace lowio {

using namespace serial;

namespace {

// Bit 7 first, as the status reports hand them out.
std::array<int, 8> bitsHighFirst(std::uint8_t value) {
  std::array<int, 8> bits{};
  for (int i = 0; i < 8; ++i) bits[i] = (value >> (7 - i)) & 1;
  return bits;
}

LowioResult setMcrBit(int port, std::uint8_t bit, bool on) {
  PortSlot* s = nullptr;
  if (const LowioResult r = bindPort(port, s); r != LowioResult::Ok) return r;
  if (!hasRegisters(*s)) return LowioResult::NoModemControl;
  const std::uint8_t mcr = inReg(*s, kMcr);
  outReg(*s, kMcr, on ? mcr | bit : mcr & static_cast<std::uint8_t>(~bit));
  return LowioResult::Ok;
}

std::uint8_t clampToByte(int value) { return static_cast<std::uint8_t>(std::clamp(value, 0, 255)); }

}  // namespace

LowioResult serialReceiveCount(int port, std::uint16_t& count) {
  PortSlot* s = nullptr;
  if (const LowioResult r = openPort(port, s); r != LowioResult::Ok) return r;
  count = s->rxCount;
  return LowioResult::Ok;
}

LowioResult serialTransmitStatus(int port, std::uint16_t& bytesSent, std::uint16_t& waiting) {
  PortSlot* s = nullptr;
  if (const LowioResult r = openPort(port, s); r != LowioResult::Ok) return r;
  bytesSent = s->bytesSent;
  s->bytesSent = 0;  // unlocked: a byte sent in between goes uncounted
  waiting = s->txCount;
  return LowioResult::Ok;
}

LowioResult serialModemStatus(int port, std::array<int, 8>& bits) {
  PortSlot* s = nullptr;
  if (const LowioResult r = openPort(port, s); r != LowioResult::Ok) return r;
  bits = bitsHighFirst(s->lastMSR);
  return LowioResult::Ok;
}

LowioResult serialLineStatus(int port, std::array<int, 8>& bits) {
  PortSlot* s = nullptr;
  if (const LowioResult r = openPort(port, s); r != LowioResult::Ok) return r;
  bits = bitsHighFirst(s->lastLSR);
  return LowioResult::Ok;
}

LowioResult serialStatusBytes(int port, std::uint8_t& lsr, std::uint8_t& msr) {
  PortSlot* s = nullptr;
  if (const LowioResult r = openPort(port, s); r != LowioResult::Ok) return r;
  lsr = s->lastLSR;
  msr = s->lastMSR;
  return LowioResult::Ok;
}

LowioResult serialSuspend(int port) {
  PortSlot* s = nullptr;
  if (const LowioResult r = openPort(port, s); r != LowioResult::Ok) return r;
  s->suspended = true;
  return LowioResult::Ok;
}

LowioResult serialResume(int port) {
  PortSlot* s = nullptr;
  if (const LowioResult r = openPort(port, s); r != LowioResult::Ok) return r;
  s->suspended = false;
  s->heldRetryCountdown = 1;  // the next tick picks up what the UART still holds
  return LowioResult::Ok;
}

LowioResult serialIsSuspended(int port, bool& suspended) {
  PortSlot* s = nullptr;
  if (const LowioResult r = bindPort(port, s); r != LowioResult::Ok) return r;
  suspended = s->suspended;
  return LowioResult::Ok;
}

LowioResult serialSetDTR(int port, bool on) { return setMcrBit(port, kMcrDtr, on); }

LowioResult serialSetRTS(int port, bool on) { return setMcrBit(port, kMcrRts, on); }

LowioResult serialSetCtsFlow(int port, bool on) {
  PortSlot* s = nullptr;
  if (const LowioResult r = bindPort(port, s); r != LowioResult::Ok) return r;
  s->ctsFlow = on;
  return LowioResult::Ok;
}

LowioResult serialSetXonXoff(int port, bool on) {
  PortSlot* s = nullptr;
  if (const LowioResult r = bindPort(port, s); r != LowioResult::Ok) return r;
  s->xonXoff = on;
  s->xoffReceived = false;
  return LowioResult::Ok;
}

LowioResult serialSetXonXoffChars(int port, std::uint8_t xonChar, std::uint8_t xoffChar) {
  PortSlot* s = nullptr;
  if (const LowioResult r = bindPort(port, s); r != LowioResult::Ok) return r;
  s->xonChar = xonChar;
  s->xoffChar = xoffChar;
  return LowioResult::Ok;
}

LowioResult serialSetXoffTimeout(int port, std::uint16_t ticks) {
  PortSlot* s = nullptr;
  if (const LowioResult r = bindPort(port, s); r != LowioResult::Ok) return r;
  s->xoffTimeoutTicks = ticks;
  return LowioResult::Ok;
}

LowioResult serialSetPacing(int port, int value, PacingUnit unit) {
  PortSlot* s = nullptr;
  if (const LowioResult r = bindPort(port, s); r != LowioResult::Ok) return r;
  const std::uint8_t given = clampToByte(value);
  // Tenths of a second to ticks: value * 1.82, rounded half up.
  const int ticks = unit == PacingUnit::Ticks ? given : (given * 182 + 50) / 100;
  s->pacingValue = given;
  s->pacingTicks = clampToByte(ticks);
  return LowioResult::Ok;
}

LowioResult serialPacing(int port, int& value, int& ticks) {
  PortSlot* s = nullptr;
  if (const LowioResult r = bindPort(port, s); r != LowioResult::Ok) return r;
  value = s->pacingValue;
  ticks = s->pacingTicks;
  return LowioResult::Ok;
}

LowioResult serialHoldTransmit(int port) {
  PortSlot* s = nullptr;
  if (const LowioResult r = bindPort(port, s); r != LowioResult::Ok) return r;
  s->txHold = true;
  return LowioResult::Ok;
}

LowioResult serialReleaseTransmit(int port) {
  PortSlot* s = nullptr;
  if (const LowioResult r = bindPort(port, s); r != LowioResult::Ok) return r;
  s->txHold = false;  // a held transmission resumes on the next tick's retry
  return LowioResult::Ok;
}

LowioResult serialLineSettings(int port, LineSettings& settings) {
  PortSlot* s = nullptr;
  if (const LowioResult r = bindPort(port, s); r != LowioResult::Ok) return r;
  settings = {s->speedCode, s->lineParity, s->lineStopBits, s->lineDataBits};
  return LowioResult::Ok;
}

LowioResult serialTakeErrorCounts(int port, LineErrorCounts& counts) {
  PortSlot* s = nullptr;
  if (const LowioResult r = bindPort(port, s); r != LowioResult::Ok) return r;
  hw::InterruptController& pic = *hw::platform().pic;
  pic.disable();
  counts = {s->breakCount, s->framingCount, s->parityCount, s->overrunCount};
  s->breakCount = s->framingCount = s->parityCount = s->overrunCount = 0;
  pic.enable();
  return LowioResult::Ok;
}

LowioResult serialCheckPort(int port) {
  PortSlot* s = nullptr;
  return bindPort(port, s);
}

LowioResult serialReleasePort(int port) {
  PortSlot* s = nullptr;
  if (const LowioResult r = bindPort(port, s); r != LowioResult::Ok) return r;
  if (s->isOpen) return LowioResult::PortStillOpen;
  initSlot(*s);  // frees the slot; the saved vector stays for the exit cleanup
  return LowioResult::Ok;
}

}  // namespace lowio
