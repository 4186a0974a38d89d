/*
 * Plays a serial chip between two parties: the test puts bytes, breaks and modem changes on the
 * line, while the driver reaches the registers through the fake bus, which calls read and write.
 * Line events update the status bits first and then let raiseIfPending run the driver's handler,
 * which may come back into read and write before the event call returns.
 */
#include "lowio/hw/fake/fake_uart.h"

namespace lowio::hw::fake {

namespace {
constexpr std::uint8_t kErrorBits = uart8250::lsr::kErrors;
constexpr std::uint8_t kDlab = uart8250::lcr::kDlab;
constexpr std::uint8_t kOut2 = uart8250::mcr::kOut2;
namespace ier = uart8250::ier;
namespace iir = uart8250::iir;
namespace msr = uart8250::msr;
using uart8250::Reg;
}  // namespace

FakeUart::FakeUart(FakePlatform& platform, std::uint16_t base, int irq) : pic_(platform.pic), base_(base), irq_(irq) {
  // The bus keeps callbacks bound to this object, so it has to stay alive for as long as the ports
  // are accessed.
  platform.io.attach(
      base, static_cast<std::uint16_t>(base + uart8250::kMsr), [this](std::uint16_t p) { return read(p); },
      [this](std::uint16_t p, std::uint8_t v) { write(p, v); });
}

void FakeUart::receiveByte(std::uint8_t byte, std::uint8_t errorBits, bool interrupt) {
  // Must be tested before rbr_ is replaced: the unread byte is lost and the newer one kept.
  if (lsr_ & kDataReady) lsr_ |= kOverrun;
  rbr_ = byte;
  lsr_ |= kDataReady | (errorBits & kErrorBits);
  if (interrupt) raiseIfPending();
}

// Each byte raises its own interrupt. If nothing reads RBR in between, "abc" leaves only 'c', with
// overrun set.
void FakeUart::receive(std::string_view bytes) {
  for (char c : bytes) receiveByte(static_cast<std::uint8_t>(c));
}

void FakeUart::lineBreak(std::uint8_t extraBits, bool interrupt) {
  receiveByte(0, static_cast<std::uint8_t>(kBreak | extraBits), interrupt);
}

void FakeUart::setModemLines(std::uint8_t lines, bool interrupt) {
  lines &= msr::kLines;
  // Deltas add up until MSR is read, so CTS going on and off again still leaves its delta bit set.
  const std::uint8_t changed = lines ^ msrLines;
  if (changed & kCts) msrDeltas_ |= msr::kDeltaCts;
  if (changed & kDsr) msrDeltas_ |= msr::kDeltaDsr;
  if ((msrLines & kRi) && !(lines & kRi)) msrDeltas_ |= msr::kTrailingRi;  // trailing edge only
  if (changed & kDcd) msrDeltas_ |= msr::kDeltaDcd;
  msrLines = lines;
  if (interrupt) raiseIfPending();
}

bool FakeUart::shiftOut() {
  if (!thrFull_) return false;
  transmitted += static_cast<char>(thr_);
  thrFull_ = false;
  lsr_ |= kThrEmpty | kTxEmpty;
  threPending_ = true;
  // Comes last because the handler may refill the holding register during this call, which is what
  // keeps drain() going.
  raiseIfPending();
  return true;
}

void FakeUart::drain() {
  // Bounded so that a driver fault shows as a failed expectation, not a hang.
  for (int i = 0; i < (1 << 20) && shiftOut(); ++i) {
  }
}

void FakeUart::raiseIfPending() {
  // Raises once even when several sources are pending; the handler has to keep reading IIR to find
  // the rest.
  if ((mcr & kOut2) && interruptPending()) pic_.raise(irq_);
}

// IIR: highest-priority enabled source, or 01h when none is pending.
std::uint8_t FakeUart::identify() const {
  if ((lsr_ & kErrorBits) && (ier & ier::kLine)) return iir::kLine;
  if ((lsr_ & kDataReady) && (ier & ier::kRx)) return iir::kRx;
  if (threPending_ && (ier & ier::kTx)) return iir::kTx;
  if (msrDeltas_ && (ier & ier::kModem)) return iir::kModem;
  return iir::kNone;
}

std::uint8_t FakeUart::readLsr() {
  const std::uint8_t v = lsr_;
  // Only the error bits clear here; data-ready stays until RBR is read.
  lsr_ &= static_cast<std::uint8_t>(~kErrorBits);
  return v;
}

std::uint8_t FakeUart::readMsr() {
  ++msrReads;
  const std::uint8_t v = msrLines | msrDeltas_;
  msrDeltas_ = 0;
  return v;
}

std::uint8_t FakeUart::read(std::uint16_t port) {
  switch (port - base_) {
    case Reg::kRbrThr:
      if (lcr & kDlab) return dll;
      lsr_ &= static_cast<std::uint8_t>(~kDataReady);
      return rbr_;
    case Reg::kIer: return (lcr & kDlab) ? dlm : ier;
    case Reg::kIir: {
      const std::uint8_t v = identify();
      // Cleared only when reported: while a received byte outranks it, THR-empty stays pending for
      // a later IIR read.
      if (v == iir::kTx) threPending_ = false;  // reading IIR clears THR-empty
      return v;
    }
    case Reg::kLcr: return lcr;
    case Reg::kMcr: return mcr;
    case Reg::kLsr: return readLsr();
    case Reg::kMsr: return readMsr();
  }
  return 0xFF;
}

void FakeUart::write(std::uint16_t port, std::uint8_t value) {
  ++writes;
  switch (port - base_) {
    case Reg::kRbrThr:
      if (lcr & kDlab) {
        dll = value;
        return;
      }
      if (thrFull_) ++thrOverwrites;
      thr_ = value;
      thrFull_ = true;
      lsr_ &= static_cast<std::uint8_t>(~(kThrEmpty | kTxEmpty));
      threPending_ = false;
      return;
    case Reg::kIer:
      if (lcr & kDlab) {
        dlm = value;
        return;
      }
      // Enabling the THR-empty interrupt while THR is empty makes it pending.
      if (!(ier & ier::kTx) && (value & ier::kTx) && (lsr_ & kThrEmpty)) threPending_ = true;
      // Replaced only after the check above, which needs the old value to see the enable bit go
      // from 0 to 1.
      ier = value & ier::kAll;
      return;
    case Reg::kLcr: lcr = value; return;
    case Reg::kMcr: mcr = value & uart8250::mcr::kAll; return;
    default: return;  // IIR, LSR, MSR are read-only here
  }
}

}  // namespace lowio::hw::fake
