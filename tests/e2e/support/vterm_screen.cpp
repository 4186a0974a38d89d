/*
 * Feeds a program's output to libvterm and reads back the resulting screen as text, colours and
 * cursor position. Rows and columns count from 1 for callers and from 0 in libvterm, so each
 * accessor converts. The screen object belongs to the VTerm it was obtained from, and freeing that
 * frees both.
 */
#include "tests/e2e/support/vterm_screen.h"

#include "lowio/linux/cp437.h"

extern "C" {
#include <vterm.h>
}

namespace e2e {

namespace {

int paletteIndex(const VTermColor& c, bool isFg) {
  // The default flag comes first because a default colour also carries an indexed or RGB value.
  if (isFg ? VTERM_COLOR_IS_DEFAULT_FG(&c) : VTERM_COLOR_IS_DEFAULT_BG(&c)) return -1;
  if (VTERM_COLOR_IS_INDEXED(&c)) return c.indexed.idx;
  return -2;  // an RGB colour; tests here only use the 16 indexed ones
}

}  // namespace

VtermScreen::VtermScreen(int rows, int cols, bool utf8) : rows_(rows), cols_(cols) {
  vt_ = vterm_new(rows, cols);
  vterm_set_utf8(vt_, utf8 ? 1 : 0);
  screen_ = vterm_obtain_screen(vt_);
  vterm_screen_reset(screen_, 1);
}

VtermScreen::~VtermScreen() { vterm_free(vt_); }

void VtermScreen::feed(const std::string& bytes) {
  // libvterm keeps its parser state between calls, so an escape sequence split over two reads is
  // still understood.
  if (!bytes.empty()) vterm_input_write(vt_, bytes.data(), bytes.size());
}

// Returns UTF-8 without trailing blanks, so byte offsets match columns only while the text is
// ASCII. A wide character fills two cells, and its second is skipped.
std::string VtermScreen::row(int r) const {
  std::string out;
  std::size_t keep = 0;
  for (int c = 0; c < cols_; ++c) {
    VTermScreenCell cell;
    vterm_screen_get_cell(screen_, VTermPos{r - 1, c}, &cell);
    const std::uint32_t cp = cell.chars[0] == 0 ? ' ' : cell.chars[0];
    lowio::host::appendUtf8(out, cp);
    if (cp != ' ') keep = out.size();
    if (cell.width == 2) ++c;
  }
  out.resize(keep);
  return out;
}

std::string VtermScreen::text() const {
  std::string all;
  for (int r = 1; r <= rows_; ++r) {
    all += row(r);
    all += '\n';
  }
  return all;
}

bool VtermScreen::contains(const std::string& needle) const { return text().find(needle) != std::string::npos; }

int VtermScreen::cursorRow() const {
  VTermPos pos;
  vterm_state_get_cursorpos(vterm_obtain_state(vt_), &pos);
  return pos.row + 1;
}

int VtermScreen::cursorCol() const {
  VTermPos pos;
  vterm_state_get_cursorpos(vterm_obtain_state(vt_), &pos);
  return pos.col + 1;
}

VtermScreen::CellColour VtermScreen::colourAt(int r, int c) const {
  VTermScreenCell cell;
  vterm_screen_get_cell(screen_, VTermPos{r - 1, c - 1}, &cell);
  CellColour out;
  out.fg = paletteIndex(cell.fg, true);
  out.bg = paletteIndex(cell.bg, false);
  out.bold = cell.attrs.bold;
  out.blink = cell.attrs.blink;
  return out;
}

std::uint32_t VtermScreen::charAt(int r, int c) const {
  VTermScreenCell cell;
  vterm_screen_get_cell(screen_, VTermPos{r - 1, c - 1}, &cell);
  // An empty cell gives 0 here, where row() shows a space.
  return cell.chars[0];
}

}  // namespace e2e
