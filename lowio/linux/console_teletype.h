// The local console's teletype output, as DOS wrote it to the screen.
//
// Start-up messages and the LOCAL log-on questions are written before the
// door's windows are in use. On the sysop's terminal they go into the
// displayed page of video memory at the hardware cursor, like the PC's
// teletype service: printable bytes are put in the given colour and move
// the cursor, CR returns, LF (alone or after CR) starts the next line,
// BS steps back without erasing, TAB goes to the next multiple of 8, and a
// line end on row 25 scrolls the whole screen up.
//
// The same text is also kept as plain text (plainTextAppend) and printed on
// stderr when the console gives the terminal back, so a message that ended
// the program is still there to read after the full-screen view is gone.
// Without a terminal that plain text goes straight to stderr.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "lowio/hw/video_memory.h"
#include "lowio/linux/cp437.h"

namespace lowio::host {

// Writes text at the hardware cursor of the displayed page; returns the
// number of BEL bytes seen (the caller sounds the bell).
int teletypeWrite(hw::VideoMemory& video, std::string_view text, std::uint8_t attr);

// Clears the displayed page (blanks on light grey) and homes the cursor.
void teletypeClear(hw::VideoMemory& video);

// Appends text to a plain-text log: LF ends a line, CR is dropped (so CR LF
// and LF both give one "\n"), TAB is kept, other control bytes are dropped,
// bytes 80h-FFh become their CP437 glyph as the terminal shows it.
void plainTextAppend(std::string& log, std::string_view text, const TerminalGlyphs& glyphs);

}  // namespace lowio::host
