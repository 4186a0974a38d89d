// Driver-wide state, slot binding and register access.
#include "lowio/serial/driver.h"

#include "lowio/hooks/hooks.h"
#include "lowio/hw/platform.h"
#include "lowio/serial/serial.h"

namespace lowio::serial {

namespace {
SerialDriver g_driver;

PortSlot* boundSlot(int port) {
  for (PortSlot& s : g_driver.slots)
    if (s.port == port) return &s;
  return nullptr;
}

PortSlot* freeSlot() {
  for (PortSlot& s : g_driver.slots)
    if (s.port == 0) return &s;
  return nullptr;
}
}  // namespace

SerialDriver& driver() { return g_driver; }

void initSlot(PortSlot& s) {
  const SavedVector keep = s.savedVector;
  s = PortSlot{};
  s.savedVector = keep;
  flushReceive(s);
  flushTransmit(s);
}

LowioResult bindPort(int port, PortSlot*& slot) {
  if (port < 1 || port > kPortCount) return LowioResult::BadNumber;
  libraryInit();
  if (PortSlot* s = boundSlot(port)) {
    slot = s;
    return LowioResult::Ok;
  }
  PortSlot* s = freeSlot();
  if (!s) return LowioResult::NoFreeSlot;
  const std::uint16_t base = g_driver.ports[port - 1].base;
  const std::uint8_t status = hw::platform().io->in(static_cast<std::uint16_t>(base + kLsr));
  if (status & lsr::kNoUart) return LowioResult::NoUart;
  s->port = port;
  slot = s;
  return LowioResult::Ok;
}

LowioResult openPort(int port, PortSlot*& slot) {
  PortSlot* s = nullptr;
  if (const LowioResult r = bindPort(port, s); r != LowioResult::Ok) return r;
  if (!s->isOpen) return LowioResult::PortNotOpen;
  slot = s;
  return LowioResult::Ok;
}

bool hasRegisters(const PortSlot& s) { return s.regs[0] != 0; }

std::uint8_t inReg(const PortSlot& s, Reg r) { return hw::platform().io->in(s.regs[r]); }

void outReg(const PortSlot& s, Reg r, std::uint8_t value) {
  hw::platform().io->out(s.regs[r], value);
}

int slotIndex(const PortSlot& s) { return static_cast<int>(&s - g_driver.slots.data()); }

RingArea& ringArea(const PortSlot& s) { return g_driver.areas[slotIndex(s)]; }

void unbindAll() {
  for (PortSlot& s : g_driver.slots) initSlot(s);
  g_driver.irqLists = {};
}

}  // namespace lowio::serial

namespace lowio {

void serialResetAll() {
  using namespace serial;
  g_driver.initialised = false;
  g_driver.ps2 = false;
  g_driver.ports = kInitialPortTable;
  g_driver.inServiceDepth = 0;
  for (PortSlot& s : g_driver.slots) s.savedVector = {};
  unbindAll();
  hooks::reset();
}

}  // namespace lowio
