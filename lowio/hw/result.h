// Result codes of the low-level I/O library.
//
// Every serial and window operation returns one of these: 0 for success, a
// negative 16-bit value for an error. The numeric values are part of the
// library's interface (the door prints them, e.g. "Error -9 opening comm
// port"), so each is pinned by a static_assert.
#pragma once

#include <cstdint>
#include <ostream>
#include <string_view>

namespace lowio {

enum class LowioResult : std::int16_t {
  Ok = 0,
  BadNumber = -1,         // port not in 1..16, or window not 1 or 2
  BadSpeed = -2,          // speed code not in the speed table
  BadParity = -3,         // parity code above 4
  BadStopBits = -4,       // stop bits not 1 or 2
  BadDataBits = -5,       // data bits not 5 to 8
  PortNotOpen = -7,       // the port is not open
  TxRingFull = -8,        // string does not fit the free transmit space
  NoUart = -9,            // no UART answers at the base address
  BadPage = -10,          // window page above 3 on a colour adapter
  WindowUndefined = -11,  // window written before it was defined
  NoModemControl = -13,   // slot has no MCR address yet
  BadIrq = -14,           // IRQ above 15
  BadRingSize = -19,      // receive ring size out of range
  NoFreeSlot = -26,       // both slots bound to other ports
  PortStillOpen = -27,    // a port cannot be released while open
};

static_assert(static_cast<int>(LowioResult::BadNumber) == -1);
static_assert(static_cast<int>(LowioResult::BadSpeed) == -2);
static_assert(static_cast<int>(LowioResult::BadParity) == -3);
static_assert(static_cast<int>(LowioResult::BadStopBits) == -4);
static_assert(static_cast<int>(LowioResult::BadDataBits) == -5);
static_assert(static_cast<int>(LowioResult::PortNotOpen) == -7);
static_assert(static_cast<int>(LowioResult::TxRingFull) == -8);
static_assert(static_cast<int>(LowioResult::NoUart) == -9);
static_assert(static_cast<int>(LowioResult::BadPage) == -10);
static_assert(static_cast<int>(LowioResult::WindowUndefined) == -11);
static_assert(static_cast<int>(LowioResult::NoModemControl) == -13);
static_assert(static_cast<int>(LowioResult::BadIrq) == -14);
static_assert(static_cast<int>(LowioResult::BadRingSize) == -19);
static_assert(static_cast<int>(LowioResult::NoFreeSlot) == -26);
static_assert(static_cast<int>(LowioResult::PortStillOpen) == -27);

constexpr std::string_view resultName(LowioResult r) {
  switch (r) {
    case LowioResult::Ok: return "Ok";
    case LowioResult::BadNumber: return "BadNumber";
    case LowioResult::BadSpeed: return "BadSpeed";
    case LowioResult::BadParity: return "BadParity";
    case LowioResult::BadStopBits: return "BadStopBits";
    case LowioResult::BadDataBits: return "BadDataBits";
    case LowioResult::PortNotOpen: return "PortNotOpen";
    case LowioResult::TxRingFull: return "TxRingFull";
    case LowioResult::NoUart: return "NoUart";
    case LowioResult::BadPage: return "BadPage";
    case LowioResult::WindowUndefined: return "WindowUndefined";
    case LowioResult::NoModemControl: return "NoModemControl";
    case LowioResult::BadIrq: return "BadIrq";
    case LowioResult::BadRingSize: return "BadRingSize";
    case LowioResult::NoFreeSlot: return "NoFreeSlot";
    case LowioResult::PortStillOpen: return "PortStillOpen";
  }
  return "Unknown";
}

constexpr int resultCode(LowioResult r) { return static_cast<int>(r); }

// Lets test failures read "NoUart (-9)" rather than a raw number.
inline std::ostream& operator<<(std::ostream& os, LowioResult r) {
  return os << resultName(r) << " (" << resultCode(r) << ")";
}

}  // namespace lowio
