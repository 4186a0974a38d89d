// Code page 437, the PC's text-mode character set, and its Unicode faces.
//
// Video memory holds one byte per cell; the PC's character generator draws
// every byte as a glyph, including the control range 01h-1Fh (smileys,
// card suits, arrows) and 7Fh (a house). The console turns each cell byte
// into the code point that looks the same, and writes it to the sysop's
// terminal in the encoding of the terminal's locale (TerminalGlyphs). Byte
// 0 draws as a blank, as on the PC. Keys typed on a Unicode keyboard go
// the other way, so "é" reaches the door as 82h.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace lowio::host {

// The code point drawn for a cell byte.
char32_t cp437ToUnicode(std::uint8_t byte);

// The byte whose glyph is `cp`: ASCII 20h-7Eh as themselves, the other
// glyphs by the table; nothing for a code point that CP437 lacks.
std::optional<std::uint8_t> unicodeToCp437(char32_t cp);

// UTF-8 encoding of one code point (appended to out).
void appendUtf8(std::string& out, char32_t cp);

// A plain-ASCII stand-in for a cell byte on a terminal that cannot show
// its glyph: itself for 20h-7Eh, accented letters as their letters (é as
// e), lines and corners as - | +, shades and blocks as #, anything else
// as ?.
char cp437ToAscii(std::uint8_t byte);

// How the sysop's terminal shows each cell byte. A caller decides which
// bytes fill the cells, so nothing written for a cell may act on the
// terminal: in a UTF-8 locale each glyph goes out as its UTF-8 sequence
// (no glyph is a control character); in any other locale a glyph goes out
// in the locale's own encoding when it has one whose bytes are all
// printable there, and as its ASCII stand-in otherwise. So a terminal of
// the ISO 8859 kind never receives a byte 80h-9Fh, which it would take for
// a C1 control (9Bh is CSI), nor a byte below 20h or 7Fh.
class TerminalGlyphs {
 public:
  // For the locale LC_CTYPE names now.
  static TerminalGlyphs forCurrentLocale();
  // UTF-8, whatever the locale.
  static TerminalGlyphs utf8();

  // The character the wide-character curses calls are given for `byte`
  // (the glyph, or its ASCII stand-in).
  wchar_t wide(std::uint8_t byte) const { return wide_[byte]; }
  // The bytes written to the terminal for `byte`.
  std::string_view bytes(std::uint8_t byte) const { return bytes_[byte]; }
  bool unicode() const { return unicode_; }

 private:
  TerminalGlyphs() = default;
  std::array<wchar_t, 256> wide_{};
  std::array<std::string, 256> bytes_;
  bool unicode_ = false;
};

// The glyphs of the locale the environment gives the program (LC_ALL,
// LC_CTYPE, LANG), the encoding of the sysop's terminal: LC_CTYPE is taken
// from the environment at the first call, and the table is made once.
const TerminalGlyphs& sysopTerminalGlyphs();

// True when every byte of `encoded` is a printable character on a
// terminal of an 8-bit or multibyte encoding other than UTF-8: none below
// 20h, none 7Fh, none 80h-9Fh.
bool printableOnAnyTerminal(std::string_view encoded);

}  // namespace lowio::host
