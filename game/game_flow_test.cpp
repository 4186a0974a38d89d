// runGame from the command line to closeDoor, in LOCAL mode, with the
// sysop's answers on the fake console and the keys on the fake keyboard.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "door/core/door_session.h"
#include "game/game.h"
#include "game/game_fixture.h"

namespace game {
namespace {

using testing::GameTest;

class GameFlowTest : public GameTest {
 protected:
  GameFlowTest() { door::resetDoorState(); }

  // A configuration file whose line 5 names the test's score directory.
  std::string writeConfig(int lines, const std::string& separator = "/") {
    const std::vector<std::string> all = {"/tmp/no-drop-file/PCBOARD.SYS", "TEST BOARD", "SYS",     "OP",
                                          dir.string() + separator,        "unused 6",   "unused 7"};
    const std::filesystem::path cfg = dir / "door.cfg";
    std::ofstream f(cfg, std::ios::binary);
    for (int i = 0; i < lines; ++i) f << all[i] << "\r\n";
    return cfg.string();
  }

  bool run(const std::string& config, const std::string& ansiAnswer) {
    fake.console.lines = {"john doe", ansiAnswer};
    return endsProgram([&] { runGame(config + " LOCAL"); });
  }

  // The door log's lines without their date and time.
  std::vector<std::string> logLines() {
    std::vector<std::string> lines;
    std::istringstream in(readBytes(dir / "bakorna.log"));
    for (std::string line; std::getline(in, line);) lines.push_back(line.size() > 20 ? line.substr(20) : line);
    return lines;
  }
};

TEST_F(GameFlowTest, RoundWonOnTheThirdGuessIsStoredWith320Points) {
  // The game seeds its generator from the seconds since midnight.
  const RoundState secret = seedFor(static_cast<std::uint32_t>(fake.clock.wallTime().secondsSinceMidnight()));
  const std::string answer = {char('0' + secret.secret[0]), char('0' + secret.secret[1]), char('0' + secret.secret[2])};
  fake.keyboard.type("\r");                               // instructions
  fake.keyboard.type("P\r999\r999\r" + answer + "\r\r");  // a round won at the third guess
  fake.keyboard.type("Q\r\r");                            // leave; ENTER at the list
  EXPECT_TRUE(run(writeConfig(7), "Y"));

  EXPECT_EQ(door::session().doorName, "BAKORNA");
  EXPECT_EQ(door::session().doorVersion, "1.0");
  EXPECT_EQ(gameSession().sessionTotal, 320);
  EXPECT_EQ(gameSession().scoreFilePath, dir.string() + "/BAKORNA.SCR");
  const std::string bytes = readBytes(scoreFile);
  ASSERT_EQ(bytes.size(), 540u);
  EXPECT_EQ(recordAt(bytes, 1), (ScoreRecord{'Y', fixedWidth("JOHN DOE", 25), "261216", 320}));
  EXPECT_EQ(screenRow(8), "  Thank you for using this door....come again!!!");
  EXPECT_TRUE(fake.keyboard.empty());
}

TEST_F(GameFlowTest, LeavingAtOnceStoresZeroAndShowsTheList) {
  fake.keyboard.type("\rq\r");  // instructions, then leave; the list waits
  bool listShown = false;
  fake.wait.onEveryWait = [&] {
    listShown = listShown || screenRow(4) == " NAME                          DATE      SCORE";
  };
  EXPECT_TRUE(run(writeConfig(7), "Y"));
  EXPECT_TRUE(listShown);
  // A new caller with 0 on a file of zero scores is the entry dropped: the
  // file, created empty, now holds 15 empty entries written by the game.
  const std::string bytes = readBytes(scoreFile);
  ASSERT_EQ(bytes.size(), 540u);
  for (int r = 1; r <= 15; ++r) {
    EXPECT_EQ(recordAt(bytes, r), (ScoreRecord{'Y', fixedWidth("NO ONE", 25), "000000", 0})) << r;
  }
}

TEST_F(GameFlowTest, ConfigurationShorterThanSevenLinesIsError62) {
  EXPECT_TRUE(run(writeConfig(6), "Y"));
  EXPECT_EQ(screenRow(7), "  READ past end of file!!!!");
  EXPECT_EQ(screenRow(8), "PROBLEM!!!!   Please notify the sysop");
  EXPECT_EQ(screenRow(15), "     We got an error code of:    62");
  EXPECT_FALSE(std::filesystem::exists(scoreFile));
  EXPECT_EQ(logLines(),
            (std::vector<std::string>{
                "node 1 \"JOHN DOE\" Local log-on, 500 minutes",
                "node 1 \"JOHN DOE\" Error 62 (input past end of file): Input past end of file",
                "node 1 \"JOHN DOE\" The door closes: error 62 (input past end of file); 500 minutes left"}));
}

// Line 5 naming the score directory without its "/": the score file goes
// inside the directory (not beside it as "<dir>BAKORNA.SCR"), and the log
// says so.
TEST_F(GameFlowTest, ScoreDirectoryWithoutItsSeparator) {
  fake.keyboard.type("\rq\r\r");  // instructions, leave, ENTER at the list
  EXPECT_TRUE(run(writeConfig(7, ""), "Y"));
  EXPECT_EQ(gameSession().scoreFilePath, dir.string() + "/BAKORNA.SCR");
  EXPECT_EQ(readBytes(scoreFile).size(), 540u);
  EXPECT_FALSE(std::filesystem::exists(dir.string() + "BAKORNA.SCR"));
  EXPECT_EQ(logLines(),
            (std::vector<std::string>{"node 1 \"JOHN DOE\" Local log-on, 500 minutes",
                                      "node 1 \"JOHN DOE\" Score directory ( " + dir.string() +
                                          " ) in line 5 lacks its \"/\": using " + dir.string() + "/",
                                      "node 1 \"JOHN DOE\" The door closes: the caller left; 500 minutes left"}));
}

TEST_F(GameFlowTest, CallerWithoutAnsiIsRefused) {
  fake.keyboard.type("Q\r");  // would leave through the menu if it were shown
  EXPECT_TRUE(run(writeConfig(7), "N"));
  EXPECT_TRUE(screenShows("  Turn on the BBS graphics to use this door.  This door uses"));
  EXPECT_TRUE(screenShows("  ANSI cursor positioning.  Returning to the BBS..."));
  EXPECT_FALSE(screenShows("Command: V,P,Q:"));
  EXPECT_FALSE(std::filesystem::exists(scoreFile));
}

}  // namespace
}  // namespace game
