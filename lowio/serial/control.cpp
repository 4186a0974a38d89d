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
  // Element i holds bit 7 - i, so 0x60 gives 0, 1, 1, 0, 0, 0, 0, 0.
  std::array<int, 8> bits{};
  for (int i = 0; i < 8; ++i) bits[i] = (value >> (7 - i)) & 1;
  return bits;
}

// Reads MCR back and changes one bit, so the others keep their state, among them OUT2, without
// which the UART's interrupt would not reach the bus. A bound port that was never opened has no
// register addresses and gets NoModemControl.
LowioResult setMcrBit(int port, std::uint8_t bit, bool on) {
  return onBoundPort(port, [&](PortSlot& s) {
    if (!hasRegisters(s)) return LowioResult::NoModemControl;
    const std::uint8_t mcr = inReg(s, kMcr);
    outReg(s, kMcr, on ? mcr | bit : mcr & static_cast<std::uint8_t>(~bit));
    return LowioResult::Ok;
  });
}

std::uint8_t clampToByte(int value) { return static_cast<std::uint8_t>(std::clamp(value, 0, 255)); }

}  // namespace

LowioResult serialReceiveCount(int port, std::uint16_t& count) {
  return onOpenPort(port, [&](PortSlot& s) { count = s.rx.count; });
}

// bytesSent restarts from zero after each successful call, so a caller that wants a total must add
// up the results.
LowioResult serialTransmitStatus(int port, std::uint16_t& bytesSent, std::uint16_t& waiting) {
  return onOpenPort(port, [&](PortSlot& s) {
    bytesSent = s.bytesSent;
    s.bytesSent = 0;  // unlocked: a byte sent in between goes uncounted
    waiting = s.tx.count;
  });
}

// Reports the copy kept in the slot. Reading MSR itself would clear its delta bits and lose them
// for the next reader.
LowioResult serialModemStatus(int port, std::array<int, 8>& bits) {
  return onOpenPort(port, [&](PortSlot& s) { bits = bitsHighFirst(s.lastMSR); });
}

// Uses the stored copy for the same reason: a read of LSR clears its error and break bits.
LowioResult serialLineStatus(int port, std::array<int, 8>& bits) {
  return onOpenPort(port, [&](PortSlot& s) { bits = bitsHighFirst(s.lastLSR); });
}

LowioResult serialStatusBytes(int port, std::uint8_t& lsr, std::uint8_t& msr) {
  return onOpenPort(port, [&](PortSlot& s) {
    lsr = s.lastLSR;
    msr = s.lastMSR;
  });
}

LowioResult serialSuspend(int port) {
  return onOpenPort(port, [&](PortSlot& s) { s.suspended = true; });
}

LowioResult serialResume(int port) {
  return onOpenPort(port, [&](PortSlot& s) {
    s.suspended = false;
    s.heldRetryCountdown = 1;  // the next tick picks up what the UART still holds
  });
}

// Needs only a bound port, unlike suspend and resume, which need an open one.
LowioResult serialIsSuspended(int port, bool& suspended) {
  return onBoundPort(port, [&](PortSlot& s) { suspended = s.suspended; });
}

LowioResult serialSetDTR(int port, bool on) { return setMcrBit(port, mcr::kDtr, on); }

LowioResult serialSetRTS(int port, bool on) { return setMcrBit(port, mcr::kRts, on); }

LowioResult serialSetCtsFlow(int port, bool on) {
  return onBoundPort(port, [&](PortSlot& s) { s.ctsFlow = on; });
}

LowioResult serialSetXonXoff(int port, bool on) {
  return onBoundPort(port, [&](PortSlot& s) {
    s.xonXoff = on;
    // Cleared whether flow control goes on or off, so an XOFF recorded under the old setting does
    // not carry over.
    s.xoffReceived = false;
  });
}

LowioResult serialSetXonXoffChars(int port, std::uint8_t xonChar, std::uint8_t xoffChar) {
  return onBoundPort(port, [&](PortSlot& s) {
    s.xonChar = xonChar;
    s.xoffChar = xoffChar;
  });
}

// At 18.2 ticks a second, 182 ticks make 10 s; a slot starts with 546, which is 30 s.
LowioResult serialSetXoffTimeout(int port, std::uint16_t ticks) {
  return onBoundPort(port, [&](PortSlot& s) { s.xoffTimeoutTicks = ticks; });
}

LowioResult serialSetPacing(int port, int value, PacingUnit unit) {
  return onBoundPort(port, [&](PortSlot& s) {
    const std::uint8_t given = clampToByte(value);
    // Tenths of a second to ticks: value * 1.82, rounded half up.
    const int ticks = unit == PacingUnit::Ticks ? given : (given * 182 + 50) / 100;
    // Kept in the caller's unit, after clamping; the unit itself is not stored, so serialPacing
    // cannot tell which one was used.
    s.pacingValue = given;
    // Clamped again because the conversion can exceed a byte: 10 tenths give 18 ticks and 140 give
    // 255, but 200 would give 364 and are held at 255.
    s.pacingTicks = clampToByte(ticks);
  });
}

LowioResult serialPacing(int port, int& value, int& ticks) {
  return onBoundPort(port, [&](PortSlot& s) {
    value = s.pacingValue;
    ticks = s.pacingTicks;
  });
}

LowioResult serialHoldTransmit(int port) {
  return onBoundPort(port, [&](PortSlot& s) { s.txHold = true; });
}

LowioResult serialReleaseTransmit(int port) {
  return onBoundPort(port, [&](PortSlot& s) {
    s.txHold = false;  // a held transmission resumes on the next tick's retry
  });
}

LowioResult serialLineSettings(int port, LineSettings& settings) {
  return onBoundPort(port, [&](PortSlot& s) {
    // Filled by position, so the order must match the fields of LineSettings. Speeds above 32,767
    // appear in coded form, such as -384 for 38,400.
    settings = {s.speedCode, s.lineParity, s.lineStopBits, s.lineDataBits};
  });
}

LowioResult serialTakeErrorCounts(int port, LineErrorCounts& counts) {
  return onBoundPort(port, [&](PortSlot& s) {
    hw::InterruptController& pic = *hw::platform().pic;
    // Interrupts stay off across the copy and the clearing; an error counted between the two would
    // otherwise be wiped without being reported.
    pic.disable();
    counts = {s.breakCount, s.framingCount, s.parityCount, s.overrunCount};
    s.breakCount = s.framingCount = s.parityCount = s.overrunCount = 0;
    pic.enable();
  });
}

// Checking also binds: on success the port holds one of the two slots until serialReleasePort
// frees it.
LowioResult serialCheckPort(int port) {
  PortSlot* s = nullptr;
  return bindPort(port, s);
}

LowioResult serialReleasePort(int port) {
  // The lookup binds a port that has no slot yet, so releasing such a port can return NoUart or
  // NoFreeSlot.
  return onBoundPort(port, [&](PortSlot& s) {
    if (s.isOpen) return LowioResult::PortStillOpen;
    initSlot(s);  // frees the slot; the saved vector stays for the exit cleanup
    return LowioResult::Ok;
  });
}

}  // namespace lowio
