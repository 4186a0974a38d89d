// @X colour codes and @-macros inside shown text.
//
// Text shown through emitText may carry in-line commands in the style of
// BBS display files: "@X" + background + foreground hex digits switches
// colours, "@Xb" / "@Xi" / "@Xn" blink, invert and restore the local
// colours, "@@" shows nothing, and "@NAME@" is replaced by a value of the
// caller's session (@USER@, @MINLEFT@ ...) or acts (@BEEP@, @CLS@, @MORE@,
// @WAIT@).
//
// The scanner below produces data, not effects: scanCode reads one token
// at a position, scanCodes a whole text. emitText (output.cpp) acts on
// the tokens, stripCodes measures them; neither parses on its own.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace door {

enum class CodeKind {
  Text,     // plain characters, shown as they are
  Colour,   // @Xbf: background, foreground
  Blink,    // @Xb
  Inverse,  // @Xi
  Normal,   // @Xn
  Macro,    // @NAME@ (text holds both "@")
  Nothing,  // @@
};

struct CodeToken {
  CodeKind kind = CodeKind::Text;
  std::string_view text;  // Text: the characters; Macro: the whole macro; else the code
  int background = 0;     // Colour only
  int foreground = 0;
};

// The token that starts at pos (pos < text.size()); its text says how many
// characters it takes. A run of plain characters ends before the next "@".
// An "@" that starts no code and has no later "@" is a plain character:
// it and the rest of the text are shown unchanged.
CodeToken scanCode(std::string_view text, std::size_t pos);
std::vector<CodeToken> scanCodes(std::string_view text);

// The value of a macro (both "@" included); empty for an unknown name and
// for the acting macros. Has no effects.
std::string macroValue(std::string_view macro);
// The effect of an acting macro (@BEEP@, @CLS@, @MORE@, @WAIT@); nothing
// for the others.
void macroAction(std::string_view macro);
// macroAction, then macroValue.
std::string expandMacro(std::string_view macro);

// The text as it looks on the screen: plain characters and macro values,
// no codes. Pure: acting macros count as empty and do not act.
std::string stripCodes(std::string_view text);
// Sets indentColumn so that the next printText centres text on 80 columns.
void centerText(std::string_view text);

// A number as shown to the caller: a blank (or "-") and the decimal
// digits, no decimal point for whole values.
std::string numberText(double value);

}  // namespace door
