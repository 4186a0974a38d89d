/*
 * Writes text into the displayed page of video memory and keeps a plain-text form of it for the
 * log. teletypeWrite() works on a local copy of the cursor, which putCell() and lineFeed() move,
 * and stores it back once at the end. Changed cells are marked dirty, as the renderer looks at no
 * other rows.
 */
#include "lowio/linux/console_teletype.h"

#include <algorithm>

namespace lowio::host {

namespace {

using hw::VideoMemory;

struct TeletypeCursor {
  int row;
  int col;
};

// Moves to the start of the next line, scrolling the whole screen when the
// cursor is on the last row.
void lineFeed(VideoMemory& video, TeletypeCursor& at) {
  at.col = 0;
  if (at.row < VideoMemory::kRows - 1) {
    ++at.row;
    return;
  }
  video.scrollUp(video.displayedSegment(), 0, 0, 0, VideoMemory::kRows - 1, VideoMemory::kColumns - 1, 1, 0x07);
}

void putCell(VideoMemory& video, TeletypeCursor& at, std::uint8_t ch, std::uint8_t attr) {
  const std::uint16_t seg = video.displayedSegment();
  const std::size_t offset = (static_cast<std::size_t>(at.row) * VideoMemory::kColumns + at.col) * 2;
  std::uint8_t* cells = video.segment(seg);
  cells[offset] = ch;
  cells[offset + 1] = attr;
  video.markDirty(seg, offset, 2);
  // Wrapping at once keeps the column below 80, so the next offset stays inside the page. An LF
  // after exactly 80 characters therefore leaves an empty line.
  if (++at.col == VideoMemory::kColumns) lineFeed(video, at);
}

}  // namespace

int teletypeWrite(VideoMemory& video, std::string_view text, std::uint8_t attr) {
  const VideoMemory::Cursor c = video.cursor();
  // Clamping keeps a cursor parked off the screen from leading to a write outside the page.
  TeletypeCursor at{std::clamp(c.row, 0, VideoMemory::kRows - 1), std::clamp(c.col, 0, VideoMemory::kColumns - 1)};
  int bells = 0;
  for (const char byte : text) {
    const auto b = static_cast<std::uint8_t>(byte);
    switch (b) {
      case '\r': at.col = 0; break;
      case '\n': lineFeed(video, at); break;
      case '\b': at.col = std::max(0, at.col - 1); break;
      case '\a': ++bells; break;
      case '\t':
        // Column 5 goes to 8 and 8 to 16; from 72 on the result is 80, which starts a new line.
        at.col = (at.col / 8 + 1) * 8;
        if (at.col >= VideoMemory::kColumns) lineFeed(video, at);
        break;
      default: putCell(video, at, b, attr); break;
    }
  }
  video.setCursor(0, at.row, at.col);
  return bells;
}

void teletypeClear(VideoMemory& video) {
  video.scrollUp(video.displayedSegment(), 0, 0, 0, VideoMemory::kRows - 1, VideoMemory::kColumns - 1, 0, 0x07);
  video.setCursor(0, 0, 0);
}

void plainTextAppend(std::string& log, std::string_view text, const TerminalGlyphs& glyphs) {
  for (const char byte : text) {
    const auto b = static_cast<std::uint8_t>(byte);
    if (b == '\n' || b == '\t' || (b >= 0x20 && b < 0x7F)) {
      log += byte;
    } else if (b >= 0x80) {
      log += glyphs.bytes(b);
    }
  }
}

}  // namespace lowio::host
