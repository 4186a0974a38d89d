// BAKORNA: the game's screens and flow on top of the door library.
//
// runGame is the whole program after main() has installed the platform:
// it opens the door, reads the game's lines of the door configuration
// file, refuses a caller without ANSI, shows the instructions and runs the
// V/P/Q menu until the caller leaves. It never returns; the program ends in
// door::closeDoor (which throws door::ProgramEnd up to main()).
//
// Errors: file and device failures travel as door::DoorError. From start-up
// step 5 on, runGame catches them and hands the code to handleFatalError,
// which shows it and closes the door. The one recovery, a single retry of
// the score-file update after a sharing error (codes 70 and 75), happens
// where the update runs (runScoreUpdate), so the leaving sequence can carry
// on after it.
#pragma once

#include <string>
#include <string_view>

#include "door/core/program_end.h"
#include "game/score_record.h"

namespace game {

// The program's flow from openDoor to closeDoor.
[[noreturn]] void runGame(std::string_view commandTail);

// Start-up steps 6 to 9 and the menu; errors propagate as DoorError.
[[noreturn]] void startGame();
// Reads configuration lines 5 to 7 and closes the file; sets scoreFilePath.
void readGameConfig();
// Shown instead of the game to a caller whose terminal has no ANSI.
[[noreturn]] void refuseWithoutAnsi();

void showInstructions();
void showTitleBanner();
void clearGameScreen();
[[noreturn]] void menuLoop();
// One pass of the menu: draws it, reads the choice and runs it.
void menuPass();
[[noreturn]] void leaveGame();

// One round, from P at the menu to the closing prompt.
void playRound();

// The high-score list; waits for ENTER.
void viewScores();
// One line of the list for a stored record.
std::string scoreListLine(const ScoreRecord& record);

// The score-file update with the error handler's single retry: returns
// when the update (or its retry) completed; otherwise the door is closed.
void runScoreUpdate(float points);

// Shows the error and closes the door; returns only after it has rerun an
// interrupted score-file update successfully (first sharing error of a run).
void handleFatalError(int code);

// Notes an error in the door log: its code, the code's meaning and what
// failed ("Error 70 (permission denied ...): lock scores/BAKORNA.SCR: ...").
void logError(const door::DoorError& e);

}  // namespace game
