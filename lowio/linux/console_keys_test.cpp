/*
 * Checks the translation from ncurses keys to PC key strings without a terminal. FakeKeypad splits
 * the raw bytes of a terminal into CursesKey values, using a terminfo table plus
 * extraKeySequences(), and decodeKeys() turns those into strings that are compared with ext()
 * values. Other tests skip the byte stage and hand CursesKey values straight to decodeKeys() or
 * pcKeyFor().
 */
#include "lowio/linux/console_keys.h"

// Both macros have to be set before curses.h is read: the first keeps its functions from becoming
// macros with short names such as move, the second exposes the wide-character API.
#define NCURSES_NOMACROS 1
#define NCURSES_WIDECHAR 1
#include <curses.h>
#include <gtest/gtest.h>

#include <map>

namespace lowio::host {
namespace {

// The count constructor is needed because std::string("\0") would be empty. Scan codes above 127,
// such as 133 for F11, keep their byte value even where char is signed.
std::string ext(int scan) { return std::string(1, '\0') + static_cast<char>(scan); }

CursesKey ch(int c) { return CursesKey{false, c}; }
CursesKey fn(int code) { return CursesKey{true, code}; }

using Keys = std::vector<std::string>;

// A stand-in for ncurses in keypad mode: at an ESC, the longest known
// sequence that the bytes start with is one key code; anything else is one
// character per byte (these tests send ASCII only). Known sequences are the
// terminal's terminfo keys plus the extra table, as the console registers
// them.
class FakeKeypad {
 public:
  explicit FakeKeypad(std::map<std::string, int> terminfo) : known_(std::move(terminfo)) {
    // emplace leaves an existing entry alone, so the terminfo code wins when both tables hold the
    // same sequence.
    for (const ExtraKeySequence& e : extraKeySequences()) known_.emplace(std::string(e.sequence), e.keyCode);
  }

  // ESC O R becomes the single key KEY_F(3). ESC x matches no sequence and becomes two characters,
  // 27 and 'x', which decodeKeys() must join to Alt-X.
  std::vector<CursesKey> read(std::string_view bytes) const {
    std::vector<CursesKey> out;
    std::size_t i = 0;
    while (i < bytes.size()) {
      std::size_t best = 0;
      int code = 0;
      for (const auto& [seq, keyCode] : known_) {
        // Only a longer match replaces the best one, so the map's order does not matter. substr
        // stops at the end of the input, so a sequence cut short there compares unequal.
        if (seq.size() > best && bytes.substr(i, seq.size()) == seq) {
          best = seq.size();
          code = keyCode;
        }
      }
      if (best > 0) {
        out.push_back(fn(code));
        i += best;
      } else {
        out.push_back(ch(static_cast<unsigned char>(bytes[i++])));
      }
    }
    return out;
  }

 private:
  std::map<std::string, int> known_;
};

// Function keys in the terminfo entries shipped for these terminals.
const std::map<std::string, int> kXtermInfo{
    {"\x1bOP", KEY_F(1)},   {"\x1bOQ", KEY_F(2)},    {"\x1bOR", KEY_F(3)},   {"\x1bOS", KEY_F(4)},
    {"\x1b[15~", KEY_F(5)}, {"\x1b[17~", KEY_F(6)},  {"\x1b[18~", KEY_F(7)}, {"\x1b[19~", KEY_F(8)},
    {"\x1b[20~", KEY_F(9)}, {"\x1b[21~", KEY_F(10)}, {"\x1bOH", KEY_HOME},   {"\x1bOF", KEY_END},
    {"\x1b[3~", KEY_DC},    {"\x1bOA", KEY_UP},
};
const std::map<std::string, int> kScreenInfo{
    {"\x1bOP", KEY_F(1)},   {"\x1bOQ", KEY_F(2)},    {"\x1bOR", KEY_F(3)},   {"\x1bOS", KEY_F(4)},
    {"\x1b[15~", KEY_F(5)}, {"\x1b[17~", KEY_F(6)},  {"\x1b[18~", KEY_F(7)}, {"\x1b[19~", KEY_F(8)},
    {"\x1b[20~", KEY_F(9)}, {"\x1b[21~", KEY_F(10)}, {"\x1b[1~", KEY_HOME},  {"\x1b[4~", KEY_END},
};
// F1 to F5 are ESC [ [ A to E here. Under kXtermInfo they are recognised only through the extra
// table, which the "linux as xterm" case relies on.
const std::map<std::string, int> kLinuxInfo{
    {"\x1b[[A", KEY_F(1)},  {"\x1b[[B", KEY_F(2)},   {"\x1b[[C", KEY_F(3)},  {"\x1b[[D", KEY_F(4)},
    {"\x1b[[E", KEY_F(5)},  {"\x1b[17~", KEY_F(6)},  {"\x1b[18~", KEY_F(7)}, {"\x1b[19~", KEY_F(8)},
    {"\x1b[20~", KEY_F(9)}, {"\x1b[21~", KEY_F(10)}, {"\x1b[1~", KEY_HOME},  {"\x1b[4~", KEY_END},
};

struct TerminalCase {
  const char* name;
  const std::map<std::string, int>* terminfo;
  const char* f3;
  const char* f4;
  const char* f5;
  const char* f7;
  const char* f8;
  const char* f10;
};

// What each terminal sends for the sysop keys. The last two are
// mismatches: a Linux console or rxvt whose TERM says xterm.
const TerminalCase kTerminals[] = {
    {"xterm", &kXtermInfo, "\x1bOR", "\x1bOS", "\x1b[15~", "\x1b[18~", "\x1b[19~", "\x1b[21~"},
    {"tmux/screen", &kScreenInfo, "\x1bOR", "\x1bOS", "\x1b[15~", "\x1b[18~", "\x1b[19~", "\x1b[21~"},
    {"linux", &kLinuxInfo, "\x1b[[C", "\x1b[[D", "\x1b[[E", "\x1b[18~", "\x1b[19~", "\x1b[21~"},
    {"linux as xterm", &kXtermInfo, "\x1b[[C", "\x1b[[D", "\x1b[[E", "\x1b[18~", "\x1b[19~", "\x1b[21~"},
    {"rxvt as xterm", &kXtermInfo, "\x1b[13~", "\x1b[14~", "\x1b[15~", "\x1b[18~", "\x1b[19~", "\x1b[21~"},
};

TEST(ConsoleKeys, SysopKeysArriveAsPcScanCodesOnEveryTerminal) {
  for (const TerminalCase& t : kTerminals) {
    SCOPED_TRACE(t.name);
    const FakeKeypad keypad(*t.terminfo);
    auto decode = [&](std::string_view bytes) { return decodeKeys(keypad.read(bytes)); };
    // F1 to F10 are 58 plus the key's number, so F3 is 61 and F10 is 68.
    EXPECT_EQ(decode(t.f3), Keys{ext(61)});
    EXPECT_EQ(decode(t.f4), Keys{ext(62)});
    EXPECT_EQ(decode(t.f5), Keys{ext(63)});
    EXPECT_EQ(decode(t.f7), Keys{ext(65)});
    EXPECT_EQ(decode(t.f8), Keys{ext(66)});
    EXPECT_EQ(decode(t.f10), Keys{ext(68)});
    // Alt sends ESC + letter on all of them (xterm with metaSendsEscape).
    EXPECT_EQ(decode("\x1bx"), Keys{ext(45)});
    // A \x escape takes in every hex digit behind it. x and n end it, but a letter from a to f
    // would need the literal split after \x1b.
    EXPECT_EQ(decode("\x1bn"), Keys{ext(49)});
    EXPECT_EQ(decode("\x1b"), Keys{"\x1b"});
    // Keys typed quickly one after the other stay apart.
    EXPECT_EQ(decode(std::string(t.f8) + "a" + t.f3), (Keys{ext(66), "a", ext(61)}));
  }
}

TEST(ConsoleKeys, EscapeCombinesOnlyWithTheKeyRightBehindIt) {
  EXPECT_EQ(decodeKeys(std::vector{ch(27)}), Keys{"\x1b"});
  EXPECT_EQ(decodeKeys(std::vector{ch(27), ch('X')}), Keys{ext(45)});  // Alt-Shift-X
  // The parentheses around Keys keep the preprocessor from splitting the list at its comma into
  // extra macro arguments.
  EXPECT_EQ(decodeKeys(std::vector{ch(27), ch(27)}), (Keys{"\x1b", "\x1b"}));
  EXPECT_EQ(decodeKeys(std::vector{ch(27), fn(KEY_F(3))}), (Keys{"\x1b", ext(61)}));
  EXPECT_EQ(decodeKeys(std::vector{ch(27), ch('\r')}), (Keys{"\x1b", "\r"}));
  EXPECT_EQ(decodeKeys(std::vector{ch('a'), ch(27)}), (Keys{"a", "\x1b"}));
}

TEST(ConsoleKeys, AltLettersDigitsAndPunctuation) {
  // Indexed from 'a'. The codes follow the key's place on the keyboard, not the alphabet: Q, W, E,
  // R, T are 16 to 20.
  constexpr int kLetterScans[26] = {30, 48, 46, 32, 18, 33, 34, 35, 23, 36, 37, 38, 50,
                                    49, 24, 25, 16, 19, 31, 20, 22, 47, 17, 45, 21, 44};
  for (int i = 0; i < 26; ++i)
    EXPECT_EQ(decodeKeys(std::vector{ch(27), ch('a' + i)}), Keys{ext(kLetterScans[i])}) << char('a' + i);
  // Alt with the digit row has codes of its own, running from 120 for 1 to 129 for 0, so 0 comes
  // last.
  EXPECT_EQ(decodeKeys(std::vector{ch(27), ch('1')}), Keys{ext(120)});
  EXPECT_EQ(decodeKeys(std::vector{ch(27), ch('0')}), Keys{ext(129)});
  EXPECT_EQ(decodeKeys(std::vector{ch(27), ch('=')}), Keys{ext(131)});
  EXPECT_EQ(decodeKeys(std::vector{ch(27), ch(0x7F)}), Keys{ext(14)});  // Alt-Backspace
}

TEST(ConsoleKeys, SingleKeys) {
  struct Case {
    CursesKey key;
    std::string pc;
  };
  // KEY_F(13), KEY_F(25) and KEY_F(49) are how xterm-style entries number Shift-F1, Ctrl-F1 and
  // Alt-F1, hence 84, 94 and 104. Character 0 becomes an extended key because a bare NUL is the
  // prefix of one. Characters outside ASCII give their CP437 byte, or "" if CP437 lacks them.
  const Case kCases[] = {
      {fn(KEY_F(1)), ext(59)},
      {fn(KEY_F(10)), ext(68)},
      {fn(KEY_F(11)), ext(133)},
      {fn(KEY_F(12)), ext(134)},
      {fn(KEY_F(13)), ext(84)},
      {fn(KEY_F(25)), ext(94)},
      {fn(KEY_F(49)), ext(104)},
      {fn(KEY_UP), ext(72)},
      {fn(KEY_DOWN), ext(80)},
      {fn(KEY_LEFT), ext(75)},
      {fn(KEY_RIGHT), ext(77)},
      {fn(KEY_HOME), ext(71)},
      {fn(KEY_END), ext(79)},
      {fn(KEY_PPAGE), ext(73)},
      {fn(KEY_NPAGE), ext(81)},
      {fn(KEY_IC), ext(82)},
      {fn(KEY_DC), ext(83)},
      {fn(KEY_BTAB), ext(15)},
      {fn(KEY_BACKSPACE), "\b"},
      {ch(0x7F), "\b"},
      {ch(8), "\b"},
      {fn(KEY_ENTER), "\r"},
      {ch('\r'), "\r"},
      {ch('\n'), "\r"},
      {ch('a'), "a"},
      {ch('~'), "~"},
      {ch(1), "\x01"},
      {ch(0), ext(3)},
      {ch(0xE9), "\x82"},
      {ch(0x2591), "\xB0"},
      {ch(0x4E2D), ""},
      {fn(KEY_RESIZE), ""},
      {fn(KEY_MOUSE), ""},
  };
  for (const Case& c : kCases) EXPECT_EQ(pcKeyFor(c.key), c.pc) << (c.key.function ? "KEY " : "char ") << c.key.code;
}

TEST(ConsoleKeys, KeysWithoutPcMeaningVanishFromTheBatch) {
  EXPECT_EQ(decodeKeys(std::vector{ch('a'), fn(KEY_MOUSE), ch(0x4E2D), ch('b')}), (Keys{"a", "b"}));
}

TEST(ConsoleKeys, ExtraSequencesAreEscapeSequencesAndUnique) {
  std::map<std::string_view, int> seen;
  for (const ExtraKeySequence& e : extraKeySequences()) {
    // ESC plus one byte is the form of an Alt key, so an entry that short would hide one. ASSERT
    // also stops the test before sequence[0] is read from an empty view.
    ASSERT_GE(e.sequence.size(), 3u);
    EXPECT_EQ(e.sequence[0], '\x1b');
    // substr(1) leaves the ESC out of the message, so printing it does not send the terminal an
    // escape sequence.
    EXPECT_TRUE(seen.emplace(e.sequence, e.keyCode).second) << "twice: " << e.sequence.substr(1);
    EXPECT_NE(pcKeyFor(fn(e.keyCode)), "") << e.sequence.substr(1);
  }
}

}  // namespace
}  // namespace lowio::host
