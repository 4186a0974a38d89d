/*
 * Keeps the state of a run in one function-local record that the helpers here read or change
 * through gameSession(). The random generator is part of that record, so resetGameSession also
 * puts it back to its default seed. A seedRandom call therefore counts only if it comes after the
 * reset.
 */
#include "game/game_session.h"

#include <algorithm>
#include <cstdio>
#include <limits>

namespace game {

GameSession& gameSession() {
  static GameSession s;
  return s;
}

void resetGameSession() { gameSession() = GameSession{}; }

void seedRandom(std::uint32_t seed) { gameSession().random.seed(seed); }

double randomUnit() {
  // 53 random bits scaled into [0, 1); never 1.0, unlike a naive division.
  std::mt19937& g = gameSession().random;
  const std::uint64_t hi = g() >> 5;                                 // 27 bits
  // Drawing hi and lo in separate statements fixes their order; within one expression it would be
  // unspecified, and a seed could yield different secrets.
  const std::uint64_t lo = g() >> 6;                                 // 26 bits
  return static_cast<double>((hi << 26) | lo) / 9007199254740992.0;  // 2^53
}

std::string numberText(long value) {
  std::string digits = std::to_string(value);
  return value < 0 ? digits : " " + digits;
}

void addToSessionTotal(int points) {
  constexpr int kMax = std::numeric_limits<std::int16_t>::max();
  constexpr int kMin = std::numeric_limits<std::int16_t>::min();
  // The sum is formed in int, so 32700 + 320 is 33020 and is clamped to 32767 before it is
  // narrowed.
  const int total = std::clamp(gameSession().sessionTotal + points, kMin, kMax);
  gameSession().sessionTotal = static_cast<std::int16_t>(total);
}

std::string dateStamp(int year, int month, int day) {
  char text[16];
  std::snprintf(text, sizeof text, "%02d%02d%02d", ((year % 100) + 100) % 100, month % 100, day % 100);
  return text;
}

}  // namespace game
