// Fuzz target for the local windows and their ANSI interpreter.
//
// Input: one option byte, then the text. Option bits 0-1 pick the window
// shape (main area, status line, a 10x3 window in mid-screen, a one-row
// window), bit 2 turns the ANSI interpreter on, bit 3 word wrap; bits 4-7
// give the length of each windowWrite (1 to 15 bytes, 15 meaning all of
// the rest at once), so sequences get split at every kind of place.
// After every write the cursor must be inside the window and every cell
// outside the window must be as it was.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "lowio/hw/fake/fake_platform.h"
#include "lowio/video/window.h"

namespace {

using lowio::hw::VideoMemory;

struct Shape {
  int window, top, left, bottom, right;
};

constexpr Shape kShapes[4] = {
    {1, 1, 1, 23, 80},
    {2, 24, 1, 25, 80},
    {1, 3, 11, 5, 20},
    {1, 10, 1, 10, 10},
};

[[noreturn]] void fail(const char* what, int row, int col) {
  std::fprintf(stderr, "window_fuzz: %s at %d,%d\n", what, row, col);
  std::abort();
}

bool inside(const Shape& s, int row, int col) {
  return row >= s.top && row <= s.bottom && col >= s.left && col <= s.right;
}

// Compares the screen row by row: whole rows outside the window, and the
// parts left and right of it on the rows it spans.
void checkOutside(const Shape& s, const std::uint8_t* before, const std::uint8_t* now) {
  constexpr std::size_t kRowBytes = VideoMemory::kColumns * 2;
  for (int row = 1; row <= VideoMemory::kRows; ++row) {
    const std::size_t base = static_cast<std::size_t>(row - 1) * kRowBytes;
    const bool spans = row >= s.top && row <= s.bottom;
    const std::size_t leftBytes = spans ? static_cast<std::size_t>(s.left - 1) * 2 : kRowBytes;
    const std::size_t rightFrom = spans ? static_cast<std::size_t>(s.right) * 2 : kRowBytes;
    if (std::memcmp(before + base, now + base, leftBytes) != 0 ||
        std::memcmp(before + base + rightFrom, now + base + rightFrom, kRowBytes - rightFrom) != 0) {
      fail("cell outside the window changed", row, 0);
    }
  }
}

void setUp(lowio::hw::fake::FakePlatform& hw, const Shape& s, std::uint8_t options) {
  lowio::windowResetAll();
  std::uint8_t* cells = hw.video.segment(VideoMemory::kColourSegment);
  for (std::size_t i = 0; i < VideoMemory::kScreenBytes; i += 2) {
    cells[i] = '.';
    cells[i + 1] = 0x07;
  }
  const Shape main = s.window == 2 ? kShapes[0] : s;
  lowio::windowDefine(1, 0, main.top, main.left, main.bottom, main.right);
  lowio::windowDefine(2, 0, kShapes[1].top, 1, kShapes[1].bottom, 80);
  if (options & 0x04) lowio::windowEnableAnsi(s.window);
  lowio::windowSetWordWrap(s.window, (options & 0x08) != 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static lowio::hw::fake::FakePlatform hw;
  if (size == 0) return 0;
  const std::uint8_t options = data[0];
  const Shape& s = kShapes[options & 0x03];
  setUp(hw, s, options);
  static std::uint8_t before[VideoMemory::kScreenBytes];
  std::memcpy(before, hw.video.segment(VideoMemory::kColourSegment), sizeof before);

  const std::size_t chunk = (options >> 4) == 15 ? size : (options >> 4) + 1;
  std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
  while (!text.empty()) {
    const std::string_view piece = text.substr(0, chunk);
    text.remove_prefix(piece.size());
    if (lowio::windowWrite(s.window, piece) != lowio::LowioResult::Ok) fail("write failed", 0, 0);
    int row = 0, col = 0;
    lowio::windowGetCursor(s.window, row, col);
    if (!inside(s, row, col)) fail("cursor outside the window", row, col);
    checkOutside(s, before, hw.video.segment(VideoMemory::kColourSegment));
  }
  return 0;
}
