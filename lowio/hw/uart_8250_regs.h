// The 8250/16450 UART as the serial driver programs it, the Linux platform
// emulates it and the test fake scripts it: register offsets from the base
// address and the meaning of their bits. One model, so the three cannot
// drift apart.
#pragma once

#include <cstdint>

namespace lowio::hw::uart8250 {

// Register offsets. DLL and DLM share base + 0 and base + 1 while LCR bit 7
// (DLAB) is set.
enum Reg : int { kRbrThr = 0, kIer = 1, kIir = 2, kLcr = 3, kMcr = 4, kLsr = 5, kMsr = 6, kScratch = 7 };
inline constexpr Reg kRbr = kRbrThr, kThr = kRbrThr, kDll = kRbrThr, kDlm = kIer;
// Addresses a UART answers at: base + 0 .. base + 7.
inline constexpr std::uint16_t kRegisterSpan = 8;

// Interrupt enable register.
namespace ier {
inline constexpr std::uint8_t kRx = 0x01, kTx = 0x02, kLine = 0x04, kModem = 0x08;
inline constexpr std::uint8_t kAll = 0x0F;  // the four sources; the upper bits read 0
}  // namespace ier

// Interrupt identification register: the pending source of highest
// priority, or kNone.
namespace iir {
inline constexpr std::uint8_t kNone = 0x01, kModem = 0x00, kTx = 0x02, kRx = 0x04, kLine = 0x06;
}  // namespace iir

// Line control register.
namespace lcr {
inline constexpr std::uint8_t kWordLength = 0x03;  // data bits - 5
inline constexpr std::uint8_t kTwoStopBits = 0x04;
inline constexpr std::uint8_t kParityEnable = 0x08;
inline constexpr std::uint8_t kParityBits = 0x38;  // enable, even, stick
inline constexpr std::uint8_t kBreak = 0x40, kDlab = 0x80;
inline constexpr std::uint8_t kFormat = 0x3F;  // word length, stop bits, parity
}  // namespace lcr

// Modem control register. OUT2 gates the UART's interrupt onto the bus.
namespace mcr {
inline constexpr std::uint8_t kDtr = 0x01, kRts = 0x02, kOut1 = 0x04, kOut2 = 0x08, kLoop = 0x10;
inline constexpr std::uint8_t kAll = 0x1F;  // the upper bits read 0
}  // namespace mcr

// Line status register. Bit 7 is 0 on every 8250/16450, so an LSR with it
// set is the FFh of an address where no UART answers.
namespace lsr {
inline constexpr std::uint8_t kDataReady = 0x01, kOverrun = 0x02, kParity = 0x04, kFraming = 0x08, kBreak = 0x10,
                              kThrEmpty = 0x20, kTxEmpty = 0x40, kNoUart = 0x80;
inline constexpr std::uint8_t kErrors = kOverrun | kParity | kFraming | kBreak;
}  // namespace lsr

// Modem status register: the delta bits (lower nibble) and the lines.
namespace msr {
inline constexpr std::uint8_t kDeltaCts = 0x01, kDeltaDsr = 0x02, kTrailingRi = 0x04, kDeltaDcd = 0x08;
inline constexpr std::uint8_t kCts = 0x10, kDsr = 0x20, kRi = 0x40, kDcd = 0x80;
inline constexpr std::uint8_t kDeltas = 0x0F, kLines = 0xF0;
}  // namespace msr

}  // namespace lowio::hw::uart8250
