/*
 * Cuts shown text into tokens (colour codes, macros, plain runs) and supplies what the macros
 * stand for. Scanning goes from scanCode to scanAt at an "@", and on to scanXCode after "@X". The
 * tokens are views into the scanned text, so that text must outlive them. Macro values are read
 * from the session or the clock at the moment of the call. Measuring with stripCodes uses the
 * values only, so it never beeps, clears or pauses.
 */
#include "door/terminal/codes.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>

#include "door/core/clock.h"
#include "door/core/door_session.h"
#include "door/terminal/output.h"
#include "door/terminal/pause.h"
#include "door/terminal/status.h"

namespace door {

namespace {

// A hexadecimal digit of either case; anything else, and a digit missing
// at the end of the text, counts as 0.
int hexValue(std::string_view text, std::size_t pos) {
  if (pos >= text.size()) return 0;
  const char c = text[pos];
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return 0;
}

// substr shortens the length to what the text still has, so a code cut off by the end, such as
// "@X1", yields a token of three characters instead of four.
CodeToken token(CodeKind kind, std::string_view text, std::size_t pos, std::size_t length) {
  return CodeToken{kind, text.substr(pos, length), 0, 0};
}

// An "@X" form at pos: the three one-letter codes (letters compared
// exactly), else a colour code of four characters.
CodeToken scanXCode(std::string_view text, std::size_t pos) {
  // The NUL for a missing character matches none of the letters. They are tested before the hex
  // digits, so a lower-case "b" is always blink and background 11 has to be written as "B".
  const char letter = pos + 2 < text.size() ? text[pos + 2] : '\0';
  if (letter == 'b') return token(CodeKind::Blink, text, pos, 3);
  if (letter == 'i') return token(CodeKind::Inverse, text, pos, 3);
  if (letter == 'n') return token(CodeKind::Normal, text, pos, 3);
  CodeToken colour = token(CodeKind::Colour, text, pos, 4);
  colour.background = hexValue(text, pos + 2);
  colour.foreground = hexValue(text, pos + 3);
  return colour;
}

// "@X" is tested before the search for a closing "@", so no macro name can start with a capital X:
// "@XYZ@" becomes the colour code "@XYZ" and a plain "@".
CodeToken scanAt(std::string_view text, std::size_t pos) {
  const char next = pos + 1 < text.size() ? text[pos + 1] : '\0';
  if (next == 'X') return scanXCode(text, pos);
  if (next == '@') return token(CodeKind::Nothing, text, pos, 2);
  // Whatever lies between the two signs is taken as a name, blanks included: in "a@b c@d" the
  // macro is "@b c@", which has no value and so vanishes from the shown text.
  const std::size_t close = text.find('@', pos + 1);
  if (close != std::string_view::npos) return token(CodeKind::Macro, text, pos, close - pos + 1);
  // No later "@": the "@" is an ordinary character.
  return token(CodeKind::Text, text, pos, std::string_view::npos);
}

std::string twoDigits(int n) {
  // The remainder has at most two digits, so even "-99" and its NUL fit.
  char text[4];
  std::snprintf(text, sizeof text, "%02d", n % 100);
  return text;
}

std::string systemDate() {
  const auto t = wallTime();
  char year[8];
  std::snprintf(year, sizeof year, "%04d", t.year % 10000);
  return twoDigits(t.month) + "-" + twoDigits(t.day) + "-" + year;
}

std::string systemTime() { return timeOfDay(wallTime()); }

// The value is a plain function pointer, which lambdas without captures convert to. That lets the
// table be constexpr while each value is still worked out at the call.
struct MacroEntry {
  std::string_view name;
  std::string (*value)();
};

// Values of the macros; a name not listed has the empty value.
constexpr std::array<MacroEntry, 24> kMacros{{
    {"@BYTESLEFT@", [] { return numberText(session().bytesLeft); }},
    {"@BYTELIMIT@", [] { return numberText(session().byteLimit); }},
    {"@CITY@", [] { return session().city; }},
    {"@DATAPHONE@", [] { return session().dataPhone; }},
    {"@DLBYTES@", [] { return numberText(session().downloadBytes); }},
    {"@DLFILES@", [] { return numberText(session().downloadFiles); }},
    {"@EXPDATE@", [] { return session().expirationDate; }},
    {"@FIRST@", [] { return properName(session().firstName); }},
    {"@FIRSTU@", [] { return session().firstName; }},
    {"@HOMEPHONE@", [] { return session().homePhone; }},
    {"@KBLEFT@", [] { return numberText(std::floor(session().bytesLeft / 1024)); }},
    {"@LASTDATEON@", [] { return session().lastDateOn; }},
    {"@LASTTIMEON@", [] { return session().lastTimeOn; }},
    {"@MINLEFT@", [] { return numberText(minutesLeft()); }},
    {"@NUMTIMESON@", [] { return numberText(session().timesOn); }},
    {"@SECURITY@", [] { return numberText(session().securityLevel); }},
    {"@TIMELEFT@", [] { return numberText(minutesLeft()); }},
    {"@UPBYTES@", [] { return numberText(session().uploadBytes); }},
    {"@UPFILES@", [] { return numberText(session().uploadFiles); }},
    {"@USER@", [] { return session().userName; }},
    {"@BOARDNAME@", [] { return session().boardName; }},
    {"@NODE@", [] { return numberText(session().nodeNumber); }},
    {"@SYSDATE@", [] { return systemDate(); }},
    {"@SYSTIME@", [] { return systemTime(); }},
}};

}  // namespace

CodeToken scanCode(std::string_view text, std::size_t pos) {
  if (text[pos] == '@') return scanAt(text, pos);
  // The character at pos is no "@", so the run has at least one character.
  const std::size_t at = text.find('@', pos);
  const std::size_t length = at == std::string_view::npos ? std::string_view::npos : at - pos;
  return token(CodeKind::Text, text, pos, length);
}

std::vector<CodeToken> scanCodes(std::string_view text) {
  std::vector<CodeToken> tokens;
  for (std::size_t pos = 0; pos < text.size();) {
    tokens.push_back(scanCode(text, pos));
    // A code cut short by the end of the text still ends the walk.
    pos += std::max<std::size_t>(tokens.back().text.size(), 1);
  }
  return tokens;
}

std::string macroValue(std::string_view macro) {
  // Names are compared exactly, case and both "@" included: "@user@" is unknown.
  for (const MacroEntry& m : kMacros)
    if (m.name == macro) return m.value();
  return {};
}

void macroAction(std::string_view macro) {
  if (macro == "@BEEP@") {
    beep();
  } else if (macro == "@CLS@") {
    clearScreen();
  } else if (macro == "@MORE@" || macro == "@WAIT@") {
    // The pause prompts answer in inputResult; keep the line that an
    // inputLine around this output may be holding.
    const std::string kept = input().inputResult;
    if (macro == "@MORE@") morePrompt();
    else pressKeyPrompt();
    input().inputResult = kept;
  }
}

std::string expandMacro(std::string_view macro) {
  macroAction(macro);
  return macroValue(macro);
}

std::string stripCodes(std::string_view text) {
  std::string shown;
  for (const CodeToken& t : scanCodes(text)) {
    if (t.kind == CodeKind::Text) shown += t.text;
    // The value is added as it is and not scanned again, so an "@" inside a user's name counts as
    // a shown character.
    if (t.kind == CodeKind::Macro) shown += macroValue(t.text);
  }
  return shown;
}

void centerText(std::string_view text) {
  // Only shown characters count: "@X0EHELLO@X0F" has 5, so the indent is (80 - 5) / 2 = 37.
  const int length = static_cast<int>(stripCodes(text).size());
  terminal().indentColumn = (80 - length) / 2;  // negative: printText adds nothing
}

std::string numberText(double value) {
  char digits[64];
  // Whole values need their own format, because "%.7g" would show 123456789 as 1.234568e+08.
  // Fractions, and whole values from 1e15 up, get seven significant digits.
  if (std::isfinite(value) && value == std::floor(value) && std::fabs(value) < 1e15)
    std::snprintf(digits, sizeof digits, "%.0f", std::fabs(value));
  else std::snprintf(digits, sizeof digits, "%.7g", std::fabs(value));
  // The digits were made from the absolute value, so the sign appears once, in the place of the
  // blank.
  return std::string(value < 0 ? "-" : " ") + digits;
}

}  // namespace door
