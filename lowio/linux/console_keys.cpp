#include "lowio/linux/console_keys.h"

#define NCURSES_NOMACROS 1
#define NCURSES_WIDECHAR 1
#include <curses.h>

#include <array>
#include <cstdint>
#include <optional>

#include "lowio/linux/cp437.h"

namespace lowio::host {

namespace {

struct ScanEntry {
  int keyCode;
  std::uint8_t scan;
};

// KEY_* codes of extended keys and their PC scan codes. ncurses numbers the
// shifted function keys after F12 as xterm sends them: F13..F24 Shift,
// F25..F36 Ctrl, F49..F60 Alt.
// clang-format off
constexpr std::array kExtendedKeys{
    ScanEntry{KEY_F(1), 59},   ScanEntry{KEY_F(2), 60},   ScanEntry{KEY_F(3), 61},
    ScanEntry{KEY_F(4), 62},   ScanEntry{KEY_F(5), 63},   ScanEntry{KEY_F(6), 64},
    ScanEntry{KEY_F(7), 65},   ScanEntry{KEY_F(8), 66},   ScanEntry{KEY_F(9), 67},
    ScanEntry{KEY_F(10), 68},  ScanEntry{KEY_F(11), 133}, ScanEntry{KEY_F(12), 134},
    ScanEntry{KEY_F(13), 84},  ScanEntry{KEY_F(14), 85},  ScanEntry{KEY_F(15), 86},
    ScanEntry{KEY_F(16), 87},  ScanEntry{KEY_F(17), 88},  ScanEntry{KEY_F(18), 89},
    ScanEntry{KEY_F(19), 90},  ScanEntry{KEY_F(20), 91},  ScanEntry{KEY_F(21), 92},
    ScanEntry{KEY_F(22), 93},  ScanEntry{KEY_F(23), 135}, ScanEntry{KEY_F(24), 136},
    ScanEntry{KEY_F(25), 94},  ScanEntry{KEY_F(26), 95},  ScanEntry{KEY_F(27), 96},
    ScanEntry{KEY_F(28), 97},  ScanEntry{KEY_F(29), 98},  ScanEntry{KEY_F(30), 99},
    ScanEntry{KEY_F(31), 100}, ScanEntry{KEY_F(32), 101}, ScanEntry{KEY_F(33), 102},
    ScanEntry{KEY_F(34), 103}, ScanEntry{KEY_F(35), 137}, ScanEntry{KEY_F(36), 138},
    ScanEntry{KEY_F(49), 104}, ScanEntry{KEY_F(50), 105}, ScanEntry{KEY_F(51), 106},
    ScanEntry{KEY_F(52), 107}, ScanEntry{KEY_F(53), 108}, ScanEntry{KEY_F(54), 109},
    ScanEntry{KEY_F(55), 110}, ScanEntry{KEY_F(56), 111}, ScanEntry{KEY_F(57), 112},
    ScanEntry{KEY_F(58), 113}, ScanEntry{KEY_F(59), 139}, ScanEntry{KEY_F(60), 140},
    ScanEntry{KEY_UP, 72},     ScanEntry{KEY_DOWN, 80},   ScanEntry{KEY_LEFT, 75},
    ScanEntry{KEY_RIGHT, 77},  ScanEntry{KEY_HOME, 71},   ScanEntry{KEY_END, 79},
    ScanEntry{KEY_PPAGE, 73},  ScanEntry{KEY_NPAGE, 81},  ScanEntry{KEY_IC, 82},
    ScanEntry{KEY_DC, 83},     ScanEntry{KEY_A1, 71},     ScanEntry{KEY_A3, 73},
    ScanEntry{KEY_B2, 76},     ScanEntry{KEY_C1, 79},     ScanEntry{KEY_C3, 81},
    ScanEntry{KEY_BTAB, 15},   ScanEntry{KEY_SR, 72},     ScanEntry{KEY_SF, 80},
    ScanEntry{KEY_SLEFT, 75},  ScanEntry{KEY_SRIGHT, 77}, ScanEntry{KEY_SHOME, 71},
    ScanEntry{KEY_SEND, 79},   ScanEntry{KEY_SPREVIOUS, 73}, ScanEntry{KEY_SNEXT, 81},
    ScanEntry{KEY_SIC, 82},    ScanEntry{KEY_SDC, 83},
};
// clang-format on

// Scan codes of Alt + letter, a..z.
constexpr std::array<std::uint8_t, 26> kAltLetters{
    30, 48, 46, 32, 18, 33, 34, 35, 23, 36, 37, 38, 50,  // a..m
    49, 24, 25, 16, 19, 31, 20, 22, 47, 17, 45, 21, 44,  // n..z
};

struct AltEntry {
  char key;
  std::uint8_t scan;
};

// Alt + digit or punctuation on the PC keyboard.
constexpr std::array kAltOthers{
    AltEntry{'1', 120}, AltEntry{'2', 121}, AltEntry{'3', 122},   AltEntry{'4', 123}, AltEntry{'5', 124},
    AltEntry{'6', 125}, AltEntry{'7', 126}, AltEntry{'8', 127},   AltEntry{'9', 128}, AltEntry{'0', 129},
    AltEntry{'-', 130}, AltEntry{'=', 131}, AltEntry{'[', 26},    AltEntry{']', 27},  AltEntry{';', 39},
    AltEntry{'\'', 40}, AltEntry{'`', 41},  AltEntry{'\\', 43},   AltEntry{',', 51},  AltEntry{'.', 52},
    AltEntry{'/', 53},  AltEntry{'\b', 14}, AltEntry{'\x7F', 14},
};

constexpr int kEsc = 0x1B;

// Sequences terminals send that their terminfo entry may not list. ESC [
// is the Control Sequence Introducer (ECMA-48 5.4), ESC O the single shift
// SS3 (ECMA-48 8.3.144) that VT100-style keypads use in application mode.
constexpr std::array kExtraSequences{
    // F1..F4: VT100 / xterm / tmux / screen (SS3 P..S)
    ExtraKeySequence{"\x1bOP", KEY_F(1)},
    ExtraKeySequence{"\x1bOQ", KEY_F(2)},
    ExtraKeySequence{"\x1bOR", KEY_F(3)},
    ExtraKeySequence{"\x1bOS", KEY_F(4)},
    // F1..F4: VT220 / rxvt / PuTTY (CSI 11..14 ~)
    ExtraKeySequence{"\x1b[11~", KEY_F(1)},
    ExtraKeySequence{"\x1b[12~", KEY_F(2)},
    ExtraKeySequence{"\x1b[13~", KEY_F(3)},
    ExtraKeySequence{"\x1b[14~", KEY_F(4)},
    // F1..F5: Linux console (CSI [ A..E)
    ExtraKeySequence{"\x1b[[A", KEY_F(1)},
    ExtraKeySequence{"\x1b[[B", KEY_F(2)},
    ExtraKeySequence{"\x1b[[C", KEY_F(3)},
    ExtraKeySequence{"\x1b[[D", KEY_F(4)},
    ExtraKeySequence{"\x1b[[E", KEY_F(5)},
    // F5..F12: everyone (CSI n ~)
    ExtraKeySequence{"\x1b[15~", KEY_F(5)},
    ExtraKeySequence{"\x1b[17~", KEY_F(6)},
    ExtraKeySequence{"\x1b[18~", KEY_F(7)},
    ExtraKeySequence{"\x1b[19~", KEY_F(8)},
    ExtraKeySequence{"\x1b[20~", KEY_F(9)},
    ExtraKeySequence{"\x1b[21~", KEY_F(10)},
    ExtraKeySequence{"\x1b[23~", KEY_F(11)},
    ExtraKeySequence{"\x1b[24~", KEY_F(12)},
    // Cursor keys, normal (CSI A..D, ECMA-48 8.3.22 CUU ..) and application (SS3)
    ExtraKeySequence{"\x1b[A", KEY_UP},
    ExtraKeySequence{"\x1b[B", KEY_DOWN},
    ExtraKeySequence{"\x1b[C", KEY_RIGHT},
    ExtraKeySequence{"\x1b[D", KEY_LEFT},
    ExtraKeySequence{"\x1bOA", KEY_UP},
    ExtraKeySequence{"\x1bOB", KEY_DOWN},
    ExtraKeySequence{"\x1bOC", KEY_RIGHT},
    ExtraKeySequence{"\x1bOD", KEY_LEFT},
    // Home / End: xterm (CSI H / F, SS3 H / F), VT220 and Linux (CSI 1 / 4 ~), rxvt (7 / 8)
    ExtraKeySequence{"\x1b[H", KEY_HOME},
    ExtraKeySequence{"\x1bOH", KEY_HOME},
    ExtraKeySequence{"\x1b[1~", KEY_HOME},
    ExtraKeySequence{"\x1b[7~", KEY_HOME},
    ExtraKeySequence{"\x1b[F", KEY_END},
    ExtraKeySequence{"\x1bOF", KEY_END},
    ExtraKeySequence{"\x1b[4~", KEY_END},
    ExtraKeySequence{"\x1b[8~", KEY_END},
    // Editing block (CSI 2, 3, 5, 6 ~) and the Linux console's keypad 5 (CSI G)
    ExtraKeySequence{"\x1b[2~", KEY_IC},
    ExtraKeySequence{"\x1b[3~", KEY_DC},
    ExtraKeySequence{"\x1b[5~", KEY_PPAGE},
    ExtraKeySequence{"\x1b[6~", KEY_NPAGE},
    ExtraKeySequence{"\x1b[G", KEY_B2},
    ExtraKeySequence{"\x1b[E", KEY_B2},
};

std::string extended(std::uint8_t scan) { return std::string(1, '\0') + static_cast<char>(scan); }

std::optional<std::uint8_t> altScanFor(CursesKey key) {
  if (key.function) return std::nullopt;
  const int c = key.code;
  if (c >= 'a' && c <= 'z') return kAltLetters[c - 'a'];
  if (c >= 'A' && c <= 'Z') return kAltLetters[c - 'A'];
  for (const AltEntry& e : kAltOthers)
    if (c == static_cast<unsigned char>(e.key)) return e.scan;
  return std::nullopt;
}

std::string functionKey(int code) {
  if (code == KEY_BACKSPACE) return "\b";
  if (code == KEY_ENTER) return "\r";
  for (const ScanEntry& e : kExtendedKeys)
    if (e.keyCode == code) return extended(e.scan);
  return "";
}

std::string characterKey(int c) {
  if (c == 0) return extended(3);        // Ctrl-@ gives NUL 3 on the PC
  if (c == 8 || c == 0x7F) return "\b";  // Backspace, whichever byte it sends
  if (c == '\n' || c == '\r') return "\r";
  if (c > 0 && c < 0x7F) return std::string(1, static_cast<char>(c));
  if (c < 0) return "";
  if (auto byte = unicodeToCp437(static_cast<char32_t>(c))) return std::string(1, static_cast<char>(*byte));
  return "";
}

}  // namespace

std::string pcKeyFor(CursesKey key) { return key.function ? functionKey(key.code) : characterKey(key.code); }

std::vector<std::string> decodeKeys(std::span<const CursesKey> keys) {
  std::vector<std::string> out;
  for (std::size_t i = 0; i < keys.size(); ++i) {
    const bool esc = !keys[i].function && keys[i].code == kEsc;
    if (esc && i + 1 < keys.size()) {
      if (auto scan = altScanFor(keys[i + 1])) {
        out.push_back(extended(*scan));
        ++i;
        continue;
      }
    }
    std::string key = pcKeyFor(keys[i]);
    if (!key.empty()) out.push_back(std::move(key));
  }
  return out;
}

std::span<const ExtraKeySequence> extraKeySequences() { return kExtraSequences; }

}  // namespace lowio::host
