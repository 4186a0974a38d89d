// The port table operations, the BIOS base addresses and the UART
// presence report.
#include <algorithm>

#include "lowio/hw/platform.h"
#include "lowio/serial/driver.h"
#include "lowio/serial/serial.h"

namespace lowio {

using namespace serial;

namespace {

bool answersAsUart(std::uint16_t base) {
  return (hw::platform().io->in(static_cast<std::uint16_t>(base + kLsr)) & lsr::kNoUart) == 0;
}

}  // namespace

LowioResult serialSetPortAddress(int port, std::uint16_t base, int irq) {
  if (port < 1 || port > kPortCount) return LowioResult::BadNumber;
  if (irq < 0 || irq >= kIrqLines) return LowioResult::BadIrq;
  // Initialise first, so that the BIOS addresses copied then cannot
  // overwrite this entry later.
  libraryInit();
  driver().ports[port - 1] = {base, static_cast<std::uint16_t>(irq)};
  return LowioResult::Ok;
}

void serialUsePs2Ports() {
  libraryInit();
  applyPs2Layout();
}

LowioResult serialPortAddress(int port, std::uint16_t& base, int& irq) {
  return onBoundPort(port, [&](PortSlot&) {
    base = driver().ports[port - 1].base;
    irq = driver().ports[port - 1].irq;
  });
}

LowioResult serialPortTableEntry(int port, std::uint16_t& base, int& irq) {
  libraryInit();
  if (port < 1 || port > kPortCount) return LowioResult::BadNumber;
  base = driver().ports[port - 1].base;
  irq = driver().ports[port - 1].irq;
  return LowioResult::Ok;
}

LowioResult serialBiosAddresses(std::array<std::uint16_t, 4>& bases) {
  bases = hw::platform().bios->serialBaseAddresses();
  return LowioResult::Ok;
}

LowioResult serialDetectUarts(UartPresence& out) {
  libraryInit();
  static constexpr std::array<std::uint16_t, 4> kStandard{0x3F8, 0x2F8, 0x3E8, 0x2E8};
  UartPresence report;
  report.ps2 = driver().ps2;
  if (report.ps2) {
    report.addresses[0] = 0x3F8;
    report.addresses[1] = 0x2F8;
    std::copy(kPs2Bases.begin(), kPs2Bases.end(), report.addresses.begin() + 2);
    report.count = 8;
  } else {
    std::copy(kStandard.begin(), kStandard.end(), report.addresses.begin());
    report.count = 4;
  }
  for (int i = 0; i < report.count; ++i) report.present[i] = answersAsUart(report.addresses[i]);
  out = report;
  return LowioResult::Ok;
}

}  // namespace lowio
