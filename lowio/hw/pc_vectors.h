// Interrupt lines and vectors as a PC numbers them: IRQ 0..7 on the first
// controller at vectors 08h..0Fh, IRQ 8..15 on the second at 70h..77h, and
// the user timer tick at 1Ch. Everything that installs, saves or delivers
// an interrupt handler numbers it through here.
#pragma once

#include <cstdint>
#include <optional>

namespace lowio::hw {

inline constexpr int kIrqLines = 16;
inline constexpr std::uint8_t kTickVector = 0x1C;

// The vector of IRQ line irq (0..15).
constexpr std::uint8_t vectorOfIrq(int irq) { return static_cast<std::uint8_t>(irq < 8 ? 0x08 + irq : 0x70 + irq - 8); }

// The IRQ line whose vector is `vector`; nullopt for any other vector.
constexpr std::optional<int> irqOfVector(std::uint8_t vector) {
  if (vector >= 0x08 && vector <= 0x0F) return vector - 0x08;
  if (vector >= 0x70 && vector <= 0x77) return vector - 0x70 + 8;
  return std::nullopt;
}

}  // namespace lowio::hw
