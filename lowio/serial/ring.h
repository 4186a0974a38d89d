// One of a port's two rings inside its slot's 16 KB ring area: the
// positions start .. start + size - 1, a read and a write position in
// that range, and the number of bytes between them. Every step of a
// position goes through advance(), which wraps from the last position back
// to start. Who moves which position (the foreground or the service
// routine) is the callers' rule, not the ring's (see transfer.cpp).
#pragma once

#include <cstdint>

namespace lowio::serial {

struct Ring {
  std::uint16_t start = 0;
  std::uint16_t size = 0;
  std::uint16_t read = 0;   // the next byte to take
  std::uint16_t write = 0;  // where the next byte goes
  std::uint16_t count = 0;  // bytes waiting

  // The position after `position`.
  constexpr std::uint16_t advance(std::uint16_t position) const {
    return position == last() ? start : static_cast<std::uint16_t>(position + 1);
  }
  constexpr std::uint16_t last() const { return static_cast<std::uint16_t>(start + size - 1); }
  constexpr bool full() const { return count >= size; }
  // Empty, both positions at start.
  constexpr void clear() {
    count = 0;
    read = write = start;
  }
  // Moves the ring to [start, start + size) and empties it.
  constexpr void place(std::uint16_t newStart, std::uint16_t newSize) {
    start = newStart;
    size = newSize;
    clear();
  }
};

}  // namespace lowio::serial
