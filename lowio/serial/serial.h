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
#include <string>
#include <string_view>

#include "lowio/hw/result.h"

namespace lowio {

// Speeds above 32,767 bit/s are written as minus the speed / 100.
inline constexpr int kSpeed38400 = -384;
inline constexpr int kSpeed57600 = -576;
inline constexpr int kSpeed115200 = -1152;

// The library's one-time initialisation (exit cleanup registration, PS/2
// detection, BIOS base addresses, slots to their initial state). Run by the
// first operation that binds a port or touches a window; idempotent.
void libraryInit();

LowioResult serialSetPortAddress(int port, std::uint16_t base, int irq);
void serialUsePs2Ports();
LowioResult serialOpen(int port, int speedCode, int parity, int stopBits, int dataBits);
LowioResult serialClose(int port);
LowioResult serialSend(int port, std::string_view bytes);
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

// Puts the whole driver (port table, slots, IRQ lists, one-time
// initialisation) back to its load-time state. For tests.
void serialResetAll();

}  // namespace lowio
