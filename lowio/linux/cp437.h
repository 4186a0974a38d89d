// Code page 437, the PC's text-mode character set, and its Unicode faces.
//
// Video memory holds one byte per cell; the PC's character generator draws
// every byte as a glyph, including the control range 01h-1Fh (smileys,
// card suits, arrows) and 7Fh (a house). The sysop's terminal speaks
// Unicode, so the console turns each cell byte into the code point that
// looks the same. Byte 0 draws as a blank, as on the PC. Keys typed on a
// Unicode keyboard go the other way, so "é" reaches the door as 82h.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace lowio::host {

// The code point drawn for a cell byte.
char32_t cp437ToUnicode(std::uint8_t byte);

// The byte whose glyph is `cp`: ASCII 20h-7Eh as themselves, the other
// glyphs by the table; nothing for a code point that CP437 lacks.
std::optional<std::uint8_t> unicodeToCp437(char32_t cp);

// UTF-8 encoding of one code point (appended to out).
void appendUtf8(std::string& out, char32_t cp);

// A plain-ASCII stand-in for a cell byte on a terminal that cannot show
// Unicode: itself for 20h-7Eh, lines and corners as - | +, shades and
// blocks as #, anything else as ?.
char cp437ToAscii(std::uint8_t byte);

}  // namespace lowio::host
