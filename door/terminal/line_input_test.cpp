#include "door/terminal/line_input.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "door/core/door_session.h"
#include "door/terminal/keys.h"
#include "door/terminal/output.h"
#include "door/testing/door_test.h"
#include "door/testing/remote_caller.h"
#include "lowio/hw/keyboard.h"

namespace door {
namespace {

using namespace std::chrono_literals;
using lowio::hw::scan::F10;
using testing::DoorTest;
using testing::RemoteCaller;

constexpr char kEsc = '\x1b';

class LineInputTest : public DoorTest {
 protected:
  // Local keys that arrive once the door has waited `delay` from now.
  void keysAfter(std::chrono::nanoseconds delay, std::string keys) {
    fake.wait.after(delay, [this, keys] { fake.keyboard.type(keys); });
  }
  void extendedAfter(std::chrono::nanoseconds delay, unsigned char scan) {
    fake.wait.after(delay, [this, scan] { fake.keyboard.pressExtended(scan); });
  }
  std::string line() { return input().inputResult; }
  bool screenShows(const std::string& text) {
    for (int row = 1; row <= 23; ++row)
      if (screenRow(row).find(text) != std::string::npos) return true;
    return false;
  }
  std::chrono::nanoseconds elapsedSince(std::chrono::nanoseconds start) { return fake.clock.monotonic() - start; }
  // The first row that `echo` leaves on the local screen: its rub-outs
  // applied, its line end left out.
  static std::string literalRow(const std::string& echo) {
    std::string row;
    for (std::size_t i = 0; i < echo.size(); ++i) {
      if (echo.compare(i, 3, "\b \b") == 0) {
        row.pop_back();
        i += 2;
      } else if (echo[i] != '\r' && echo[i] != '\n') {
        row += echo[i];
      }
    }
    return row;
  }
};

struct LimitCase {
  const char* name;
  int maxLength;
  std::string allowed;  // empty: every character
  std::string keys;
  std::string result;
};
void PrintTo(const LimitCase& c, std::ostream* os) { *os << c.name; }

class InputLimits : public LineInputTest, public ::testing::WithParamInterface<LimitCase> {};

TEST_P(InputLimits, Result) {
  const LimitCase& c = GetParam();
  if (!c.allowed.empty()) input().allowedChars = c.allowed;
  fake.keyboard.type(c.keys);
  inputLine("? ", 0, c.maxLength, 14);
  EXPECT_EQ(line(), c.result);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Table, InputLimits,
    ::testing::Values(
        LimitCase{"HotKeyTakesFirstAllowedKey", -1, "VPQvpq", "xz9p", "p"},
        LimitCase{"FiveCharactersAtMost", 5, "", "abcdefg\r", "abcde"},
        LimitCase{"ZeroMeansNoLimit", 0, "", std::string(200, 'k') + "\r", std::string(200, 'k')},
        LimitCase{"NegativeOtherThanHotKeyMeansNoLimit", -7, "", "abcdefgh\r", "abcdefgh"},
        LimitCase{"EnterOnEmptyLine", 3, "", "\r", ""},
        LimitCase{"EnterIsTakenEvenIfNotAllowed", 3, "0123456789", "a1\r", "1"},
        LimitCase{"BackspaceRubsOut", 0, "", "\bab\bc\r", "ac"},
        LimitCase{"DeleteRubsOutLikeBackspace", 0, "", "\x7f" "ab\x7f" "c\r", "ac"},
        LimitCase{"RefusedKeysAreDropped", 3, "0123456789", "1x2y3z4\r", "123"}),
    [](const auto& info) { return std::string(info.param.name); });
// clang-format on

TEST_F(LineInputTest, EchoAndLineEnd) {
  fake.keyboard.type("ab\bc\r");
  inputLine("Name: ", 0, 10, 14);
  EXPECT_EQ(screenRow(1), "Name: ac");
  EXPECT_EQ(attrAt(1, 1), 0x0E);
  EXPECT_EQ(attrAt(1, 7), 0x0B);  // typed text in the input colour
  EXPECT_EQ(cursor(), std::make_pair(2, 1));
}

TEST_F(LineInputTest, HotKeyWithoutLineEndWhenSuppressed) {
  input().suppressInputLineEnd = true;
  fake.keyboard.type("y");
  inputLine("Go? ", 0, -1, 14);
  EXPECT_EQ(cursor(), std::make_pair(1, 6));
  EXPECT_FALSE(input().suppressInputLineEnd);
}

TEST_F(LineInputTest, EveryKeyCodeFromBothSidesIsSafe) {
  RemoteCaller caller(fake);
  std::string all;
  for (int c = 0; c <= 255; ++c)
    if (c != '\r') all += static_cast<char>(c);
  caller.type(all);
  for (char c : all) fake.keyboard.type(std::string(1, c));
  keysAfter(1s, "\r");
  inputLine("", 0, 0, 7);
  // NUL is never accepted, BS rubs out, ESC outside a chat is a character.
  EXPECT_EQ(line().find('\0'), std::string::npos);
  EXPECT_FALSE(line().empty());
}

TEST_F(LineInputTest, CallersKeysGoIntoTheLineAndAreEchoed) {
  RemoteCaller caller(fake);
  caller.type("12");
  EXPECT_EQ(remoteCount(), 2);
  keysAfter(1s, "3\r");  // the sysop types too
  inputLine("Enter 3 numbers: ", 0, 3, 10);
  EXPECT_EQ(line(), "123");
  EXPECT_EQ(caller.received(), "\x1b[1;32;40mEnter 3 numbers: \x1b[1;36;40m\x1b[1;36;40m123\r\n");
}

TEST_F(LineInputTest, CallersDeleteKeyRubsOutOnBothScreens) {
  RemoteCaller caller(fake);
  caller.type(
      "12\x7f"
      "3\r");
  inputLine("", 0, 3, 7);
  EXPECT_EQ(line(), "13");
  EXPECT_EQ(screenRow(1), "13");
  EXPECT_NE(caller.received().find("12\b \b3\r\n"), std::string::npos);
}

TEST_F(LineInputTest, InactivityEndsTheSessionAfter300Seconds) {
  const auto start = fake.clock.monotonic();
  EXPECT_TRUE(endsProgram([] { inputLine("? ", 0, 5, 7); }));
  EXPECT_GE(elapsedSince(start), 300s);
  EXPECT_LT(elapsedSince(start), 305s);  // closeDoor says goodbye over 3 s
  EXPECT_TRUE(screenShows("Sorry, but your keyboard time has expired!"));
  EXPECT_GE(fake.speaker.bells, 1);
}

TEST_F(LineInputTest, AcceptedKeyRenewsTheDeadlineButRefusedKeyDoesNot) {
  input().allowedChars = "a";
  keysAfter(200s, "a");
  keysAfter(400s, "zzz\b");  // refused keys and BS: no renewal
  const auto start = fake.clock.monotonic();
  EXPECT_TRUE(endsProgram([] { inputLine("", 0, 5, 7); }));
  EXPECT_GE(elapsedSince(start), 500s);
  EXPECT_LT(elapsedSince(start), 505s);
}

TEST_F(LineInputTest, InactivityDeadlineAfterMidnightStillStrikes) {
  setTime(23, 58, 0);
  const auto start = fake.clock.monotonic();
  EXPECT_TRUE(endsProgram([] { inputLine("", 0, 5, 7); }));
  EXPECT_LT(elapsedSince(start), 305s);  // closeDoor says goodbye over 3 s
}

TEST_F(LineInputTest, WarningsComeWhileNobodyTypes) {
  session().endMinute = 12 * 60 + 6;
  session().inactivitySeconds = 3600;
  keysAfter(5min + 30s, "\r");
  inputLine("? ", 0, 5, 7);
  EXPECT_TRUE(screenShows("You have 5 minutes remaining."));
  EXPECT_TRUE(screenShows("You have 3 minutes remaining."));
  EXPECT_TRUE(screenShows("You have 1 minute remaining."));
  EXPECT_NE(screenRow(24).find("Timeleft :  1"), std::string::npos);
}

TEST_F(LineInputTest, TimeRunsOutWhileWaiting) {
  session().endMinute = 12 * 60 + 2;
  EXPECT_TRUE(endsProgram([] { inputLine("? ", 0, 5, 7); }));
  EXPECT_TRUE(screenShows("Sorry, but your time is up!"));
}

TEST_F(LineInputTest, ChatKeepsTheLineAndCreditsItsMinutes) {
  RemoteCaller caller(fake);
  setTime(10, 0, 30);
  session().endMinute = 900;
  fake.keyboard.type("ab");
  fake.keyboard.pressExtended(F10);
  fake.keyboard.type("hi");
  fake.wait.after(1s, [&] { caller.type("yo"); });
  keysAfter(170s, std::string(1, kEsc) + "\r");
  inputLine("Say: ", 0, 5, 14);
  EXPECT_EQ(line(), "ab");
  EXPECT_EQ(session().creditMinutes, 2);
  EXPECT_EQ(session().endMinute, 902);
  EXPECT_TRUE(screenShows("Sysop started chat at 10:00"));
  EXPECT_TRUE(screenShows("Hello, JOHN DOE. This is SYS OP. hiyo"));
  EXPECT_TRUE(screenShows("Sysop ended chat at 10:03"));
  EXPECT_TRUE(screenShows("Say: ab"));
  for (int row = 1; row <= 23; ++row) {
    const std::string text = screenRow(row);
    const auto at = text.find("hiyo");
    if (at == std::string::npos) continue;
    const int col = static_cast<int>(at) + 1;
    EXPECT_EQ(attrAt(row, col), 0x0A);      // the sysop types in 10
    EXPECT_EQ(attrAt(row, col + 2), 0x0B);  // the caller in 11
  }
}

TEST_F(LineInputTest, ChatEnterStartsANewLineAndReturnsNothing) {
  fake.keyboard.pressExtended(F10);
  fake.keyboard.type("one\rtwo");
  keysAfter(1s, std::string(1, kEsc) + "x\r");
  inputLine("", 0, 0, 7);
  EXPECT_EQ(line(), "x");
  EXPECT_TRUE(screenShows("Hello, JOHN DOE. This is SYS OP. one"));
  EXPECT_TRUE(screenShows("two"));
}

TEST_F(LineInputTest, CallersEscapeDoesNotEndAChat) {
  RemoteCaller caller(fake);
  fake.keyboard.pressExtended(F10);
  fake.wait.after(1s, [&] {
    caller.type(
        "\x1b"
        "q");
  });
  keysAfter(2s, std::string(1, kEsc) + "\r");
  inputLine("", 0, 0, 7);
  EXPECT_EQ(line(), "");
  // Shown behind the caller's colour in caret notation, like any other
  // control byte in a chat.
  const std::string sent = caller.received();
  EXPECT_NE(sent.find("\x1b[1;36;40m^[\x1b[1;36;40mq"), std::string::npos) << ::testing::PrintToString(sent);
}

// Nothing a caller types into a chat acts on either screen: escape
// sequences and control bytes show in caret notation, and a word that the
// wrap moves to the next line is shown again as typed, not run as @ codes.
TEST_F(LineInputTest, ChatShowsTheCallersTextLiterally) {
  RemoteCaller caller(fake);
  printText("keep this line", 0, 1, 7);
  fake.keyboard.pressExtended(F10);
  const std::string word = "@CLS@" + std::string(30, 'y');  // reaches column 79
  fake.wait.after(1s, [&] { caller.type("\x1b[2J\f\a " + word + "\x1b[H\x1b[31mz"); });
  keysAfter(5s, std::string(1, kEsc) + "\r");
  caller.received();
  inputLine("", 0, 0, 7);
  EXPECT_EQ(screenRow(1), "keep this line");
  EXPECT_TRUE(screenShows("This is SYS OP. ^[[2J^L^G"));
  EXPECT_TRUE(screenShows(word + "^[[H^[[31mz"));
  EXPECT_EQ(fake.speaker.bells, 0);
  const std::string sent = caller.received();
  for (const char* acting : {"\x1b[2J", "\x1b[H", "\x1b[31m", "\f", "\a"})
    EXPECT_EQ(sent.find(acting), std::string::npos) << ::testing::PrintToString(acting);
  EXPECT_NE(sent.find(word + "\x1b[1;36;40m^"), std::string::npos) << ::testing::PrintToString(sent);
}

TEST_F(LineInputTest, ChatTakesDeleteAsBackspaceAndIgnoresTheLineFeedAfterEnter) {
  RemoteCaller caller(fake);
  fake.keyboard.pressExtended(F10);
  fake.wait.after(1s, [&] { caller.type("abx\x7f\r\ncd"); });
  keysAfter(5s, std::string(1, kEsc) + "\r");
  inputLine("", 0, 0, 7);
  EXPECT_TRUE(screenShows("This is SYS OP. ab"));
  int row = 1;
  while (row < 23 && screenRow(row).find("SYS OP. ab") == std::string::npos) ++row;
  EXPECT_EQ(screenRow(row + 1), "cd");
}

// Backspace after a control byte rubs out both columns of its caret
// notation, on both screens.
TEST_F(LineInputTest, ChatRubsOutACaretPairWhole) {
  RemoteCaller caller(fake);
  fake.keyboard.pressExtended(F10);
  fake.wait.after(1s, [&] {
    caller.type(
        "a\x18\x7f"
        "b");
  });
  keysAfter(5s, std::string(1, kEsc) + "\r");
  caller.received();
  inputLine("", 0, 0, 7);
  EXPECT_TRUE(screenShows("This is SYS OP. ab"));
  EXPECT_FALSE(screenShows("^"));
  const std::string sent = caller.received();
  EXPECT_NE(sent.find("^X\b \b\b \b"), std::string::npos) << ::testing::PrintToString(sent);
}

// The names in the chat greeting come from the drop file and the
// configuration: shown literally, and without a byte 80h-9Fh, which a
// caller's terminal may take for a C1 control (9Bh is CSI).
TEST_F(LineInputTest, ChatGreetingShowsTheNamesWithoutControls) {
  RemoteCaller caller(fake);
  session().userName =
      "J\x9B"
      "2J M\x81LLER\x1b[H";
  session().sysopName = "S\x8Dm \xA4";
  fake.keyboard.pressExtended(F10);
  keysAfter(1s, std::string(1, kEsc) + "\r");
  caller.received();
  inputLine("", 0, 0, 7);
  const std::string sent = caller.received();
  EXPECT_NE(sent.find("Hello, Jc2J MuLLER^[[H. This is Sim \xA4. "), std::string::npos)
      << ::testing::PrintToString(sent);
  for (const char c : sent) EXPECT_FALSE(static_cast<unsigned char>(c) >= 0x80 && static_cast<unsigned char>(c) < 0xA0);
  EXPECT_TRUE(screenShows("Hello, Jc2J MuLLER^[[H. This is Sim \xA4."));
}

TEST_F(LineInputTest, ChatWrapsTheLastWordAtColumn79) {
  fake.keyboard.pressExtended(F10);
  // The greeting takes columns 1-33; these words reach column 79.
  fake.keyboard.type("aaaa " + std::string(40, 'b'));
  keysAfter(1s, "c" + std::string(1, kEsc) + "\r");
  inputLine("", 0, 0, 7);
  int row = 1;
  while (row < 23 && screenRow(row).find("aaaa") == std::string::npos) ++row;
  EXPECT_EQ(screenRow(row), "Hello, JOHN DOE. This is SYS OP. aaaa");
  EXPECT_EQ(screenRow(row + 1), std::string(40, 'b') + "c");
}

TEST_F(LineInputTest, ChatLineWithoutBlankGoesOnOnTheNextLine) {
  fake.keyboard.pressExtended(F10);
  fake.keyboard.type("\r" + std::string(78, 'z'));
  keysAfter(1s, "q" + std::string(1, kEsc) + "\r");
  inputLine("", 0, 0, 7);
  int row = 1;
  while (row < 23 && screenRow(row) != std::string(78, 'z')) ++row;
  ASSERT_LT(row, 23);
  EXPECT_EQ(screenRow(row + 1), "q");
}

// A prompt that takes any character never echoes a control byte: in a
// line it is dropped like a refused key, and a hot key (any key goes on)
// shows in caret notation, as the chat shows it.
struct ControlCase {
  const char* name;
  int maxLength;
  std::string typed;
  std::string line;
  std::string echo;  // to the caller, after the input colour
};
void PrintTo(const ControlCase& c, std::ostream* os) { *os << c.name; }

class ControlBytesAtAPrompt : public LineInputTest, public ::testing::WithParamInterface<ControlCase> {};

TEST_P(ControlBytesAtAPrompt, AreNeverEchoedRaw) {
  const ControlCase& c = GetParam();
  RemoteCaller caller(fake);
  caller.type(c.typed);
  inputLine("", 0, c.maxLength, 7);
  EXPECT_EQ(line(), c.line);
  const std::string sent = caller.received();
  EXPECT_TRUE(sent.ends_with("\x1b[1;36;40m" + c.echo)) << ::testing::PrintToString(sent);
  EXPECT_EQ(fake.speaker.bells, 0);
  EXPECT_EQ(screenRow(1), literalRow(c.echo));
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Table, ControlBytesAtAPrompt,
    ::testing::Values(
        ControlCase{"LineDropsThem", 0, "a\x1b[2J\f\a\tb\r", "a[2Jb", "a[2Jb\r\n"},
        ControlCase{"LineRubOutAfterADroppedByte", 5, "ab\x1b\x7f\r", "a", "ab\b \b\r\n"},
        ControlCase{"HotKeyEscape", -1, "\x1b", "\x1b", "^[\r\n"},
        ControlCase{"HotKeyFormFeed", -1, "\f", "\f", "^L\r\n"}),
    [](const auto& info) { return std::string(info.param.name); });
// clang-format on

TEST_F(LineInputTest, LocalEscapeOutsideAChatIsDropped) {
  fake.keyboard.type(std::string(1, kEsc) + "x\r");
  inputLine("", 0, 0, 7);
  EXPECT_EQ(line(), "x");
}

TEST_F(LineInputTest, IdleInputBlocksInsteadOfSpinning) {
  session().inactivitySeconds = 3600;
  keysAfter(10min, "\r");
  inputLine("", 0, 0, 7);
  EXPECT_LT(fake.wait.waits, 30);  // about one wake-up per minute
}

}  // namespace
}  // namespace door
