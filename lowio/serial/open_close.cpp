// Opening, reconfiguring and closing a port.
//
// Open saves the UART registers it is about to change and the vector of the
// port's IRQ line, programs the line, hooks the line, enables all four UART
// interrupt sources, clears whatever the UART still had pending and
// unmasks the line last of all, so the first interrupt finds a fully set up
// slot. Close undoes it in reverse.
#include <algorithm>

#include "lowio/hooks/hooks.h"
#include "lowio/hw/platform.h"
#include "lowio/serial/driver.h"
#include "lowio/serial/serial.h"

namespace lowio::serial {

namespace {

struct LineFormat {
  std::uint16_t divisor;
  std::uint8_t lcr;
};

std::uint16_t divisorOf(int speedCode) {
  switch (speedCode) {
    case -384: return 3;
    case -576: return 2;
    case -1152: return 1;
  }
  return static_cast<std::uint16_t>(115200 / speedCode);  // truncated: 110 gives 1047
}

// The checks of open and reconfigure, in their fixed order.
LowioResult validateLine(int speedCode, int parity, int stopBits, int dataBits, LineFormat& f) {
  if (!serialSpeedAccepted(speedCode)) return LowioResult::BadSpeed;
  if (static_cast<unsigned>(parity) >= kParityBits.size()) return LowioResult::BadParity;
  if (stopBits != 1 && stopBits != 2) return LowioResult::BadStopBits;
  if (dataBits < 5 || dataBits > 8) return LowioResult::BadDataBits;
  f.divisor = divisorOf(speedCode);
  f.lcr = static_cast<std::uint8_t>(kParityBits[parity] | (stopBits - 1) * 4 | (dataBits - 5));
  return LowioResult::Ok;
}

void rememberLine(PortSlot& s, int speedCode, int parity, int stopBits, int dataBits) {
  s.speedCode = static_cast<std::int16_t>(speedCode);
  s.lineParity = static_cast<std::uint8_t>(parity);
  s.lineStopBits = static_cast<std::uint8_t>(stopBits);
  s.lineDataBits = static_cast<std::uint8_t>(dataBits);
}

void loadAddresses(PortSlot& s, int port) {
  const PortEntry& e = driver().ports[port - 1];
  s.irq = e.irq;
  for (int r = 0; r < static_cast<int>(s.regs.size()); ++r) s.regs[r] = static_cast<std::uint16_t>(e.base + r);
}

void saveUartRegisters(PortSlot& s) {
  s.savedMcr = inReg(s, kMcr);
  s.savedIer = inReg(s, kIer);
  s.savedLcr = inReg(s, kLcr);
  outReg(s, kLcr, s.savedLcr | lcr::kDlab);
  s.savedDll = inReg(s, kDll);
  s.savedDlm = inReg(s, kDlm);
}

void programLine(const PortSlot& s, LineFormat f) {
  outReg(s, kLcr, f.lcr | lcr::kDlab);
  outReg(s, kDll, static_cast<std::uint8_t>(f.divisor & 0xFF));
  outReg(s, kDlm, static_cast<std::uint8_t>(f.divisor >> 8));
  outReg(s, kLcr, f.lcr);
}

// The line's vector from before the driver hooked it. When another slot
// already hooked the line, the vector now in place is the driver's own, and
// the original is in that slot's record.
Handler originalVector(const PortSlot& s, int irq) {
  const Handler current = hw::platform().pic->vector(vectorOfIrq(irq));
  if (current != &uartInterrupt) return current;
  for (const PortSlot& o : driver().slots)
    if (&o != &s && o.savedVector.saved && o.savedVector.irq == irq) return o.savedVector.handler;
  return nullptr;
}

void hookIrq(PortSlot& s) {
  const int irq = s.irq;
  if (!s.savedVector.saved || s.savedVector.irq != irq) s.savedVector = {true, irq, originalVector(s, irq)};
  auto& list = driver().irqLists[irq].slots;
  const int me = slotIndex(s);
  if (std::find(list.begin(), list.end(), me) == list.end()) {
    const auto free = std::find(list.begin(), list.end(), IrqList::kEmpty);
    if (free != list.end()) *free = me;
  }
  hw::platform().pic->setVector(vectorOfIrq(irq), &uartInterrupt);
}

// Removes s from its line's list (later entries move up); true when the
// line has no slot left.
bool unhookIrq(const PortSlot& s) {
  auto& list = driver().irqLists[s.irq].slots;
  const auto end = std::remove(list.begin(), list.end(), slotIndex(s));
  std::fill(end, list.end(), IrqList::kEmpty);
  return list[0] == IrqList::kEmpty;
}

bool lineShared(const PortSlot& s) {
  for (int index : driver().irqLists[s.irq].slots)
    if (index != IrqList::kEmpty && index != slotIndex(s)) return true;
  return false;
}

// Reads LSR, MSR, RBR and IIR until the UART has nothing pending. Bounded
// for the same reason as the service routine.
void clearPending(PortSlot& s) {
  for (int pass = 0; pass < 64; ++pass) {
    s.lastLSR = inReg(s, kLsr);
    s.lastMSR = inReg(s, kMsr);
    inReg(s, kRbrThr);
    if (inReg(s, kIir) & iir::kNone) break;
  }
}

void resetForOpen(PortSlot& s) {
  s.isOpen = true;
  s.lineErrorTicks = 0;
  s.suspended = false;
  s.bytesSent = 0;
  s.breakCount = s.framingCount = s.parityCount = s.overrunCount = 0;
  s.pacingTicks = 0;
  s.pacingValue = 0;
  s.pacingCountdown = 0;  // a delay left over from an earlier session means nothing now
  s.watchdog = !hw::platform().io->reportsEveryChange(s.regs[0], s.irq);
  flushReceive(s);
  flushTransmit(s);
}

void unmaskLine(int irq) {
  hw::InterruptController& pic = *hw::platform().pic;
  pic.unmask(irq);
  if (irq >= 8) pic.unmask(2);  // the slave controller's cascade line on the master
}

LowioResult reconfigureSlot(PortSlot& s, int speedCode, int parity, int stopBits, int dataBits) {
  LineFormat f{};
  if (const LowioResult r = validateLine(speedCode, parity, stopBits, dataBits, f); r != LowioResult::Ok) return r;
  rememberLine(s, speedCode, parity, stopBits, dataBits);
  programLine(s, f);
  return LowioResult::Ok;
}

}  // namespace

void restoreUartRegisters(PortSlot& s) {
  outReg(s, kLcr, s.savedLcr | lcr::kDlab);
  outReg(s, kDll, s.savedDll);
  outReg(s, kDlm, s.savedDlm);
  outReg(s, kLcr, s.savedLcr & static_cast<std::uint8_t>(~lcr::kDlab));
  outReg(s, kIer, s.savedIer);
  outReg(s, kLcr, s.savedLcr);
  outReg(s, kMcr, s.savedMcr);
  s.isOpen = false;
}

}  // namespace lowio::serial

namespace lowio {

using namespace serial;

bool serialSpeedAccepted(int speedCode) {
  return std::find(kSpeedTable.begin(), kSpeedTable.end(), speedCode) != kSpeedTable.end();
}

LowioResult serialOpen(int port, int speedCode, int parity, int stopBits, int dataBits) {
  return onBoundPort(port, [&](PortSlot& s) {
    // Opening an open port only changes its line settings: saving the UART
    // registers again would make close restore the driver's own settings.
    if (s.isOpen) return reconfigureSlot(s, speedCode, parity, stopBits, dataBits);
    loadAddresses(s, port);
    LineFormat f{};
    if (const LowioResult r = validateLine(speedCode, parity, stopBits, dataBits, f); r != LowioResult::Ok) return r;
    rememberLine(s, speedCode, parity, stopBits, dataBits);
    saveUartRegisters(s);
    programLine(s, f);
    hookIrq(s);
    if (!hooks::installed()) hooks::install();
    outReg(s, kIer, ier::kAll);
    outReg(s, kMcr, kMcrOpen);
    clearPending(s);
    resetForOpen(s);
    unmaskLine(s.irq);
    return LowioResult::Ok;
  });
}

LowioResult serialReconfigure(int port, int speedCode, int parity, int stopBits, int dataBits) {
  PortSlot* s = nullptr;
  if (const LowioResult r = openPort(port, s); r != LowioResult::Ok) return r;
  return reconfigureSlot(*s, speedCode, parity, stopBits, dataBits);
}

LowioResult serialClose(int port) {
  return onOpenPort(port, [&](PortSlot& s) {
    hw::InterruptController& pic = *hw::platform().pic;
    // A line still used by the other slot stays unmasked.
    if (!lineShared(s)) pic.mask(s.irq);
    restoreUartRegisters(s);
    if (unhookIrq(s)) pic.setVector(vectorOfIrq(s.irq), s.savedVector.handler);
  });
}

}  // namespace lowio
