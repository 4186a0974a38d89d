// The game's screens on the local side of the door: menu, round, list.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "door/core/door_session.h"
#include "game/game.h"
#include "game/game_fixture.h"

namespace game {
namespace {

using testing::GameTest;

// Plays the menu, a round and the score list on the door's local screen, with keys from a fake
// keyboard, and compares whole screen rows with the expected text. A screen function returns only
// after its last prompt is answered, so the keys are queued beforehand or typed from a timed
// callback while it waits. The rows are then read as the function left them. Session fields set
// before the call are its input, and their values afterwards show its other effects.
class MenuTest : public GameTest {};

TEST_F(MenuTest, DrawsMenuAndTotalThenRunsTheChoice) {
  gameSession().sessionTotal = 245;
  fake.keyboard.type("VV\r");  // two letters select nothing
  menuPass();
  EXPECT_EQ(screenRow(1), "         The Online game of BAKORNA  Version 1.0");
  EXPECT_EQ(screenRow(7), "               V = View HIGH Score file");
  EXPECT_EQ(screenRow(8), "               P = Play some BAKORNA!!!");
  EXPECT_EQ(screenRow(9), "               Q = Return back to the BBS");
  // The number brings its own leading blank, hence two blanks after the colon.
  EXPECT_EQ(screenRow(15), std::string(19, ' ') + "TOTAL Score this session is:  245");
  EXPECT_EQ(screenRow(21), " Command: V,P,Q:  VV");
  EXPECT_EQ(door::input().allowedChars, "VPQvpq");
  EXPECT_FALSE(gameSession().listShown);

  // The first ENTER ends the command, the second answers the prompt below the list.
  fake.keyboard.type("v\r\r");  // lower case works; ENTER leaves the list
  menuPass();
  EXPECT_TRUE(gameSession().listShown);
  EXPECT_EQ(screenRow(4), " NAME                          DATE      SCORE");
}

TEST_F(MenuTest, InstructionsBoxIsFramedAt57Characters) {
  fake.keyboard.type("x\r");
  showInstructions();
  for (int row = 2; row <= 21; ++row) {
    EXPECT_EQ(screenRow(row).size(), 57u) << "row " << row;
    EXPECT_EQ(screenRow(row).back(), '*') << "row " << row;
  }
  EXPECT_EQ(screenRow(19), "   *  Written by Tamsin Okonkwo-Reyes    June 1992      *");
  // The typed x is echoed right behind the prompt, which ends without a blank.
  EXPECT_EQ(screenRow(22), std::string(14, ' ') + "Hit ENTER to Continuex");
}

class RoundTest : public GameTest {
 protected:
  // The clues expected in the round tests all rest on the secret 3 5 1, so a change in how it is
  // drawn shows here first. EXPECT is used because ASSERT cannot return from a constructor.
  RoundTest() { EXPECT_EQ(seedFor(1402).secret, (std::array<std::int16_t, 3>{3, 5, 1})); }
};

TEST_F(RoundTest, WrongGuessesFillTheTableThenTheThirdWins) {
  gameSession().sessionTotal = 100;
  gameSession().listShown = true;
  fake.keyboard.type("153\r\r351\r\r");  // a wrong guess, ENTER alone, the answer, ENTER
  playRound();
  EXPECT_FALSE(gameSession().listShown);
  // The total from before the round; the 320 won is added only to the session.
  EXPECT_EQ(screenRow(3), "               Your TOTAL game score =  100");
  EXPECT_EQ(screenRow(5), " Round Score    Your guess     Results");
  // Against 3 5 1, the 5 of 153 is in its place (CHEESE), while 1 and 3 occur elsewhere (MEATBALLS
  // twice).
  EXPECT_EQ(screenRow(6), "  1     500          153       CHEESE MEATBALLS MEATBALLS");
  // ENTER alone uses up a guess: the round score falls from 400 to 320 for the next one.
  EXPECT_EQ(screenRow(7), "  2     400                 NOODLES!!!");  // seven blanks, then the clue
  EXPECT_EQ(screenRow(8), "  3     320");                             // the winning row gets no results
  EXPECT_EQ(screenRow(20), "   YUM, GOOD BAKORNA!!!!!!    You got it!        Round score =  320");
  EXPECT_EQ(screenRow(21), "       The numbers are:...   3   5   1");
  // 100 + 320.
  EXPECT_EQ(gameSession().sessionTotal, 420);
  EXPECT_EQ(door::input().allowedChars, "0123456789");
}

TEST_F(RoundTest, TwelveWrongGuessesLoseAndRevealTheSecret) {
  for (int i = 0; i < 12; ++i) fake.keyboard.type("999\r");
  // One more ENTER for the prompt that closes the round.
  fake.keyboard.type("\r");
  playRound();
  // Guess 1 stands in row 6, so guess 12 is in row 17. Each guess leaves four fifths of the score:
  // 500, 400, 320 and so on down to 43.
  EXPECT_EQ(screenRow(17), "  12    43           999       NOODLES!!!");
  EXPECT_EQ(screenRow(20), "   NOODLES!!   OH NO!   The Bakorna is burnt!!!");
  EXPECT_EQ(screenRow(21), "             Psssssst.....(Here are the numbers)...   3   5   1");
  EXPECT_EQ(gameSession().sessionTotal, 0);
  // 34 is what four fifths of 43 would come to.
  EXPECT_FALSE(screenShows(" 34"));  // the score after the last guess is never shown
}

TEST_F(RoundTest, TypedDigitsAreWipedAfterEachGuess) {
  // Only the first guess is queued, so the round runs out of keys at the second prompt and the
  // callback gets its turn.
  fake.keyboard.type("024\r");
  std::string promptRow;
  // Looked at while the second guess is awaited, then that guess is typed.
  fake.wait.after(std::chrono::seconds(1), [&] {
    // Copied here because the rest of the round may draw over the row. Digits left from the first
    // guess would follow the colon.
    promptRow = screenRow(22);
    fake.keyboard.type("351\r\r");
  });
  playRound();
  EXPECT_EQ(promptRow, std::string(19, ' ') + "Enter 3 numbers:");
  // The guess is shown as typed, with its leading zero.
  EXPECT_EQ(screenRow(6), "  1     500          024       NOODLES!!!");
}

class ListTest : public GameTest {};

TEST_F(ListTest, ShowsStoredEntriesUnderTheirHeadings) {
  std::filesystem::copy_file(std::filesystem::path(SCORE_FIXTURES) / "listed.scr", scoreFile);
  fake.keyboard.type("\r");
  viewScores();
  const std::string header = screenRow(4);
  const std::string alice = screenRow(5);
  EXPECT_EQ(header, " NAME                          DATE      SCORE");
  // The name takes 25 columns (11 + 14 blanks), then come 5 blanks, the date, 4 blanks and the
  // number with its own leading blank.
  EXPECT_EQ(alice, "ALICE SMITH" + std::string(14 + 5, ' ') + "261205" + std::string(4, ' ') + " 1234");
  EXPECT_EQ(screenRow(6), "BOB" + std::string(22 + 5, ' ') + "261201" + std::string(4, ' ') + " 500");
  EXPECT_EQ(screenRow(7), "");                             // empty entries are skipped
  // The heading is printed from column 2, where viewScores puts the cursor, and the entries from
  // column 1.
  EXPECT_EQ(alice.find("2612"), header.find("DATE") - 1);  // one column left of DATE
  EXPECT_EQ(alice.find("1234"), header.find("SCORE"));     // digits under the S
  EXPECT_TRUE(gameSession().listShown);
}

TEST_F(ListTest, FreshlyResetFileListsOnlyTheHeader) {
  std::filesystem::copy_file(std::filesystem::path(SCORE_FIXTURES) / "reset.scr", scoreFile);
  fake.keyboard.type("\r");
  viewScores();
  EXPECT_EQ(screenRow(4), " NAME                          DATE      SCORE");
  // The 15 rows that 15 listed records would fill.
  for (int row = 5; row <= 19; ++row) EXPECT_EQ(screenRow(row), "") << row;
  // Looking at the list must leave the file byte for byte as it was.
  EXPECT_EQ(readBytes(scoreFile), readBytes(std::filesystem::path(SCORE_FIXTURES) / "reset.scr"));
}

TEST_F(ListTest, ControlBytesFromADamagedFileAreShownAsBlanks) {
  // 24 characters, so the line also pads the name by one blank. The date literal is split because
  // a hex escape would otherwise swallow the digits after it.
  const ScoreRecord r{'Y', std::string("EVIL\x1b[2J") + std::string(16, ' '),
                      "26\x07"
                      "101",
                      5};
  // Only the control byte itself turns into a blank; the rest of the escape sequence stays as
  // harmless text, and the columns keep their width.
  EXPECT_EQ(scoreListLine(r), "EVIL [2J" + std::string(17 + 5, ' ') + "26 101" + "     5");
}

}  // namespace
}  // namespace game
