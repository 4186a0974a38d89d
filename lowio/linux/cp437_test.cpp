#include "lowio/linux/cp437.h"

#include <gtest/gtest.h>

#include <clocale>
#include <set>

namespace lowio::host {
namespace {

TEST(Cp437, GlyphsOfTheControlRangeAndTheUpperHalf) {
  struct Case {
    std::uint8_t byte;
    char32_t glyph;
  };
  // The samples include the edges where the lookup changes source: 1Fh, 7Fh, 80h and FFh.
  constexpr Case kCases[] = {
      {0x00, U' '},      {0x01, U'\u263A'},  // ☺
      {0x03, U'\u2665'}, {0x1F, U'\u25BC'},  // ♥ ▼
      {'A', U'A'},       {0x7F, U'\u2302'},  // ⌂
      {0x80, U'\u00C7'}, {0x82, U'\u00E9'},  // Ç é
      {0xB0, U'\u2591'}, {0xB3, U'\u2502'},  // ░ │
      {0xC9, U'\u2554'}, {0xCD, U'\u2550'},  // ╔ ═
      {0xDB, U'\u2588'}, {0xE1, U'\u00DF'},  // █ ß
      {0xFE, U'\u25A0'}, {0xFF, U'\u00A0'},  // ■ no-break space
  };
  for (const Case& c : kCases) EXPECT_EQ(cp437ToUnicode(c.byte), c.glyph) << int(c.byte);
}

TEST(Cp437, EveryByteFrom01hHasItsOwnGlyphAndMapsBack) {
  std::set<char32_t> seen;
  // Byte 0 is left out because it shares the space with 20h: its insert would clash, and the way
  // back gives 20h. From 1 on, distinct glyphs are what makes the round trip possible.
  for (int b = 1; b < 256; ++b) {
    const char32_t glyph = cp437ToUnicode(static_cast<std::uint8_t>(b));
    EXPECT_TRUE(seen.insert(glyph).second) << "duplicate glyph at byte " << b;
    EXPECT_EQ(unicodeToCp437(glyph), std::optional<std::uint8_t>(b)) << b;
  }
  EXPECT_EQ(unicodeToCp437(U'\u4E2D'), std::nullopt);
}

TEST(Cp437, Utf8Encoding) {
  std::string s;
  // The four code points take one, two, three and four bytes, so each branch of the encoder runs
  // once.
  appendUtf8(s, U'A');
  appendUtf8(s, U'\u00E9');
  appendUtf8(s, U'\u2554');
  appendUtf8(s, U'\U0001F600');
  EXPECT_EQ(s, "A\xC3\xA9\xE2\x95\x94\xF0\x9F\x98\x80");
}

TEST(Cp437, AsciiStandIns) {
  EXPECT_EQ(cp437ToAscii('x'), 'x');
  EXPECT_EQ(cp437ToAscii(0x00), ' ');
  // BAh and CDh also lie in the range that gives +, so these two lines guard the order of the
  // tests in cp437ToAscii.
  EXPECT_EQ(cp437ToAscii(0xBA), '|');
  EXPECT_EQ(cp437ToAscii(0xCD), '-');
  EXPECT_EQ(cp437ToAscii(0xC9), '+');
  EXPECT_EQ(cp437ToAscii(0xB1), '#');
  EXPECT_EQ(cp437ToAscii(0xDB), '#');
  EXPECT_EQ(cp437ToAscii(0x82), 'e');  // é
  EXPECT_EQ(cp437ToAscii(0x9B), 'c');  // ¢
  EXPECT_EQ(cp437ToAscii(0xA5), 'N');  // Ñ
  EXPECT_EQ(cp437ToAscii(0xFF), ' ');  // no-break space
  EXPECT_EQ(cp437ToAscii(0x01), '?');  // ☺
  EXPECT_EQ(cp437ToAscii(0xE3), '?');  // π
}

// UTF-8 draws every glyph, none of them a control character; the C
// locale draws every byte as one printable ASCII character.
TEST(Cp437, TerminalGlyphsAreNeverControls) {
  const TerminalGlyphs utf8 = TerminalGlyphs::utf8();
  EXPECT_TRUE(utf8.unicode());
  for (int b = 0; b < 256; ++b) {
    const auto byte = static_cast<std::uint8_t>(b);
    const char32_t glyph = cp437ToUnicode(byte);
    EXPECT_FALSE(glyph < 0x20 || (glyph >= 0x7F && glyph <= 0x9F)) << b;
    std::string encoded;
    appendUtf8(encoded, glyph);
    EXPECT_EQ(utf8.bytes(byte), encoded) << b;
    EXPECT_EQ(utf8.wide(byte), static_cast<wchar_t>(glyph)) << b;
  }
  std::setlocale(LC_CTYPE, "C");
  const TerminalGlyphs ascii = TerminalGlyphs::forCurrentLocale();
  EXPECT_FALSE(ascii.unicode());
  for (int b = 0; b < 256; ++b) {
    const auto byte = static_cast<std::uint8_t>(b);
    // ASSERT rather than EXPECT, because the next line reads the first byte.
    ASSERT_EQ(ascii.bytes(byte).size(), 1u) << b;
    EXPECT_EQ(ascii.bytes(byte)[0], cp437ToAscii(byte)) << b;
    EXPECT_EQ(ascii.wide(byte), static_cast<wchar_t>(cp437ToAscii(byte))) << b;
  }
}

TEST(Cp437, PrintableOnAnyTerminal) {
  EXPECT_TRUE(printableOnAnyTerminal("a"));
  EXPECT_TRUE(printableOnAnyTerminal("\xE9"));      // é in ISO 8859-1
  // Both bytes are above 9Fh, so neither is taken for a C1 control.
  EXPECT_TRUE(printableOnAnyTerminal("\xA4\xA2"));  // a two-byte EUC character
  EXPECT_FALSE(printableOnAnyTerminal(""));
  EXPECT_FALSE(printableOnAnyTerminal("\x9B"));    // CSI
  EXPECT_FALSE(printableOnAnyTerminal("\x80"));    // ─ in KOI8-R
  // The ESC byte alone causes the refusal; $ and B are printable.
  EXPECT_FALSE(printableOnAnyTerminal("\x1b$B"));  // a shift of ISO 2022
  EXPECT_FALSE(printableOnAnyTerminal("\x7F"));
}

}  // namespace
}  // namespace lowio::host
