// The foreground side of the rings: queueing bytes to send, taking received
// bytes, flushing and moving the split between the two rings.
//
// The foreground owns tx.write and rx.read; the service routine owns
// tx.read and rx.write. The foreground counts a queued byte only after it is in the
// ring, and uncounts a received byte only after it has been copied out, so
// an interrupt between two bytes always sees consistent counts.
#include <algorithm>

#include "lowio/hw/platform.h"
#include "lowio/serial/driver.h"
#include "lowio/serial/serial.h"

namespace lowio::serial {

namespace {

LowioResult queueBytes(int port, const std::uint8_t* bytes, std::size_t n) {
  return onOpenPort(port, [&](PortSlot& s) {
    if (n == 0) return LowioResult::Ok;
    const bool busy = s.tx.count > 0;
    if (s.tx.count + n > s.tx.size) return LowioResult::TxRingFull;
    RingArea& area = ringArea(s);
    std::uint16_t w = s.tx.write;
    for (std::size_t i = 0; i < n; ++i) {
      area[w] = bytes[i];
      w = s.tx.advance(w);
      ++s.tx.count;
    }
    s.tx.write = w;
    // A UART raises THR-empty only on a transition, so an idle transmitter
    // needs the first byte written by hand; the rest follow on interrupts.
    if (!busy) kick(s);
    return LowioResult::Ok;
  });
}

std::size_t takeBytes(PortSlot& s, std::uint8_t* out, std::size_t maxCount) {
  const std::size_t k = std::min<std::size_t>(s.rx.count, maxCount);
  const RingArea& area = ringArea(s);
  std::uint16_t r = s.rx.read;
  for (std::size_t i = 0; i < k; ++i) {
    out[i] = area[r];
    r = s.rx.advance(r);
    --s.rx.count;
  }
  s.rx.read = r;
  return k;
}

// Runs a change to ring positions the service routine also uses with
// interrupts held off.
template <typename F>
void withInterruptsOff(F&& change) {
  hw::InterruptController& pic = *hw::platform().pic;
  pic.disable();
  change();
  pic.enable();
}

}  // namespace

void flushTransmit(PortSlot& s) { s.tx.clear(); }

void flushReceive(PortSlot& s) {
  s.rx.clear();
  if (s.isOpen) inReg(s, kRbrThr);  // drop the byte the UART still holds
}

}  // namespace lowio::serial

namespace lowio {

using namespace serial;

LowioResult serialSend(int port, std::string_view bytes) {
  return queueBytes(port, reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
}

LowioResult serialSendBuffer(int port, std::span<const std::uint8_t> bytes) {
  return queueBytes(port, bytes.data(), bytes.size());
}

LowioResult serialReceive(int port, int maxCount, std::string& out) {
  out.clear();
  PortSlot* s = nullptr;
  if (const LowioResult r = openPort(port, s); r != LowioResult::Ok) return r;
  // Compared unsigned, so a negative count asks for the most there is.
  const std::size_t m = std::min<std::size_t>(static_cast<unsigned>(maxCount), kReceiveChunk);
  std::array<std::uint8_t, kReceiveChunk> work;
  const std::size_t k = takeBytes(*s, work.data(), m);
  out.assign(reinterpret_cast<const char*>(work.data()), k);
  return LowioResult::Ok;
}

LowioResult serialReceiveInto(int port, std::string& target, int& count) {
  return onOpenPort(port, [&](PortSlot& s) {
    count = static_cast<int>(takeBytes(s, reinterpret_cast<std::uint8_t*>(target.data()), target.size()));
  });
}

LowioResult serialReceiveBuffer(int port, std::span<std::uint8_t> buffer, int& count) {
  return onOpenPort(port, [&](PortSlot& s) { count = static_cast<int>(takeBytes(s, buffer.data(), buffer.size())); });
}

LowioResult serialFindByte(int port, std::uint8_t byte, int& position) {
  return onOpenPort(port, [&](PortSlot& s) {
    const RingArea& area = ringArea(s);
    std::uint16_t p = s.rx.read;
    const std::uint16_t waiting = s.rx.count;
    int found = 0;
    for (int i = 1; i <= waiting && found == 0; ++i) {
      if (area[p] == byte) found = i;
      p = s.rx.advance(p);
    }
    position = found;
  });
}

LowioResult serialFlushTransmit(int port) {
  return onOpenPort(port, [&](PortSlot& s) { withInterruptsOff([&s] { flushTransmit(s); }); });
}

LowioResult serialFlushReceive(int port) {
  return onOpenPort(port, [&](PortSlot& s) { withInterruptsOff([&s] { flushReceive(s); }); });
}

LowioResult serialRingSizes(int port, std::uint16_t& rxSize, std::uint16_t& txSize) {
  return onBoundPort(port, [&](PortSlot& s) {
    rxSize = s.rx.size;
    txSize = s.tx.size;
  });
}

LowioResult serialSetRingSplit(int port, int rxSize) {
  return onBoundPort(port, [&](PortSlot& s) {
    if (rxSize < kMinRingSize || kRingArea - rxSize < kMinRingSize) return LowioResult::BadRingSize;
    withInterruptsOff([&s, rxSize] {
      s.rx.place(0, static_cast<std::uint16_t>(rxSize));
      s.tx.place(static_cast<std::uint16_t>(rxSize), static_cast<std::uint16_t>(kRingArea - rxSize));
      flushReceive(s);
    });
    return LowioResult::Ok;
  });
}

}  // namespace lowio
