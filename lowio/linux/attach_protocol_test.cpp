/*
 * Checks the framing and the message codecs against each other and against damaged input. The
 * framing tests feed a FrameReader hand-built or split streams and look at what comes out and
 * whether it broke. The message tests mostly encode a value, decode it and compare, then cut,
 * extend or alter the bytes and expect std::nullopt. The last one checks what printable() leaves
 * of control bytes, high bytes and long texts.
 */
#include "lowio/linux/attach_protocol.h"

#include <gtest/gtest.h>

namespace lowio::host::attach {
namespace {

// Builds a bare length field, so a test can announce lengths that do not fit the body or that
// frame() would not write.
std::string header(std::uint32_t length) {
  std::string h;
  for (int i = 0; i < 4; ++i) h += static_cast<char>((length >> (8 * i)) & 0xFF);
  return h;
}

// Stops at the first std::nullopt, so a partial frame stays in the reader for the next feed.
std::vector<Frame> drain(FrameReader& r) {
  std::vector<Frame> out;
  while (auto f = r.next()) out.push_back(*f);
  return out;
}

TEST(AttachFraming, FramesComeOutWholeHoweverTheStreamIsSplit) {
  // Frames of 6, 5 and 7 bytes, 18 in all. The NUL key needs its explicit length, or the string
  // would end before it began.
  const std::string stream = frame(Type::Key, "a") + frame(Type::Bell) + frame(Type::Key, std::string("\0D", 2));
  // The small steps cut inside headers and between a header and its body; the last step delivers
  // everything in one feed.
  for (std::size_t step : {std::size_t{1}, std::size_t{3}, std::size_t{5}, stream.size()}) {
    FrameReader r(kMaxConsoleFrame);
    std::vector<Frame> got;
    for (std::size_t at = 0; at < stream.size(); at += step) {
      ASSERT_TRUE(r.feed(std::string_view(stream).substr(at, step)));
      for (Frame& f : drain(r)) got.push_back(f);
    }
    ASSERT_EQ(got.size(), 3u) << "step " << step;
    EXPECT_EQ(got[0].type, Type::Key);
    EXPECT_EQ(got[0].payload, "a");
    EXPECT_EQ(got[1].type, Type::Bell);
    EXPECT_EQ(got[1].payload, "");
    EXPECT_EQ(got[2].payload, std::string("\0D", 2));
  }
}

// A header that announces too much (or nothing) breaks the stream at once,
// before any of the body is waited for or kept; the reader then stays
// broken and hands out nothing, not even frames that came before it.
TEST(AttachFraming, OversizedOrEmptyFrameBreaksTheStream) {
  // Nothing at all, one byte over the limit, and the largest value the field can hold.
  for (std::uint32_t length : {std::uint32_t{0}, std::uint32_t{kMaxConsoleFrame + 1}, std::uint32_t{0xFFFFFFFF}}) {
    FrameReader r(kMaxConsoleFrame);
    // The Key frame in front is whole and valid, yet it arrives in the same feed as the bad header
    // and is lost with it.
    EXPECT_FALSE(r.feed(frame(Type::Key, "a") + header(length).substr(0, 4))) << length;
    EXPECT_TRUE(r.broken());
    EXPECT_FALSE(r.next().has_value());
    EXPECT_FALSE(r.feed(frame(Type::Key, "b")));
    EXPECT_FALSE(r.next().has_value());
  }
}

TEST(AttachFraming, FrameAtTheLimitIsTakenAndAShortOneWaits) {
  FrameReader r(8);
  // The limit covers the type byte, so 8 leaves room for 'K' and seven payload bytes.
  ASSERT_TRUE(r.feed(header(8) + "K1234567"));
  auto f = r.next();
  ASSERT_TRUE(f);
  EXPECT_EQ(f->payload, "1234567");
  // Length 5 means a type byte and four more, of which only "12" has come. Waiting for the rest
  // must not count as an error.
  ASSERT_TRUE(r.feed(header(5) + "K12"));  // two bytes short
  EXPECT_FALSE(r.next().has_value());
  EXPECT_FALSE(r.broken());
}

TEST(AttachMessages, ScreenUpdateRoundTrip) {
  ScreenUpdate u;
  u.cursor = {22, 79, false};
  // The second run has 10 cells from column 70 and so ends in the last column, 79, the furthest
  // that decodeScreen allows. Its NUL and control bytes must come back unchanged, since the codec
  // treats cells as plain data.
  u.runs = {{0, 0, 0x1E, "AB"}, {24, 70, 0x70, std::string("\x00\x1b[2J\xff\xdb\x07\x08\x0a\x0d", 10)}};
  const std::string bytes = encode(u);
  FrameReader r(kMaxDoorFrame);
  ASSERT_TRUE(r.feed(bytes));
  auto f = r.next();
  ASSERT_TRUE(f);
  ASSERT_EQ(f->type, Type::Screen);
  auto back = decodeScreen(f->payload);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->cursor, u.cursor);
  EXPECT_EQ(back->runs, u.runs);
}

// Cells that would land outside the 80x25 screen, or a payload cut short,
// are refused whole: nothing of it is drawn.
TEST(AttachMessages, ScreenUpdateOutsideTheScreenIsRefused) {
  // A valid cursor at row 0, column 0, visible, so that the cases built on it can fail only in
  // their run. In the first one column 4Eh is 78, where 2 cells are left for a run of 3.
  const std::string cursor("\x00\x00\x01", 3);
  struct Case {
    const char* what;
    std::string payload;
  } cases[] = {
      {"run past column 80", cursor + std::string("\x00\x4e\x07\x03", 4) + "abc"},
      {"row 25", cursor + std::string("\x19\x00\x07\x01", 4) + "a"},
      {"column 80", cursor + std::string("\x00\x50\x07\x01", 4) + "a"},
      {"empty run", cursor + std::string("\x00\x00\x07\x00", 4)},
      {"run cut short", cursor + std::string("\x00\x00\x07\x05", 4) + "ab"},
      {"run header cut short", cursor + std::string("\x00\x00", 2)},
      {"cursor on row 25", std::string("\x19\x00\x01", 3)},
      {"cursor flag 2", std::string("\x00\x00\x02", 3)},
      {"no cursor", std::string("\x00", 1)},
  };
  for (const Case& c : cases) EXPECT_FALSE(decodeScreen(c.payload).has_value()) << c.what;
}

TEST(AttachMessages, StatusRoundTripAndDamage) {
  Status s;
  s.node = 12;
  s.caller = "Jane Roe";
  // A negative value shows that the sign survives the unsigned 4-byte field.
  s.minutesLeft = -3;
  s.activity = "chat";
  s.since = "14:05";
  s.sysopAttached = true;
  FrameReader r(kMaxDoorFrame);
  ASSERT_TRUE(r.feed(encode(s)));
  const Frame f = *r.next();
  auto back = decodeStatus(f.payload);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->node, 12);
  EXPECT_EQ(back->caller, "Jane Roe");
  EXPECT_EQ(back->minutesLeft, -3);
  EXPECT_EQ(back->activity, "chat");
  EXPECT_EQ(back->since, "14:05");
  EXPECT_TRUE(back->sysopAttached);
  // The flag is the last byte and must be there, so every shorter prefix has to fail, wherever the
  // cut falls.
  for (std::size_t cut = 0; cut < f.payload.size(); ++cut)
    EXPECT_FALSE(decodeStatus(f.payload.substr(0, cut)).has_value()) << cut;
  EXPECT_FALSE(decodeStatus(f.payload + "x").has_value());
  // A text longer than any the door sends.
  std::string tooLong = f.payload.substr(0, 6) + std::string("\xff\xff", 2) + std::string(0xFFFF, 'x');
  // The first 6 bytes are the node and the minutes. All 65535 announced bytes are present, so the
  // caller's name is refused for exceeding kMaxText and not for lack of data.
  EXPECT_FALSE(decodeStatus(tooLong).has_value());
}

TEST(AttachMessages, HelloWelcomeKeysAndTexts) {
  FrameReader r(kMaxDoorFrame);
  // Both messages go in with one feed and come out in order. Node 300 needs both of its bytes, and
  // version 1 still decodes because the decoders leave the version to their callers.
  ASSERT_TRUE(r.feed(encode(Hello{kProtocolVersion, Role::Watcher}) + encode(Welcome{1, Role::Keyboard, 300})));
  auto hello = decodeHello(r.next()->payload);
  ASSERT_TRUE(hello);
  EXPECT_EQ(hello->wants, Role::Watcher);
  auto welcome = decodeWelcome(r.next()->payload);
  ASSERT_TRUE(welcome);
  EXPECT_EQ(welcome->node, 300);
  EXPECT_FALSE(decodeHello(std::string("\x01\x04", 2)).has_value());  // no such role
  EXPECT_FALSE(decodeHello(std::string("\x01", 1)).has_value());

  EXPECT_EQ(decodeKey("a"), "a");
  EXPECT_EQ(decodeKey(std::string("\0D", 2)), std::string("\0D", 2));
  // Empty, two bytes without a leading NUL, and three bytes in spite of one.
  for (const std::string& bad : {std::string(), std::string("ab"), std::string("\0DD", 3)})
    EXPECT_FALSE(decodeKey(bad).has_value()) << bad.size();

  EXPECT_EQ(decodeText(encodeText("Node 3 is gone.")), "Node 3 is gone.");
  // Three bytes keep the length field, which says 3, but only the "a" of the text.
  EXPECT_FALSE(decodeText(encodeText("abc").substr(0, 3)).has_value());
}

// Texts from a door (the caller's name comes from the BBS, and so from the
// caller) never carry a control sequence onto the sysop's terminal.
TEST(AttachMessages, PrintableNeutralisesControlBytes) {
  // Only the control bytes are replaced; the rest of each sequence stays as ordinary visible
  // characters.
  EXPECT_EQ(printable("Jane\x1b]0;pwned\x07\x1b[2J"), "Jane?]0;pwned??[2J");
  EXPECT_EQ(printable(std::string("a\0b\x7f\r\n", 6)), "a?b???");
  // Three input bytes become five, as each of the two glyphs takes two bytes in UTF-8.
  EXPECT_EQ(printable("\x82t\xe9", TerminalGlyphs::utf8()), "\xc3\xa9t\xce\x98");  // CP437 e-acute, Theta
  // Plain ASCII yields one byte per character, so here the size equals the number of characters
  // kept.
  EXPECT_EQ(printable(std::string(500, 'x')).size(), kMaxText);
}

}  // namespace
}  // namespace lowio::host::attach
