// Test fixture for the game's screens: a door as openDoor leaves it for a
// local caller (door::testing::DoorTest), a fresh GameSession whose score
// file lives in a private temporary directory, and small helpers.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "door/testing/door_test.h"
#include "game/clues.h"
#include "game/game_session.h"
#include "game/score_record.h"
#include "game/score_record_printer.h"
#include "tests/support/scratch_dir.h"

namespace game::testing {

class GameTest : public door::testing::DoorTest {
 protected:
  GameTest() {
    scoreFile = dir / "BAKORNA.SCR";
    resetGameSession();
    GameSession& g = gameSession();
    g.scoreFilePath = scoreFile.string();
    g.playerName = "JOHN DOE";
    g.todayStamp = "261216";
    fake.dos.retry = {5, 2};  // as openDoor sets it
  }

  // Seeds the generator and says which secret the next round will draw.
  static RoundState seedFor(std::uint32_t seed) {
    seedRandom(seed);
    RoundState round;
    drawSecretDigits(round);
    seedRandom(seed);
    return round;
  }

  static std::string readBytes(const std::filesystem::path& p) {
    std::ifstream f(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
  }
  static ScoreRecord recordAt(const std::string& bytes, int number) {
    return decodeScoreRecord(reinterpret_cast<const std::uint8_t*>(bytes.data()) + (number - 1) * 36);
  }

  // True when some row of the main area holds `text`.
  bool screenShows(const std::string& text) {
    for (int row = 1; row <= 23; ++row)
      if (screenRow(row).find(text) != std::string::npos) return true;
    return false;
  }

  // Another node's lock on the score file, on its own open file description.
  int lockAsOtherNode() {
    const int fd = ::open(scoreFile.c_str(), O_RDWR | O_CREAT, 0666);
    struct flock fl {};
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    EXPECT_EQ(fcntl(fd, F_OFD_SETLK, &fl), 0);
    return fd;
  }

  testsupport::ScratchDir scratch{"game"};
  const std::filesystem::path& dir = scratch.path();
  std::filesystem::path scoreFile;
};

}  // namespace game::testing
