// A scripted 8250/16450 UART for tests, attached to FakePortIo at
// base + 0 .. base + 6 and raising its IRQ through FakeInterruptController.
//
// It models what the serial driver relies on: the divisor latch (LCR bit 7
// switches base + 0/1 between RBR/THR/IER and DLL/DLM), a one-byte receive
// register with data-ready and overrun, a transmit holding register that
// the test empties byte by byte (shiftOut), the line status error bits, the
// modem lines with their delta bits, and the four interrupt sources with
// their 8250 priorities and clearing rules (LSR read, RBR read, THR write
// or IIR read, MSR read). The UART raises its IRQ only when the test makes
// something happen on the line and OUT2 (MCR bit 3) gates it onto the bus;
// register accesses by the driver never raise it, as on real hardware where
// the interrupt is held off while the handler runs. Line events can also be
// delivered "silently" to play a missed interrupt.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "lowio/hw/fake/fake_platform.h"
#include "lowio/hw/uart_8250_regs.h"

namespace lowio::hw::fake {

class FakeUart {
 public:
  // The words a test scripts the line with: LSR error bits and MSR lines.
  static constexpr std::uint8_t kDataReady = uart8250::lsr::kDataReady, kOverrun = uart8250::lsr::kOverrun,
                                kParity = uart8250::lsr::kParity, kFraming = uart8250::lsr::kFraming,
                                kBreak = uart8250::lsr::kBreak, kThrEmpty = uart8250::lsr::kThrEmpty,
                                kTxEmpty = uart8250::lsr::kTxEmpty;
  static constexpr std::uint8_t kCts = uart8250::msr::kCts, kDsr = uart8250::msr::kDsr, kRi = uart8250::msr::kRi,
                                kDcd = uart8250::msr::kDcd;

  FakeUart(FakePlatform& platform, std::uint16_t base, int irq);
  FakeUart(const FakeUart&) = delete;
  FakeUart& operator=(const FakeUart&) = delete;

  // One byte arrives on the line, with optional LSR error bits (1..4). A
  // byte arriving while the previous one is unread overruns it.
  void receiveByte(std::uint8_t byte, std::uint8_t errorBits = 0, bool interrupt = true);
  void receive(std::string_view bytes);
  // A break condition: a NUL byte with the break bit (and the given extra
  // error bits, e.g. framing).
  void lineBreak(std::uint8_t extraBits = 0, bool interrupt = true);
  // Sets the modem lines (MSR bits 4..7) and their delta bits.
  void setModemLines(std::uint8_t lines, bool interrupt = true);
  // The byte in the holding register leaves the line; THR-empty becomes
  // pending. Returns false when the holding register was empty.
  bool shiftOut();
  // shiftOut() until the driver stops refilling the holding register.
  void drain();

  // Raises the IRQ if an enabled condition is pending and OUT2 is on.
  void raiseIfPending();
  bool interruptPending() const { return identify() != uart8250::iir::kNone; }

  // Register contents as the driver left them.
  std::uint8_t ier = 0x00, lcr = 0x03, mcr = 0x00, dll = 0x0C, dlm = 0x00;  // as after a BIOS set-up
  std::uint8_t msrLines = 0x00;
  std::string transmitted;  // bytes that left the line, in order
  bool thrFull() const { return thrFull_; }
  std::uint8_t thr() const { return thr_; }
  int thrOverwrites = 0;  // THR written while still full (a driver bug)
  int msrReads = 0;       // one per service pass of the driver
  int writes = 0;         // every register write
  std::uint16_t base() const { return base_; }
  int irq() const { return irq_; }

 private:
  std::uint8_t read(std::uint16_t port);
  void write(std::uint16_t port, std::uint8_t value);
  std::uint8_t identify() const;
  std::uint8_t readLsr();
  std::uint8_t readMsr();

  FakeInterruptController& pic_;
  std::uint16_t base_;
  int irq_;
  std::uint8_t rbr_ = 0;
  std::uint8_t lsr_ = kThrEmpty | kTxEmpty;
  std::uint8_t msrDeltas_ = 0;
  std::uint8_t thr_ = 0;
  bool thrFull_ = false;
  bool threPending_ = false;
};

}  // namespace lowio::hw::fake
