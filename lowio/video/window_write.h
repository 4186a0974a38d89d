// The body of windowWrite: walks the text byte by byte, handling the
// control characters, the put mode (plain or through the ANSI
// interpreter) and wrapping. Runs of ordinary bytes that fit on the
// cursor row are written in one go, which is where nearly all the time
// goes; the hardware cursor is set once at the end.
#pragma once

#include <cstdint>
#include <span>

#include "lowio/video/window_state.h"

namespace lowio::video {

// Writes `text` into the defined window `w` at its cursor.
void writeText(Window& w, std::span<const std::uint8_t> text);

}  // namespace lowio::video
