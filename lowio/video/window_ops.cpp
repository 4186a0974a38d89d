#include "lowio/video/window_ops.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "lowio/hw/platform.h"

namespace lowio::video {

namespace {

using hw::VideoMemory;

constexpr std::uint8_t kBlank = ' ';
constexpr std::size_t kRowBytes = VideoMemory::kColumns * 2;

std::uint8_t* cellAt(WindowCells& c, int row, int col) {
  return c.page + (static_cast<std::size_t>(row) * VideoMemory::kColumns + col) * 2;
}

void markCells(WindowCells& c, int row, int col, std::size_t count) {
  c.video.markDirty(c.w.videoSegment, cellOffset(c.w, row, col), count * 2);
}

void blankCells(WindowCells& c, int row, int col, std::size_t count) {
  std::uint8_t* p = cellAt(c, row, col);
  const std::uint8_t attr = c.w.attribute;
  for (std::size_t i = 0; i < count; ++i) {
    p[2 * i] = kBlank;
    p[2 * i + 1] = attr;
  }
  markCells(c, row, col, count);
}

// Word wrap looks back from the column left of the edge to the second
// column of the window; the first column is never a break point.
int findBreakSpace(WindowCells& c) {
  const Window& w = c.w;
  const std::uint8_t* row = cellAt(c, w.cursorRow, 0);
  for (int col = w.right - 1; col > w.left; --col) {
    if (row[col * 2] == kBlank) return col;
  }
  return -1;
}

// Moves the word after the space at column `space` (up to the right edge)
// to the start of the next line. The cells are taken aside before the line
// feed: on the bottom row the feed scrolls them up (out of a one-row window
// altogether), so they are put back from the copy, not from the screen.
void moveWordToNextLine(WindowCells& c, int space) {
  Window& w = c.w;
  const int length = w.right - space;
  std::array<std::uint8_t, kRowBytes> word{};
  std::memcpy(word.data(), cellAt(c, w.cursorRow, space + 1), length * 2u);
  blankCells(c, w.cursorRow, space + 1, length);
  w.cursorCol = w.left;
  lineFeed(c);
  std::memcpy(cellAt(c, w.cursorRow, w.left), word.data(), length * 2u);
  markCells(c, w.cursorRow, w.left, length);
  w.cursorCol = static_cast<std::uint8_t>(w.left + length);
}

// A cell was just written in the right-hand column: the line wraps at once,
// so the cursor never rests beyond the window.
void wrapAtEdge(WindowCells& c, std::uint8_t written) {
  if (c.w.wordWrap && written != kBlank) {
    const int space = findBreakSpace(c);
    if (space >= 0) {
      moveWordToNextLine(c, space);
      return;
    }
  }
  c.w.cursorCol = c.w.left;
  lineFeed(c);
}

void scrollWindowUp(WindowCells& c, int lines) {
  const Window& w = c.w;
  c.video.scrollUp(w.videoSegment, w.page, w.top, w.left, w.bottom, w.right, lines, w.attribute);
}

}  // namespace

WindowCells openCells(Window& w) {
  hw::VideoMemory& video = *hw::platform().video;
  return {w, video, video.segment(w.videoSegment) + w.pageOffset};
}

std::size_t cellOffset(const Window& w, int row, int col) {
  return w.pageOffset + (static_cast<std::size_t>(row) * VideoMemory::kColumns + col) * 2;
}

void syncCursor(Window& w) {
  w.videoOffset = static_cast<std::uint16_t>(cellOffset(w, w.cursorRow, w.cursorCol));
  hw::platform().video->setCursor(w.page, w.cursorRow, w.cursorCol);
}

void putRun(WindowCells& c, const std::uint8_t* text, std::size_t n) {
  Window& w = c.w;
  std::uint8_t* p = cellAt(c, w.cursorRow, w.cursorCol);
  const std::uint8_t attr = w.attribute;
  for (std::size_t i = 0; i < n; ++i) {
    p[2 * i] = text[i];
    p[2 * i + 1] = attr;
  }
  markCells(c, w.cursorRow, w.cursorCol, n);
  w.cursorCol = static_cast<std::uint8_t>(w.cursorCol + n);
  if (w.cursorCol > w.right) wrapAtEdge(c, text[n - 1]);
}

// CR, ECMA-48 8.3.15.
void carriageReturn(Window& w) { w.cursorCol = w.left; }

// LF, ECMA-48 8.3.74: the column stays; the bottom row scrolls the window.
void lineFeed(WindowCells& c) {
  Window& w = c.w;
  if (w.cursorRow < w.bottom) {
    ++w.cursorRow;
  } else {
    scrollWindowUp(c, 1);
  }
}

// BS, ECMA-48 8.3.5: moves left without erasing, never past the left edge.
void backspace(Window& w) {
  if (w.cursorCol > w.left) --w.cursorCol;
}

// HT, ECMA-48 8.3.60: to the next tab stop, every tabWidth columns from the
// window's left edge; past the right edge it starts the next line.
void tabForward(WindowCells& c) {
  Window& w = c.w;
  const int width = std::max<int>(w.tabWidth, 1);
  const int next = w.left + ((w.cursorCol - w.left) / width + 1) * width;
  if (next > w.right) {
    w.cursorCol = w.left;
    lineFeed(c);
  } else {
    w.cursorCol = static_cast<std::uint8_t>(next);
  }
}

// FF, ECMA-48 8.3.51, and ESC [ 2 J: blank the window, home the cursor.
void clearWindow(WindowCells& c) {
  scrollWindowUp(c, 0);
  c.w.cursorRow = c.w.top;
  c.w.cursorCol = c.w.left;
}

// EL, ECMA-48 8.3.41: blanks from the cursor to the right edge.
void eraseToRightEdge(WindowCells& c) {
  const Window& w = c.w;
  blankCells(c, w.cursorRow, w.cursorCol, static_cast<std::size_t>(w.right - w.cursorCol + 1));
}

void moveCursorClamped(Window& w, int row, int col) {
  w.cursorRow = static_cast<std::uint8_t>(std::clamp<int>(row, w.top, w.bottom));
  w.cursorCol = static_cast<std::uint8_t>(std::clamp<int>(col, w.left, w.right));
}

// BEL, ECMA-48 8.3.3.
void ringBell() {
  hw::Platform& p = hw::platform();
  switch (windowLibrary().video.bellMode) {
    case BellMode::TwoTone: p.speaker->bell(hw::Speaker::Kind::TwoTone); break;
    case BellMode::Bios: p.speaker->bell(hw::Speaker::Kind::BiosBell); break;
    case BellMode::Silent: break;
  }
}

}  // namespace lowio::video
