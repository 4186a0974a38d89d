// Interrupt-driven driver for up to two serial ports on 8250-family UARTs.
//
// The driver talks to the machine only through lowio/hw (PortIo for the
// UART registers, InterruptController for masks and vectors, Bios for the
// base addresses). Each open port has a receive ring and a transmit ring;
// the UART "interrupt" fills and empties them, the foreground operations
// below only queue and take bytes. Every operation returns a LowioResult
// and leaves its outputs untouched when it fails.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "lowio/hw/result.h"

namespace lowio {

// Speeds above 32,767 bit/s are written as minus the speed / 100.
inline constexpr int kSpeed38400 = -384;
inline constexpr int kSpeed57600 = -576;
inline constexpr int kSpeed115200 = -1152;
// True when serialOpen and serialReconfigure take this speed code.
bool serialSpeedAccepted(int speedCode);

// The library's one-time initialisation (exit cleanup registration, PS/2
// detection, BIOS base addresses, slots to their initial state). Run by the
// first operation that binds a port or touches a window; idempotent.
void libraryInit();

// Both run the one-time initialisation first, so that its copy of the BIOS
// addresses never overwrites an entry set here.
LowioResult serialSetPortAddress(int port, std::uint16_t base, int irq);
void serialUsePs2Ports();
// Opening a port that is already open only reprograms its speed and format
// (as serialReconfigure), so a later close still restores what the UART
// held before the first open.
LowioResult serialOpen(int port, int speedCode, int parity, int stopBits, int dataBits);
// Restores the UART registers saved at open. The IRQ line is masked and its
// original vector put back once no other open port uses the line.
LowioResult serialClose(int port);
LowioResult serialSend(int port, std::string_view bytes);
// At most min(maxCount, 1024) bytes, oldest first (maxCount is compared
// unsigned, so a negative count asks for 1024). `out` is emptied first, so
// it is empty on failure.
LowioResult serialReceive(int port, int maxCount, std::string& out);
LowioResult serialReceiveCount(int port, std::uint16_t& count);
LowioResult serialTransmitStatus(int port, std::uint16_t& bytesSent, std::uint16_t& waiting);
// Bits of the last modem status read, in the order DCD, RI, DSR, CTS,
// delta DCD, trailing-edge RI, delta DSR, delta CTS; each 0 or 1.
LowioResult serialModemStatus(int port, std::array<int, 8>& bits);
LowioResult serialSuspend(int port);
LowioResult serialResume(int port);
LowioResult serialSetDTR(int port, bool on);
LowioResult serialSetRTS(int port, bool on);
LowioResult serialSetCtsFlow(int port, bool on);

// --- Further operations of the driver (not used by the door).
//
// Port table and slots. serialPortAddress and serialCheckPort bind the port
// to a slot like every operation that names a port; serialReleasePort frees
// the slot again (PortStillOpen while the port is open).
LowioResult serialPortAddress(int port, std::uint16_t& base, int& irq);
// Reads a port-table entry without binding the port to a slot, so no UART
// is probed (the door asks where to put a line before the line exists).
// -1 for a port outside 1..16.
LowioResult serialPortTableEntry(int port, std::uint16_t& base, int& irq);
LowioResult serialBiosAddresses(std::array<std::uint16_t, 4>& bases);
LowioResult serialCheckPort(int port);
LowioResult serialReleasePort(int port);

// Which base addresses answer as a UART: the four standard ones, or the
// eight of the PS/2 layout on a PS/2. This platform has no mouse-driver
// query, so mouseIrq is always 0 (none installed).
struct UartPresence {
  bool ps2 = false;
  int count = 0;
  std::array<std::uint16_t, 8> addresses{};
  std::array<bool, 8> present{};
  int mouseIrq = 0;
};
LowioResult serialDetectUarts(UartPresence& report);

// Line settings. Reconfigure takes the arguments of serialOpen and checks
// them the same way (PortNotOpen first), then reprograms speed and format
// without touching interrupts or modem control.
struct LineSettings {
  int speedCode = 0;
  int parity = 0;
  int stopBits = 0;
  int dataBits = 0;
};
LowioResult serialReconfigure(int port, int speedCode, int parity, int stopBits, int dataBits);
LowioResult serialLineSettings(int port, LineSettings& settings);

// Transmit flow control and pacing. XON/XOFF on or off also forgets a
// received XOFF. Pacing is a delay after each transmitted byte, given in
// ticks or in tenths of a second (converted as value * 182 / 100, rounded
// half up); values are clamped to 0..255 and the result to 255 ticks.
// Opening a port turns pacing off.
enum class PacingUnit { Ticks, Tenths };
LowioResult serialSetXonXoff(int port, bool on);
LowioResult serialSetXonXoffChars(int port, std::uint8_t xonChar, std::uint8_t xoffChar);
LowioResult serialSetXoffTimeout(int port, std::uint16_t ticks);
LowioResult serialSetPacing(int port, int value, PacingUnit unit);
LowioResult serialPacing(int port, int& value, int& ticks);
LowioResult serialHoldTransmit(int port);
LowioResult serialReleaseTransmit(int port);
LowioResult serialIsSuspended(int port, bool& suspended);

// Rings. The 16 KB area of a slot is split into the receive ring and the
// transmit ring; serialSetRingSplit moves the split (BadRingSize unless
// both rings keep at least 128 bytes) and empties both rings. Flushing
// the receive ring also drops the byte the UART still holds.
LowioResult serialRingSizes(int port, std::uint16_t& rxSize, std::uint16_t& txSize);
LowioResult serialSetRingSplit(int port, int rxSize);
LowioResult serialFlushTransmit(int port);
LowioResult serialFlushReceive(int port);

// Receiving into the caller's storage: up to target.size() (or
// buffer.size()) bytes, overwriting from the start; count says how many.
LowioResult serialReceiveInto(int port, std::string& target, int& count);
LowioResult serialReceiveBuffer(int port, std::span<std::uint8_t> buffer, int& count);
LowioResult serialSendBuffer(int port, std::span<const std::uint8_t> bytes);
// Position (1-based) of the first waiting byte equal to `byte`; 0 if none.
LowioResult serialFindByte(int port, std::uint8_t byte, int& position);

// Line status and error counters. serialLineStatus gives the last LSR read
// as bits (bit 7 first, as serialModemStatus); serialTakeErrorCounts hands
// out the four line-error counters (each wrapping at 256) and zeroes them.
struct LineErrorCounts {
  int breaks = 0;
  int framing = 0;
  int parity = 0;
  int overrun = 0;
};
LowioResult serialLineStatus(int port, std::array<int, 8>& bits);
LowioResult serialStatusBytes(int port, std::uint8_t& lsr, std::uint8_t& msr);
LowioResult serialTakeErrorCounts(int port, LineErrorCounts& counts);

// Puts the whole driver (port table, slots, IRQ lists, one-time
// initialisation) back to its load-time state. For tests.
void serialResetAll();

}  // namespace lowio
