// The high-score list screen.
#include <string>

#include "door/core/door_session.h"
#include "door/terminal/line_input.h"
#include "door/terminal/output.h"
#include "game/game.h"
#include "game/game_session.h"
#include "game/score_file.h"

namespace game {

namespace {
// Control bytes from a damaged file would drive the caller's terminal;
// they are shown as blanks.
std::string shown(const std::string& field) {
  std::string text = field;
  for (char& c : text) {
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7F) c = ' ';
  }
  return text;
}
}  // namespace

std::string scoreListLine(const ScoreRecord& record) {
  return shown(fixedWidth(record.name, kScoreNameWidth)) + "     " + shown(fixedWidth(record.date, kScoreDateWidth)) +
         "    " + numberText(record.score);
}

void viewScores() {
  GameSession& g = gameSession();
  g.listShown = true;
  showTitleBanner();
  door::moveCursor(4, 2);
  // The records are read, and the file closed, before anything is shown,
  // so other nodes never wait on this caller's output speed.
  const ScoreRecords records = readScoreFile(g.scoreFilePath);
  door::printText("NAME                          DATE      SCORE", 0, 1, 2);
  for (const ScoreRecord& r : records) {
    if (!isEmptyEntry(r)) door::printText(scoreListLine(r), 0, 1, 14);
  }
  door::moveCursor(22, 20);
  door::inputLine("Hit ENTER to continue ", 0, 3, 4);
}

}  // namespace game
