// Ready-made output routines on top of the output path: plain text with
// @ codes, highlighted text, line lists that a key can stop, and rainbow
// text.
#include <algorithm>
#include <array>
#include <string>

#include "door/core/door_session.h"
#include "door/prompts/prompts.h"
#include "door/terminal/codes.h"
#include "door/terminal/keys.h"
#include "door/terminal/output.h"

namespace door {

namespace {

// The colour that follows colour n in printRainbow: the letter at position
// n of this text, minus 'A'. Colours 9..14 cycle 9, 11, 10, 14, 12, 13.
constexpr std::string_view kRainbow = "ABCDEFGHILOKNJMP";

int nextRainbowColour(int colour) {
  if (colour < 0 || colour > 15) return colour;
  return kRainbow[static_cast<std::size_t>(colour)] - 'A';
}

bool oneOf(char c, std::string_view set) { return set.find(c) != std::string_view::npos; }

// The class colour of one character of printHighlighted; `colour` is the
// colour of the character before, kept when no class fits.
int highlightColour(char c, int base, bool& inBracket, int colour) {
  if (oneOf(c, "{(<[")) {
    inBracket = true;
    return 15;
  }
  if (oneOf(c, "})>]")) {
    inBracket = false;
    return 15;
  }
  if (oneOf(c, ":!$*&+=")) return 14;
  if (c >= 'A' && c <= 'Z') return base == 11 ? 14 : 11;
  if (c >= 'a' && c <= 'z') return base == 10 ? 13 : 10;
  if (c >= '0' && c <= '9') return base == 12 ? 9 : 12;
  if (inBracket) return 13;
  return colour;
}

// Stop keys of printLines: blank, Ctrl-K, Ctrl-X.
bool stopKey(const std::string& key) {
  return key.size() == 1 && (key[0] == ' ' || key[0] == '\x0b' || key[0] == '\x18');
}

}  // namespace

void printPlain(std::string_view text, int lineEnds) {
  emitText(indentedText(text));
  if (lineEnds > 0) newLines(lineEnds);
}

// Shows text literally (no @ codes), each character in the colour of its
// class; with graphics every character goes out behind its colour's
// sequence.
void printHighlighted(std::string_view text, int baseColour, int lineEnds) {
  int colour = 0, previous = 0;
  bool inBracket = false;
  std::string seq;
  for (char c : text) {
    if (c != ' ') colour = highlightColour(c, baseColour, inBracket, colour);
    if (colour != previous) {
      seq = setColor(colour, terminal().currentBackground);
      previous = colour;
    }
    const std::string_view one(&c, 1);
    localWrite(one, 0);
    sendRemote(seq + std::string(one));
  }
  if (lineEnds > 0) newLines(lineEnds);
}

void printLines(const std::vector<std::string>& lines, int centre, int count) {
  const int n = std::min<int>(count, static_cast<int>(lines.size()));
  for (int i = 0; i < n; ++i) {
    if (centre == 1) centerText(lines[static_cast<std::size_t>(i)]);
    printPlain(lines[static_cast<std::size_t>(i)], 0);
    std::string key = localKey();
    if (key.empty()) key = readRemoteKey();
    if (stopKey(key)) return;
    newLines(1);
  }
}

// Each character through printText on its own, so @ codes are shown as
// the characters they are.
void printRainbow(std::string_view text, int bell, int lineEnds, int startColour) {
  int colour = startColour;
  for (char c : text) {
    colour = nextRainbowColour(colour);
    printText(std::string_view(&c, 1), 0, 0, colour);
  }
  if (lineEnds > 0) newLines(lineEnds);
  if (bell == 1) beep();
}

void printLiteral(std::string_view text, int colour, int lineEnds) {
  std::string shown(text);
  for (char& c : shown) {
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7F) c = '?';
  }
  printText("", 0, 0, colour);  // the colour on both screens, the time check, the status line
  localWrite(shown, 0);
  sendRemote(shown);
  if (lineEnds > 0) newLines(lineEnds);
}

}  // namespace door
