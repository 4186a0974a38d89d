/*
 * Checks name recasing as a plain table, and the pause prompts with keys queued beforehand, since
 * each prompt reads its answer inside the call. The prompt tests look at the stored answer, at the
 * local row being empty again with the cursor in column 1, and at the bytes the caller received.
 */
#include "door/terminal/pause.h"

#include <gtest/gtest.h>

#include <string>

#include "door/core/door_session.h"
#include "door/terminal/output.h"
#include "door/testing/door_test.h"
#include "door/testing/remote_caller.h"

namespace door {
namespace {

using testing::DoorTest;
using testing::RemoteCaller;

struct NameCase {
  const char* in;
  const char* out;
};

class ProperName : public ::testing::TestWithParam<NameCase> {};

TEST_P(ProperName, Recases) { EXPECT_EQ(properName(GetParam().in), GetParam().out); }

// clang-format off
INSTANTIATE_TEST_SUITE_P(Table, ProperName,
                         ::testing::Values(NameCase{"JOHN", "John"}, NameCase{"o'brien", "O'Brien"},
                                           NameCase{"JR.SMITH", "Jr.Smith"},
                                           NameCase{"  MARY ANN  ", "Mary Ann"}, NameCase{"J.", "J."},
                                           NameCase{"D'", "D'"}, NameCase{"", ""}, NameCase{"   ", ""},
                                           NameCase{"mcDONALD-smith 3RD", "Mcdonald-smith 3rd"},
                                           NameCase{"ÉLAN", "Élan"}));
// clang-format on

struct MoreCase {
  const char* name;
  // Limits which keys the input accepts. With digits only, an N cannot be entered, and a 5 is none
  // of Y, N and C, so the answer falls back to Y.
  std::string allowed;  // empty: every character
  std::string keys;
  const char* answer;
};

class MorePrompt : public DoorTest, public ::testing::WithParamInterface<MoreCase> {};

TEST_P(MorePrompt, AnswerAndErasedLine) {
  const MoreCase& c = GetParam();
  RemoteCaller caller(fake);
  if (!c.allowed.empty()) input().allowedChars = c.allowed;
  // Ends with a line end, so the prompt starts in row 2 and the erase must stop there.
  printText("text before", 0, 1, 7);
  fake.keyboard.type(c.keys);
  morePrompt();
  EXPECT_EQ(input().inputResult, c.answer);
  EXPECT_EQ(cursor(), std::make_pair(2, 1));
  EXPECT_EQ(screenRow(2), "");
  const std::string sent = caller.received();
  // The @X0C code turns into colour 12 on 0, bold 31, and @X0E goes back to 14 on 0, bold 33.
  EXPECT_NE(sent.find("More [\x1b[1;31;40mY\x1b[1;33;40m]es"), std::string::npos);
  EXPECT_NE(sent.find("\b \b"), std::string::npos);  // rubbed out on the caller's screen too
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Table, MorePrompt,
                         ::testing::Values(MoreCase{"No", "", "n", "N"},
                                           MoreCase{"Continuous", "", "c", "C"},
                                           MoreCase{"OtherKeyMeansYes", "", "q", "Y"},
                                           MoreCase{"EnterMeansYes", "", "\r", "Y"},
                                           MoreCase{"DigitsOnly", "0123456789", "n5", "Y"}),
                         [](const auto& info) { return std::string(info.param.name); });
// clang-format on

TEST_F(DoorTest, PressKeyPromptErasesItsLine) {
  fake.keyboard.type("x");
  pressKeyPrompt();
  EXPECT_EQ(screenRow(1), "");
  EXPECT_EQ(cursor(), std::make_pair(1, 1));
}

TEST_F(DoorTest, PromptMacrosLeaveTheCallersLineAlone) {
  input().inputResult = "typed";
  // The n answers the first prompt and the x the second. morePrompt stores its answer in
  // inputResult, so the macro has to leave the earlier "typed" in place afterwards.
  fake.keyboard.type("nx");
  printText("@MORE@one@WAIT@two", 0, 0, 7);
  EXPECT_EQ(input().inputResult, "typed");
  // The second prompt starts behind "one", but eraseLine goes back to column 1 and takes that word
  // along, so "two" stands alone.
  EXPECT_EQ(screenRow(1), "two");  // each prompt rubs out its whole line
}

}  // namespace
}  // namespace door
