// What the sysop's terminal must draw of the door's 80x25 screen.
//
// The console keeps a copy of the cells it drew last (ShownScreen). Once per
// pass of the foreground it takes the rows that VideoMemory marked dirty
// and asks diffScreen() which cells of those rows differ from the copy; the
// answer is a list of runs (consecutive changed cells of one attribute),
// which the console then hands to ncurses. Rows that were not marked are
// not even looked at, so an idle door draws nothing.
//
// A terminal smaller than 80x25 shows the top-left part of the screen that
// fits (the View) and a one-line notice on its last line. Cells outside the
// view are neither drawn nor remembered; a resize forgets the whole copy so
// that everything is drawn again.
//
// Colours: a PC attribute is foreground (bits 0-2, bit 3 bright),
// background (bits 4-6) and blink (bit 7). styleFor() says how ncurses shows
// it on a terminal with 16, 8 or no colours.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace lowio::host {

inline constexpr int kScreenRows = 25;
inline constexpr int kScreenColumns = 80;

struct Cell {
  std::uint8_t ch = 0x20;
  std::uint8_t attr = 0x07;
  bool operator==(const Cell&) const = default;
};

struct ShownScreen {
  std::array<Cell, kScreenRows * kScreenColumns> cells{};
  std::uint32_t knownRows = 0;  // bit r: row r of `cells` is what the terminal shows
};

// The part of the door's screen that the terminal can show.
struct View {
  int rows = kScreenRows;
  int columns = kScreenColumns;
  bool tooSmall = false;  // the notice line is shown
};

// One piece of drawing: the bytes (CP437) of consecutive cells of one row
// that share an attribute.
struct DrawRun {
  int row = 0;
  int col = 0;
  std::uint8_t attr = 0;
  std::string bytes;
  bool operator==(const DrawRun&) const = default;
};

// The view for a terminal of the given size.
View viewFor(int terminalRows, int terminalColumns);

// The notice shown on a terminal smaller than 80x25 ("" when it is big
// enough).
std::string sizeNotice(int terminalRows, int terminalColumns);

// The runs to draw for the dirty rows (bit r = row r) of a page of 4000
// bytes of character/attribute pairs; updates `shown` to match.
std::vector<DrawRun> diffScreen(ShownScreen& shown, const std::uint8_t* page, std::uint32_t dirtyRows,
                                const View& view);

enum class ColourDepth { None, Eight, Sixteen };

// How one PC attribute is drawn. Colour pair p stands for a foreground and
// background (see pairColours); pair 0 is light grey on black, the
// terminal's default colours once the console has set them so.
struct CellStyle {
  short pair = 0;
  bool bold = false;
  bool blink = false;
  bool reverse = false;
  bool operator==(const CellStyle&) const = default;
};

CellStyle styleFor(std::uint8_t attr, ColourDepth depth);

// The terminal colour numbers (curses order: red = 1, blue = 4) of pair p.
struct PairColours {
  short foreground;
  short background;
};
PairColours pairColours(short pair, ColourDepth depth);
int pairCount(ColourDepth depth);

}  // namespace lowio::host
