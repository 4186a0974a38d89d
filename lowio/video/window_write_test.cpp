// windowWrite as a caller sees it: bytes in, screen out. Every case also
// checks that no cell outside the written window changed.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "lowio/hw/fake/fake_platform.h"
#include "lowio/video/window.h"
#include "lowio/video/window_dump.h"

namespace lowio::video {
namespace {

using hw::VideoMemory;

// Runs windowWrite over a table of cases, then over one text cut at many places, then over random
// bytes. The three share rectOf, which fixes where each geometry lies, and setUpScreen, which
// builds a known screen there. Since setUpScreen resets the windows, it must run before ANSI and
// word wrap are switched on, and the screen image used as a baseline is taken after it. Results
// are read through dumpWindow and straight from video memory, so the window's own view and the
// actual cells are both checked.
enum class Geometry {
  Main,    // window 1: rows 1-23, columns 1-80 (the door's main area)
  Status,  // window 2: rows 24-25, columns 1-80 (the status line)
  Small,   // window 1: rows 3-5, columns 11-20
  OneRow,  // window 1: row 10, columns 1-10
};

// The position is not relative to the window: the first cell of the Small geometry is 3,11.
struct AttrAt {
  int row, col;  // 1-based screen coordinates
  std::uint8_t attribute;
};

// The defaults (Small geometry, ANSI on, word wrap off) let a case name only what differs.
// Designated initializers must follow the order of declaration, so moving a member here breaks the
// table.
struct WriteCase {
  std::string name;
  Geometry geometry = Geometry::Small;
  // The cursor, attribute and any unfinished sequence carry over from one string to the next,
  // which lets a case cut a sequence between writes.
  std::vector<std::string> writes;  // one windowWrite each
  // These rows count from the window's top, while the cursor below is a screen position: in Small
  // the first entry is screen row 3.
  std::vector<std::string> rows;    // window rows; trailing blank rows left out
  std::array<int, 2> cursor{};      // 1-based screen row, column
  std::vector<AttrAt> attributes = {};
  bool ansi = true;
  bool wordWrap = false;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// WriteCase. Without it, a failure would print the case as raw bytes.
void PrintTo(const WriteCase& c, std::ostream* os) { *os << c.name; }

// 1-based inclusive screen rectangle of the window a geometry writes to.
struct Rect {
  // The window number comes first in the braces: {2, 24, 1, 25, 80} is window 2 on rows 24 to 25.
  int window, top, left, bottom, right;
  bool contains(int row, int col) const { return row >= top && row <= bottom && col >= left && col <= right; }
};

Rect rectOf(Geometry g) {
  switch (g) {
    case Geometry::Main: return {1, 1, 1, 23, 80};
    case Geometry::Status: return {2, 24, 1, 25, 80};
    case Geometry::Small: return {1, 3, 11, 5, 20};
    case Geometry::OneRow: return {1, 10, 1, 10, 10};
  }
  // Reached only by a value outside the enum. The switch has no default, so a compiler can warn
  // when a new geometry is left out.
  return {};
}

// Fills page 0 with dots, defines window 1 by the geometry (the main area
// when the case writes the status line) and window 2 as the status line,
// and blanks both windows.
void setUpScreen(hw::fake::FakePlatform& hw, Geometry g) {
  // The same fake may serve many runs, so definitions, modes and unfinished sequences of the
  // previous run have to go first.
  windowResetAll();
  std::uint8_t* cells = hw.video.segment(VideoMemory::kColourSegment);
  // Steps by 2 to touch only the characters. Dots make damage visible: a scroll or erase that ran
  // past the window's edge would put a blank where a dot was.
  for (std::size_t i = 0; i < VideoMemory::kScreenBytes; i += 2) cells[i] = '.';
  // For a status line case, rectOf would give window 1 the rows of window 2, so window 1 takes the
  // main area and the two don't overlap.
  const Rect w1 = rectOf(g == Geometry::Status ? Geometry::Main : g);
  const Rect w2 = rectOf(Geometry::Status);
  // A failure here returns from this function only. A caller that must not go on has to ask
  // HasFatalFailure, as the random test does.
  ASSERT_EQ(windowDefine(1, 0, w1.top, w1.left, w1.bottom, w1.right), LowioResult::Ok);
  ASSERT_EQ(windowDefine(2, 0, w2.top, w2.left, w2.bottom, w2.right), LowioResult::Ok);
  // Turns the dots inside the window into blanks, so that unwritten rows read as empty; the dots
  // around it stay.
  ASSERT_EQ(windowClear(1), LowioResult::Ok);
  ASSERT_EQ(windowClear(2), LowioResult::Ok);
}

// The whole screen (both windows) as character/attribute bytes.
std::string screenImage(hw::fake::FakePlatform& hw) {
  const std::uint8_t* cells = hw.video.segment(VideoMemory::kColourSegment);
  // The length is passed because cells can hold zero bytes, which would end a C string early. The
  // copy is a snapshot that later writes can't change.
  return std::string(reinterpret_cast<const char*>(cells), VideoMemory::kScreenBytes);
}

::testing::AssertionResult sameOutside(const std::string& before, const std::string& after, const Rect& r) {
  for (int row = 1; row <= VideoMemory::kRows; ++row) {
    for (int col = 1; col <= VideoMemory::kColumns; ++col) {
      // Byte offset of the cell: row 3, column 11 gives (2 * 80 + 10) * 2 = 340.
      const std::size_t at = (static_cast<std::size_t>(row - 1) * VideoMemory::kColumns + col - 1) * 2;
      // Compares both bytes of the cell, so a changed attribute counts as damage even when the
      // character is the same.
      if (!r.contains(row, col) && before.compare(at, 2, after, at, 2) != 0) {
        return ::testing::AssertionFailure() << "cell " << row << "," << col << " changed";
      }
    }
  }
  return ::testing::AssertionSuccess();
}

// Blank rows above the last text are kept, since they show where the text stands: {"", "x"} is not
// the same result as {"x"}.
std::vector<std::string> withoutTrailingBlankRows(std::vector<std::string> rows) {
  while (!rows.empty() && rows.back().empty()) rows.pop_back();
  return rows;
}

std::string repeat(char c, int n) { return std::string(static_cast<std::size_t>(n), c); }

// Has to stand above kCases: both are built at start-up in the order they appear, and the table
// copies this string.
const std::string k80 = repeat('a', 80);

// clang-format off
const std::vector<WriteCase> kCases = {
    // Wrapping and scrolling.
    {.name = "EightyCharsFillTheRowAndWrapAtOnce", .geometry = Geometry::Main,
     .writes = {k80}, .rows = {k80}, .cursor = {2, 1}},
    {.name = "EightyFirstCharStartsTheNextRow", .geometry = Geometry::Main,
     .writes = {k80 + "b"}, .rows = {k80, "b"}, .cursor = {2, 2}},
    {.name = "CrLfAfterColumn80LeavesOneBlankRow", .geometry = Geometry::Main,
     .writes = {k80 + "\r\nb"}, .rows = {k80, "", "b"}, .cursor = {3, 2}},
    {.name = "LastColumnOfBottomRowScrollsAtOnce",
     .writes = {"\n\n0123456789"}, .rows = {"", "0123456789"}, .cursor = {5, 11}},
    {.name = "CrLfOnBottomRowScrollsTheWindowOnly",
     .writes = {"top\r\nmid\r\nbot\r\n"}, .rows = {"mid", "bot"}, .cursor = {5, 11}},
    {.name = "LineFeedKeepsTheColumn",
     .writes = {"ab\ncd"}, .rows = {"ab", "  cd"}, .cursor = {4, 15}},
    {.name = "StatusLineScrollsWithinItsTwoRows", .geometry = Geometry::Status,
     .writes = {"one\r\ntwo\r\nthree"}, .rows = {"two", "three"}, .cursor = {25, 6}},
    // Backspace, tab, form feed, other control codes.
    {.name = "BackspaceAtLeftEdgeDoesNothing",
     .writes = {"\bx"}, .rows = {"x"}, .cursor = {3, 12}},
    {.name = "BackspaceMovesLeftWithoutErasing",
     .writes = {"abc\b"}, .rows = {"abc"}, .cursor = {3, 13}},
    {.name = "BackspaceThenOverwrite",
     .writes = {"abc\b\bX"}, .rows = {"aXc"}, .cursor = {3, 13}},
    {.name = "TabGoesToTheNextTabStop", .geometry = Geometry::Main,
     .writes = {"a\tb\tc\t"}, .rows = {"a       b       c"}, .cursor = {1, 25}},
    {.name = "TabFromATabStopGoesAFullWidth", .geometry = Geometry::Main,
     .writes = {"\t\tx"}, .rows = {"                x"}, .cursor = {1, 18}},
    {.name = "TabPastTheRightEdgeStartsTheNextLine",
     .writes = {"ab\t\tx"}, .rows = {"ab", "x"}, .cursor = {4, 12}},
    {.name = "TabOnBottomRowPastTheEdgeScrolls",
     .writes = {"\n\nab\t\t"}, .rows = {"", "ab"}, .cursor = {5, 11}},
    {.name = "FormFeedClearsAndHomes",
     .writes = {"abc\r\ndef\fX"}, .rows = {"X"}, .cursor = {3, 12}},
    {.name = "OtherControlCodesAreCells",
     .writes = {std::string("\x00\x01\x0b\x0e", 4)}, .rows = {std::string("\x00\x01\x0b\x0e", 4)},
     .cursor = {3, 15}},
    {.name = "PlainWindowShowsEscape", .writes = {"\x1b[2J"}, .rows = {"\x1b[2J"},
     .cursor = {3, 15}, .ansi = false},
    // Word wrap.
    {.name = "WordWrapMovesTheWord", .writes = {"hello world"}, .rows = {"hello", "world"},
     .cursor = {4, 16}, .wordWrap = true},
    {.name = "WordWrapOnBottomRowScrollsFirst", .writes = {"\n\nhello world"},
     .rows = {"", "hello", "world"}, .cursor = {5, 16}, .wordWrap = true},
    {.name = "WordWrapBreaksARowWithoutSpace", .writes = {"abcdefghijklm"},
     .rows = {"abcdefghij", "klm"}, .cursor = {4, 14}, .wordWrap = true},
    {.name = "WordWrapNeverBreaksAtTheFirstColumn", .writes = {" abcdefghijk"},
     .rows = {" abcdefghi", "jk"}, .cursor = {4, 13}, .wordWrap = true},
    {.name = "SpaceInLastColumnWrapsPlainly", .writes = {"123456789 next"},
     .rows = {"123456789", "next"}, .cursor = {4, 15}, .wordWrap = true},
    {.name = "WordWrapInOneRowWindowKeepsTheWord", .geometry = Geometry::OneRow,
     .writes = {"hello world"}, .rows = {"world"}, .cursor = {10, 6}, .wordWrap = true},
    {.name = "MovedWordKeepsItsAttributes",
     .writes = {"hello \x1b[1;33;44mworl\x1b[md"}, .rows = {"hello", "world"}, .cursor = {4, 16},
     .attributes = {{4, 11, 0x1E}, {4, 14, 0x1E}, {4, 15, 0x07}, {3, 17, 0x1E}, {3, 16, 0x07}},
     .wordWrap = true},
    {.name = "WordWrapOnAndOffBySequence", .writes = {"\x1b[=7hhello world\x1b[7l ab cdefghij"},
     .rows = {"hello", "world ab c", "defghij"}, .cursor = {5, 18}},
    {.name = "SetModeOtherThan7LeavesWordWrapOff", .writes = {"\x1b[5hhello world"},
     .rows = {"hello worl", "d"}, .cursor = {4, 12}},
    // Erasing.
    {.name = "Esc2JClearsTheWindowOnly", .writes = {"abc\x1b[2Jx"}, .rows = {"x"},
     .cursor = {3, 12}},
    {.name = "EscJShowsTheJ", .writes = {"ab\x1b[J"}, .rows = {"abJ"}, .cursor = {3, 14}},
    {.name = "Esc1JShowsTheJ", .writes = {"ab\x1b[1J"}, .rows = {"abJ"}, .cursor = {3, 14}},
    {.name = "Esc2JBlanksInTheCurrentAttribute", .writes = {"\x1b[44m\x1b[2J"}, .rows = {},
     .cursor = {3, 11}, .attributes = {{3, 11, 0x17}, {5, 20, 0x17}}},
    {.name = "ScrolledInLineTakesTheCurrentAttribute", .writes = {"\x1b[44m\n\n\n"},
     .rows = {}, .cursor = {5, 11}, .attributes = {{5, 11, 0x17}, {3, 11, 0x07}}},
    {.name = "EscKBlanksToTheRightEdge", .writes = {"abcdefghi\x1b[4D\x1b[44m\x1b[K"},
     .rows = {"abcde"}, .cursor = {3, 16},
     .attributes = {{3, 15, 0x07}, {3, 16, 0x17}, {3, 20, 0x17}}},
    // Cursor movement.
    {.name = "EscHInStatusWindowClampsTheRow", .geometry = Geometry::Status,
     .writes = {"\x1b[5;10Hxy"}, .rows = {"         xy"}, .cursor = {24, 12}},
    {.name = "EscHWithoutParametersGoesToTheWindowCorner", .writes = {"abc\r\n\x1b[Hx"},
     .rows = {"xbc"}, .cursor = {3, 12}},
    {.name = "EscfActsAsEscH", .geometry = Geometry::Main, .writes = {"\x1b[2;3fx"},
     .rows = {"", "  x"}, .cursor = {2, 4}},
    {.name = "CursorDownStopsAtTheBottom", .writes = {"\x1b[9B"}, .rows = {}, .cursor = {5, 11}},
    {.name = "CursorForwardStopsAtTheRightEdge", .writes = {"\x1b[20C"}, .rows = {},
     .cursor = {3, 20}},
    {.name = "CursorBackStopsAtTheLeftEdge", .writes = {"abc\x1b[9D"}, .rows = {"abc"},
     .cursor = {3, 11}},
    {.name = "CursorUpStopsAtTheTop", .writes = {"\n\n\x1b[9A"}, .rows = {}, .cursor = {3, 11}},
    {.name = "TextContinuesFromTheMovedCursor", .writes = {"\x1b[2B\x1b[3Cx\x1b[A\x1b[2Dy"},
     .rows = {"", "  y", "   x"}, .cursor = {4, 14}},
    {.name = "ZeroCountMovesOne", .writes = {"ab\x1b[0Dx"}, .rows = {"ax"}, .cursor = {3, 13}},
    {.name = "ParameterDigitsWrapModulo256", .geometry = Geometry::Main,
     .writes = {"\x1b[2570Cx"}, .rows = {"          x"}, .cursor = {1, 12}},
    {.name = "SaveAndRestoreCursor", .writes = {"ab\x1b[sXYZ\r\n\x1b[uQ"}, .rows = {"abQYZ"},
     .cursor = {3, 14}},
    {.name = "RestoreWithoutSaveStaysInTheWindow", .geometry = Geometry::Status,
     .writes = {"ab\x1b[ux"}, .rows = {"xb"}, .cursor = {24, 2}},
    // Rendition.
    {.name = "BrightYellowOnBlue", .writes = {"\x1b[1;33;44mA"}, .rows = {"A"}, .cursor = {3, 12},
     .attributes = {{3, 11, 0x1E}}},
    {.name = "EscMResetsTo07", .writes = {"\x1b[1;33;44m\x1b[mA"}, .rows = {"A"},
     .cursor = {3, 12}, .attributes = {{3, 11, 0x07}}},
    {.name = "NegativeOf1EIs69", .writes = {"\x1b[1;33;44m\x1b[7mA"}, .rows = {"A"},
     .cursor = {3, 12}, .attributes = {{3, 11, 0x69}}},
    // Sequences that end oddly.
    {.name = "UnknownFinalByteIsShown", .writes = {"a\x1b[5Zb"}, .rows = {"aZb"},
     .cursor = {3, 14}},
    {.name = "EscWithoutBracketDropsTheEsc", .writes = {"\x1bXy"}, .rows = {"Xy"},
     .cursor = {3, 13}},
    {.name = "SecondEscIsShown", .writes = {"\x1b\x1b[2J"}, .rows = {"\x1b[2J"},
     .cursor = {3, 15}},
    {.name = "ControlCodesActInsideASequence", .writes = {"ab\x1b[\r2Cx"}, .rows = {"abx"},
     .cursor = {3, 14}},
    {.name = "SequenceSplitAcrossWrites", .writes = {"ab\x1b", "[", "1;3", "3m", "c"},
     .rows = {"abc"}, .cursor = {3, 14}, .attributes = {{3, 12, 0x07}, {3, 13, 0x0E}}},
};
// clang-format on

class WindowWriteTest : public ::testing::TestWithParam<WriteCase> {
 protected:
  hw::fake::FakePlatform hw;
};

// Order matters: set up the screen, set the modes, take the baseline, write, then compare.
TEST_P(WindowWriteTest, ScreenCursorAndAttributes) {
  const WriteCase& c = GetParam();
  setUpScreen(hw, c.geometry);
  const Rect rect = rectOf(c.geometry);
  if (c.ansi) {
    ASSERT_EQ(windowEnableAnsi(rect.window), LowioResult::Ok);
  }
  ASSERT_EQ(windowSetWordWrap(rect.window, c.wordWrap), LowioResult::Ok);
  // Taken after the windows were blanked, so any later difference outside the rectangle comes from
  // the writes.
  const std::string before = screenImage(hw);

  for (const std::string& text : c.writes) {
    ASSERT_EQ(windowWrite(rect.window, text), LowioResult::Ok);
  }

  const WindowDump after = dumpWindow(rect.window);
  // Example: "\n\n0123456789" in Small goes down to row 5 and fills columns 11 to 20. The full row
  // wraps at once and scrolls, so the text ends in the second window row and the cursor at 5,11.
  EXPECT_EQ(withoutTrailingBlankRows(after.rows), c.rows) << after;
  EXPECT_EQ((std::array<int, 2>{after.cursorRow, after.cursorCol}), c.cursor) << after;
  const VideoMemory::Cursor hwCursor = hw.video.cursor();
  // The hardware cursor is kept apart from the window's own position and is set only after the
  // last byte, so it needs its own check.
  EXPECT_EQ((std::array<int, 2>{hwCursor.row + 1, hwCursor.col + 1}), c.cursor);
  // Example: in MovedWordKeepsItsAttributes, "worl" is written in 0x1E at columns 17 to 20 of row
  // 3. Reaching the edge moves it to row 4, columns 11 to 14, still in 0x1E; the reset then puts
  // the 'd' at column 15 in 0x07.
  for (const AttrAt& a : c.attributes) {
    EXPECT_EQ(attributeAt(rect.window, a.row, a.col), a.attribute) << "at " << a.row << "," << a.col;
  }
  // For Main and Status the two windows cover the screen between them, so here this checks that
  // the other window was left alone.
  EXPECT_TRUE(sameOutside(before, screenImage(hw), rect));
}

// The case name becomes part of the test's name, so it must be unique and made of letters, digits
// or underscores.
INSTANTIATE_TEST_SUITE_P(Cases, WindowWriteTest, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return info.param.name; });

class SplitWriteTest : public ::testing::Test {
 protected:
  // One fake serves all the runs within a test, so video memory carries over from one play to the
  // next.
  hw::fake::FakePlatform hw;

  // Writes the pieces into a fresh main window and returns the screen and
  // the final dump.
  std::pair<std::string, WindowDump> play(const std::vector<std::string_view>& pieces) {
    // Main and status line together cover the 25 rows, and both are cleared here, so each run
    // starts from the same cells whatever the last one left.
    setUpScreen(hw, Geometry::Main);
    windowEnableAnsi(1);
    for (std::string_view p : pieces) windowWrite(1, p);
    // The dump is returned as well because it holds the cursor, which the cells alone don't show.
    return {screenImage(hw), dumpWindow(1)};
  }
};

// A sequence cut anywhere, even byte by byte, means what it means whole.
TEST_F(SplitWriteTest, EverySplitPointGivesTheSameScreen) {
  // Mixes what could depend on a cut: colours, cursor moves, save and restore, word wrap switched
  // on, a count that wraps (2570 becomes 10), an unknown final byte and an ESC without a bracket.
  const std::string text =
      "\x1b[2J\x1b[1;33;44mTitle\x1b[0m\r\n\x1b[5;10Hmoved\x1b[s\x1b[3Bdown\x1b[u\x1b[7mrev"
      "\x1b[K\x1b[=7h\x1b[2570C\x1b[2Dx\x1b[5Z\x1bQ\x1b[12;40f\x1b[31;42;5mend\x1b[m";
  const auto whole = play({text});
  // Runs from 1 to size - 1, so neither piece is empty.
  for (std::size_t cut = 1; cut < text.size(); ++cut) {
    const std::string_view t(text);
    // A cut inside a sequence tests that its state is kept in the window between calls. A cut
    // inside plain text such as "Title" tests that two short runs give the same cells as one long
    // run.
    const auto split = play({t.substr(0, cut), t.substr(cut)});
    ASSERT_EQ(split.first, whole.first) << "split at byte " << cut;
    ASSERT_EQ(split.second, whole.second) << "split at byte " << cut;
  }
  std::vector<std::string_view> bytes;
  // The pieces are views into text, which has to outlive them. With one byte per write no run is
  // longer than one cell, so the whole text goes through without the grouping of bytes.
  for (std::size_t i = 0; i < text.size(); ++i) bytes.push_back(std::string_view(text).substr(i, 1));
  const auto byByte = play(bytes);
  EXPECT_EQ(byByte.first, whole.first);
  EXPECT_EQ(byByte.second, whole.second);
}

// Random bytes, rich in escape material, never take the cursor out of the
// window nor change a cell outside it.
TEST(WindowRobustnessTest, RandomBytesStayInsideTheWindow) {
  hw::fake::FakePlatform hw;
  // The fixed seed repeats the same bytes on a later run, so a reported round and write can be
  // reproduced.
  std::mt19937 rng(20261216);
  // Repeated characters are drawn more often: three ESCs and three brackets make sequences start
  // frequently.
  static constexpr char kAlphabet[] = "\x1b\x1b\x1b[[[;;=0123456789ABCDHfJKhlmsuZ \r\n\b\t\f\x07xy";
  // sizeof counts the terminating zero, so the last usable index is sizeof - 2.
  std::uniform_int_distribution<int> pick(0, sizeof kAlphabet - 2);
  std::uniform_int_distribution<int> anyByte(0, 255), length(1, 40), coin(0, 3);
  for (int round = 0; round < 200; ++round) {
    // In a one-row window any wrap also scrolls, which puts the edge handling to work far more
    // often.
    const Geometry g = round % 2 == 0 ? Geometry::Small : Geometry::OneRow;
    const Rect rect = rectOf(g);
    setUpScreen(hw, g);
    // A failed ASSERT in setUpScreen doesn't stop this test, and going on would use windows that
    // may not be defined.
    if (::testing::Test::HasFatalFailure()) return;
    windowEnableAnsi(1);
    // Together with the geometry, which alternates by round, this covers the four combinations:
    // rounds 0 and 1 wrap words, 2 and 3 don't.
    windowSetWordWrap(1, round % 4 < 2);
    // One baseline serves the whole round, because cells outside the window must never change
    // however many writes follow.
    const std::string before = screenImage(hw);
    // Nothing is reset between the writes, so a sequence left open by one runs on into the next.
    for (int write = 0; write < 20; ++write) {
      std::string text;
      // The length is drawn once, in the initializer, and then counted down.
      for (int n = length(rng); n > 0; --n) {
        // About one byte in four is drawn from the full range 0 to 255, the rest from the
        // alphabet.
        text += coin(rng) == 0 ? static_cast<char>(anyByte(rng)) : kAlphabet[pick(rng)];
      }
      ASSERT_EQ(windowWrite(1, text), LowioResult::Ok);
      const WindowDump d = dumpWindow(1);
      // The right edge is inclusive, so a cursor resting one column past it after a full row would
      // fail here.
      ASSERT_TRUE(rect.contains(d.cursorRow, d.cursorCol)) << "round " << round << " write " << write << ": " << d;
      ASSERT_TRUE(sameOutside(before, screenImage(hw), rect)) << "round " << round;
    }
  }
}

}  // namespace
}  // namespace lowio::video
