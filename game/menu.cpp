// Start-up, the instructions, the V/P/Q menu and the way out.
#include <array>
#include <string>

#include "door/core/activity.h"
#include "door/core/clock.h"
#include "door/core/door_log.h"
#include "door/core/door_session.h"
#include "door/core/program_end.h"
#include "door/core/text.h"
#include "door/prompts/prompts.h"
#include "door/session/session.h"
#include "door/terminal/line_input.h"
#include "door/terminal/output.h"
#include "door/terminal/sysop.h"
#include "game/game.h"
#include "game/game_session.h"

namespace game {

namespace {
constexpr std::array<const char*, 20> kInstructions = {
    "   ******************************************************",
    "   *  A Multi BBS Door from: Brindlemar Software        *",
    "   *                                                    *",
    "   *   BAKORNA... Guess the 3 numbers correctly  v1.0   *",
    "   *                                                    *",
    "   *               INSTRUCTIONS:                        *",
    "   * CHEESE:    Correct nbr and correct position        *",
    "   * MEATBALLS: Correct nbr but wrong position          *",
    "   * NOODLES:   No correct numbers of the 3 entered     *",
    "   * Valid numbers: 0-9 (Computer chooses 3 randomly)   *",
    "   * All numbers are unique with no duplicates in each  *",
    "   * game.  Score decreases with each guess.  Can you   *",
    "   * guess the 3 numbers?  Watch the clues and see how  *",
    "   * long it takes.  NOTE: Cheese is ALWAYS displayed   *",
    "   * before meatballs in the clues.                     *",
    "   *                                                    *",
    "   *  Support BBS: Brindlemar Harbor  (555) 014-2290    *",
    "   *  Written by Tamsin Okonkwo-Reyes    June 1992      *",
    "   *                                                    *",
    "   ******************************************************",
};

const std::string kBlankLine(78, ' ');

void print(const std::string& text, int colour) { door::printText(text, 0, 1, colour); }
}  // namespace

void runGame(std::string_view commandTail) {
  door::openDoor(commandTail);
  door::session().doorName = "BAKORNA";
  door::session().doorVersion = "1.0";
  seedRandom(static_cast<std::uint32_t>(door::wallTime().secondsSinceMidnight()));
  gameSession().sessionTotal = 0;
  // From here on every error raised by the game or the door ends in the
  // game's handler. An interrupted score-file update is retried where it
  // runs, so a handler reached here always closes the door.
  try {
    startGame();
  } catch (const door::DoorError& e) {
    logError(e);
    handleFatalError(e.code());
  }
  door::closeDoor();
}

void startGame() {
  GameSession& g = gameSession();
  g.fileRetryCount = 0;
  g.listShown = false;
  const lowio::hw::WallTime now = door::wallTime();
  g.todayStamp = dateStamp(now.year, now.month, now.day);
  readGameConfig();
  g.playerName = door::session().userName;
  if (door::session().graphicsMode == 0) refuseWithoutAnsi();
  showInstructions();
  menuLoop();
}

void readGameConfig() {
  const std::string scoreDirectory = door::readConfigLine();
  door::readConfigLine();  // lines 6 and 7 are read and not used
  door::readConfigLine();
  door::closeConfigFile();
  // Nothing goes between the two parts: line 5 names a directory ending in
  // a separator, or is empty for the current directory. A directory named
  // without its "/" gets one, rather than a file beside it named after it.
  const std::string asGiven = door::trimRight(scoreDirectory);
  const std::string directory = door::scoreDirectoryPrefix(asGiven);
  if (directory != asGiven)
    door::logEvent("Score directory ( " + asGiven + " ) in line 5 lacks its \"/\": using " + directory);
  gameSession().scoreFilePath = directory + std::string(kScoreFileName);
  // The sysop's shell saves the node's screen beside the score file.
  door::setScreenSaveDirectory(directory);
}

void refuseWithoutAnsi() {
  door::moveCursor(4, 1);
  for (int i = 0; i < 4; ++i) door::printPlain(kBlankLine, 1);
  door::printPlain("  Turn on the BBS graphics to use this door.  This door uses", 1);
  door::printPlain("  ANSI cursor positioning.  Returning to the BBS...", 1);
  for (int i = 0; i < 2; ++i) door::printPlain(kBlankLine, 1);
  door::setEndReason("the caller has no ANSI graphics");
  door::closeDoor();
}

void clearGameScreen() {
  // ED, erase in display, whole screen (ECMA-48 8.3.39).
  door::printPlain("\x1b[2J", 1);
}

void showTitleBanner() {
  clearGameScreen();
  door::moveCursor(1, 2);
  print("        The Online game of BAKORNA  Version 1.0       ", 6);
}

void showInstructions() {
  clearGameScreen();
  for (const char* line : kInstructions) print(line, 3);
  door::moveCursor(22, 15);
  door::inputLine("Hit ENTER to Continue", 0, 1, 14);
}

void menuLoop() {
  for (;;) menuPass();
}

void menuPass() {
  door::setActivity("menu");
  showTitleBanner();
  door::moveCursor(7, 1);
  print("               V = View HIGH Score file    ", 5);
  print("               P = Play some BAKORNA!!!", 2);
  print("               Q = Return back to the BBS ", 4);
  door::moveCursor(15, 20);
  print("TOTAL Score this session is: " + numberText(gameSession().sessionTotal), 6);
  door::moveCursor(21, 1);
  door::input().allowedChars = "VPQvpq";
  door::inputLine(" Command: V,P,Q:  ", 0, 5, 14);
  const std::string choice = door::trimRight(door::input().inputResult);
  if (choice == "V" || choice == "v") viewScores();
  if (choice == "P" || choice == "p") playRound();
  if (choice == "Q" || choice == "q") leaveGame();
}

void leaveGame() {
  GameSession& g = gameSession();
  runScoreUpdate(static_cast<float>(g.sessionTotal));
  if (!g.listShown) viewScores();
  clearGameScreen();
  door::moveCursor(8, 1);
  print("  Thank you for using this door....come again!!!", 6);
  door::moveCursor(15, 1);
  door::setEndReason("the caller left");
  door::closeDoor();
}

}  // namespace game
