/*
 * Drives the output and prompt routines on a simulated machine and checks what they leave behind:
 * text and colours on the screen, the cursor, bells, the answer in input().inputResult and the
 * bytes a caller receives. Keys are queued before the routine runs, since the prompts read them
 * while they work. A RemoteCaller adds the remote side, and its received() hands over only what
 * came since the previous call.
 */
#include "door/prompts/prompts.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "door/core/door_session.h"
#include "door/testing/door_test.h"
#include "door/testing/remote_caller.h"

namespace door {
namespace {

using testing::DoorTest;
using testing::RemoteCaller;

class PromptsTest : public DoorTest {
 protected:
  // Foreground colours of row 1, columns 1..n.
  std::vector<int> colours(int n) {
    std::vector<int> out;
    // The low four bits of an attribute are the foreground; the mask drops the background.
    for (int col = 1; col <= n; ++col) out.push_back(attrAt(1, col) & 0x0F);
    return out;
  }
};

TEST_F(PromptsTest, HighlightedClasses) {
  const std::string text = "PROBLEM!!!!   Please notify the sysop";
  // Base 4 equals none of 10, 11 and 12, the colours that highlightColour swaps for another, so
  // letters and digits get their usual ones.
  printHighlighted(text, 4, 0);
  EXPECT_EQ(screenRow(1), text);
  for (int col = 1; col <= 7; ++col) EXPECT_EQ(attrAt(1, col), 0x0B) << col;
  // The three blanks in columns 12 to 14 are never classified and keep the 14 of the last "!".
  for (int col = 8; col <= 14; ++col) EXPECT_EQ(attrAt(1, col), 0x0E) << col;  // "!" and blanks
  EXPECT_EQ(attrAt(1, 15), 0x0B);
  EXPECT_EQ(attrAt(1, 16), 0x0A);
}

// One row of the table: colours holds one expected foreground for each character of text, from
// column 1.
struct HighlightCase {
  const char* text;
  int base;
  std::vector<int> colours;
};

class Highlight : public PromptsTest, public ::testing::WithParamInterface<HighlightCase> {};

// The length of the expected list sets how many columns are compared, so a list shorter than its
// text leaves the rest unchecked. In "(a-b)" the hyphen gets 13 because the bracket is still open;
// in "[x]-" it keeps the 15 of "]".
TEST_P(Highlight, Colours) {
  const HighlightCase& c = GetParam();
  printHighlighted(c.text, c.base, 0);
  EXPECT_EQ(colours(static_cast<int>(c.colours.size())), c.colours);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Table, Highlight,
    ::testing::Values(HighlightCase{"aA1", 4, {10, 11, 12}}, HighlightCase{"aA1", 10, {13, 11, 12}},
                      HighlightCase{"aA1", 11, {10, 14, 12}}, HighlightCase{"aA1", 12, {10, 11, 9}},
                      HighlightCase{"(a-b)", 4, {15, 10, 13, 10, 15}},
                      HighlightCase{"[x]-", 4, {15, 10, 15, 15}},  // hyphen outside keeps colour
                      HighlightCase{":$=+", 4, {14, 14, 14, 14}}));
// clang-format on

TEST_F(PromptsTest, HighlightedSendsEveryCharacterBehindItsColour) {
  RemoteCaller caller(fake);
  printHighlighted("Ab @", 4, 1);
  const std::string cyan = "\x1b[1;36;40m", green = "\x1b[1;32;40m";
  // The sequence is repeated even where the colour stays the same: the blank and "@" fit no class
  // and go out behind the green of "b". The line end has no sequence of its own.
  EXPECT_EQ(caller.received(), cyan + "A" + green + "b" + green + " " + green + "@\r\n");
  session().graphicsMode = 0;
  printHighlighted("Ab", 4, 0);
  EXPECT_EQ(caller.received(), "Ab");
}

TEST_F(PromptsTest, RainbowSequence) {
  // The colour advances before each character, so start colour 9 is not shown first: 9 leads to
  // 11, and the seventh character is back at 11.
  printRainbow("abcdefg", 0, 0, 9);
  EXPECT_EQ(colours(7), (std::vector<int>{11, 10, 14, 12, 13, 9, 11}));
  // Colour 3 follows itself in the table, so all three letters stay 3. They start at column 8
  // because the first call ended no line.
  printRainbow("xyz", 1, 1, 3);
  for (int col = 8; col <= 10; ++col) EXPECT_EQ(attrAt(1, col) & 0x0F, 3);
  EXPECT_EQ(fake.speaker.bells, 1);
  EXPECT_EQ(cursor(), std::make_pair(2, 1));
}

TEST_F(PromptsTest, RainbowShowsCodesLiterally) {
  printRainbow("@X1F@USER@", 0, 0, 3);
  EXPECT_EQ(screenRow(1), "@X1F@USER@");
}

TEST_F(PromptsTest, LiteralActsOnNoCodeAndSendsNoControl) {
  RemoteCaller caller(fake);
  // ESC, CR and BEL each become one "?", so the text keeps its length and ends at column 27. One
  // colour sequence serves the whole text.
  printLiteral("@CLS@@X1F@USER@@BEEP@\x1b[2J\r\a", 14, 1);
  const std::string shown = "@CLS@@X1F@USER@@BEEP@?[2J??";
  EXPECT_EQ(screenRow(1), shown);
  EXPECT_EQ(attrAt(1, 1), 0x0E);
  EXPECT_EQ(attrAt(1, 27), 0x0E);
  EXPECT_EQ(caller.received(), "\x1b[1;33;40m" + shown + "\r\n");
  EXPECT_EQ(fake.speaker.bells, 0);
  EXPECT_EQ(cursor(), std::make_pair(2, 1));
}

TEST_F(PromptsTest, PlainAppliesIndentAndCodes) {
  // Indent column 5 means four blanks, with the text starting in column 5.
  terminal().indentColumn = 5;
  printPlain("@X0Ehi @USER@", 0);
  EXPECT_EQ(screenRow(1), "    hi JOHN DOE");
  EXPECT_EQ(attrAt(1, 5), 0x0E);
  EXPECT_EQ(cursor(), std::make_pair(1, 16));
}

TEST_F(PromptsTest, LinesCountZeroWritesNothing) {
  printLines({"one", "two"}, 0, 0);
  EXPECT_EQ(screenRow(1), "");
  EXPECT_EQ(cursor(), std::make_pair(1, 1));
}

TEST_F(PromptsTest, LinesStopAtABlankKey) {
  // "x" is read after the first line and is no stop key. The blank is read after "two", before its
  // line end, so the cursor stays behind that word.
  fake.keyboard.type("x ");
  printLines({"one", "two", "three"}, 0, 3);
  EXPECT_EQ(screenRow(1), "one");
  EXPECT_EQ(screenRow(2), "two");
  EXPECT_EQ(screenRow(3), "");
  EXPECT_EQ(cursor(), std::make_pair(2, 4));
}

TEST_F(PromptsTest, LinesStopAtCallersCtrlXAndCentre) {
  RemoteCaller caller(fake);
  // The local keyboard is empty, so printLines goes on to the caller's key.
  caller.type("\x18");
  printLines({"@X0EHELLO"}, 1, 5);                          // count beyond the list is safe
  EXPECT_EQ(screenRow(1), std::string(36, ' ') + "HELLO");  // indent column 37
}

TEST_F(PromptsTest, FieldWithAnsi) {
  // Seven letters meet a limit of five: "f" and "g" are dropped and the closing bracket survives.
  fake.keyboard.type("abcdefg\r");
  promptInField("Your ", "name", 14, 5, 10);
  EXPECT_EQ(input().inputResult, "abcde");
  EXPECT_EQ(screenRow(1), "Your name (abcde)");
}

TEST_F(PromptsTest, FieldCursorWaitsOnTheFirstBlank) {
  RemoteCaller caller(fake);
  caller.typeAfter(std::chrono::seconds(1), "\r");
  // The steps back are printed in colour 11 after the white field, which is why a cyan sequence
  // stands before the first of them.
  promptInField("Q", "", 7, 3, 7);
  // "Q", " (", three blanks, ")", then four steps back to column 4.
  EXPECT_NE(caller.received().find(" (   )\x1b[1;36;40m\x1b[1D"), std::string::npos);
  EXPECT_EQ(screenRow(1), "Q (   )");
}

TEST_F(PromptsTest, FieldWithoutAnsi) {
  session().graphicsMode = 0;
  fake.keyboard.type("ok\r");
  promptInField("Your ", "name", 14, 5, 10);
  EXPECT_EQ(screenRow(1), "Your name ? ok");
}

TEST_F(PromptsTest, RulerStandsAboveTheAnswer) {
  fake.keyboard.type("abc\r");
  // The prompt is six characters long, so the ruler's bracket lands in column 6 and its first dash
  // in column 7, above the first typed letter.
  promptWithRuler("Name: ", 10, 14, 11);
  EXPECT_EQ(screenRow(1), "     (----------)");
  EXPECT_EQ(screenRow(2), "Name: abc");
  EXPECT_EQ(input().inputResult, "abc");
}

TEST_F(PromptsTest, PollKey) {
  RemoteCaller caller(fake);
  // An unchanged wait count proves that pollKey does not pause when no key is there.
  const int waits = fake.wait.waits;
  EXPECT_EQ(pollKey(), "");
  EXPECT_EQ(fake.wait.waits, waits);  // returns at once

  caller.type("r");
  fake.keyboard.type("L");
  EXPECT_EQ(pollKey(), "L");
  EXPECT_EQ(input().inputResult, "L");
  EXPECT_EQ(pollKey(), "r");  // the caller's key was kept for the next call
  fake.keyboard.pressExtended(lowio::hw::scan::F3);
  // An extended key comes as a zero byte and a second character; without the length 2 the expected
  // string would end at the zero.
  EXPECT_EQ(pollKey(), std::string("\0=", 2));
}

}  // namespace
}  // namespace door
