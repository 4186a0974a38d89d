// The game's handler of every error raised after start-up, and the score
// update that it may run once more.
#include <chrono>
#include <string>

#include "door/core/clock.h"
#include "door/core/door_log.h"
#include "door/core/program_end.h"
#include "door/prompts/prompts.h"
#include "door/session/session.h"
#include "door/terminal/output.h"
#include "game/game.h"
#include "game/game_session.h"
#include "game/score_file.h"

namespace game {

namespace {
// The pause before the retry gives the node holding the file time to finish.
constexpr auto kRetryPause = std::chrono::seconds(1);

bool sharingError(int code) { return code == door::errc::PermissionDenied || code == door::errc::PathFileAccess; }

void highlight(const std::string& text, int colour) { door::printHighlighted(text, colour, 1); }

// Marks the update as running for as long as it (and its handler) runs,
// however that ends.
class UpdateInFlight {
 public:
  explicit UpdateInFlight(float points) { gameSession().updateInFlight = points; }
  ~UpdateInFlight() { gameSession().updateInFlight.reset(); }
  UpdateInFlight(const UpdateInFlight&) = delete;
  UpdateInFlight& operator=(const UpdateInFlight&) = delete;
};
}  // namespace

void runScoreUpdate(float points) {
  UpdateInFlight running(points);
  try {
    updateScoreFile(points);
    gameSession().scoreSaved = true;
  } catch (const door::DoorError& e) {
    logError(e);
    handleFatalError(e.code());  // returns only once a retry has completed
  }
}

void logError(const door::DoorError& e) {
  door::logEvent("Error " + std::to_string(e.code()) + " (" + door::errorMeaning(e.code()) + "): " + e.what());
}

void handleFatalError(int code) {
  GameSession& g = gameSession();
  clearGameScreen();
  door::moveCursor(7, 1);
  if (code == door::errc::FileNotFound) {
    highlight("  UNABLE to find the DATAFILE!!!!", 3);
    highlight("  CHECK the path in the CFG file!", 3);
  }
  if (code == door::errc::PastEndOfFile) highlight("  READ past end of file!!!!", 3);
  highlight("PROBLEM!!!!   Please notify the sysop", 4);
  if (sharingError(code)) {
    // Only the score-file update is retried: elsewhere there is nothing
    // the handler could pick up again.
    if (g.updateInFlight) {
      ++g.fileRetryCount;
      door::pauseFor(kRetryPause);
      if (g.fileRetryCount < 2) {
        runScoreUpdate(*g.updateInFlight);
        return;
      }
    }
    if (!g.scoreSaved) highlight("  Trouble writing SCORE file!", 3);
  }
  // After the update only the list is read: the caller's points are safe.
  if (g.scoreSaved) highlight("  Your score was saved, but the list could not be read!", 3);
  door::moveCursor(15, 1);
  highlight("     We got an error code of:   " + numberText(code), 10);
  door::setEndReason("error " + std::to_string(code) + " (" + door::errorMeaning(code) + ")");
  door::closeDoor();
}

}  // namespace game
