/*
 * Text screens live in segment stores made on demand, while a row bitmask and a cursor flag record
 * what changed on the displayed one. Raw writes through segment() leave no trace until markDirty()
 * is called; scrollUp() does both itself. The take functions read and reset that state, so a
 * second consumer would miss changes.
 */
#include "lowio/hw/video_memory.h"

#include <algorithm>

namespace lowio::hw {

VideoMemory::VideoMemory() = default;

std::uint8_t* VideoMemory::segment(std::uint16_t seg) {
  // An unknown segment gets a null entry here, so even a read through charAt() creates its store.
  // The array is on the heap and is never replaced, so the pointer stays good for this object's
  // lifetime.
  auto& store = segments_[seg];
  if (!store) {
    store = std::make_unique<std::array<std::uint8_t, kSegmentBytes>>();
    for (std::size_t i = 0; i < kSegmentBytes; i += 2) {
      (*store)[i] = 0x20;
      (*store)[i + 1] = 0x07;
    }
  }
  return store->data();
}

void VideoMemory::setDisplayedSegment(std::uint16_t seg) {
  if (seg != displayed_) {
    displayed_ = seg;
    dirtyRows_ = kAllRows;
  }
}

void VideoMemory::markDirty(std::uint16_t seg, std::size_t offset, std::size_t length) {
  // A zero length must stop here, or offset + length - 1 would wrap at offset 0.
  if (seg != displayed_ || length == 0 || offset >= kScreenBytes) return;
  // Offset 150 with length 20 ends at byte 169, so rows 0 and 1 become dirty.
  const std::size_t last = std::min(offset + length - 1, kScreenBytes - 1);
  const int firstRow = static_cast<int>(offset / (kColumns * 2));
  const int lastRow = static_cast<int>(last / (kColumns * 2));
  for (int r = firstRow; r <= lastRow; ++r) dirtyRows_ |= 1u << r;
}

std::uint32_t VideoMemory::takeDirtyRows() {
  const std::uint32_t rows = dirtyRows_;
  dirtyRows_ = 0;
  return rows;
}

void VideoMemory::scrollUp(std::uint16_t seg, int page, int top, int left, int bottom, int right, int lines,
                           std::uint8_t attr) {
  top = std::clamp(top, 0, kRows - 1);
  bottom = std::clamp(bottom, 0, kRows - 1);
  left = std::clamp(left, 0, kColumns - 1);
  right = std::clamp(right, 0, kColumns - 1);
  if (top > bottom || left > right || page < 0 || page > 7) return;
  std::uint8_t* base = segment(seg) + static_cast<std::size_t>(page) * kPageBytes;
  const int height = bottom - top + 1;
  if (lines <= 0 || lines > height) lines = height;  // BIOS: 0 (or too many) clears
  const std::size_t width = static_cast<std::size_t>(right - left + 1) * 2;
  auto rowPtr = [&](int r) { return base + (static_cast<std::size_t>(r) * kColumns + left) * 2; };
  // Going top down reads each source row before it is overwritten. With rows 0 to 24 and lines =
  // 3, rows 3 to 24 move to 0 to 21 and 22 to 24 are blanked; lines = height copies nothing.
  for (int r = top; r + lines <= bottom; ++r) std::copy_n(rowPtr(r + lines), width, rowPtr(r));
  for (int r = bottom - lines + 1; r <= bottom; ++r) {
    std::uint8_t* p = rowPtr(r);
    for (std::size_t i = 0; i < width; i += 2) {
      p[i] = 0x20;
      p[i + 1] = attr;
    }
  }
  if (page == 0) {
    markDirty(seg, static_cast<std::size_t>(top) * kColumns * 2,
              static_cast<std::size_t>(bottom - top + 1) * kColumns * 2);
  }
}

void VideoMemory::setCursor(int page, int row, int col) {
  if (cursor_.page != page || cursor_.row != row || cursor_.col != col) {
    cursor_.page = page;
    cursor_.row = row;
    cursor_.col = col;
    cursorMoved_ = true;
  }
}

void VideoMemory::setCursorVisible(bool visible) {
  if (cursor_.visible != visible) {
    cursor_.visible = visible;
    cursorMoved_ = true;
  }
}

bool VideoMemory::takeCursorMoved() {
  const bool moved = cursorMoved_;
  cursorMoved_ = false;
  return moved;
}

std::uint8_t VideoMemory::charAt(std::uint16_t seg, int row, int col) {
  return segment(seg)[(static_cast<std::size_t>(row) * kColumns + col) * 2];
}

std::uint8_t VideoMemory::attrAt(std::uint16_t seg, int row, int col) {
  return segment(seg)[(static_cast<std::size_t>(row) * kColumns + col) * 2 + 1];
}

}  // namespace lowio::hw
