// Driver-wide state, slot binding and register access.
#include "lowio/serial/driver.h"

#include "lowio/hooks/hooks.h"
#include "lowio/hw/platform.h"
#include "lowio/serial/serial.h"

namespace lowio::serial {

namespace {
SerialDriver g_driver;

// Free slots carry port 0, so the caller must have ruled out 0 first; bindPort does this with its
// range check.
PortSlot* boundSlot(int port) {
  for (PortSlot& s : g_driver.slots)
    if (s.port == port) return &s;
  return nullptr;
}

// Does not reserve the slot: it stays free until bindPort writes its port number.
PortSlot* freeSlot() {
  for (PortSlot& s : g_driver.slots)
    if (s.port == 0) return &s;
  return nullptr;
}

// Model bytes of the machine-configuration call that mean a PS/2 (FAh,
// F8h, or FCh with submodel 04h, 05h or 09h).
bool isPs2Model(const hw::Bios::MachineModel& m) {
  if (m.model == 0xFA || m.model == 0xF8) return true;
  return m.model == 0xFC && (m.submodel == 0x04 || m.submodel == 0x05 || m.submodel == 0x09);
}

// A zero from the BIOS leaves the table's own address in place.
void copyBiosBases() {
  const auto bases = hw::platform().bios->serialBaseAddresses();
  for (std::size_t i = 0; i < bases.size(); ++i)
    if (bases[i] != 0) g_driver.ports[i].base = bases[i];
}

}  // namespace

SerialDriver& driver() { return g_driver; }

void applyPs2Layout() {
  PortTable& t = g_driver.ports;
  // Entry 0 is port 1, so i + 2 starts at port 3; ports 1 and 2 keep their addresses, and port 1
  // also keeps its IRQ.
  for (std::size_t i = 0; i < kPs2Bases.size(); ++i) t[i + 2].base = kPs2Bases[i];
  for (int port = 2; port <= kPortCount; ++port) t[port - 1].irq = 3;
  g_driver.ps2 = true;
}

void initSlot(PortSlot& s) {
  // The saved vector outlives the binding because the exit cleanup still needs it to put the
  // line's original handler back.
  const SavedVector keep = s.savedVector;
  s = PortSlot{};
  s.savedVector = keep;
  flushReceive(s);
  flushTransmit(s);
}

LowioResult bindPort(int port, PortSlot*& slot) {
  if (port < 1 || port > kPortCount) return LowioResult::BadNumber;
  // Must come before the slot search and the table lookup, since the first call resets the slots
  // and settles the base addresses.
  libraryInit();
  if (PortSlot* s = boundSlot(port)) {
    slot = s;
    return LowioResult::Ok;
  }
  PortSlot* s = freeSlot();
  if (!s) return LowioResult::NoFreeSlot;
  const std::uint16_t base = g_driver.ports[port - 1].base;
  // The address comes from the port table because the slot's regs are not filled in at this point.
  // For base 0x3F8 the read goes to 0x3FD.
  const std::uint8_t status = hw::platform().io->in(static_cast<std::uint16_t>(base + kLsr));
  if (status & lsr::kNoUart) return LowioResult::NoUart;
  // The slot is claimed only after the probe succeeds, so a failed bind leaves it free.
  s->port = port;
  slot = s;
  return LowioResult::Ok;
}

// On PortNotOpen the caller's slot pointer is unchanged, but the port stays bound.
LowioResult openPort(int port, PortSlot*& slot) {
  PortSlot* s = nullptr;
  if (const LowioResult r = bindPort(port, s); r != LowioResult::Ok) return r;
  if (!s->isOpen) return LowioResult::PortNotOpen;
  slot = s;
  return LowioResult::Ok;
}

bool hasRegisters(const PortSlot& s) { return s.regs[0] != 0; }

// The slot must have its register addresses; check hasRegisters first where the port may never
// have been opened.
std::uint8_t inReg(const PortSlot& s, Reg r) { return hw::platform().io->in(s.regs[r]); }

void outReg(const PortSlot& s, Reg r, std::uint8_t value) { hw::platform().io->out(s.regs[r], value); }

// Works by pointer distance, so s must be an element of the driver's own array, never a copy.
int slotIndex(const PortSlot& s) { return static_cast<int>(&s - g_driver.slots.data()); }

RingArea& ringArea(const PortSlot& s) { return g_driver.areas[slotIndex(s)]; }

void unbindAll() {
  for (PortSlot& s : g_driver.slots) initSlot(s);
  g_driver.irqLists = {};
}

}  // namespace lowio::serial

namespace lowio {

// Lives here, beside the binding that every port operation uses, so that
// linking any serial operation brings it in (lowio/video carries a weak
// stand-in for programs without the driver).
void libraryInit() {
  using namespace serial;
  if (g_driver.initialised) return;
  // Set before the work below, so a nested call returns at once.
  g_driver.initialised = true;
  hw::platform().exitHooks->registerCleanup(&exitCleanup);
  // The PS/2 layout goes in before the BIOS addresses, so a nonzero BIOS entry overrides it.
  if (const auto model = hw::platform().bios->machineModel(); model && isPs2Model(*model)) applyPs2Layout();
  copyBiosBases();
  for (PortSlot& s : g_driver.slots) initSlot(s);
  g_driver.irqLists = {};
}

void serialResetAll() {
  using namespace serial;
  g_driver.initialised = false;
  g_driver.ps2 = false;
  g_driver.ports = kInitialPortTable;
  g_driver.inServiceDepth = 0;
  // Cleared here because initSlot, which unbindAll runs on each slot, deliberately preserves the
  // saved vector.
  for (PortSlot& s : g_driver.slots) s.savedVector = {};
  unbindAll();
  hooks::reset();
}

}  // namespace lowio
