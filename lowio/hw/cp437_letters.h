// The accented letters and currency signs of code page 437 (80h-A5h) as
// the plain ASCII letters they are built on: Ç as C, ü as u, ¢ as c, £ as
// L ... A terminal that cannot draw the glyph shows the letter instead.
// Bytes 80h-9Fh are C1 controls to a terminal of the ISO 8859 kind (9Bh is
// CSI), so text that may meet such a terminal shows them as these letters.
#pragma once

#include <cstdint>
#include <string_view>

namespace lowio::hw {

inline constexpr std::uint8_t kFirstCp437Letter = 0x80;
// clang-format off
inline constexpr std::string_view kCp437Letters =
    "CueaaaaceeeiiiAA"  // 80h: Ç ü é â ä à å ç ê ë è ï î ì Ä Å
    "EaAooouuyOUcLYPf"  // 90h: É æ Æ ô ö ò û ù ÿ Ö Ü ¢ £ ¥ ₧ ƒ
    "aiounN";           // A0h: á í ó ú ñ Ñ
// clang-format on

// The letter that stands for `byte`, or 0 when the byte is none of these.
constexpr char cp437Letter(std::uint8_t byte) {
  const std::size_t at = static_cast<std::size_t>(byte) - kFirstCp437Letter;
  return byte >= kFirstCp437Letter && at < kCp437Letters.size() ? kCp437Letters[at] : '\0';
}

// True for the bytes a terminal of the ISO 8859 kind takes as C1 controls.
constexpr bool isC1Control(std::uint8_t byte) { return byte >= 0x80 && byte <= 0x9F; }

}  // namespace lowio::hw
