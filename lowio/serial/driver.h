// Internal records and procedures of the serial driver, shared by its source
// files and by the tick and exit-cleanup code in lowio/hooks. Nothing above
// lowio includes this header; the door uses lowio/serial/serial.h.
//
// How it works: a port table maps the logical ports 1..16 to a UART base
// address and IRQ line. Two slots (PortSlot) each hold one bound port with
// its rings and counters. The UART "interrupt" (uartInterrupt, installed at
// the vector of the port's IRQ line) runs the service routine for every
// slot on that line; the service routine moves at most one byte each way
// per pass and loops while the UART reports another pending interrupt. The
// foreground operations only queue and take bytes and "kick" the service
// when the transmitter is idle. The platform is single-threaded (it calls
// interrupt handlers only between foreground steps) but the driver keeps
// the rules that would make it safe under real interrupts: the service
// routine never overlaps itself, each ring position has exactly one writer,
// and the foreground counts a byte only after it is in (or out of) a ring.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <utility>

#include "lowio/hw/machine.h"
#include "lowio/hw/pc_vectors.h"
#include "lowio/hw/result.h"
#include "lowio/hw/uart_8250_regs.h"
#include "lowio/serial/ring.h"

namespace lowio::serial {

inline constexpr int kPortCount = 16;
inline constexpr int kSlotCount = 2;
using hw::kIrqLines;
inline constexpr std::uint16_t kRingArea = 16384;
inline constexpr std::uint16_t kDefaultRxSize = 8192;
inline constexpr std::uint16_t kMinRingSize = 128;
// Size of the driver's string work area: the most one receive call returns.
inline constexpr std::size_t kReceiveChunk = 1024;
inline constexpr std::uint16_t kXoffTimeoutTicks = 546;  // 30 s at 18.2 ticks/s
inline constexpr std::uint16_t kBreakDebounceTicks = 3;
inline constexpr std::uint16_t kWatchdogTicks = 2;
inline constexpr std::uint8_t kXon = 0x11;   // DC1
inline constexpr std::uint8_t kXoff = 0x13;  // DC3
using hw::kTickVector;
using hw::vectorOfIrq;

// The UART's registers and bits: Reg, kIer ..., ier::, iir::, lcr::,
// mcr::, lsr::, msr::.
using namespace hw::uart8250;
// MCR of an open port: DTR, RTS and OUT2 (which gates the IRQ onto the bus).
inline constexpr std::uint8_t kMcrOpen = mcr::kDtr | mcr::kRts | mcr::kOut2;

// The accepted speed codes; above 32,767 bit/s a speed is written as minus
// the speed / 100.
inline constexpr std::array<int, 18> kSpeedTable{50,   75,   110,  134,  150,   300,   600,  1200, 1800,
                                                 2000, 2400, 4800, 9600, 14400, 19200, -384, -576, -1152};
// LCR bits of the parity codes 0 none, 1 odd, 2 even, 3 mark, 4 space.
inline constexpr std::array<std::uint8_t, 5> kParityBits{0x00, 0x08, 0x18, 0x28, 0x38};

struct PortEntry {
  std::uint16_t base;
  std::uint16_t irq;
};
// Index 0 is port 1.
using PortTable = std::array<PortEntry, kPortCount>;

inline constexpr PortTable kInitialPortTable{{{0x3F8, 4},
                                              {0x2F8, 3},
                                              {0x3E8, 4},
                                              {0x2E8, 3},
                                              {0x3F8, 4},
                                              {0x2F8, 4},
                                              {0x3E8, 4},
                                              {0x2E8, 4},
                                              {0x3F8, 4},
                                              {0x3F8, 4},
                                              {0x3F8, 4},
                                              {0x3F8, 4},
                                              {0x3F8, 4},
                                              {0x3F8, 4},
                                              {0x3F8, 4},
                                              {0x3F8, 4}}};
// Ports 3..8 on a PS/2; ports 2..16 all use IRQ 3 there.
inline constexpr std::array<std::uint16_t, 6> kPs2Bases{0x3220, 0x3228, 0x4220, 0x4228, 0x5220, 0x5228};

using Handler = hw::InterruptController::Handler;

// The vector that was in place before the slot's port hooked its IRQ line.
// It is always the line's original vector, never the driver's own handler
// (a second port on a line inherits the first one's record), so either
// slot can put it back.
struct SavedVector {
  bool saved = false;
  int irq = 0;
  Handler handler = nullptr;
};

struct PortSlot {
  // The receive ring, then the transmit ring, in the slot's ring area.
  Ring rx{0, kDefaultRxSize};
  Ring tx{kDefaultRxSize, kRingArea - kDefaultRxSize};
  std::uint16_t irq = 0;
  std::uint16_t lineErrorTicks = 0;
  std::uint16_t breakDebounceTicks = kBreakDebounceTicks;
  std::uint16_t ticksSinceService = 0;
  std::uint16_t pacingCountdown = 0;
  std::uint16_t heldRetryCountdown = 0;
  std::array<std::uint16_t, 7> regs{};  // base+0 .. base+6; all 0 = never opened
  std::uint16_t bytesSent = 0;
  std::int16_t speedCode = 0;
  std::uint16_t xoffTimeoutTicks = kXoffTimeoutTicks;
  std::uint16_t xoffTimer = 0;
  bool suspended = false;
  std::uint8_t pacingTicks = 0;
  std::uint8_t pacingValue = 0;
  std::uint8_t breakCount = 0;
  std::uint8_t framingCount = 0;
  std::uint8_t parityCount = 0;
  std::uint8_t overrunCount = 0;
  std::uint8_t savedDll = 0, savedDlm = 0, savedIer = 0, savedLcr = 0, savedMcr = 0;
  bool isOpen = false;
  std::uint8_t lineParity = 0;
  std::uint8_t lineDataBits = 0;
  std::uint8_t lineStopBits = 0;
  bool txHold = false;
  bool ctsFlow = false;
  std::uint8_t lastLSR = 0;
  std::uint8_t lastMSR = 0;
  bool xonXoff = false;
  std::uint8_t xonChar = kXon;
  std::uint8_t xoffChar = kXoff;
  bool xoffReceived = false;

  // Driver bookkeeping.
  int port = 0;            // bound port number; 0 = slot free
  bool inService = false;  // the service routine is running for this slot
  // The tick's watchdog polls the port: its UART may change without an
  // interrupt (set at open from what the platform says of the UART).
  bool watchdog = true;
  SavedVector savedVector;
};

// Each slot's 16 KB ring area: the receive ring, then the transmit ring.
using RingArea = std::array<std::uint8_t, kRingArea>;

// Slots whose ports share one IRQ line, in the order they were opened.
struct IrqList {
  static constexpr int kEmpty = -1;
  std::array<int, kSlotCount> slots{kEmpty, kEmpty};
};

struct SerialDriver {
  bool initialised = false;
  bool ps2 = false;
  PortTable ports = kInitialPortTable;
  std::array<PortSlot, kSlotCount> slots;
  std::array<RingArea, kSlotCount> areas{};
  std::array<IrqList, kIrqLines> irqLists;
  int inServiceDepth = 0;  // the tick passes its interrupt on while set
};

SerialDriver& driver();

// --- slots and binding (driver.cpp)
void initSlot(PortSlot& s);  // initial state; keeps the saved vector
// Binds `port` to a slot (running the one-time initialisation first).
LowioResult bindPort(int port, PortSlot*& slot);
// bindPort, then PortNotOpen unless the port is open.
LowioResult openPort(int port, PortSlot*& slot);

// Looks the port up with bindPort (onBoundPort) or openPort (onOpenPort)
// and runs f on its slot. f returns nothing (the result is then Ok) or a
// LowioResult of its own; a failed lookup returns its code and runs
// nothing, so outputs stay untouched.
template <typename Lookup, typename F>
LowioResult withSlot(Lookup lookup, int port, F&& f) {
  PortSlot* slot = nullptr;
  if (const LowioResult r = lookup(port, slot); r != LowioResult::Ok) return r;
  if constexpr (std::is_void_v<decltype(f(*slot))>) {
    f(*slot);
    return LowioResult::Ok;
  } else {
    return f(*slot);
  }
}
template <typename F>
LowioResult onBoundPort(int port, F&& f) {
  return withSlot(bindPort, port, std::forward<F>(f));
}
template <typename F>
LowioResult onOpenPort(int port, F&& f) {
  return withSlot(openPort, port, std::forward<F>(f));
}
bool hasRegisters(const PortSlot& s);
std::uint8_t inReg(const PortSlot& s, Reg r);
void outReg(const PortSlot& s, Reg r, std::uint8_t value);
int slotIndex(const PortSlot& s);
RingArea& ringArea(const PortSlot& s);
// Unbinds every slot, empties every IRQ list.
void unbindAll();
// Switches the port table to the PS/2 layout.
void applyPs2Layout();

// --- rings (transfer.cpp)
void flushTransmit(PortSlot& s);
void flushReceive(PortSlot& s);  // also discards the byte held in RBR

// --- service (service.cpp)
void serviceSlot(PortSlot& s);
// Runs the service outside an interrupt, unless it is already running for s.
void kick(PortSlot& s);
// The interrupt handler installed at the vector of each hooked IRQ line.
void uartInterrupt(std::uint8_t vector);

// --- open and close (open_close.cpp)
// Writes back the UART registers saved at open (divisor latch first, then
// IER, LCR and MCR) and clears isOpen.
void restoreUartRegisters(PortSlot& s);

}  // namespace lowio::serial
