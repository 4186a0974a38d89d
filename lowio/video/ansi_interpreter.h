// The small ANSI terminal interpreter of a local window.
//
// A pure state machine over the ANSI fields of one window record
// (ansiState, ansiParams, ansiParamIndex): it takes one byte at a time,
// keeps its state in the record between calls (so a sequence split over
// two writes is one sequence), and answers with an action for the window
// layer to carry out: put a byte, move the cursor, erase, change the
// attribute. It does no I/O and touches nothing but those fields.
//
// The control characters CR, LF, BS, BEL, TAB and FF never reach it: the
// window layer handles them first, in any state.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "lowio/video/window_state.h"

namespace lowio::video {

enum class AnsiCommand : std::uint8_t {
  Consumed,        // the byte belongs to a sequence; nothing to do
  Print,           // put `byte` plainly at the cursor
  CursorUp,        // by `count` rows, stopping at the window's top
  CursorDown,      // by `count` rows, stopping at the bottom
  CursorForward,   // by `count` columns, stopping at the right edge
  CursorBack,      // by `count` columns, stopping at the left edge
  CursorPosition,  // to (`row`, `col`), 0-based screen coordinates, unclamped
  SaveCursor,
  RestoreCursor,
  ClearWindow,  // as FF: blank the window, cursor to its top-left corner
  EraseLine,    // blank from the cursor to the right edge
  WordWrapOn,
  WordWrapOff,
  SelectRendition,  // attribute = applyRendition(attribute, parameters)
};

struct AnsiAction {
  AnsiCommand command = AnsiCommand::Consumed;
  std::uint8_t byte = 0;  // Print
  int count = 0;          // cursor moves
  int row = 0;            // CursorPosition
  int col = 0;
};

// Feeds one byte (never CR, LF, BS, BEL, TAB or FF) to the interpreter of
// window `w`.
AnsiAction ansiFeed(Window& w, std::uint8_t byte);

// The parameters of the sequence just ended, first to current.
inline std::span<const std::uint16_t> ansiParameters(const Window& w) {
  return {w.ansiParams.data(), static_cast<std::size_t>(w.ansiParamIndex) + 1};
}

// ANSI colour number (0 black, 1 red, 2 green, 3 yellow, 4 blue, 5 magenta,
// 6 cyan, 7 white) to PC colour number (bit 0 blue, bit 1 green, bit 2 red).
inline constexpr std::array<std::uint8_t, 8> kAnsiToPcColour = {0, 4, 2, 6, 1, 5, 3, 7};

// SGR, ECMA-48 8.3.117: the PC attribute byte after applying `params` in
// order to `attribute`.
constexpr std::uint8_t applyRendition(std::uint8_t attribute, std::span<const std::uint16_t> params) {
  unsigned a = attribute;
  for (const std::uint16_t p : params) {
    if (p == 0) {
      a = 0x07;  // default rendition
    } else if (p == 1) {
      a |= 0x08;  // bold: the bright bit
    } else if (p == 2) {
      a &= ~0x08u;  // faint: back to normal intensity
    } else if (p == 4) {
      a = (a & ~0x07u) | 0x01;  // underline shows as blue, as on a colour card
    } else if (p == 5) {
      a |= 0x80;  // blink
    } else if (p == 7) {
      a = (a & 0x88) | ((a & 0x07) << 4) | ((a & 0x70) >> 4);  // negative image
    } else if (p == 8) {
      a = 0x00;  // concealed
    } else if (p >= 30 && p <= 37) {
      a = (a & ~0x07u) | kAnsiToPcColour[p - 30];
    } else if (p >= 40 && p <= 47) {
      a = (a & ~0x70u) | (kAnsiToPcColour[p - 40] << 4);
    }
  }
  return static_cast<std::uint8_t>(a);
}

}  // namespace lowio::video
