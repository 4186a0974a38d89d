#include "lowio/linux/cp437.h"

#include <langinfo.h>

#include <array>
#include <climits>
#include <clocale>
#include <cstring>
#include <cwchar>

#include "lowio/hw/cp437_letters.h"

namespace lowio::host {

namespace {

// Glyphs of the control range 00h-1Fh (byte 0 draws as a blank).
// clang-format off
constexpr std::array<char32_t, 32> kLowGlyphs{
    U' ',     U'\u263A', U'\u263B', U'\u2665', U'\u2666', U'\u2663', U'\u2660', U'\u2022',
    U'\u25D8', U'\u25CB', U'\u25D9', U'\u2642', U'\u2640', U'\u266A', U'\u266B', U'\u263C',
    U'\u25BA', U'\u25C4', U'\u2195', U'\u203C', U'\u00B6', U'\u00A7', U'\u25AC', U'\u21A8',
    U'\u2191', U'\u2193', U'\u2192', U'\u2190', U'\u221F', U'\u2194', U'\u25B2', U'\u25BC',
};
// clang-format on

// Glyphs of 80h-FFh: accented letters, box drawing, blocks, Greek and maths.
// clang-format off
constexpr std::array<char32_t, 128> kHighGlyphs{
    // 80h
    U'\u00C7', U'\u00FC', U'\u00E9', U'\u00E2', U'\u00E4', U'\u00E0', U'\u00E5', U'\u00E7',
    U'\u00EA', U'\u00EB', U'\u00E8', U'\u00EF', U'\u00EE', U'\u00EC', U'\u00C4', U'\u00C5',
    // 90h
    U'\u00C9', U'\u00E6', U'\u00C6', U'\u00F4', U'\u00F6', U'\u00F2', U'\u00FB', U'\u00F9',
    U'\u00FF', U'\u00D6', U'\u00DC', U'\u00A2', U'\u00A3', U'\u00A5', U'\u20A7', U'\u0192',
    // A0h
    U'\u00E1', U'\u00ED', U'\u00F3', U'\u00FA', U'\u00F1', U'\u00D1', U'\u00AA', U'\u00BA',
    U'\u00BF', U'\u2310', U'\u00AC', U'\u00BD', U'\u00BC', U'\u00A1', U'\u00AB', U'\u00BB',
    // B0h
    U'\u2591', U'\u2592', U'\u2593', U'\u2502', U'\u2524', U'\u2561', U'\u2562', U'\u2556',
    U'\u2555', U'\u2563', U'\u2551', U'\u2557', U'\u255D', U'\u255C', U'\u255B', U'\u2510',
    // C0h
    U'\u2514', U'\u2534', U'\u252C', U'\u251C', U'\u2500', U'\u253C', U'\u255E', U'\u255F',
    U'\u255A', U'\u2554', U'\u2569', U'\u2566', U'\u2560', U'\u2550', U'\u256C', U'\u2567',
    // D0h
    U'\u2568', U'\u2564', U'\u2565', U'\u2559', U'\u2558', U'\u2552', U'\u2553', U'\u256B',
    U'\u256A', U'\u2518', U'\u250C', U'\u2588', U'\u2584', U'\u258C', U'\u2590', U'\u2580',
    // E0h
    U'\u03B1', U'\u00DF', U'\u0393', U'\u03C0', U'\u03A3', U'\u03C3', U'\u00B5', U'\u03C4',
    U'\u03A6', U'\u0398', U'\u03A9', U'\u03B4', U'\u221E', U'\u03C6', U'\u03B5', U'\u2229',
    // F0h
    U'\u2261', U'\u00B1', U'\u2265', U'\u2264', U'\u2320', U'\u2321', U'\u00F7', U'\u2248',
    U'\u00B0', U'\u2219', U'\u00B7', U'\u221A', U'\u207F', U'\u00B2', U'\u25A0', U'\u00A0',
};
// clang-format on

constexpr char32_t kHouse = U'\u2302';  // 7Fh

}  // namespace

// The tests run upwards, so each index fits its array: 1Fh is the last of the 32 low glyphs, and
// 80h-FFh become 0-127. For example C9h gives index 49h, which holds U+2554.
char32_t cp437ToUnicode(std::uint8_t byte) {
  if (byte < 0x20) return kLowGlyphs[byte];
  if (byte < 0x7F) return byte;
  if (byte == 0x7F) return kHouse;
  return kHighGlyphs[byte - 0x80];
}

std::optional<std::uint8_t> unicodeToCp437(char32_t cp) {
  if (cp >= 0x20 && cp < 0x7F) return static_cast<std::uint8_t>(cp);
  if (cp == kHouse) return 0x7F;
  for (std::size_t i = 0; i < kHighGlyphs.size(); ++i)
    if (kHighGlyphs[i] == cp) return static_cast<std::uint8_t>(0x80 + i);
  // Entry 0 is left out because it is a space, which has already been returned as 20h. Real
  // control codes such as U+000D are not in the array, so they end as nullopt.
  for (std::size_t i = 1; i < kLowGlyphs.size(); ++i)
    if (kLowGlyphs[i] == cp) return static_cast<std::uint8_t>(i);
  return std::nullopt;
}

void appendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    // U+2554 splits into 2h, 15h and 14h, giving E2 95 94.
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

char cp437ToAscii(std::uint8_t byte) {
  if (byte >= 0x20 && byte < 0x7F) return static_cast<char>(byte);
  if (byte == 0 || byte == 0xFF) return ' ';  // a blank and a no-break space
  // Letters are looked up before the range tests below, so whatever has a letter never reaches the
  // line, block or ? cases.
  if (const char letter = hw::cp437Letter(byte); letter != '\0') return letter;
  if (byte == 0xB3 || byte == 0xBA) return '|';
  if (byte == 0xC4 || byte == 0xCD) return '-';
  // BAh, C4h and CDh lie inside this range too, so the straight lines must be tested first or they
  // would come out as +.
  if (byte >= 0xB4 && byte <= 0xDA) return '+';
  if ((byte >= 0xB0 && byte <= 0xB2) || (byte >= 0xDB && byte <= 0xDF)) return '#';
  return '?';
}

bool printableOnAnyTerminal(std::string_view encoded) {
  for (const char c : encoded) {
    const auto b = static_cast<std::uint8_t>(c);
    // Refusing bytes below 20h also refuses ESC, and with it encodings that switch character sets
    // by escape sequences.
    if (b < 0x20 || b == 0x7F || hw::isC1Control(b)) return false;
  }
  // An empty encoding is refused as well, since the cell would then send nothing and the rest of
  // the row would shift left.
  return !encoded.empty();
}

TerminalGlyphs TerminalGlyphs::utf8() {
  TerminalGlyphs g;
  g.unicode_ = true;
  // The counter is an int because a std::uint8_t would wrap from 255 to 0 and the loop would not
  // end.
  for (int b = 0; b < 256; ++b) {
    const char32_t glyph = cp437ToUnicode(static_cast<std::uint8_t>(b));
    g.wide_[b] = static_cast<wchar_t>(glyph);
    appendUtf8(g.bytes_[b], glyph);
  }
  return g;
}

const TerminalGlyphs& sysopTerminalGlyphs() {
  static const TerminalGlyphs glyphs = [] {
    // A C program starts in the "C" locale, so without this call the environment's encoding would
    // not be seen. It runs once, with the static's initialisation; later locale changes leave the
    // table as it is.
    std::setlocale(LC_CTYPE, "");
    return TerminalGlyphs::forCurrentLocale();
  }();
  return glyphs;
}

TerminalGlyphs TerminalGlyphs::forCurrentLocale() {
  const char* codeset = nl_langinfo(CODESET);
  // UTF-8 has to branch off before the byte check below: its continuation bytes are 80h-BFh, so a
  // glyph such as E2 95 94 would be refused and drawn as +.
  if (codeset != nullptr && std::strcmp(codeset, "UTF-8") == 0) return utf8();
  TerminalGlyphs g;
  for (int b = 0; b < 256; ++b) {
    const auto byte = static_cast<std::uint8_t>(b);
    const auto glyph = static_cast<wchar_t>(cp437ToUnicode(byte));
    char encoded[MB_LEN_MAX];
    // A fresh state for each glyph makes its bytes stand alone, whatever cell was drawn before it.
    std::mbstate_t state{};
    const std::size_t n = std::wcrtomb(encoded, glyph, &state);
    // wcrtomb returns (size_t)-1 for a glyph the locale lacks. That must be tested first, as n is
    // then no usable length for the view.
    if (n != static_cast<std::size_t>(-1) && printableOnAnyTerminal(std::string_view(encoded, n))) {
      g.wide_[b] = glyph;
      g.bytes_[b].assign(encoded, n);
    } else {
      const char stand = cp437ToAscii(byte);
      g.wide_[b] = static_cast<wchar_t>(stand);
      g.bytes_[b].assign(1, stand);
    }
  }
  return g;
}

}  // namespace lowio::host
