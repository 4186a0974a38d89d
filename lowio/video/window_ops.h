// Operations on one window record and the cells it owns.
//
// Cells live in the video store (lowio/hw/video_memory.h) as PC text
// memory: 80 character/attribute pairs per row, pages 4096 bytes apart.
// Every operation here keeps the cursor inside the window's rectangle and
// touches no cell outside it: writing a cell in the right-hand column wraps
// at once (plain or word wrap), a line feed on the bottom row scrolls the
// window's rectangle only. Each write marks the bytes it changed dirty, one
// call per run or row, so the sysop's console repaints only those rows.
// The hardware cursor is not moved here; syncCursor() does that once per
// public operation.
#pragma once

#include <cstddef>
#include <cstdint>

#include "lowio/hw/video_memory.h"
#include "lowio/video/window_state.h"

namespace lowio::video {

// A window together with its page of video memory, for the length of one
// public operation.
struct WindowCells {
  Window& w;
  hw::VideoMemory& video;
  std::uint8_t* page;  // the window's segment plus pageOffset
};

WindowCells openCells(Window& w);

// Byte offset of a cell in the window's segment, page included.
std::size_t cellOffset(const Window& w, int row, int col);

// Recomputes videoOffset from the cursor and puts the hardware cursor there.
void syncCursor(Window& w);

// Writes `n` bytes (1 <= n <= right - cursorCol + 1) at the cursor in the
// current attribute and advances; the last one may wrap the line.
void putRun(WindowCells& c, const std::uint8_t* text, std::size_t n);
inline void putCell(WindowCells& c, std::uint8_t ch) { putRun(c, &ch, 1); }

void carriageReturn(Window& w);
void lineFeed(WindowCells& c);
void backspace(Window& w);
void tabForward(WindowCells& c);
void clearWindow(WindowCells& c);
void eraseToRightEdge(WindowCells& c);

// Cursor to (row, col), 0-based screen coordinates, clamped into the window.
void moveCursorClamped(Window& w, int row, int col);

// Sounds the bell in the library-wide bell mode.
void ringBell();

}  // namespace lowio::video
