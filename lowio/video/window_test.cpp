// The window operations other than the text itself: numbers and errors,
// definition and video placement, cursor, attribute, clear, bell.
#include "lowio/video/window.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "lowio/hw/fake/fake_platform.h"
#include "lowio/video/window_dump.h"
#include "lowio/video/window_state.h"

namespace lowio::video {
namespace {

using hw::VideoMemory;

// Drives the public window calls against a fake platform and checks what they leave behind in the
// window record, the hardware cursor and video memory. The window records live outside the
// fixture, so SetUp resets them before a test starts. A test then usually defines both windows,
// acts on one and reads the results back through the helpers. Positions compared here are 1-based
// screen coordinates, while the fake's cursor and cells count from 0.
class WindowTest : public ::testing::Test {
 protected:
  // The window calls take no platform argument, yet their effects are read back from this object,
  // so it has to exist before the first call.
  hw::fake::FakePlatform hw;

  // Without the reset, a definition made by an earlier test would still stand and the tests on
  // undefined windows would fail.
  void SetUp() override { windowResetAll(); }

  // The door's layout: main area rows 1-23, status line rows 24-25.
  void defineDoorWindows() {
    // A failed ASSERT leaves only this helper; the calling test carries on.
    ASSERT_EQ(windowDefine(1, 0, 1, 1, 23, 80), LowioResult::Ok);
    ASSERT_EQ(windowDefine(2, 0, 24, 1, 25, 80), LowioResult::Ok);
  }

  // Uses EXPECT because ASSERT can't be used in a function that returns a value. Zeros are not
  // valid 1-based positions, so values left unset also fail the caller's comparison.
  std::array<int, 2> cursorOf(int window) {
    int row = 0, col = 0;
    EXPECT_EQ(windowGetCursor(window, row, col), LowioResult::Ok);
    return {row, col};
  }

  // The fake counts rows and columns from 0; adding 1 makes the result comparable with cursorOf.
  std::array<int, 2> hardwareCursor() {
    const VideoMemory::Cursor c = hw.video.cursor();
    return {c.row + 1, c.col + 1};
  }

  // The pointer is dereferenced unchecked, so pass only 1 or 2.
  const Window& record(int window) { return *findWindow(window); }
};

TEST_F(WindowTest, EveryOperationRejectsWindowNumbersOtherThan1And2) {
  int row = 0, col = 0;
  // The other arguments are valid ones, so BadNumber can only come from the window number. Empty
  // text is listed too because it succeeds on an undefined window, which shows that the number is
  // checked first.
  const std::vector<std::function<LowioResult(int)>> ops = {
      [](int w) { return windowDefine(w, 0, 1, 1, 23, 80); },
      [](int w) { return windowEnableAnsi(w); },
      [](int w) { return windowDisableAnsi(w); },
      [](int w) { return windowSetVideoSegment(w, 0xB800); },
      [](int w) { return windowWrite(w, "x"); },
      [](int w) { return windowWrite(w, ""); },
      [&](int w) { return windowGetCursor(w, row, col); },
      [](int w) { return windowSetCursor(w, 1, 1); },
      [](int w) { return windowSetAttribute(w, 0x1E); },
      [](int w) { return windowClear(w); },
      [](int w) { return windowSetWordWrap(w, true); },
      [](int w) { return windowSetTabWidth(w, 4); },
  };
  for (std::size_t i = 0; i < ops.size(); ++i) {
    for (const int bad : {0, 3, -1, 256}) {
      EXPECT_EQ(ops[i](bad), LowioResult::BadNumber) << "operation " << i << " window " << bad;
    }
  }
  // An empty row 1 shows that no rejected write still put its "x" on the screen.
  EXPECT_EQ(screenRow(VideoMemory::kColourSegment, 1), "");
}

TEST_F(WindowTest, WritingAnUndefinedWindowFailsExceptForEmptyText) {
  EXPECT_EQ(windowWrite(1, "x"), LowioResult::WindowUndefined);
  EXPECT_EQ(windowWrite(2, ""), LowioResult::Ok);
  EXPECT_EQ(hw.video.charAt(VideoMemory::kColourSegment, 0, 0), ' ');
}

TEST_F(WindowTest, CursorOperationsOnAnUndefinedWindowChangeNothing) {
  // The call reports Ok but has no effect: the position read back below is 1,1 and not 5,5.
  EXPECT_EQ(windowSetCursor(1, 5, 5), LowioResult::Ok);
  EXPECT_EQ(windowClear(1), LowioResult::Ok);
  EXPECT_EQ(cursorOf(1), (std::array<int, 2>{1, 1}));
  EXPECT_FALSE(windowDefined(record(1)));
}

TEST_F(WindowTest, DefineHomesTheCursorAndSetsTheHardwareCursor) {
  defineDoorWindows();
  EXPECT_EQ(cursorOf(1), (std::array<int, 2>{1, 1}));
  EXPECT_EQ(cursorOf(2), (std::array<int, 2>{24, 1}));
  // Window 2 was defined last, so the hardware cursor stands at its home and not at window 1's.
  EXPECT_EQ(hardwareCursor(), (std::array<int, 2>{24, 1}));
  // Row 24 lies 23 rows down, at 160 bytes a row (80 cells of 2 bytes): offset 3680.
  EXPECT_EQ(record(2).videoOffset, 23 * 160);
}

TEST_F(WindowTest, SetCursorClampsIntoTheWindow) {
  defineDoorWindows();
  EXPECT_EQ(windowSetCursor(1, 30, 90), LowioResult::Ok);
  EXPECT_EQ(cursorOf(1), (std::array<int, 2>{23, 80}));
  EXPECT_EQ(hardwareCursor(), (std::array<int, 2>{23, 80}));
  // Row 23, column 80 is 22 and 79 counted from 0: cell 1839, byte 3678.
  EXPECT_EQ(record(1).videoOffset, (22 * 80 + 79) * 2);
  // Coordinates are those of the screen, not the window: row 1 lies above window 2 and is pulled
  // down to 24, column 0 up to 1.
  EXPECT_EQ(windowSetCursor(2, 1, 0), LowioResult::Ok);
  EXPECT_EQ(cursorOf(2), (std::array<int, 2>{24, 1}));
  EXPECT_EQ(windowSetCursor(2, 25, 40), LowioResult::Ok);
  EXPECT_EQ(cursorOf(2), (std::array<int, 2>{25, 40}));
}

// The status line can be rewritten between two writes to the main area.
TEST_F(WindowTest, WindowsKeepSeparateCursorsAndAttributes) {
  defineDoorWindows();
  windowSetAttribute(1, 0x1E);
  windowWrite(1, "main");
  windowSetAttribute(2, 0x70);
  windowWrite(2, "status");
  EXPECT_EQ(hardwareCursor(), (std::array<int, 2>{24, 7}));
  // Goes on at column 5, where "main" ended, and in 0x1E, although window 2 has since moved the
  // hardware cursor and set its own attribute.
  windowWrite(1, "!");
  EXPECT_EQ(screenRow(VideoMemory::kColourSegment, 1), "main!");
  EXPECT_EQ(screenRow(VideoMemory::kColourSegment, 24), "status");
  EXPECT_EQ(attributeAt(1, 1, 5), 0x1E);
  EXPECT_EQ(attributeAt(2, 24, 1), 0x70);
  EXPECT_EQ(hardwareCursor(), (std::array<int, 2>{1, 6}));
}

TEST_F(WindowTest, SetAttributeKeepsTheLowEightBits) {
  defineDoorWindows();
  windowSetAttribute(1, 0x31E);
  windowWrite(1, "x");
  EXPECT_EQ(attributeAt(1, 1, 1), 0x1E);
}

TEST_F(WindowTest, ClearBlanksInTheAttributeAndHomes) {
  defineDoorWindows();
  windowWrite(1, "abc\r\ndef");
  windowWrite(2, "status");
  windowSetAttribute(1, 0x17);
  EXPECT_EQ(windowClear(1), LowioResult::Ok);
  EXPECT_EQ(dumpWindow(1).rows[0], "");
  // The bottom right cell was never written to, so its attribute proves that the blanking reaches
  // the window's last cell.
  EXPECT_EQ(attributeAt(1, 23, 80), 0x17);
  EXPECT_EQ(cursorOf(1), (std::array<int, 2>{1, 1}));
  EXPECT_EQ(hardwareCursor(), (std::array<int, 2>{1, 1}));
  EXPECT_EQ(screenRow(VideoMemory::kColourSegment, 24), "status");
}

TEST_F(WindowTest, RedefiningMovesTheWindowButKeepsAttributeAndAnsiState) {
  defineDoorWindows();
  windowEnableAnsi(1);
  windowSetAttribute(1, 0x1E);
  windowWrite(1, "ab\x1b[3");  // a sequence left open
  // The half-read sequence must survive this call. If it were dropped, the next write would show
  // "1mX" as text and '1' would stand at 5,5.
  ASSERT_EQ(windowDefine(1, 0, 5, 5, 10, 40), LowioResult::Ok);
  EXPECT_EQ(cursorOf(1), (std::array<int, 2>{5, 5}));
  windowWrite(1, "1mX");  // ESC [ 3 1 m: red foreground
  EXPECT_EQ(charAt(1, 5, 5), 'X');
  // Red replaces only the three low colour bits: 0x1E keeps its blue background and bright bit
  // (0x18) and gains 4, giving 0x1C.
  EXPECT_EQ(attributeAt(1, 5, 5), 0x1C);
}

TEST_F(WindowTest, PageAboveThreeFailsButKeepsTheNewBounds) {
  defineDoorWindows();
  windowSetCursor(1, 20, 15);
  EXPECT_EQ(windowDefine(1, 4, 3, 11, 5, 20), LowioResult::BadPage);
  EXPECT_EQ(windowDefine(1, -1, 3, 11, 5, 20), LowioResult::BadPage);
  // Rows 3 to 5 make three, so the bounds took effect although the call returned BadPage.
  EXPECT_EQ(dumpWindow(1).rows.size(), 3u);
  // The cursor is not homed, only pulled inside the new bounds, so text
  // still lands inside the window and on the page it had.
  EXPECT_EQ(cursorOf(1), (std::array<int, 2>{5, 15}));
  EXPECT_EQ(record(1).page, 0);
  windowWrite(1, "x");
  EXPECT_EQ(hw.video.charAt(VideoMemory::kColourSegment, 4, 14), 'x');
}

TEST_F(WindowTest, PageSelectsItsOwn4096Bytes) {
  ASSERT_EQ(windowDefine(1, 2, 1, 1, 23, 80), LowioResult::Ok);
  windowWrite(1, "p2");
  const std::uint8_t* seg = hw.video.segment(VideoMemory::kColourSegment);
  // Page 2 starts at byte 8192. Characters sit on even bytes with their attributes between them,
  // so the second one is 2 bytes on.
  EXPECT_EQ(seg[2 * 4096], 'p');
  EXPECT_EQ(seg[2 * 4096 + 2], '2');
  EXPECT_EQ(seg[0], ' ');
  EXPECT_EQ(hw.video.cursor().page, 2);
  // The form feed has to clear the window's own page, not page 0.
  windowWrite(1, "\f");
  EXPECT_EQ(seg[2 * 4096], ' ');
}

TEST_F(WindowTest, OutOfRangeBoundsAreKeptOnTheScreen) {
  ASSERT_EQ(windowDefine(1, 0, 0, -5, 99, 200), LowioResult::Ok);
  EXPECT_EQ(dumpWindow(1).rows.size(), 25u);
  // Right before left: a one-column window.
  ASSERT_EQ(windowDefine(2, 0, 24, 60, 25, 10), LowioResult::Ok);
  // The window is column 60 alone. 'x' fills row 24 and wraps, 'y' fills row 25 and scrolls: 'x'
  // is lost, 'y' moves up to row 24 and the cursor waits on the blank row 25.
  windowWrite(2, "xy");
  EXPECT_EQ(screenRow(VideoMemory::kColourSegment, 24), std::string(59, ' ') + "y");
  EXPECT_EQ(screenRow(VideoMemory::kColourSegment, 25), "");
  EXPECT_EQ(cursorOf(2), (std::array<int, 2>{25, 60}));
}

TEST_F(WindowTest, MonochromeEquipmentSelectsB000AndPageZero) {
  hw.bios.equipment = 0x0030;
  // Page 3 is accepted without an error, but the record ends up on page 0.
  ASSERT_EQ(windowDefine(1, 3, 1, 1, 23, 80), LowioResult::Ok);
  windowWrite(1, "mono");
  EXPECT_EQ(hw.video.charAt(VideoMemory::kMonoSegment, 0, 0), 'm');
  EXPECT_EQ(hw.video.charAt(VideoMemory::kColourSegment, 0, 0), ' ');
  EXPECT_EQ(record(1).page, 0);
  EXPECT_EQ(record(1).retracePort, 0);
}

TEST_F(WindowTest, ColourEquipmentWithEgaSelectsB800WithoutRetraceWaits) {
  defineDoorWindows();
  EXPECT_EQ(record(1).videoSegment, VideoMemory::kColourSegment);
  EXPECT_EQ(record(1).retracePort, 0);
}

TEST_F(WindowTest, SegmentSetBeforeDefinitionIsUsedWithoutDetection) {
  hw.bios.equipment = 0x0030;  // would detect monochrome
  ASSERT_EQ(windowSetVideoSegment(1, VideoMemory::kColourSegment), LowioResult::Ok);
  defineDoorWindows();
  EXPECT_EQ(record(1).videoSegment, VideoMemory::kColourSegment);
  EXPECT_EQ(record(1).retracePort, 0x3DA);  // counted as needed, never waited on
}

TEST_F(WindowTest, SegmentSetAfterDefinitionOnlyMovesLaterDefinitions) {
  defineDoorWindows();
  ASSERT_EQ(windowSetVideoSegment(2, 0x9000), LowioResult::Ok);
  windowWrite(1, "old");
  windowWrite(2, "old");
  EXPECT_EQ(screenRow(VideoMemory::kColourSegment, 1), "old");
  EXPECT_EQ(screenRow(VideoMemory::kColourSegment, 24), "old");
  // The bounds are unchanged; defining again is what makes the window pick up the new segment.
  ASSERT_EQ(windowDefine(2, 0, 24, 1, 25, 80), LowioResult::Ok);
  windowWrite(2, "new");
  EXPECT_EQ(screenRow(0x9000, 24), "new");
  // Moving to another segment neither copies nor erases the old text.
  EXPECT_EQ(screenRow(VideoMemory::kColourSegment, 24), "old");
}

TEST_F(WindowTest, WritesMarkOnlyTheirRowsDirty) {
  defineDoorWindows();
  // Taking the rows also clears them, so this discards the marks left by the definitions.
  hw.video.takeDirtyRows();
  windowWrite(1, "\r\n\r\nrow three");
  // Bit 0 stands for row 1, so row 3 is bit 2. The rows passed by the line feeds stay unmarked
  // because only the cursor moved.
  EXPECT_EQ(hw.video.takeDirtyRows(), 1u << 2);
  windowWrite(2, "\r\n\r\n");  // scrolls the status line
  EXPECT_EQ(hw.video.takeDirtyRows(), (1u << 23) | (1u << 24));
}

TEST_F(WindowTest, TabWidthSetsTheStops) {
  defineDoorWindows();
  windowSetTabWidth(1, 4);
  windowWrite(1, "a\tb\tc");
  // With width 4 the stops are columns 1, 5, 9 and so on; the cursor ends at column 10.
  EXPECT_EQ(screenRow(VideoMemory::kColourSegment, 1), "a   b   c");
  windowSetTabWidth(1, 0);  // kept at 1: every tab moves one column
  // Two one-column tabs move from 10 to 12, where 'd' lands.
  windowWrite(1, "\t\td");
  EXPECT_EQ(screenRow(VideoMemory::kColourSegment, 1), "a   b   c  d");
}

TEST_F(WindowTest, DisableAnsiShowsSequencesAgain) {
  defineDoorWindows();
  windowEnableAnsi(1);
  windowWrite(1, "\x1b[2Ca");
  windowDisableAnsi(1);
  windowWrite(1, "\x1b[2Cb");
  EXPECT_EQ(screenRow(VideoMemory::kColourSegment, 1), "  a\x1b[2Cb");
}

// Notes the kind of bell asked for, in order, instead of making a sound.
class RecordingSpeaker : public hw::Speaker {
 public:
  void bell(Kind kind) override { kinds.push_back(kind); }
  std::vector<Kind> kinds;
};

TEST_F(WindowTest, BellSoundsPerBellModeWithoutMovingTheCursor) {
  RecordingSpeaker speaker;
  // Copies the installed platform and swaps only the speaker, so video output still reaches the
  // fake. Before "::" the name hw means the namespace, not the fixture member.
  hw::Platform p = hw::platform();
  p.speaker = &speaker;
  hw::installPlatform(p);
  defineDoorWindows();
  windowWrite(1, "a\a");
  setBellMode(BellMode::Bios);
  windowWrite(1, "\a");
  setBellMode(BellMode::Silent);
  windowWrite(1, "\a");
  // Three bells were written but two recorded: the one in Silent mode never reached the speaker.
  EXPECT_EQ(speaker.kinds, (std::vector<hw::Speaker::Kind>{hw::Speaker::Kind::TwoTone, hw::Speaker::Kind::BiosBell}));
  EXPECT_EQ(cursorOf(1), (std::array<int, 2>{1, 2}));
  EXPECT_EQ(screenRow(VideoMemory::kColourSegment, 1), "a");
}

}  // namespace
}  // namespace lowio::video
