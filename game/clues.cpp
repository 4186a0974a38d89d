/*
 * Draws a round's secret, parses the guess into the same RoundState, and judges each digit against
 * the secret. takeGuess must run before clueForDigit, which reads the stored digits; clueText then
 * needs only the three clues.
 */
#include "game/clues.h"

#include <algorithm>

#include "game/game_session.h"

namespace game {

namespace {
// The integer part of r times 9: the digit 9 is never drawn.
std::int16_t drawDigit() { return static_cast<std::int16_t>(std::min(8, static_cast<int>(randomUnit() * 9))); }
}  // namespace

void drawSecretDigits(RoundState& round) {
  auto& s = round.secret;
  s[0] = drawDigit();
  do s[1] = drawDigit();
  while (s[1] == s[0]);
  // Redraws until the digit differs from both earlier ones; nine possible values for three places
  // always leave a free one.
  do s[2] = drawDigit();
  while (s[2] == s[0] || s[2] == s[1]);
}

void takeGuess(RoundState& round, std::string_view typed) {
  round.guessText = std::string(typed);
  for (std::size_t i = 0; i < round.guess.size(); ++i) {
    // Any other character also counts as 0, so "1x2" plays 1, 0, 2.
    const bool digit = i < typed.size() && typed[i] >= '0' && typed[i] <= '9';
    round.guess[i] = static_cast<std::int16_t>(digit ? typed[i] - '0' : 0);
  }
}

Clue clueForDigit(const RoundState& round, int position) {
  const int p = position - 1;
  const std::int16_t digit = round.guess[p];
  // The exact place is tested first, so a digit in position never reports Meatballs.
  if (digit == round.secret[p]) return Clue::Cheese;
  for (int other = 0; other < 3; ++other) {
    // Matches are not used up: with secret 3, 5, 1, the guess 335 earns Cheese, Meatballs,
    // Meatballs.
    if (other != p && digit == round.secret[other]) return Clue::Meatballs;
  }
  return Clue::None;
}

std::string clueText(const std::array<Clue, 3>& clues) {
  const auto cheese = std::count(clues.begin(), clues.end(), Clue::Cheese);
  const auto meatballs = std::count(clues.begin(), clues.end(), Clue::Meatballs);
  if (cheese + meatballs == 0) return "NOODLES!!!";
  std::string text;
  for (int i = 0; i < cheese; ++i) text += "CHEESE ";
  for (int i = 0; i < meatballs; ++i) text += "MEATBALLS ";
  return text;
}

}  // namespace game
