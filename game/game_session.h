// The game's own state for one run of BAKORNA (one caller), and the small
// helpers every game screen shares: the number format and the random
// generator the secret digits come from.
#pragma once

#include <cstdint>
#include <optional>
#include <random>
#include <string>

namespace game {

struct GameSession {
  std::int16_t sessionTotal = 0;    // points of the rounds won in this run
  std::string scoreFilePath;        // configuration line 5 + "BAKORNA.SCR"
  std::string playerName;           // the caller's userName
  std::string todayStamp;           // YYMMDD, taken once at start-up
  bool listShown = false;           // list seen since the last round began
  std::int16_t fileRetryCount = 0;  // sharing errors met while writing the score file
  // Points of the score-file update that is running, so the error handler
  // can run it once more after a sharing error; empty outside the update.
  std::optional<float> updateInFlight;
  bool scoreSaved = false;  // the leaving update has written the caller's total
  std::mt19937 random;      // seeded once at start-up from the time of day
};

GameSession& gameSession();
// Puts the record back to its load-time state (tests).
void resetGameSession();

// Seeds the generator of the secret digits (start-up; tests).
void seedRandom(std::uint32_t seed);
// A fresh uniform random number in [0, 1).
double randomUnit();

// Numbers shown to the caller: one leading blank when not negative, a
// minus sign otherwise (0 is " 0", 245 is " 245").
std::string numberText(long value);

// Adds a round's points to sessionTotal. The total is 16 bits wide; past
// 32767 it stays at 32767 rather than wrapping to a negative score.
void addToSessionTotal(int points);

// YYMMDD of the local date.
std::string dateStamp(int year, int month, int day);

}  // namespace game
