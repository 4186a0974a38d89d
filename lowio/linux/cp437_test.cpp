#include "lowio/linux/cp437.h"

#include <gtest/gtest.h>

#include <set>

namespace lowio::host {
namespace {

TEST(Cp437, GlyphsOfTheControlRangeAndTheUpperHalf) {
  struct Case {
    std::uint8_t byte;
    char32_t glyph;
  };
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
  for (int b = 1; b < 256; ++b) {
    const char32_t glyph = cp437ToUnicode(static_cast<std::uint8_t>(b));
    EXPECT_TRUE(seen.insert(glyph).second) << "duplicate glyph at byte " << b;
    EXPECT_EQ(unicodeToCp437(glyph), std::optional<std::uint8_t>(b)) << b;
  }
  EXPECT_EQ(unicodeToCp437(U'\u4E2D'), std::nullopt);
}

TEST(Cp437, Utf8Encoding) {
  std::string s;
  appendUtf8(s, U'A');
  appendUtf8(s, U'\u00E9');
  appendUtf8(s, U'\u2554');
  appendUtf8(s, U'\U0001F600');
  EXPECT_EQ(s, "A\xC3\xA9\xE2\x95\x94\xF0\x9F\x98\x80");
}

TEST(Cp437, AsciiStandIns) {
  EXPECT_EQ(cp437ToAscii('x'), 'x');
  EXPECT_EQ(cp437ToAscii(0x00), ' ');
  EXPECT_EQ(cp437ToAscii(0xBA), '|');
  EXPECT_EQ(cp437ToAscii(0xCD), '-');
  EXPECT_EQ(cp437ToAscii(0xC9), '+');
  EXPECT_EQ(cp437ToAscii(0xB1), '#');
  EXPECT_EQ(cp437ToAscii(0xDB), '#');
  EXPECT_EQ(cp437ToAscii(0x82), '?');
}

}  // namespace
}  // namespace lowio::host
