// The records behind the two local windows (internal to lowio/video).
//
// Each window is a plain record: where its cells live in video memory,
// its bounds and cursor in 0-based whole-screen coordinates, its text
// attribute, and the state of its ANSI interpreter. The library-wide video
// settings (the segment new definitions use, whether retrace waits would
// be needed, the bell mode) sit beside the two windows in one record.
// The public operations in window.h are the only writers.
#pragma once

#include <array>
#include <cstdint>

#include "lowio/video/window.h"

namespace lowio::video {

enum class PutMode : std::uint8_t { Plain, Ansi };

// States of the ANSI interpreter.
enum AnsiStateCode : std::uint8_t {
  kAnsiNormal = 0,   // plain text
  kAnsiEscape = 1,   // after ESC
  kAnsiControl = 2,  // inside a control sequence (after ESC [)
};

inline constexpr int kAnsiParamCount = 10;
inline constexpr std::uint8_t kUndefinedTop = 0xFF;

struct Window {
  PutMode putMode = PutMode::Plain;
  std::uint16_t pageOffset = 0;  // page * 4096
  std::uint8_t cursorCol = 0;    // 0-based screen column
  std::uint8_t cursorRow = 0;    // 0-based screen row
  std::uint16_t videoSegment = 0;
  std::uint16_t videoOffset = 0;  // byte offset of the cursor cell
  std::uint16_t retracePort = 0;  // CGA status port, or 0 (never waited on here)
  std::uint16_t screenColumns = 80;
  std::uint8_t page = 0;
  std::uint8_t top = kUndefinedTop;  // FFh: never defined
  std::uint8_t left = 0;
  std::uint8_t bottom = 0;
  std::uint8_t right = 0;
  bool wordWrap = false;
  std::uint8_t attribute = 0x07;
  std::uint8_t tabWidth = 8;
  std::array<std::uint16_t, kAnsiParamCount> ansiParams{};
  std::uint16_t ansiSavedCursor = 0;  // row in the high byte, column in the low byte
  std::uint8_t ansiParamIndex = 0;
  std::uint8_t ansiState = kAnsiNormal;
};

inline bool windowDefined(const Window& w) { return w.top != kUndefinedTop; }

// Settings shared by both windows.
struct VideoSettings {
  bool segmentKnown = false;  // detected or set
  std::uint16_t segment = 0;
  bool noRetrace = false;
  BellMode bellMode = BellMode::TwoTone;
};

struct WindowLibrary {
  std::array<Window, 2> windows{};
  VideoSettings video{};
};

// The process-wide window library state.
WindowLibrary& windowLibrary();

// Window 1 or 2, or null for any other number.
Window* findWindow(int window);

}  // namespace lowio::video
