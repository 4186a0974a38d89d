/*
 * Checks the in-line codes at two levels: first the tokens, stripped text and macro values as
 * data, then what printText makes of them. The scanner and number tests need no session, while the
 * others build on DoorTest for its session, fake screen and speaker. The printing tests compare
 * the bytes a RemoteCaller received with the characters and attributes on the local screen, since
 * the two sides can differ. Screen rows and columns count from 1.
 */
#include "door/terminal/codes.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "door/core/door_session.h"
#include "door/terminal/output.h"
#include "door/testing/door_test.h"
#include "door/testing/remote_caller.h"

namespace door {
namespace {

using testing::DoorTest;
using testing::RemoteCaller;

// Tokens written compactly: T"text", C<bg,fg>, B, I, N, M"macro", 0.
std::string describe(const std::vector<CodeToken>& tokens) {
  // A blank follows each token, the last one included, so the expected strings in the table end in
  // a blank. Quotes around the text make a token that is one character too long or short visible.
  std::string out;
  for (const CodeToken& t : tokens) {
    switch (t.kind) {
      case CodeKind::Text: out += "T\"" + std::string(t.text) + "\" "; break;
      case CodeKind::Colour:
        // Colours are written in decimal, so the hex digit F reads as 15.
        out += "C<" + std::to_string(t.background) + "," + std::to_string(t.foreground) + "> ";
        break;
      case CodeKind::Blink: out += "B "; break;
      case CodeKind::Inverse: out += "I "; break;
      case CodeKind::Normal: out += "N "; break;
      case CodeKind::Macro: out += "M\"" + std::string(t.text) + "\" "; break;
      case CodeKind::Nothing: out += "0 "; break;
    }
  }
  return out;
}

struct ScanCase {
  const char* text;
  const char* tokens;
};

class ScanCodes : public ::testing::TestWithParam<ScanCase> {};

TEST_P(ScanCodes, Tokens) { EXPECT_EQ(describe(scanCodes(GetParam().text)), GetParam().tokens); }

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Table, ScanCodes,
    ::testing::Values(
        ScanCase{"", ""},
        ScanCase{"plain", "T\"plain\" "},
        ScanCase{"@X1Fab", "C<1,15> T\"ab\" "},
        ScanCase{"@X0c", "C<0,12> "},                // either case of hex digit
        ScanCase{"@XB1", "C<11,1> "},                // capital B is a colour, not blink
        ScanCase{"@Xb@Xi@Xn", "B I N "},
        ScanCase{"@XzQ", "C<0,0> "},                 // non-hex digits count as 0
        ScanCase{"@X", "C<0,0> "},                   // digits missing at the end
        ScanCase{"@X1", "C<1,0> "},
        ScanCase{"a@@b", "T\"a\" 0 T\"b\" "},
        ScanCase{"@USER@,", "M\"@USER@\" T\",\" "},
        ScanCase{"x@NOPE@y", "T\"x\" M\"@NOPE@\" T\"y\" "},
        ScanCase{"50@ off", "T\"50\" T\"@ off\" "},  // lone "@": shown with the rest
        ScanCase{"@", "T\"@\" "},
        ScanCase{"@X0CY@X0E]", "C<0,12> T\"Y\" C<0,14> T\"]\" "}));
// clang-format on

struct StripCase {
  const char* text;
  const char* shown;
};

// DoorTest already brings gtest's Test base, so the parameter comes through WithParamInterface;
// TestWithParam would add a second Test base.
class StripCodes : public DoorTest, public ::testing::WithParamInterface<StripCase> {};

TEST_P(StripCodes, Shown) { EXPECT_EQ(stripCodes(GetParam().text), GetParam().shown); }

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Table, StripCodes,
    ::testing::Values(StripCase{"@X0EHELLO@X0F", "HELLO"}, StripCase{"Hi @USER@,", "Hi JOHN DOE,"},
                      StripCase{"a@@b", "ab"}, StripCase{"a@UNKNOWN@b", "ab"},
                      StripCase{"a@ b", "a@ b"}, StripCase{"@BEEP@@CLS@x", "x"}));
// clang-format on

TEST_F(DoorTest, StripCodesDoesNotActOnMacros) {
  // Puts something on the screen first, so that a clear done by mistake would show.
  printText("keep", 0, 0, 7);
  EXPECT_EQ(stripCodes("@BEEP@@CLS@"), "");
  EXPECT_EQ(fake.speaker.bells, 0);
  EXPECT_EQ(screenRow(1), "keep");
}

TEST_F(DoorTest, CenterTextIgnoresCodes) {
  centerText("@X0EHELLO@X0F");
  // Counting the codes too would make 13 characters and an indent of 33.
  EXPECT_EQ(terminal().indentColumn, 37);
  // 90 characters give (80 - 90) / 2 = -5.
  centerText(std::string(90, 'x'));
  printText("y", 0, 0, 7);  // negative indent adds nothing
  EXPECT_EQ(screenRow(1), "y");
}

TEST(NumberText, Format) {
  EXPECT_EQ(numberText(0), " 0");
  EXPECT_EQ(numberText(10), " 10");
  EXPECT_EQ(numberText(-3), "-3");
  EXPECT_EQ(numberText(1.5), " 1.5");
  EXPECT_EQ(numberText(123456789), " 123456789");
}

struct MacroCase {
  const char* macro;
  const char* value;
};

class MacroValues : public DoorTest, public ::testing::WithParamInterface<MacroCase> {
 protected:
  void SetUp() override {
    DoorSession& s = session();
    s.securityLevel = 10;
    // The fraction tests the rounding down of @KBLEFT@: 2048.5 / 1024 is a little over 2 and must
    // show as " 2".
    s.bytesLeft = 2048.5;
    s.timesOn = -2;
    s.nodeNumber = 3;
    s.city = "SPRINGFIELD";
    // Filled with blanks as the drop file readers leave it; @CITY@ must keep the 13 blanks after
    // the 11 letters.
    s.city.resize(24, ' ');
    // Lower case with an apostrophe tells the two name macros apart: @FIRST@ capitalizes both
    // parts to "O'Brien", while @FIRSTU@ returns the stored text unchanged.
    s.firstName = "o'brien";
  }
};

TEST_P(MacroValues, Value) { EXPECT_EQ(macroValue(GetParam().macro), GetParam().value); }

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Table, MacroValues,
    ::testing::Values(MacroCase{"@USER@", "JOHN DOE"}, MacroCase{"@SECURITY@", " 10"},
                      MacroCase{"@NUMTIMESON@", "-2"}, MacroCase{"@KBLEFT@", " 2"},
                      MacroCase{"@NODE@", " 3"}, MacroCase{"@CITY@", "SPRINGFIELD             "},
                      MacroCase{"@FIRST@", "O'Brien"}, MacroCase{"@FIRSTU@", "o'brien"},
                      MacroCase{"@MINLEFT@", " 500"}, MacroCase{"@TIMELEFT@", " 500"},
                      MacroCase{"@SYSDATE@", "12-16-2026"}, MacroCase{"@SYSTIME@", "12:00"},
                      MacroCase{"@BOARDNAME@", "TEST BOARD"}, MacroCase{"@user@", ""},
                      MacroCase{"@BEEP@", ""}));
// clang-format on

TEST_F(DoorTest, MorePromptColoursOnBothScreens) {
  RemoteCaller caller(fake);
  printText("More [@X0CY@X0E]es", 0, 0, 7);
  // Foreground C is 12 = 8 + 4, bright red, sent as "1;31"; E is 14 = 8 + 6, yellow, sent as
  // "1;33". The codes take no columns, so "Y" stands in column 7, right after "More [".
  EXPECT_EQ(caller.received(), "\x1b[0;37;40mMore [\x1b[1;31;40mY\x1b[1;33;40m]es");
  EXPECT_EQ(attrAt(1, 6), 0x07);
  EXPECT_EQ(attrAt(1, 7), 0x0C);
  EXPECT_EQ(attrAt(1, 8), 0x0E);
  // The last colour code stays in force after the text, in place of the 7 that printText was
  // given.
  EXPECT_EQ(terminal().currentForeground, 14);
}

TEST_F(DoorTest, ColourCodesWithoutGraphicsChangeOnlyTheLocalScreen) {
  RemoteCaller caller(fake);
  // Without graphics the caller must get no escape sequence, only the characters, while the local
  // screen is still coloured.
  session().graphicsMode = 0;
  printText("[@X0CY@X0E]", 0, 0, 7);
  EXPECT_EQ(caller.received(), "[Y]");
  EXPECT_EQ(attrAt(1, 2), 0x0C);
}

TEST_F(DoorTest, WhiteOnBlueCode) {
  RemoteCaller caller(fake);
  printText("@X1Fx", 0, 0, keepColor);
  // PC colours and ANSI number red and blue the other way round, so background 1 is sent as 44.
  // The local attribute is 1 x 16 + 15 = 0x1F.
  EXPECT_EQ(caller.received(), "\x1b[1;37;44mx");
  EXPECT_EQ(attrAt(1, 1), 0x1F);
}

TEST_F(DoorTest, BlinkInverseNormalLeaveCurrentColours) {
  RemoteCaller caller(fake);
  // Blink sets the top bit of the attribute: 0x0E becomes 0x8E. Inverse swaps the two halves of
  // the current colours, not of the blinking ones, and gives 0xE0. Neither changes the current
  // colours, so normal can return to 0x0E.
  printText("@Xba@Xib@Xnc", 0, 0, 14);
  EXPECT_EQ(caller.received(), "\x1b[1;33;40m\x1b[5ma\x1b[7mb\x1b[0mc");
  EXPECT_EQ(attrAt(1, 1), 0x8E);  // blinking yellow
  EXPECT_EQ(attrAt(1, 2), 0xE0);  // black on yellow (bright background bit = blink)
  EXPECT_EQ(attrAt(1, 3), 0x0E);
  EXPECT_EQ(terminal().currentForeground, 14);
  EXPECT_EQ(terminal().currentBackground, 0);
}

TEST_F(DoorTest, MacrosAndOddAtSigns) {
  RemoteCaller caller(fake);
  session().securityLevel = 10;
  // The number brings its own leading blank, so "lvl@SECURITY@" is written without one and shows
  // as "lvl 10".
  printText("@USER@, lvl@SECURITY@ a@@b c@NOPE@d 50@ off", 0, 0, keepColor);
  const std::string shown = "JOHN DOE, lvl 10 ab cd 50@ off";
  EXPECT_EQ(caller.received(), shown);
  EXPECT_EQ(screenRow(1), shown);
}

TEST_F(DoorTest, MacroValueIsNotScannedAgain) {
  // A caller's name may itself look like codes. It must appear letter for letter, and neither
  // change the colour nor clear the screen.
  session().userName = "@X1F@CLS@";
  printText("@USER@", 0, 0, 7);
  EXPECT_EQ(screenRow(1), "@X1F@CLS@");
}

TEST_F(DoorTest, ActingMacros) {
  RemoteCaller caller(fake);
  printText("old", 0, 1, 7);
  printText("@BEEP@@CLS@new", 0, 0, keepColor);
  // The effects reach the caller in the order of the text: bell, clear, then "new". The local
  // speaker rings too, once.
  EXPECT_EQ(caller.received(), "\x1b[0;37;40mold\r\n\a\f\x1b[Hnew");  // the clear homes the cursor
  EXPECT_EQ(screenRow(1), "new");
  EXPECT_EQ(fake.speaker.bells, 1);
}

}  // namespace
}  // namespace door
