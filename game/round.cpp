// One round at the screen: the guess table, the clues, the win and loss.
#include <algorithm>
#include <array>
#include <string>

#include "door/core/activity.h"
#include "door/core/door_session.h"
#include "door/prompts/prompts.h"
#include "door/terminal/line_input.h"
#include "door/terminal/output.h"
#include "game/clues.h"
#include "game/game.h"
#include "game/game_session.h"

namespace game {

namespace {
void print(const std::string& text, int colour) { door::printText(text, 0, 1, colour); }

// `text` blank-filled or cut to `width`.
std::string column(std::string text, std::size_t width) {
  text.resize(width, ' ');
  return text;
}

// The guess number and the score a right answer earns, under their headings.
std::string tableRowText(const RoundState& round) {
  return column(numberText(round.guessNumber), 6) + column(numberText(round.roundScore), 6) + std::string(15, ' ');
}

std::string secretText(const RoundState& round) {
  return numberText(round.secret[0]) + "  " + numberText(round.secret[1]) + "  " + numberText(round.secret[2]);
}

// Reads one guess into the round and answers it; true when it was right.
bool playGuess(RoundState& round) {
  door::moveCursor(round.tableRow, 2);
  print(tableRowText(round), 2);
  door::moveCursor(22, 20);
  door::input().allowedChars = "0123456789";
  door::inputLine("Enter 3 numbers: ", 0, 3, 4);
  takeGuess(round, door::input().inputResult);
  const std::array<Clue, 3> clues = {clueForDigit(round, 1), clueForDigit(round, 2), clueForDigit(round, 3)};
  door::moveCursor(22, 37);
  door::printPlain(std::string(17, ' '), 0);  // wipes the typed digits
  if (std::all_of(clues.begin(), clues.end(), [](Clue c) { return c == Clue::Cheese; })) return true;
  door::moveCursor(round.tableRow, 22);
  print(round.guessText + "       " + clueText(clues), 2);
  round.roundScore = nextRoundScore(round.roundScore);
  ++round.tableRow;
  return false;
}

void showWin(const RoundState& round) {
  door::moveCursor(20, 2);
  print("  YUM, GOOD BAKORNA!!!!!!    You got it!        Round score = " + numberText(round.roundScore), 6);
  door::moveCursor(21, 8);
  print("The numbers are:...  " + secretText(round), 9);
  addToSessionTotal(round.roundScore);
  door::moveCursor(22, 20);
  door::inputLine("Hit Enter to continue: ", 0, 3, 4);
}

void showLoss(const RoundState& round) {
  door::moveCursor(20, 2);
  print("  NOODLES!!   OH NO!   The Bakorna is burnt!!!    ", 4);
  print("             Psssssst.....(Here are the numbers)...  " + secretText(round), 5);
  door::moveCursor(22, 20);
  door::inputLine("Hit Enter to continue: ", 0, 3, 14);
}
}  // namespace

void playRound() {
  door::setActivity("round");
  GameSession& g = gameSession();
  g.listShown = false;
  RoundState round;
  drawSecretDigits(round);
  showTitleBanner();
  door::moveCursor(3, 2);
  print("              Your TOTAL game score = " + numberText(g.sessionTotal) + "       ", 5);
  door::moveCursor(5, 2);
  print("Round Score    Your guess     Results", 9);
  // The guess prompt takes digits only, so the round has no way out but
  // its end (or the door's own: carrier, time, inactivity).
  for (round.guessNumber = 1; round.guessNumber <= kGuessesPerRound; ++round.guessNumber) {
    if (playGuess(round)) {
      round.won = true;
      break;
    }
  }
  if (round.won) {
    showWin(round);
  } else {
    showLoss(round);
  }
}

}  // namespace game
