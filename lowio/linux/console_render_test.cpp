/*
 * Tests the redraw logic against a real VideoMemory, and the view and colour functions on their
 * own. RenderTest draws the first frame in SetUp(), so each later draw() returns only what put()
 * or a scroll has changed since. ShownScreen carries the state from one draw to the next, and the
 * expected runs are listed in row and column order.
 */
#include "lowio/linux/console_render.h"

#include <gtest/gtest.h>

#include <cstring>

#include "lowio/hw/video_memory.h"

namespace lowio::host {

// Readable runs in failure messages (found by argument-dependent lookup).
void PrintTo(const DrawRun& r, std::ostream* os) {
  *os << "{row " << r.row << ", col " << r.col << ", attr " << std::hex << int(r.attr) << std::dec << ", \"" << r.bytes
      << "\"}";
}

namespace {

using hw::VideoMemory;
constexpr std::uint16_t kSeg = VideoMemory::kColourSegment;
// Bits 0 to 24, one for each screen row.
constexpr std::uint32_t kAll = (1u << 25) - 1;

// A VideoMemory whose displayed page the terminal already shows in full.
class RenderTest : public ::testing::Test {
 protected:
  void SetUp() override { draw(); }

  // takeDirtyRows() also clears the marks, so a later draw() sees only rows marked after this one.
  std::vector<DrawRun> draw(View view = View{}) {
    return diffScreen(shown, video.segment(kSeg), video.takeDirtyRows(), view);
  }

  void put(int row, int col, std::string_view text, std::uint8_t attr) {
    std::uint8_t* cells = video.segment(kSeg);
    const std::size_t at = (static_cast<std::size_t>(row) * 80 + col) * 2;
    for (std::size_t i = 0; i < text.size(); ++i) {
      cells[at + 2 * i] = static_cast<std::uint8_t>(text[i]);
      cells[at + 2 * i + 1] = attr;
    }
    // Offset and length are in bytes, two for each cell. Text running past column 79 would go on
    // into the next row, so callers keep it within one.
    video.markDirty(kSeg, at, text.size() * 2);
  }

  VideoMemory video;
  ShownScreen shown;
};

TEST(RenderFirstFrame, DrawsEveryRowOfTheViewOnce) {
  VideoMemory video;
  ShownScreen shown;
  const auto runs = diffScreen(shown, video.segment(kSeg), video.takeDirtyRows(), View{});
  ASSERT_EQ(runs.size(), 25u);
  for (int r = 0; r < 25; ++r) EXPECT_EQ(runs[r], (DrawRun{r, 0, 0x07, std::string(80, ' ')}));
  EXPECT_EQ(shown.knownRows, kAll);
}

TEST_F(RenderTest, DrawsOnlyTheChangedCellsOfADirtyRow) {
  put(0, 0, "Hello", 0x1E);
  EXPECT_EQ(draw(), (std::vector<DrawRun>{{0, 0, 0x1E, "Hello"}}));
  EXPECT_TRUE(draw().empty()) << "nothing changed since";
}

TEST_F(RenderTest, SplitsRunsAtGapsAndAttributeChanges) {
  put(3, 10, "AB", 0x1E);
  put(3, 12, "C", 0x4F);
  put(3, 20, "D", 0x1E);
  put(7, 79, "E", 0x07);
  // C touches B but has another attribute, and D has the attribute of AB but lies beyond a gap, so
  // each starts a run of its own.
  EXPECT_EQ(draw(),
            (std::vector<DrawRun>{{3, 10, 0x1E, "AB"}, {3, 12, 0x4F, "C"}, {3, 20, 0x1E, "D"}, {7, 79, 0x07, "E"}}));
}

TEST_F(RenderTest, RewritingACellWithTheSameValueDrawsNothing) {
  put(5, 0, " ", 0x07);
  EXPECT_TRUE(draw().empty());
}

TEST_F(RenderTest, RowsNotMarkedDirtyAreNotLookedAt) {
  video.segment(kSeg)[0] = 'X';  // changed without markDirty
  EXPECT_TRUE(draw().empty());
  video.markDirty(kSeg, 0, 2);
  EXPECT_EQ(draw(), (std::vector<DrawRun>{{0, 0, 0x07, "X"}}));
}

TEST_F(RenderTest, ScrollingRedrawsTheRowsWhoseContentMoved) {
  put(22, 0, "one", 0x0E);
  put(23, 0, "two", 0x0E);
  draw();
  video.scrollUp(kSeg, 0, 0, 0, 24, 79, 1, 0x07);
  // Row 22 goes from "one" to "two", which differ in every letter and so form one run. Row 23
  // needs three blanks to wipe out the old "two".
  EXPECT_EQ(draw(), (std::vector<DrawRun>{{21, 0, 0x0E, "one"}, {22, 0, 0x0E, "two"}, {23, 0, 0x07, "   "}}));
}

TEST_F(RenderTest, CellsOutsideASmallViewAreNeitherDrawnNorRemembered) {
  put(0, 70, "0123456789", 0x07);
  put(24, 0, "status", 0x70);
  ShownScreen afterResize;             // a resize forgets what was shown
  const View small = viewFor(24, 75);  // 23 rows of 75 columns fit
  // SetUp() has used up the first marks and put() marked only rows 0 and 24, so kAll is passed to
  // ask for the full redraw.
  const auto runs = diffScreen(afterResize, video.segment(kSeg), kAll, small);
  ASSERT_EQ(runs.size(), 23u);
  // The text has the attribute of the blanks before it, so the row stays one run, cut after column
  // 74.
  EXPECT_EQ(runs[0], (DrawRun{0, 0, 0x07, std::string(70, ' ') + "01234"}));
  for (const DrawRun& r : runs) EXPECT_EQ(r.bytes.size(), 75u);
  EXPECT_EQ(afterResize.knownRows, (1u << 23) - 1);
}

TEST(RenderView, SizesAndNotice) {
  struct Case {
    int rows, cols;
    View view;
    const char* notice;
  };
  // Sizes are given as rows, columns, but the notice prints columns first. At 25x79 all rows would
  // fit, yet one goes to the notice; a single row leaves none for the screen.
  const Case kCases[] = {
      {25, 80, {25, 80, false}, ""},
      {50, 132, {25, 80, false}, ""},
      {24, 80, {23, 80, true}, "Terminal is 80x24; the door needs 80x25"},
      {25, 79, {24, 79, true}, "Terminal is 79x25; the door needs 80x25"},
      {1, 10, {0, 10, true}, "Terminal is 10x1; the door needs 80x25"},
      {0, 0, {0, 0, true}, "Terminal is 0x0; the door needs 80x25"},
  };
  for (const Case& c : kCases) {
    const View v = viewFor(c.rows, c.cols);
    EXPECT_EQ(v.rows, c.view.rows) << c.rows << "x" << c.cols;
    EXPECT_EQ(v.columns, c.view.columns) << c.rows << "x" << c.cols;
    EXPECT_EQ(v.tooSmall, c.view.tooSmall) << c.rows << "x" << c.cols;
    EXPECT_EQ(sizeNotice(c.rows, c.cols), c.notice);
  }
}

TEST(RenderStyle, BrightYellowOnBlue) {
  // curses colours: yellow 3, blue 4; the bright yellow of 16 colours is 11.
  const CellStyle eight = styleFor(0x1E, ColourDepth::Eight);
  EXPECT_TRUE(eight.bold);
  EXPECT_EQ(pairColours(eight.pair, ColourDepth::Eight).foreground, 3);
  EXPECT_EQ(pairColours(eight.pair, ColourDepth::Eight).background, 4);
  const CellStyle sixteen = styleFor(0x1E, ColourDepth::Sixteen);
  EXPECT_FALSE(sixteen.bold);
  EXPECT_EQ(pairColours(sixteen.pair, ColourDepth::Sixteen).foreground, 11);
  EXPECT_EQ(pairColours(sixteen.pair, ColourDepth::Sixteen).background, 4);
}

TEST(RenderStyle, LightGreyOnBlackIsTheDefaultPair) {
  // CellStyle{} is pair 0 with no flags. Without the XOR by 7 in styleFor() this attribute would
  // get pair 7.
  EXPECT_EQ(styleFor(0x07, ColourDepth::Eight), CellStyle{});
  EXPECT_EQ(styleFor(0x07, ColourDepth::Sixteen), CellStyle{});
}

TEST(RenderStyle, EveryAttributeGetsAPairOfItsOwnColours) {
  // Written out again here, so that a wrong entry in the renderer's own table makes the test fail.
  constexpr short kCurses[8] = {0, 4, 2, 6, 1, 5, 3, 7};
  // The counter is an int because a std::uint8_t would wrap from 255 to 0 and never end the loop.
  for (int a = 0; a < 256; ++a) {
    const int fg = a & 0x0F, bg = (a >> 4) & 7;
    const CellStyle e = styleFor(static_cast<std::uint8_t>(a), ColourDepth::Eight);
    ASSERT_LT(e.pair, pairCount(ColourDepth::Eight));
    EXPECT_EQ(pairColours(e.pair, ColourDepth::Eight).foreground, kCurses[fg & 7]) << a;
    EXPECT_EQ(pairColours(e.pair, ColourDepth::Eight).background, kCurses[bg]) << a;
    EXPECT_EQ(e.bold, (fg & 8) != 0) << a;
    EXPECT_EQ(e.blink, (a & 0x80) != 0) << a;
    const CellStyle s = styleFor(static_cast<std::uint8_t>(a), ColourDepth::Sixteen);
    ASSERT_LT(s.pair, pairCount(ColourDepth::Sixteen));
    EXPECT_EQ(pairColours(s.pair, ColourDepth::Sixteen).foreground, kCurses[fg & 7] + (fg & 8)) << a;
    EXPECT_EQ(pairColours(s.pair, ColourDepth::Sixteen).background, kCurses[bg]) << a;
  }
}

TEST(RenderStyle, WithoutColoursABackgroundShowsReversed) {
  EXPECT_EQ(styleFor(0x70, ColourDepth::None), (CellStyle{0, false, false, true}));
  // 8Fh has the blink bit, a bright foreground and background 0, hence bold and blink but no
  // reverse.
  EXPECT_EQ(styleFor(0x8F, ColourDepth::None), (CellStyle{0, true, true, false}));
}

}  // namespace
}  // namespace lowio::host
