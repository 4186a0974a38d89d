// The public window operations: look the window up, convert the 1-based
// screen coordinates of the interface to the 0-based ones of the record
// (here and nowhere else), act, and leave the hardware cursor at the
// window cursor.
#include "lowio/video/window.h"

#include <algorithm>
#include <span>

#include "lowio/hw/platform.h"
#include "lowio/serial/serial.h"
#include "lowio/video/window_ops.h"
#include "lowio/video/window_state.h"
#include "lowio/video/window_write.h"

namespace lowio {

namespace {

using hw::VideoMemory;
using video::Window;

// Status register of the colour CRT controller (base 3D4h + 6). Kept in
// the record for what it says about the adapter; nothing here waits on it,
// since the cells are not shared with a real display controller.
constexpr std::uint16_t kColourRetracePort = 0x3DA;
constexpr int kHighestColourPage = 3;
constexpr std::uint16_t kMonochromeEquipment = 0x30;  // bits 4-5: 80x25 mono

void detectAdapter(video::VideoSettings& v) {
  hw::Bios& bios = *hw::platform().bios;
  if ((bios.equipmentWord() & kMonochromeEquipment) == kMonochromeEquipment) {
    v.segment = VideoMemory::kMonoSegment;
    v.noRetrace = true;
  } else {
    v.segment = VideoMemory::kColourSegment;
    v.noRetrace = bios.egaPresent();  // only a plain CGA snows
  }
  v.segmentKnown = true;
}

int screenColumns() {
  const int cols = hw::platform().bios->screenColumns();
  return std::clamp(cols, 1, VideoMemory::kColumns);
}

// Stores the 1-based inclusive bounds 0-based, kept on the screen and in
// order, so no later write can reach outside the video page.
void storeBounds(Window& w, int top, int left, int bottom, int right) {
  const int lastRow = VideoMemory::kRows - 1;
  const int lastCol = w.screenColumns - 1;
  const int t = std::clamp(top - 1, 0, lastRow);
  const int l = std::clamp(left - 1, 0, lastCol);
  w.top = static_cast<std::uint8_t>(t);
  w.left = static_cast<std::uint8_t>(l);
  w.bottom = static_cast<std::uint8_t>(std::clamp(bottom - 1, t, lastRow));
  w.right = static_cast<std::uint8_t>(std::clamp(right - 1, l, lastCol));
}

LowioResult placeOnPage(Window& w, int page, const video::VideoSettings& v) {
  if (w.videoSegment == VideoMemory::kMonoSegment) {
    page = 0;  // the monochrome adapter has one page
  } else {
    if (!v.noRetrace) w.retracePort = kColourRetracePort;
    if (page < 0 || page > kHighestColourPage) return LowioResult::BadPage;
  }
  w.page = static_cast<std::uint8_t>(page);
  w.pageOffset = static_cast<std::uint16_t>(page * VideoMemory::kPageBytes);
  return LowioResult::Ok;
}

void homeCursor(Window& w) {
  w.cursorRow = w.top;
  w.cursorCol = w.left;
}

// Looks the window up after the library's one-time initialisation.
Window* enter(int window) {
  libraryInit();
  return video::findWindow(window);
}

}  // namespace

namespace video {

WindowLibrary& windowLibrary() {
  static WindowLibrary library;
  return library;
}

Window* findWindow(int window) {
  if (window < 1 || window > 2) return nullptr;
  return &windowLibrary().windows[window - 1];
}

}  // namespace video

LowioResult windowDefine(int window, int page, int top, int left, int bottom, int right) {
  Window* w = enter(window);
  if (w == nullptr) return LowioResult::BadNumber;
  video::VideoSettings& v = video::windowLibrary().video;
  if (!v.segmentKnown) detectAdapter(v);
  w->screenColumns = static_cast<std::uint16_t>(screenColumns());
  storeBounds(*w, top, left, bottom, right);
  w->videoSegment = v.segment;
  w->retracePort = 0;
  if (const LowioResult r = placeOnPage(*w, page, v); r != LowioResult::Ok) {
    // The new bounds stay; the cursor is only pulled inside them, on the
    // page the window already had.
    video::moveCursorClamped(*w, w->cursorRow, w->cursorCol);
    video::syncCursor(*w);
    return r;
  }
  homeCursor(*w);
  video::syncCursor(*w);
  return LowioResult::Ok;
}

LowioResult windowEnableAnsi(int window) {
  Window* w = enter(window);
  if (w == nullptr) return LowioResult::BadNumber;
  w->putMode = video::PutMode::Ansi;
  w->ansiState = video::kAnsiNormal;
  return LowioResult::Ok;
}

LowioResult windowDisableAnsi(int window) {
  Window* w = enter(window);
  if (w == nullptr) return LowioResult::BadNumber;
  w->putMode = video::PutMode::Plain;
  return LowioResult::Ok;
}

LowioResult windowSetVideoSegment(int window, std::uint16_t segment) {
  if (enter(window) == nullptr) return LowioResult::BadNumber;
  video::VideoSettings& v = video::windowLibrary().video;
  // Set before any detection: used as it is, no detection.
  if (!v.segmentKnown) v.noRetrace = segment == VideoMemory::kMonoSegment;
  v.segment = segment;
  v.segmentKnown = true;
  return LowioResult::Ok;
}

LowioResult windowWrite(int window, std::string_view text) {
  Window* w = enter(window);
  if (w == nullptr) return LowioResult::BadNumber;
  if (text.empty()) return LowioResult::Ok;
  if (!video::windowDefined(*w)) return LowioResult::WindowUndefined;
  video::writeText(*w, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
  return LowioResult::Ok;
}

LowioResult windowGetCursor(int window, int& row, int& col) {
  const Window* w = enter(window);
  if (w == nullptr) return LowioResult::BadNumber;
  row = w->cursorRow + 1;
  col = w->cursorCol + 1;
  return LowioResult::Ok;
}

// A window never defined has no rectangle to clamp into: the cursor
// operations leave it alone.
LowioResult windowSetCursor(int window, int row, int col) {
  Window* w = enter(window);
  if (w == nullptr) return LowioResult::BadNumber;
  if (!video::windowDefined(*w)) return LowioResult::Ok;
  video::moveCursorClamped(*w, row - 1, col - 1);
  video::syncCursor(*w);
  return LowioResult::Ok;
}

LowioResult windowSetAttribute(int window, int attribute) {
  Window* w = enter(window);
  if (w == nullptr) return LowioResult::BadNumber;
  w->attribute = static_cast<std::uint8_t>(attribute & 0xFF);
  return LowioResult::Ok;
}

LowioResult windowClear(int window) {
  Window* w = enter(window);
  if (w == nullptr) return LowioResult::BadNumber;
  if (!video::windowDefined(*w)) return LowioResult::Ok;
  video::WindowCells c = video::openCells(*w);
  video::clearWindow(c);
  video::syncCursor(*w);
  return LowioResult::Ok;
}

LowioResult windowSetWordWrap(int window, bool on) {
  Window* w = enter(window);
  if (w == nullptr) return LowioResult::BadNumber;
  w->wordWrap = on;
  return LowioResult::Ok;
}

// Widths are kept to 1..255: a tab always moves, and the field is a byte.
LowioResult windowSetTabWidth(int window, int width) {
  Window* w = enter(window);
  if (w == nullptr) return LowioResult::BadNumber;
  w->tabWidth = static_cast<std::uint8_t>(std::clamp(width, 1, 255));
  return LowioResult::Ok;
}

void setBellMode(BellMode mode) {
  libraryInit();
  video::windowLibrary().video.bellMode = mode;
}

void windowResetAll() { video::windowLibrary() = video::WindowLibrary{}; }

}  // namespace lowio
