// The interpreter alone: bytes in, actions out, no screen.
#include "lowio/video/ansi_interpreter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace lowio::video {
namespace {

// Renders an action as a short string, so the cases can list expected results as text. Each
// command shows only the fields that belong to it: CursorPosition gives its 0-based row and
// column, the four moves give their count.
std::string describe(const AnsiAction& a) {
  switch (a.command) {
    case AnsiCommand::Consumed: return "consumed";
    case AnsiCommand::Print: return "print " + std::string(1, static_cast<char>(a.byte));
    case AnsiCommand::CursorUp: return "up " + std::to_string(a.count);
    case AnsiCommand::CursorDown: return "down " + std::to_string(a.count);
    case AnsiCommand::CursorForward: return "forward " + std::to_string(a.count);
    case AnsiCommand::CursorBack: return "back " + std::to_string(a.count);
    case AnsiCommand::CursorPosition: return "position " + std::to_string(a.row) + "," + std::to_string(a.col);
    case AnsiCommand::SaveCursor: return "save";
    case AnsiCommand::RestoreCursor: return "restore";
    case AnsiCommand::ClearWindow: return "clear";
    case AnsiCommand::EraseLine: return "erase line";
    case AnsiCommand::WordWrapOn: return "wrap on";
    case AnsiCommand::WordWrapOff: return "wrap off";
    case AnsiCommand::SelectRendition: return "rendition";
  }
  // Reached only by a value outside the enumerators above. With no default case, a compiler can
  // warn when a new command has no string.
  return "?";
}

// Every action other than "consumed" that the bytes produce.
std::vector<std::string> feed(Window& w, const std::string& bytes) {
  std::vector<std::string> out;
  for (const char c : bytes) {
    // The state lives in `w`, so a second feed() on the same window carries on a sequence the
    // first left open.
    const AnsiAction a = ansiFeed(w, static_cast<std::uint8_t>(c));
    if (a.command != AnsiCommand::Consumed) out.push_back(describe(a));
  }
  return out;
}

// `bytes` becomes a std::string when passed to feed(), so a case ends at its first NUL and can't
// contain one.
struct FeedCase {
  const char* bytes;
  std::vector<std::string> actions;
};

// Parameters are 1-based and a missing or zero one counts as 1: ESC [ ; 5 f gives row 1, column 5,
// hence 0,4. An unknown final byte is printed and ends the sequence.
TEST(AnsiInterpreterTest, SequencesGiveTheirActions) {
  const std::vector<FeedCase> cases = {
      {"ab", {"print a", "print b"}},
      {"\x1b[3;4H", {"position 2,3"}},
      {"\x1b[;5f", {"position 0,4"}},
      {"\x1b[H", {"position 0,0"}},
      {"\x1b[A\x1b[0B\x1b[7C\x1b[12D", {"up 1", "down 1", "forward 7", "back 12"}},
      {"\x1b[2570C", {"forward 10"}},  // (257 mod 256) * 10 + 0
      {"\x1b[99999A", {"up 159"}},     // 2319, then (2319 mod 256) * 10 + 9
      {"\x1b[2J", {"clear"}},
      {"\x1b[J\x1b[1J\x1b[0J", {"print J", "print J", "print J"}},
      {"\x1b[K\x1b[2K", {"erase line", "erase line"}},
      {"\x1b[=7h\x1b[7h\x1b[5h", {"wrap on", "wrap on"}},
      {"\x1b[l\x1b[7l", {"wrap off", "wrap off"}},
      {"\x1b[s\x1b[u", {"save", "restore"}},
      {"\x1b[5Z", {"print Z"}},
      {"\x1bXy", {"print X", "print y"}},
      {"\x1b\x1b[2J", {"print \x1b", "print [", "print 2", "print J"}},
      {"\x1b[1;2", {}},  // unfinished: waits for more
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    // A fresh window for each case, so an unfinished sequence can't leak into the next.
    Window w;
    EXPECT_EQ(feed(w, cases[i].bytes), cases[i].actions) << "case " << i;
  }
}

TEST(AnsiInterpreterTest, ParametersStopAtTheTenth) {
  Window w;
  feed(w, "\x1b[1;2;3;4;5;6;7;8;9;10;11;12");
  // The index is 0-based, so 9 is the tenth slot; further separators leave it there.
  EXPECT_EQ(w.ansiParamIndex, 9);
  EXPECT_EQ(w.ansiParams[8], 9);
  // 10, then the digits of 11 and 12 appended to it: 101, 1011, 2431, 1272.
  EXPECT_EQ(w.ansiParams[9], 1272);
  // The final byte arrives in a separate call and still closes the sequence. The parameters stay
  // in the record afterwards, which is what lets the caller read them for the rendition.
  EXPECT_EQ(feed(w, "m"), std::vector<std::string>{"rendition"});
  EXPECT_EQ(ansiParameters(w).size(), 10u);
}

// If 5 and 6 were left over, the bare H would report 4,5 instead of the home position.
TEST(AnsiInterpreterTest, EscapeClearsTheParametersOfTheLastSequence) {
  Window w;
  feed(w, "\x1b[5;6H");
  EXPECT_EQ(feed(w, "\x1b[H"), std::vector<std::string>{"position 0,0"});
}

// Whatever the state, every byte leads to one of the three states.
TEST(AnsiInterpreterTest, EveryByteInEveryStateIsHandled) {
  for (const std::uint8_t state : {kAnsiNormal, kAnsiEscape, kAnsiControl}) {
    for (int b = 0; b < 256; ++b) {
      Window w;
      w.ansiState = state;
      const AnsiAction a = ansiFeed(w, static_cast<std::uint8_t>(b));
      // The states are numbered 0 to 2 with kAnsiControl the highest, so one upper bound covers
      // them; a new state above it would need this check changed.
      EXPECT_LE(w.ansiState, kAnsiControl);
      if (a.command == AnsiCommand::Print) {
        EXPECT_EQ(a.byte, b);
      }
    }
  }
}

struct RenditionCase {
  std::uint8_t from;
  std::vector<std::uint16_t> params;
  std::uint8_t to;
};

// Traced for the first case: 1 turns 07h into 0Fh, 33 puts PC colour 6 in the low bits for 0Eh,
// and 44 puts PC colour 1 in bits 4-6 for 1Eh. Unsupported parameters must leave the attribute as
// it was.
TEST(AnsiInterpreterTest, RenditionToPcAttribute) {
  const std::vector<RenditionCase> cases = {
      {0x07, {1, 33, 44}, 0x1E},  // bright yellow on blue
      {0x1E, {0}, 0x07},
      {0x1E, {7}, 0x69},  // foreground and background swap, bright kept
      {0x9E, {7}, 0xE9},  // blink kept too
      {0x0F, {2}, 0x07},
      {0x1E, {4}, 0x19},  // underline shows blue
      {0x07, {5}, 0x87},
      {0x1E, {8}, 0x00},
      {0x07, {8, 31}, 0x04},  // in order: conceal, then red
      {0x07, {3, 6, 9, 38, 48, 99}, 0x07},
      {0x00, {30, 41}, 0x40},
      {0x00, {31, 32, 33, 34, 35, 36, 37}, 0x07},
      {0x00, {40}, 0x00},
      {0x00, {42}, 0x20},
      {0x00, {43}, 0x60},
      {0x00, {45}, 0x50},
      {0x00, {46}, 0x30},
      {0x00, {47}, 0x70},
  };
  for (const RenditionCase& c : cases) {
    // The int cast prints the attribute as a number, since a uint8_t would stream as a character.
    // front() needs at least one parameter in every case.
    EXPECT_EQ(applyRendition(c.from, c.params), c.to) << "from " << int(c.from) << " first param " << c.params.front();
  }
}

TEST(AnsiInterpreterTest, ColourMapFollowsThePcBitOrder) {
  // ANSI red (1) is PC red (4), ANSI blue (4) is PC blue (1), and so on.
  for (std::uint16_t ansi = 0; ansi < 8; ++ansi) {
    const std::uint8_t pc = kAnsiToPcColour[ansi];
    // The two numberings mirror each other: bits 0 and 2 trade places and green stays in bit 1.
    // Yellow, ANSI 3 (011), becomes PC 6 (110).
    EXPECT_EQ(pc & 1, (ansi >> 2) & 1);
    EXPECT_EQ((pc >> 1) & 1, (ansi >> 1) & 1);
    EXPECT_EQ((pc >> 2) & 1, ansi & 1);
  }
}

}  // namespace
}  // namespace lowio::video
