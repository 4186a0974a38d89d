// Ready-made output and prompt routines built on the output path.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace door {

void printPlain(std::string_view text, int lineEnds);
void printHighlighted(std::string_view text, int baseColour, int lineEnds);
void printLines(const std::vector<std::string>& lines, int centre, int count);
void printRainbow(std::string_view text, int bell, int lineEnds, int startColour);
// Shows text exactly as it stands, in one colour: no @ code or macro in it
// acts, and a control character shows as "?". For text that callers typed
// (a guest book's lines, a message), which must not clear or colour the
// next caller's screen.
void printLiteral(std::string_view text, int colour, int lineEnds);
void promptInField(std::string_view first, std::string_view second, int secondColour, int maxLength, int firstColour);
void promptWithRuler(std::string_view prompt, int maxLength, int rulerColour, int inputColour);
std::string pollKey();

}  // namespace door
