#include "lowio/video/window_write.h"

#include <algorithm>
#include <array>

#include "lowio/video/ansi_interpreter.h"
#include "lowio/video/window_ops.h"

namespace lowio::video {

namespace {

enum class ByteKind : std::uint8_t { Text, Control, Escape };

// Control characters acted on in every put mode and every ANSI state;
// every other byte, 00h-06h, 0Bh and 0Eh-FFh included, is put as a cell.
constexpr std::uint8_t kBel = 0x07, kBs = 0x08, kHt = 0x09, kLf = 0x0A, kFf = 0x0C, kCr = 0x0D, kEsc = 0x1B;

constexpr std::array<ByteKind, 256> kByteKinds = [] {
  std::array<ByteKind, 256> t{};
  t.fill(ByteKind::Text);
  for (std::uint8_t b : {kBel, kBs, kHt, kLf, kFf, kCr}) t[b] = ByteKind::Control;
  t[kEsc] = ByteKind::Escape;
  return t;
}();

// A byte that can join a run of cells: plain text, and ESC too when the
// window has no ANSI interpreter.
bool runByte(std::uint8_t b, bool ansi) {
  const ByteKind k = kByteKinds[b];
  return k == ByteKind::Text || (k == ByteKind::Escape && !ansi);
}

void control(WindowCells& c, std::uint8_t b) {
  switch (b) {
    case kCr: carriageReturn(c.w); break;
    case kLf: lineFeed(c); break;
    case kBs: backspace(c.w); break;
    case kBel: ringBell(); break;
    case kHt: tabForward(c); break;
    case kFf: clearWindow(c); break;
    default: break;
  }
}

void moveRelative(Window& w, int rows, int cols) { moveCursorClamped(w, w.cursorRow + rows, w.cursorCol + cols); }

// Restores ESC [ s; clamped, since the saved position may lie outside this
// window (nothing saved yet means the screen's top-left corner).
void restoreCursor(Window& w) { moveCursorClamped(w, w.ansiSavedCursor >> 8, w.ansiSavedCursor & 0xFF); }

void apply(WindowCells& c, const AnsiAction& a) {
  Window& w = c.w;
  switch (a.command) {
    case AnsiCommand::Consumed: break;
    case AnsiCommand::Print: putCell(c, a.byte); break;
    case AnsiCommand::CursorUp: moveRelative(w, -a.count, 0); break;
    case AnsiCommand::CursorDown: moveRelative(w, a.count, 0); break;
    case AnsiCommand::CursorForward: moveRelative(w, 0, a.count); break;
    case AnsiCommand::CursorBack: moveRelative(w, 0, -a.count); break;
    case AnsiCommand::CursorPosition: moveCursorClamped(w, a.row, a.col); break;
    case AnsiCommand::SaveCursor: w.ansiSavedCursor = static_cast<std::uint16_t>(w.cursorRow << 8 | w.cursorCol); break;
    case AnsiCommand::RestoreCursor: restoreCursor(w); break;
    case AnsiCommand::ClearWindow: clearWindow(c); break;
    case AnsiCommand::EraseLine: eraseToRightEdge(c); break;
    case AnsiCommand::WordWrapOn: w.wordWrap = true; break;
    case AnsiCommand::WordWrapOff: w.wordWrap = false; break;
    case AnsiCommand::SelectRendition: w.attribute = applyRendition(w.attribute, ansiParameters(w)); break;
  }
}

void writeByte(WindowCells& c, std::uint8_t b) {
  if (kByteKinds[b] == ByteKind::Control) {
    control(c, b);
  } else if (c.w.putMode == PutMode::Ansi) {
    apply(c, ansiFeed(c.w, b));
  } else {
    putCell(c, b);
  }
}

// Puts the run of cell bytes at the start of `text` that fits on the
// cursor row; returns how many bytes it took (at least one).
std::size_t writeRun(WindowCells& c, std::span<const std::uint8_t> text, bool ansi) {
  const std::size_t room = static_cast<std::size_t>(c.w.right - c.w.cursorCol + 1);
  const std::size_t limit = std::min(text.size(), room);
  std::size_t n = 1;
  while (n < limit && runByte(text[n], ansi)) ++n;
  putRun(c, text.data(), n);
  return n;
}

}  // namespace

void writeText(Window& w, std::span<const std::uint8_t> text) {
  WindowCells c = openCells(w);
  const bool ansi = w.putMode == PutMode::Ansi;
  std::size_t i = 0;
  while (i < text.size()) {
    if (runByte(text[i], ansi) && (!ansi || w.ansiState == kAnsiNormal)) {
      i += writeRun(c, text.subspan(i), ansi);
    } else {
      writeByte(c, text[i]);
      ++i;
    }
  }
  syncCursor(w);
}

}  // namespace lowio::video
