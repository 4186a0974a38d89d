// The UART service routine, the kick and the interrupt dispatch.
//
// Each pass of the service routine reads MSR and LSR and then looks at all
// four conditions (transmit, receive, line errors; the modem status is
// captured by the read) without decoding IIR; it repeats while IIR says an
// interrupt is still pending. Reading MSR and LSR, reading RBR, and writing
// THR or reading IIR clear the UART's pending conditions.
#include "lowio/hw/platform.h"
#include "lowio/serial/driver.h"

namespace lowio::serial {

namespace {

// A UART that never stops reporting a pending interrupt (a broken card, an
// address decoded by something else) must not hang the program; the
// watchdog tick picks up whatever is left.
constexpr int kMaxPasses = 4096;

bool mayTransmit(const PortSlot& s) {
  if (s.ctsFlow) return (s.lastMSR & msr::kCts) != 0;
  return !((s.xonXoff && s.xoffReceived) || s.txHold);
}

void transmitStep(PortSlot& s) {
  if (!(s.lastLSR & lsr::kThrEmpty) || s.tx.count == 0 || s.pacingCountdown != 0) return;
  if (!mayTransmit(s)) {
    s.heldRetryCountdown = 1;  // the next tick runs the service again
    return;
  }
  const std::uint8_t byte = ringArea(s)[s.tx.read];
  s.tx.read = s.tx.advance(s.tx.read);
  --s.tx.count;
  outReg(s, kRbrThr, byte);
  ++s.bytesSent;
  if (s.pacingTicks > 0) s.pacingCountdown = s.pacingTicks;
}

// XON/XOFF bytes that change the transmit state are consumed; returns true
// for them.
bool consumeFlowControl(PortSlot& s, std::uint8_t byte) {
  if (!s.xonXoff) return false;
  if (byte == s.xoffChar) {
    s.xoffReceived = true;
    s.xoffTimer = 0;
    return true;
  }
  if (s.xoffReceived && byte == s.xonChar) {
    s.xoffReceived = false;
    s.xoffTimer = 0;
    return true;
  }
  return false;
}

void storeReceived(PortSlot& s, std::uint8_t byte) {
  if (s.rx.full()) {
    ++s.overrunCount;  // ring full: the byte is lost (the counters wrap at 256)
    return;
  }
  ringArea(s)[s.rx.write] = byte;
  ++s.rx.count;
  s.rx.write = s.rx.advance(s.rx.write);
}

void receiveStep(PortSlot& s) {
  if (!(s.lastLSR & lsr::kDataReady)) return;
  const std::uint8_t byte = inReg(s, kRbrThr);
  if (!consumeFlowControl(s, byte)) storeReceived(s, byte);
}

void errorStep(PortSlot& s) {
  const std::uint8_t errors = s.lastLSR & lsr::kErrors;
  if (errors == 0) return;
  if (errors & lsr::kBreak) {
    // A break usually comes with a burst of line errors; count it only
    // when the line has been quiet for the debounce time.
    if (s.lineErrorTicks >= s.breakDebounceTicks) {
      ++s.breakCount;
      s.lineErrorTicks = 0;
    }
  } else {
    s.lineErrorTicks = 0;
  }
  if (errors & lsr::kFraming) ++s.framingCount;
  if (errors & lsr::kParity) ++s.parityCount;
  if (errors & lsr::kOverrun) ++s.overrunCount;
}

}  // namespace

void serviceSlot(PortSlot& s) {
  s.ticksSinceService = 0;
  if (s.suspended || !hasRegisters(s)) return;
  SerialDriver& d = driver();
  s.inService = true;
  ++d.inServiceDepth;
  for (int pass = 0; pass < kMaxPasses; ++pass) {
    s.lastMSR = inReg(s, kMsr);
    s.lastLSR = inReg(s, kLsr);
    transmitStep(s);
    receiveStep(s);
    errorStep(s);
    if (inReg(s, kIir) & iir::kNone) break;
  }
  --d.inServiceDepth;
  s.inService = false;
}

void kick(PortSlot& s) {
  hw::InterruptController& pic = *hw::platform().pic;
  pic.disable();
  if (!s.inService) serviceSlot(s);
  pic.enable();
}

void uartInterrupt(std::uint8_t vector) {
  const std::optional<int> line = hw::irqOfVector(vector);
  if (!line) return;
  const int irq = *line;
  hw::InterruptController& pic = *hw::platform().pic;
  pic.disable();
  SerialDriver& d = driver();
  for (int index : d.irqLists[irq].slots) {
    if (index == IrqList::kEmpty) continue;
    PortSlot& s = d.slots[index];
    if (!s.inService) serviceSlot(s);
  }
  pic.acknowledge(irq);
  pic.enable();
}

}  // namespace lowio::serial
