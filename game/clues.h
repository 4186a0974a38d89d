// The rules of one round, free of any screen: the secret digits, the clue
// of each guessed digit, the clue text and the falling round score.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace game {

inline constexpr int kGuessesPerRound = 12;
inline constexpr int kFirstRoundScore = 500;

struct RoundState {
  std::array<std::int16_t, 3> secret{};  // each 0 to 8, all three different
  std::array<std::int16_t, 3> guess{};   // the digits of the current guess, 0 to 9
  std::string guessText;                 // what was typed (at most 3 digits)
  std::int16_t roundScore = kFirstRoundScore;
  std::int16_t guessNumber = 1;
  int tableRow = 6;
  bool won = false;
};

enum class Clue { None, Cheese, Meatballs };

// Fills round.secret: three different digits 0 to 8 from the game's generator.
void drawSecretDigits(RoundState& round);

// Takes the guessed digits from the typed text; a missing character counts as 0.
void takeGuess(RoundState& round, std::string_view typed);

// The clue for the guessed digit at `position` (1, 2 or 3).
Clue clueForDigit(const RoundState& round, int position);

// "NOODLES!!!" when no digit earned a clue; otherwise one "CHEESE " per
// CHEESE and then one "MEATBALLS " per MEATBALLS, whatever their positions.
std::string clueText(const std::array<Clue, 3>& clues);

// The round score after a wrong guess: score minus score times 0.2, worked
// in single precision and rounded to the nearest integer.
constexpr std::int16_t nextRoundScore(std::int16_t score) {
  const float value = static_cast<float>(score) - static_cast<float>(score) * 0.2f;
  // No value of the sequence falls exactly halfway, so adding 0.5 and
  // truncating is the nearest integer (the scores are never negative).
  return static_cast<std::int16_t>(value + 0.5f);
}

}  // namespace game
