/*
 * Reads cells and cursor state back from video memory, so tests can compare a window as text.
 * dumpWindow() walks the window's rectangle row by row through windowRow() and cell(), which adds
 * the page-inclusive cellOffset() to the segment's start. charAt() and attributeAt() read one cell
 * the same way, while screenRow() asks the video store directly and needs no window record.
 */
#include "lowio/video/window_dump.h"

#include <cstdio>

#include "lowio/hw/platform.h"
#include "lowio/video/window_ops.h"
#include "lowio/video/window_state.h"

namespace lowio::video {

namespace {

std::string trimRight(std::string s) {
  const std::size_t end = s.find_last_not_of(' ');
  // An all-blank string has no match and is erased from 0; otherwise the +1 keeps the last
  // non-blank character.
  s.erase(end == std::string::npos ? 0 : end + 1);
  return s;
}

const std::uint8_t* cell(const Window& w, int row0, int col0) {
  return hw::platform().video->segment(w.videoSegment) + cellOffset(w, row0, col0);
}

std::string windowRow(const Window& w, int row0) {
  std::string text;
  for (int col = w.left; col <= w.right; ++col) text += static_cast<char>(*cell(w, row0, col));
  return trimRight(std::move(text));
}

}  // namespace

WindowDump dumpWindow(int window) {
  const Window* w = findWindow(window);
  if (w == nullptr || !windowDefined(*w)) return {};
  WindowDump d;
  for (int row = w->top; row <= w->bottom; ++row) d.rows.push_back(windowRow(*w, row));
  d.cursorRow = w->cursorRow + 1;
  d.cursorCol = w->cursorCol + 1;
  d.attribute = w->attribute;
  return d;
}

std::uint8_t charAt(int window, int row, int col) {
  const Window* w = findWindow(window);
  // A cell is two bytes, character then attribute, hence [0] here and [1] in attributeAt().
  // Coordinates aren't clamped to the window.
  return w == nullptr ? 0 : cell(*w, row - 1, col - 1)[0];
}

std::uint8_t attributeAt(int window, int row, int col) {
  const Window* w = findWindow(window);
  return w == nullptr ? 0 : cell(*w, row - 1, col - 1)[1];
}

std::string screenRow(std::uint16_t segment, int row) {
  hw::VideoMemory& video = *hw::platform().video;
  std::string text;
  for (int col = 0; col < hw::VideoMemory::kColumns; ++col) {
    text += static_cast<char>(video.charAt(segment, row - 1, col));
  }
  return trimRight(std::move(text));
}

std::ostream& operator<<(std::ostream& os, const WindowDump& d) {
  char attr[8];
  std::snprintf(attr, sizeof attr, "%02Xh", d.attribute);
  os << "cursor " << d.cursorRow << "," << d.cursorCol << " attribute " << attr << "\n";
  for (std::size_t i = 0; i < d.rows.size(); ++i) os << "  |" << d.rows[i] << "|\n";
  return os;
}

}  // namespace lowio::video
