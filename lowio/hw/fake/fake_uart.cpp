#include "lowio/hw/fake/fake_uart.h"

namespace lowio::hw::fake {

namespace {
constexpr std::uint8_t kErrorBits = FakeUart::kOverrun | FakeUart::kParity | FakeUart::kFraming |
                                    FakeUart::kBreak;
constexpr std::uint8_t kDlab = 0x80;
constexpr std::uint8_t kOut2 = 0x08;
}  // namespace

FakeUart::FakeUart(FakePlatform& platform, std::uint16_t base, int irq)
    : pic_(platform.pic), base_(base), irq_(irq) {
  platform.io.attach(
      base, static_cast<std::uint16_t>(base + 6), [this](std::uint16_t p) { return read(p); },
      [this](std::uint16_t p, std::uint8_t v) { write(p, v); });
}

void FakeUart::receiveByte(std::uint8_t byte, std::uint8_t errorBits, bool interrupt) {
  if (lsr_ & kDataReady) lsr_ |= kOverrun;
  rbr_ = byte;
  lsr_ |= kDataReady | (errorBits & kErrorBits);
  if (interrupt) raiseIfPending();
}

void FakeUart::receive(std::string_view bytes) {
  for (char c : bytes) receiveByte(static_cast<std::uint8_t>(c));
}

void FakeUart::lineBreak(std::uint8_t extraBits, bool interrupt) {
  receiveByte(0, static_cast<std::uint8_t>(kBreak | extraBits), interrupt);
}

void FakeUart::setModemLines(std::uint8_t lines, bool interrupt) {
  lines &= 0xF0;
  const std::uint8_t changed = lines ^ msrLines;
  if (changed & kCts) msrDeltas_ |= 0x01;
  if (changed & kDsr) msrDeltas_ |= 0x02;
  if ((msrLines & kRi) && !(lines & kRi)) msrDeltas_ |= 0x04;  // trailing edge only
  if (changed & kDcd) msrDeltas_ |= 0x08;
  msrLines = lines;
  if (interrupt) raiseIfPending();
}

bool FakeUart::shiftOut() {
  if (!thrFull_) return false;
  transmitted += static_cast<char>(thr_);
  thrFull_ = false;
  lsr_ |= kThrEmpty | kTxEmpty;
  threPending_ = true;
  raiseIfPending();
  return true;
}

void FakeUart::drain() {
  // Bounded so that a driver fault shows as a failed expectation, not a hang.
  for (int i = 0; i < (1 << 20) && shiftOut(); ++i) {
  }
}

void FakeUart::raiseIfPending() {
  if ((mcr & kOut2) && interruptPending()) pic_.raise(irq_);
}

// IIR: highest-priority enabled source, or 01h when none is pending.
std::uint8_t FakeUart::identify() const {
  if ((lsr_ & kErrorBits) && (ier & 0x04)) return 0x06;
  if ((lsr_ & kDataReady) && (ier & 0x01)) return 0x04;
  if (threPending_ && (ier & 0x02)) return 0x02;
  if (msrDeltas_ && (ier & 0x08)) return 0x00;
  return 0x01;
}

std::uint8_t FakeUart::readLsr() {
  const std::uint8_t v = lsr_;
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
    case 0:
      if (lcr & kDlab) return dll;
      lsr_ &= static_cast<std::uint8_t>(~kDataReady);
      return rbr_;
    case 1: return (lcr & kDlab) ? dlm : ier;
    case 2: {
      const std::uint8_t v = identify();
      if (v == 0x02) threPending_ = false;  // reading IIR clears THR-empty
      return v;
    }
    case 3: return lcr;
    case 4: return mcr;
    case 5: return readLsr();
    case 6: return readMsr();
  }
  return 0xFF;
}

void FakeUart::write(std::uint16_t port, std::uint8_t value) {
  ++writes;
  switch (port - base_) {
    case 0:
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
    case 1:
      if (lcr & kDlab) {
        dlm = value;
        return;
      }
      // Enabling the THR-empty interrupt while THR is empty makes it pending.
      if (!(ier & 0x02) && (value & 0x02) && (lsr_ & kThrEmpty)) threPending_ = true;
      ier = value & 0x0F;
      return;
    case 3: lcr = value; return;
    case 4: mcr = value & 0x1F; return;
    default: return;  // IIR, LSR, MSR are read-only here
  }
}

}  // namespace lowio::hw::fake
