// A real terminal emulator (libvterm) that end-to-end tests feed with what
// a program sent, then read back as a screen: text of a row, the cursor,
// and the colours of a cell. Written against the calls that libvterm 0.1
// and 0.3 both have.
#pragma once

#include <cstdint>
#include <string>

struct VTerm;
struct VTermScreen;

namespace e2e {

class VtermScreen {
 public:
  struct CellColour {
    int fg = -1;  // palette index 0..15, -1 = default
    int bg = -1;
    bool bold = false;
    bool blink = false;
  };

  // utf8: the stream is UTF-8 (the sysop's console); otherwise 8-bit bytes
  // (a caller's terminal, where bytes 128..255 are single characters).
  VtermScreen(int rows, int cols, bool utf8);
  ~VtermScreen();
  VtermScreen(const VtermScreen&) = delete;
  VtermScreen& operator=(const VtermScreen&) = delete;

  void feed(const std::string& bytes);
  // 1-based row; trailing blanks trimmed; non-ASCII characters as UTF-8.
  std::string row(int r) const;
  std::string text() const;  // all rows joined by '\n'
  bool contains(const std::string& needle) const;
  int cursorRow() const;                    // 1-based
  int cursorCol() const;                    // 1-based
  CellColour colourAt(int r, int c) const;  // 1-based
  // The first character of the cell as a Unicode code point.
  std::uint32_t charAt(int r, int c) const;

 private:
  VTerm* vt_;
  VTermScreen* screen_;
  int rows_;
  int cols_;
};

}  // namespace e2e
