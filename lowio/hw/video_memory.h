// Text video memory and the BIOS video services that act on it.
//
// A segment (B800h colour, B000h monochrome, or a multitasker's shadow
// buffer) is a 32 KB store of character/attribute byte pairs laid out as
// PC text video memory: cell (row, col) of page p sits at byte
// p * 4096 + (row * 80 + col) * 2, attribute in the byte after it. Window
// code writes cells straight into this store and marks what it touched;
// the sysop's console (lowio/linux) repaints only the dirty rows of the
// displayed page, once per pass of the foreground. Nothing here draws.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>

namespace lowio::hw {

class VideoMemory {
 public:
  static constexpr int kColumns = 80;
  static constexpr int kRows = 25;
  static constexpr std::size_t kPageBytes = 4096;
  static constexpr std::size_t kSegmentBytes = 8 * kPageBytes;
  static constexpr std::size_t kScreenBytes = kColumns * kRows * 2;  // 4000
  static constexpr std::uint16_t kColourSegment = 0xB800;
  static constexpr std::uint16_t kMonoSegment = 0xB000;

  struct Cursor {
    int page = 0;
    int row = 0;  // 0-based
    int col = 0;  // 0-based
    bool visible = true;
  };

  VideoMemory();

  // The byte store of a segment; created blank (20h on 07h) on first use.
  std::uint8_t* segment(std::uint16_t seg);

  // Which segment's page 0 the sysop's console shows.
  std::uint16_t displayedSegment() const { return displayed_; }
  void setDisplayedSegment(std::uint16_t seg);

  // Writers call this after changing bytes [offset, offset + length) of a
  // segment. Rows of the displayed page that overlap become dirty.
  void markDirty(std::uint16_t seg, std::size_t offset, std::size_t length);
  void markAllDirty() { dirtyRows_ = kAllRows; }
  // Bit r set = screen row r (0-based) changed since the last call.
  std::uint32_t takeDirtyRows();
  bool anyDirty() const { return dirtyRows_ != 0 || cursorMoved_; }

  // BIOS scroll-window-up (INT 10h function 06h) over the inclusive
  // 0-based rectangle of a page: lines = 0 clears it. New lines are blanks
  // in attr.
  void scrollUp(std::uint16_t seg, int page, int top, int left, int bottom, int right, int lines, std::uint8_t attr);

  // Hardware cursor (INT 10h function 02h and the cursor-shape hide/show).
  void setCursor(int page, int row, int col);
  void setCursorVisible(bool visible);
  Cursor cursor() const { return cursor_; }
  // True once after the cursor moved or changed visibility.
  bool takeCursorMoved();

  // Reads one cell of page 0 of a segment (tests, the console renderer).
  std::uint8_t charAt(std::uint16_t seg, int row, int col);
  std::uint8_t attrAt(std::uint16_t seg, int row, int col);

 private:
  static constexpr std::uint32_t kAllRows = (1u << kRows) - 1;
  std::map<std::uint16_t, std::unique_ptr<std::array<std::uint8_t, kSegmentBytes>>> segments_;
  std::uint16_t displayed_ = kColourSegment;
  std::uint32_t dirtyRows_ = kAllRows;
  Cursor cursor_;
  bool cursorMoved_ = true;
};

}  // namespace lowio::hw
