// The rules of a round without any screen: clues, clue text, the falling
// round score and the secret digits.
#include "game/clues.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "game/game_session.h"

namespace game {
namespace {

struct ClueCase {
  const char* typed;
  const char* text;
};

// Secret 3, 5, 1 throughout.
constexpr ClueCase kClueCases[] = {
    {"153", "CHEESE MEATBALLS MEATBALLS "},  // 5 in place; 1 and 3 elsewhere
    {"555", "CHEESE MEATBALLS MEATBALLS "},  // both outer 5s match the secret 5
    {"024", "NOODLES!!!"},
    {"999", "NOODLES!!!"},
    {"", "NOODLES!!!"},    // ENTER alone plays 0, 0, 0
    {"12", "MEATBALLS "},  // plays 1, 2, 0
    {"315", "CHEESE MEATBALLS MEATBALLS "},
    {"501", "CHEESE MEATBALLS "},  // CHEESE first whatever the positions
    {"351", "CHEESE CHEESE CHEESE "},
};

TEST(Clues, TextForEachGuessAgainstSecret351) {
  for (const ClueCase& c : kClueCases) {
    RoundState round;
    round.secret = {3, 5, 1};
    takeGuess(round, c.typed);
    const std::array<Clue, 3> clues = {clueForDigit(round, 1), clueForDigit(round, 2), clueForDigit(round, 3)};
    EXPECT_EQ(clueText(clues), c.text) << "guess \"" << c.typed << '"';
    EXPECT_EQ(round.guessText, c.typed);
  }
}

TEST(Clues, ShortGuessFillsMissingDigitsWithZero) {
  RoundState round;
  takeGuess(round, "12");
  EXPECT_EQ(round.guess, (std::array<std::int16_t, 3>{1, 2, 0}));
  takeGuess(round, "");
  EXPECT_EQ(round.guess, (std::array<std::int16_t, 3>{0, 0, 0}));
}

TEST(RoundScore, FallsByAFifthInSinglePrecision) {
  constexpr std::int16_t kShown[] = {500, 400, 320, 256, 205, 164, 131, 105, 84, 67, 54, 43};
  std::int16_t score = kFirstRoundScore;
  for (std::int16_t expected : kShown) {
    EXPECT_EQ(score, expected);
    score = nextRoundScore(score);
  }
  EXPECT_EQ(score, 34);  // after the twelfth wrong guess; never shown
}

TEST(SecretDigits, NeverNineAndAllDifferent) {
  std::set<int> seen;
  for (std::uint32_t seed = 0; seed < 2000; ++seed) {
    seedRandom(seed);
    RoundState round;
    drawSecretDigits(round);
    const auto& s = round.secret;
    for (int d : s) {
      ASSERT_GE(d, 0);
      ASSERT_LE(d, 8);
      seen.insert(d);
    }
    ASSERT_TRUE(s[0] != s[1] && s[0] != s[2] && s[1] != s[2]) << "seed " << seed;
  }
  EXPECT_EQ(seen.size(), 9u);  // every digit 0 to 8 does come up
}

TEST(SecretDigits, SameSeedSameSecret) {
  seedRandom(43200);
  RoundState a;
  drawSecretDigits(a);
  seedRandom(43200);
  RoundState b;
  drawSecretDigits(b);
  EXPECT_EQ(a.secret, b.secret);
}

TEST(GameSessionHelpers, NumberFormatAndSaturatingTotal) {
  EXPECT_EQ(numberText(0), " 0");
  EXPECT_EQ(numberText(245), " 245");
  EXPECT_EQ(numberText(-7), "-7");
  resetGameSession();
  addToSessionTotal(32000);
  addToSessionTotal(1000);
  EXPECT_EQ(gameSession().sessionTotal, 32767);  // held, not wrapped negative
  EXPECT_EQ(dateStamp(2026, 3, 9), "260309");
  EXPECT_EQ(dateStamp(2000, 12, 31), "001231");
}

}  // namespace
}  // namespace game
