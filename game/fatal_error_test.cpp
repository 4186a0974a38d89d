// handleFatalError: its messages, and the single retry of the score-file
// update after a sharing error.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <string>

#include "door/core/program_end.h"
#include "game/game.h"
#include "game/game_fixture.h"

namespace game {
namespace {

using namespace std::chrono_literals;
using testing::GameTest;

class FatalErrorTest : public GameTest {};

TEST_F(FatalErrorTest, MessagesForEachCode) {
  struct Case {
    int code;
    std::vector<std::string> rows;  // rows 7 on
    std::string codeLine;
  };
  const Case cases[] = {
      {53,
       {"  UNABLE to find the DATAFILE!!!!", "  CHECK the path in the CFG file!",
        "PROBLEM!!!!   Please notify the sysop"},
       "     We got an error code of:    53"},
      {62,
       {"  READ past end of file!!!!", "PROBLEM!!!!   Please notify the sysop"},
       "     We got an error code of:    62"},
      {61, {"PROBLEM!!!!   Please notify the sysop", ""}, "     We got an error code of:    61"},
  };
  for (const Case& c : cases) {
    EXPECT_TRUE(endsProgram([&] { handleFatalError(c.code); })) << c.code;
    for (std::size_t i = 0; i < c.rows.size(); ++i) EXPECT_EQ(screenRow(7 + int(i)), c.rows[i]) << c.code;
    EXPECT_EQ(screenRow(15), c.codeLine);
  }
}

TEST_F(FatalErrorTest, SharingErrorOutsideTheUpdateIsNotRetried) {
  EXPECT_TRUE(endsProgram([] { handleFatalError(70); }));
  EXPECT_EQ(screenRow(7), "PROBLEM!!!!   Please notify the sysop");
  EXPECT_EQ(screenRow(8), "  Trouble writing SCORE file!");
  EXPECT_EQ(screenRow(15), "     We got an error code of:    70");
  EXPECT_EQ(gameSession().fileRetryCount, 0);
}

TEST_F(FatalErrorTest, FirstSharingErrorPausesAndRetriesTheUpdate) {
  const int other = lockAsOtherNode();
  // The other node lets go during the handler's pause (its lock wait ends
  // after 4 s; the pause lasts 1 s).
  bool problemShownDuringPause = false;
  fake.wait.after(4500ms, [&] {
    problemShownDuringPause = screenRow(7) == "PROBLEM!!!!   Please notify the sysop";
    ::close(other);
  });
  gameSession().sessionTotal = 320;
  fake.keyboard.type("\r");  // leaves the list that follows the update
  EXPECT_TRUE(endsProgram([] { leaveGame(); }));
  EXPECT_TRUE(problemShownDuringPause);
  EXPECT_EQ(gameSession().fileRetryCount, 1);
  EXPECT_EQ(recordAt(readBytes(scoreFile), 1), (ScoreRecord{'Y', fixedWidth("JOHN DOE", 25), "261216", 320}));
  EXPECT_EQ(screenRow(8), "  Thank you for using this door....come again!!!");  // leaving went on
  EXPECT_FALSE(gameSession().updateInFlight);
}

TEST_F(FatalErrorTest, SecondSharingErrorEndsWithTroubleWriting) {
  const int other = lockAsOtherNode();
  gameSession().sessionTotal = 320;
  const auto start = fake.clock.monotonic();
  EXPECT_TRUE(endsProgram([] { leaveGame(); }));
  // Two lock waits of 4 s and two pauses of 1 s, then the goodbye's 3 s.
  EXPECT_EQ(fake.clock.monotonic() - start, 13s);
  EXPECT_EQ(gameSession().fileRetryCount, 2);
  EXPECT_EQ(screenRow(7), "PROBLEM!!!!   Please notify the sysop");
  EXPECT_EQ(screenRow(8), "  Trouble writing SCORE file!");
  EXPECT_EQ(screenRow(15), "     We got an error code of:    70");
  EXPECT_FALSE(screenShows("Thank you"));
  EXPECT_EQ(readBytes(scoreFile), "");  // never written
  ::close(other);
  // Both errors logged with code and meaning, then the end.
  const std::string log = syslogged();
  const std::string error = "\" Error 70 (permission denied (the file is held by another process)): lock ";
  const auto first = log.find(error);
  ASSERT_NE(first, std::string::npos) << log;
  EXPECT_NE(log.find(error, first + 1), std::string::npos) << log;
  EXPECT_NE(log.find("The door closes: error 70 (permission denied"), std::string::npos) << log;
}

TEST_F(FatalErrorTest, ListFailingAfterTheUpdateSaysTheScoreWasSaved) {
  // The update gets the lock; the list after it finds another node holding
  // it for longer than both waits.
  int other = -1;
  fake.dos.beforeLock = [&] {
    if (fake.dos.lockCalls == 2) other = lockAsOtherNode();
  };
  gameSession().sessionTotal = 320;
  // As runGame does with an error raised outside the update.
  EXPECT_TRUE(endsProgram([] {
    try {
      leaveGame();
    } catch (const door::DoorError& e) {
      handleFatalError(e.code());
    }
  }));
  EXPECT_EQ(screenRow(7), "PROBLEM!!!!   Please notify the sysop");
  EXPECT_EQ(screenRow(8), "  Your score was saved, but the list could not be read!");
  EXPECT_FALSE(screenShows("Trouble writing"));
  EXPECT_EQ(screenRow(15), "     We got an error code of:    70");
  EXPECT_EQ(recordAt(readBytes(scoreFile), 1).score, 320);
  ::close(other);
}

TEST_F(FatalErrorTest, MissingScoreDirectoryEndsWithCode76) {
  gameSession().scoreFilePath = (dir / "gone" / "BAKORNA.SCR").string();
  EXPECT_TRUE(endsProgram([] { leaveGame(); }));
  EXPECT_EQ(screenRow(7), "PROBLEM!!!!   Please notify the sysop");
  EXPECT_EQ(screenRow(15), "     We got an error code of:    76");
  EXPECT_EQ(gameSession().fileRetryCount, 0);
}

}  // namespace
}  // namespace game
