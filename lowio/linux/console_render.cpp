/*
 * Works out which cells to redraw and how curses shows their attributes. diffScreen() passes each
 * dirty row inside the view to diffRow(), which updates the ShownScreen copy while it builds the
 * runs, so the caller must draw every run it gets. styleFor() and pairColours() share one pair
 * numbering and must change together.
 */
#include "lowio/linux/console_render.h"

#include <algorithm>

namespace lowio::host {

namespace {

// PC colour bits are blue = 1, green = 2, red = 4; curses numbers them
// red = 1, green = 2, blue = 4.
constexpr std::array<short, 8> kCursesColour{0, 4, 2, 6, 1, 5, 3, 7};

Cell cellAt(const std::uint8_t* page, int row, int col) {
  const std::size_t at = (static_cast<std::size_t>(row) * kScreenColumns + col) * 2;
  return Cell{page[at], page[at + 1]};
}

// Appends the runs of one row to out.
void diffRow(ShownScreen& shown, const std::uint8_t* page, int row, int columns, std::vector<DrawRun>& out) {
  // In an unknown row the copy proves nothing about the terminal, so even cells equal to it are
  // drawn.
  const bool known = (shown.knownRows >> row) & 1u;
  DrawRun* open = nullptr;
  for (int col = 0; col < columns; ++col) {
    const Cell now = cellAt(page, row, col);
    Cell& before = shown.cells[static_cast<std::size_t>(row) * kScreenColumns + col];
    if (known && before == now) {
      open = nullptr;
      continue;
    }
    before = now;
    if (open == nullptr || open->attr != now.attr) {
      out.push_back(DrawRun{row, col, now.attr, {}});
      // push_back may move the runs, so the pointer is taken afresh after each one.
      open = &out.back();
    }
    open->bytes += static_cast<char>(now.ch);
  }
  // The whole row counts as known though only `columns` cells were compared, so a wider view needs
  // a fresh ShownScreen.
  shown.knownRows |= 1u << row;
}

}  // namespace

View viewFor(int terminalRows, int terminalColumns) {
  View v;
  v.tooSmall = terminalRows < kScreenRows || terminalColumns < kScreenColumns;
  // The notice takes the last line: 24 rows leave 23, and 0 rows give -1, which the clamp raises
  // to 0.
  const int usableRows = v.tooSmall ? terminalRows - 1 : terminalRows;
  v.rows = std::clamp(usableRows, 0, kScreenRows);
  v.columns = std::clamp(terminalColumns, 0, kScreenColumns);
  return v;
}

std::string sizeNotice(int terminalRows, int terminalColumns) {
  if (!viewFor(terminalRows, terminalColumns).tooSmall) return "";
  return "Terminal is " + std::to_string(terminalColumns) + "x" + std::to_string(terminalRows) +
         "; the door needs 80x25";
}

std::vector<DrawRun> diffScreen(ShownScreen& shown, const std::uint8_t* page, std::uint32_t dirtyRows,
                                const View& view) {
  std::vector<DrawRun> runs;
  for (int row = 0; row < view.rows; ++row) {
    if ((dirtyRows >> row) & 1u) diffRow(shown, page, row, view.columns, runs);
  }
  return runs;
}

CellStyle styleFor(std::uint8_t attr, ColourDepth depth) {
  const int fg = attr & 0x0F;
  const int bg = (attr >> 4) & 0x07;
  CellStyle s;
  s.blink = (attr & 0x80) != 0;
  switch (depth) {
    case ColourDepth::Sixteen:
      // fg ^ 7 puts light grey (7) on black at pair 0.
      s.pair = static_cast<short>(bg * 16 + (fg ^ 7));
      break;
    case ColourDepth::Eight:
      s.pair = static_cast<short>(bg * 8 + ((fg & 7) ^ 7));
      s.bold = (fg & 8) != 0;
      break;
    case ColourDepth::None:
      s.bold = (fg & 8) != 0;
      s.reverse = bg != 0;
      break;
  }
  return s;
}

PairColours pairColours(short pair, ColourDepth depth) {
  if (depth == ColourDepth::Sixteen) {
    // The second XOR undoes the one in styleFor(). Attribute 1Eh has pair 1 * 16 + (14 ^ 7) = 25;
    // here 25 % 16 = 9 and 9 ^ 7 = 14 again, giving colour 3 + 8 = 11 on 4.
    const int fg = (pair % 16) ^ 7;
    const short bright = (fg & 8) ? 8 : 0;
    return {static_cast<short>(kCursesColour[fg & 7] + bright), kCursesColour[(pair / 16) & 7]};
  }
  const int fg = (pair % 8) ^ 7;
  return {kCursesColour[fg], kCursesColour[(pair / 8) & 7]};
}

int pairCount(ColourDepth depth) {
  switch (depth) {
    case ColourDepth::Sixteen: return 128;
    case ColourDepth::Eight: return 64;
    case ColourDepth::None: return 0;
  }
  return 0;
}

}  // namespace lowio::host
