/*
 * Checks the output path from both ends: the bytes a simulated caller receives, and the cells,
 * cursor and bells of the fake local machine. The fixture starts in local mode, so tests of remote
 * traffic first create a RemoteCaller. Its received() hands over what came in since the previous
 * call, which lets a test drop early output and compare the rest.
 */
#include "door/terminal/output.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "door/core/door_session.h"
#include "door/testing/door_test.h"
#include "door/testing/remote_caller.h"

namespace door {
namespace {

using namespace std::chrono_literals;
using testing::DoorTest;
using testing::RemoteCaller;

constexpr const char* kYellow = "\x1b[1;33;40m";

// Attributes are foreground + 16 * background: 14 on 4 gives 14 + 64 = 78, or 0x4E. Foreground 23
// drops to 7 and adds 8 to the background, so 7 + 128 = 135, or 0x87.
TEST(AnsiColour, SequencesAndAttributes) {
  EXPECT_EQ(ansiColorString(14, 0), "\x1b[1;33;40m");
  EXPECT_EQ(ansiColorString(7, 1), "\x1b[0;37;44m");
  EXPECT_EQ(ansiColorString(12, 0), "\x1b[1;31;40m");
  EXPECT_EQ(ansiColorString(15, 1), "\x1b[1;37;44m");
  EXPECT_EQ(ansiColorCode(9), 9);  // outside 0..7 passes through
  EXPECT_EQ(textAttribute(14, 4), 0x4E);
  EXPECT_EQ(textAttribute(23, 0), 0x87);  // foreground 16..31 blinks
}

struct PrintCase {
  const char* name;
  int graphicsMode;
  const char* text;
  int beep;
  int newLines;
  int colour;
  std::string sent;
  int bells;  // local bells (page bell on)
};

class PrintTextRemote : public DoorTest, public ::testing::WithParamInterface<PrintCase> {};

TEST_P(PrintTextRemote, SendsColourTextBellAndLineEnds) {
  const PrintCase& c = GetParam();
  RemoteCaller caller(fake);
  session().graphicsMode = static_cast<float>(c.graphicsMode);
  printText(c.text, c.beep, c.newLines, c.colour);
  EXPECT_EQ(caller.received(), c.sent);
  EXPECT_EQ(fake.speaker.bells, c.bells);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Cases, PrintTextRemote,
    ::testing::Values(
        PrintCase{"EmptyTextStillSendsColourAndLineEnd", 1, "", 0, 1, 14, std::string(kYellow) + "\r\n", 0},
        PrintCase{"KeepColourSendsNoSequence", 1, "Hi", 0, 0, keepColor, "Hi", 0},
        PrintCase{"NoGraphicsSendsPlainText", 0, "Hi", 0, 0, 14, "Hi", 0},
        PrintCase{"AvatarStillGetsAnsiColour", 2, "Hi", 0, 0, 14, std::string(kYellow) + "Hi", 0},
        PrintCase{"BeepOneRings", 1, "", 1, 0, keepColor, "\a", 1},
        PrintCase{"BeepZeroIsSilent", 1, "", 0, 0, keepColor, "", 0},
        PrintCase{"BeepMinusOneIsSilent", 1, "", -1, 0, keepColor, "", 0},
        PrintCase{"TwoLineEnds", 1, "a", 0, 2, keepColor, "a\r\n\r\n", 0}),
    [](const auto& info) { return std::string(info.param.name); });
// clang-format on

TEST_F(DoorTest, KeepColourLeavesColoursAndLocalAttribute) {
  printText("A", 0, 0, 12);
  printText("B", 0, 0, keepColor);
  EXPECT_EQ(terminal().currentForeground, 12);
  EXPECT_EQ(attrAt(1, 2), 0x0C);
}

// setColor sets the local attribute before it empties the sequence for a caller without graphics,
// so the screen still shows 14 on 0.
TEST_F(DoorTest, NoGraphicsStillColoursTheLocalScreen) {
  session().graphicsMode = 0;
  printText("A", 0, 0, 14);
  EXPECT_EQ(attrAt(1, 1), 0x0E);
}

TEST_F(DoorTest, EmptyTextDrawsTheStatusLine) {
  printText("", 0, 0, 7);
  EXPECT_NE(screenRow(24).find("(Local) JOHN DOE"), std::string::npos);
}

TEST_F(DoorTest, IndentColumnPadsFromTheCursorAndIsConsumed) {
  terminal().indentColumn = 30;
  printText("X", 0, 0, 7);
  // 30 - 1 = 29 blanks put the X in column 30 itself.
  EXPECT_EQ(screenRow(1), std::string(29, ' ') + "X");
  EXPECT_EQ(terminal().indentColumn, 0);

  printText(std::string(38, '-'), 0, 1, 7);
  printText(std::string(39, '-'), 0, 0, 7);  // cursor now at column 40
  terminal().indentColumn = 30;
  // 30 - 40 is negative and counts as no blanks, yet the indent is used up; left pending, it would
  // shift some later text.
  printText("Y", 0, 0, 7);
  EXPECT_EQ(screenRow(2), std::string(39, '-') + "Y");
  EXPECT_EQ(terminal().indentColumn, 0);
}

// The local limit of row 23 keeps the cursor off the status line in rows 24 and 25.
TEST_F(DoorTest, MoveCursorSendsValuesAsGivenAndClampsLocally) {
  RemoteCaller caller(fake);
  moveCursor(25, 90);
  EXPECT_EQ(caller.received(), "\x1b[25;90f");
  EXPECT_EQ(cursor(), std::make_pair(23, 80));
}

// Mode 2 still gets colour sequences from setColor, but moveCursor acts on mode 1 alone and
// otherwise leaves the local cursor in place too.
TEST_F(DoorTest, MoveCursorNeedsAnsi) {
  RemoteCaller caller(fake);
  for (float mode : {0.0f, 2.0f}) {
    session().graphicsMode = mode;
    moveCursor(5, 5);
    EXPECT_EQ(caller.received(), "");
    EXPECT_EQ(cursor(), std::make_pair(1, 1));
  }
}

// Every full clear homes the caller's cursor: xterm, PuTTY and Windows
// Terminal leave it where it was on a clear (ECMA-48 8.3.39 ED), so the
// next text would start mid-screen. Callers without ANSI get no sequence.
struct ClearCase {
  const char* name;
  int graphicsMode;
  const char* text;  // printed; nullptr: clearScreen
  std::string sent;
  std::string firstRow;  // of the local screen
};
void PrintTo(const ClearCase& c, std::ostream* os) { *os << c.name; }

class FullClear : public DoorTest, public ::testing::WithParamInterface<ClearCase> {};

TEST_P(FullClear, HomesTheCallersCursor) {
  const ClearCase& c = GetParam();
  RemoteCaller caller(fake);
  session().graphicsMode = static_cast<float>(c.graphicsMode);
  // Moves the cursor off the top left corner, so that homing has an effect; the bytes of this step
  // are then dropped.
  printText("junk", 0, 0, 7);
  caller.received();
  if (c.text == nullptr) clearScreen();
  else printText(c.text, 0, 0, keepColor);
  EXPECT_EQ(caller.received(), c.sent);
  EXPECT_EQ(screenRow(1), c.firstRow);
  EXPECT_NE(screenRow(24).find("JOHN DOE"), std::string::npos);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Cases, FullClear,
    ::testing::Values(
        ClearCase{"ClearScreen", 1, nullptr, "\f\x1b[H", ""},
        ClearCase{"ClearScreenWithoutAnsi", 0, nullptr, "\f", ""},
        ClearCase{"EraseDisplayInText", 1, "a\x1b[2Jb", "a\x1b[2J\x1b[Hb", "b"},
        ClearCase{"EraseDisplayWithoutAnsi", 0, "a\x1b[2Jb", "a\x1b[2Jb", "b"}),
    [](const auto& info) { return std::string(info.param.name); });
// clang-format on

TEST_F(DoorTest, LocalModeNeverTouchesTheSerialDriver) {
  RemoteCaller caller(fake);
  session().baudRate = 1;
  // Baselines taken after the caller is set up, so that only the calls below count. sendRemote
  // must return before its carrier check, which would ask the driver for the modem status.
  const int msrReads = caller.uart.msrReads;
  const int writes = caller.uart.writes;
  printText("@USER@ hello", 1, 2, 14);
  moveCursor(3, 3);
  clearScreen();
  EXPECT_EQ(caller.received(), "");
  EXPECT_EQ(caller.uart.msrReads, msrReads);
  EXPECT_EQ(caller.uart.writes, writes);
  EXPECT_EQ(fake.speaker.bells, 1);  // local effects still happen
}

TEST_F(DoorTest, TextLongerThanTheTransmitRingArrivesWhole) {
  RemoteCaller caller(fake);
  std::string big;
  // The driver refuses 40000 bytes at once, so sendInPieces halves the piece to 20000, 10000 and
  // so on until one fits. The running alphabet shows up pieces sent out of order.
  for (int i = 0; i < 40000; ++i) big += static_cast<char>('a' + i % 26);
  sendRemote(big);
  EXPECT_EQ(caller.received(), big);
}

TEST_F(DoorTest, CarrierLostWhileShowingText) {
  RemoteCaller caller(fake);
  caller.hangUp();
  // keepColor yields an empty sequence, but sendRemote checks the carrier even for empty text, so
  // the door ends before the first character goes out.
  EXPECT_TRUE(endsProgram([] { printText("never sent", 0, 0, keepColor); }));
  EXPECT_EQ(caller.received().find("never"), std::string::npos);
  EXPECT_TRUE(localMode());
  bool found = false;
  // The message may stand on any row above the status line. carrierLost writes a line end first,
  // which leaves the empty row checked below.
  for (int row = 1; row <= 23; ++row) {
    if (screenRow(row) == "Carrier Dropped...") {
      found = true;
      EXPECT_EQ(attrAt(row, 1), 0x0C);
      EXPECT_EQ(screenRow(row - 1), "");
    }
  }
  EXPECT_TRUE(found);
}

TEST_F(DoorTest, TransmitRingThatNeverDrainsCountsAsLostCaller) {
  RemoteCaller caller(fake);
  fake.wait.onEveryWait = nullptr;  // flow control held off: nothing leaves
  // The 5 waiting bytes count as progress on the first look only. After that the ring does not
  // shrink, and the stall limit runs out on the fake clock although the carrier is still up.
  const auto start = fake.clock.monotonic();
  EXPECT_TRUE(endsProgram([] { sendRemote("stuck"); }));
  const auto waited = fake.clock.monotonic() - start;
  EXPECT_GE(waited, std::chrono::seconds(kTransmitStallSeconds));
  EXPECT_LT(waited, std::chrono::seconds(kTransmitStallSeconds + 15));
  EXPECT_TRUE(localMode());
}

}  // namespace
}  // namespace door
