// A readable dump of a window for tests: the text of its rows (window
// columns only, trailing blanks trimmed), its cursor and its attribute.
// Reads the video store and the window record; changes nothing.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

namespace lowio::video {

struct WindowDump {
  std::vector<std::string> rows;  // top to bottom of the window
  int cursorRow = 0;              // 1-based screen coordinates
  int cursorCol = 0;
  std::uint8_t attribute = 0;

  bool operator==(const WindowDump&) const = default;
};

// Window 1 or 2; an empty dump for any other number or an undefined window.
WindowDump dumpWindow(int window);

// Character and attribute of a cell of the window's page, 1-based screen
// coordinates.
std::uint8_t charAt(int window, int row, int col);
std::uint8_t attributeAt(int window, int row, int col);

// Text of a whole screen row (1-based) of page 0 of `segment`, trimmed.
std::string screenRow(std::uint16_t segment, int row);

std::ostream& operator<<(std::ostream& os, const WindowDump& d);
// GoogleTest prints failing dumps with this.
inline void PrintTo(const WindowDump& d, std::ostream* os) { *os << d; }

}  // namespace lowio::video
