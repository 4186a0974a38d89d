// The two local text windows: window 1, the main area that mirrors what
// the caller sees, and window 2, the sysop's status line.
//
// Characters go straight into video memory (lowio/hw/video_memory.h) as
// character/attribute cells; control characters move the cursor; text
// wraps and scrolls inside the window only; with ANSI enabled a small
// terminal emulator interprets escape sequences (its state survives across
// calls, so a sequence split over two writes is one sequence).
// Coordinates at this interface are 1-based whole-screen rows and columns.
#pragma once

#include <cstdint>
#include <string_view>

#include "lowio/hw/result.h"

namespace lowio {

LowioResult windowDefine(int window, int page, int top, int left, int bottom, int right);
LowioResult windowEnableAnsi(int window);
LowioResult windowDisableAnsi(int window);
LowioResult windowSetVideoSegment(int window, std::uint16_t segment);
LowioResult windowWrite(int window, std::string_view text);
LowioResult windowGetCursor(int window, int& row, int& col);
LowioResult windowSetCursor(int window, int row, int col);
LowioResult windowSetAttribute(int window, int attribute);
LowioResult windowClear(int window);
LowioResult windowSetWordWrap(int window, bool on);
LowioResult windowSetTabWidth(int window, int width);

enum class BellMode { TwoTone, Bios, Silent };
void setBellMode(BellMode mode);

// Puts both windows and the library-wide video settings back to their
// initial state (never defined). For tests, which run many cases in one
// process.
void windowResetAll();

}  // namespace lowio
