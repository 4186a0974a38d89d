#include "door/terminal/output.h"

#include <algorithm>
#include <array>
#include <string>

#include "door/core/door_session.h"
#include "door/terminal/codes.h"
#include "door/terminal/status.h"
#include "lowio/hw/platform.h"
#include "lowio/video/window.h"

namespace door {

namespace {

// PC colour 0..7 -> ANSI colour number (SGR 30..37, ECMA-48 8.3.117).
constexpr std::array<int, 8> kAnsiColour{30, 34, 32, 36, 31, 35, 33, 37};

// ED 2, erase in display, the whole screen (ECMA-48 8.3.39), and CUP
// without parameters, the cursor to row 1, column 1 (ECMA-48 8.3.21).
constexpr std::string_view kEraseDisplay = "\x1b[2J";
constexpr std::string_view kCursorHome = "\x1b[H";

// Sends a control sequence to the caller unless the caller has no graphics.
void sendGraphics(std::string_view seq) {
  if (session().graphicsMode != 0) sendRemote(seq);
}

// A full clear homes the cursor on ANSI-BBS terminals but leaves it where
// it was on xterm and its kin (PuTTY, Windows Terminal, libvterm), so the
// text that follows a clear would start mid-screen there. An ANSI caller
// therefore gets a cursor home after every full clear; where the clear
// homes already it changes nothing. The local window homes on the clear.
void homeAfterClear() {
  if (session().graphicsMode == 1) sendRemote(kCursorHome);
}

void emitCharacters(std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const std::string_view one = text.substr(i, 1);
    sendRemote(one);
    localWrite(one, 0);
    if (text.substr(0, i + 1).ends_with(kEraseDisplay)) homeAfterClear();
  }
}

void emitToken(const CodeToken& t) {
  const TerminalState& term = terminal();
  switch (t.kind) {
    case CodeKind::Text: emitCharacters(t.text); break;
    case CodeKind::Blink:  // SGR 5, slow blink (ECMA-48 8.3.117)
      localSetColor(term.currentForeground + 16, term.currentBackground);
      sendGraphics("\x1b[5m");
      break;
    case CodeKind::Inverse:  // SGR 7, negative image (ECMA-48 8.3.117)
      localSetColor(term.currentBackground, term.currentForeground);
      sendGraphics("\x1b[7m");
      break;
    case CodeKind::Normal:  // SGR 0, default rendition (ECMA-48 8.3.117)
      localSetColor(term.currentForeground, term.currentBackground);
      sendGraphics("\x1b[0m");
      break;
    case CodeKind::Colour: sendRemote(setColor(t.foreground, t.background)); break;
    case CodeKind::Macro: {
      const std::string value = expandMacro(t.text);
      sendRemote(value);
      localWrite(value, 0);
      break;
    }
    case CodeKind::Nothing: break;
  }
}

int currentColumn() {
  int row = 0, col = 0;
  lowio::windowGetCursor(session().currentWindow, row, col);
  return col;
}

}  // namespace

int ansiColorCode(int pcColour) { return pcColour >= 0 && pcColour <= 7 ? kAnsiColour[pcColour] : pcColour; }

int textAttribute(int fg, int bg) {
  if (fg > 15) {
    fg -= 16;
    bg += 8;
  }
  return fg + 16 * bg;
}

std::string ansiColorString(int fg, int bg) {
  int bold = 0;
  if (fg > 7) {
    fg -= 8;
    bold = 1;
  }
  // SGR: bold or normal intensity, foreground, background (ECMA-48 8.3.117).
  return "\x1b[" + std::to_string(bold) + ";" + std::to_string(ansiColorCode(fg)) + ";" +
         std::to_string(ansiColorCode(bg) + 10) + "m";
}

std::string indentedText(std::string_view text) {
  TerminalState& term = terminal();
  if (term.indentColumn == 0) return std::string(text);
  const int blanks = std::max(term.indentColumn - currentColumn(), 0);
  term.indentColumn = 0;
  return std::string(static_cast<std::size_t>(blanks), ' ') + std::string(text);
}

void printText(std::string_view text, int beepFlag, int newLineCount, int colour) {
  sendRemote(setColor(colour, terminal().currentBackground));
  const std::string shown = indentedText(text);
  TerminalState& term = terminal();
  if (term.suppressTimeCheck) {
    term.suppressTimeCheck = false;
  } else {
    session().minutesShown = static_cast<float>(minutesLeft());
    checkTimeWarnings(static_cast<int>(session().minutesShown));
  }
  emitText(shown);
  if (beepFlag == 1) beep();
  if (newLineCount > 0) newLines(newLineCount);
}

std::string setColor(int fg, int bg) {
  if (fg == keepColor) return {};
  std::string seq = ansiColorString(fg, bg);
  localSetColor(fg, bg);
  if (session().graphicsMode == 0) seq.clear();
  terminal().currentForeground = fg;
  terminal().currentBackground = bg;
  return seq;
}

void moveCursor(int row, int column) {
  if (session().graphicsMode != 1) return;
  // CUP-like HVP, horizontal and vertical position (ECMA-48 8.3.63).
  const std::string seq = "\x1b[" + std::to_string(row) + ";" + std::to_string(column) + "f";
  localSetCursor(std::min(row, 23), std::min(column, 80));
  if (!localMode()) sendRemote(seq);
}

void clearScreen() {
  session().currentWindow = 1;
  setColor(terminal().currentForeground, terminal().currentBackground);
  lowio::windowClear(1);
  if (!localMode()) {
    sendRemote("\f");  // FF (ECMA-48 8.3.51) clears the caller's screen
    homeAfterClear();
  }
  drawStatusLine();
}

void newLines(int count) {
  for (int k = 1; k <= count; ++k) {
    localWrite("", 1);
    sendRemote("\r\n");
  }
}

void beep() {
  if (session().pageBell == -1) lowio::hw::platform().speaker->bell(lowio::hw::Speaker::Kind::BiosBell);
  sendRemote("\a");
}

void emitText(std::string_view text) {
  drawStatusLine();
  for (std::size_t pos = 0; pos < text.size();) {
    const CodeToken t = scanCode(text, pos);
    pos += std::max<std::size_t>(t.text.size(), 1);
    emitToken(t);
  }
}

void localWrite(std::string_view text, int addLineEnd) {
  if (addLineEnd == 1) {
    std::string line(text);
    line += "\r\n";
    lowio::windowWrite(session().currentWindow, line);
  } else {
    lowio::windowWrite(session().currentWindow, text);
  }
}

void localSetCursor(int row, int column) { lowio::windowSetCursor(session().currentWindow, row, column); }

void localSetColor(int fg, int bg) { lowio::windowSetAttribute(session().currentWindow, textAttribute(fg, bg) & 0xFF); }

}  // namespace door
