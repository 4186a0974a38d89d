// Ready-made prompts on top of line input: a bracketed input field, a
// ruler above the answer, and a look for a waiting key.
#include <algorithm>
#include <string>

#include "door/core/door_session.h"
#include "door/prompts/prompts.h"
#include "door/terminal/codes.h"
#include "door/terminal/keys.h"
#include "door/terminal/line_input.h"
#include "door/terminal/output.h"

namespace door {

void promptInField(std::string_view first, std::string_view second, int secondColour, int maxLength, int firstColour) {
  printText(first, 0, 0, firstColour);
  printText(second, 0, 0, secondColour);
  const auto width = static_cast<std::size_t>(std::max(maxLength, 0));
  if (session().graphicsMode == 1) {
    printText(" (" + std::string(width, ' ') + ")", 0, 0, 15);
    // CUB, cursor left (ECMA-48 8.3.18): back to the first position of the field.
    for (std::size_t k = 0; k <= width; ++k) printText("\x1b[1D", 0, 0, 11);
  } else {
    printText(" ? ", 0, 0, 15);
  }
  inputLine("", 0, maxLength, 15);
}

void promptWithRuler(std::string_view prompt, int maxLength, int rulerColour, int inputColour) {
  terminal().indentColumn = static_cast<int>(stripCodes(prompt).size());
  const auto width = static_cast<std::size_t>(std::max(maxLength, 0));
  // Built by appending: GCC 12 at -O3 warns falsely (-Wrestrict) about
  // "(" + std::string(...).
  std::string ruler = "(";
  ruler.append(width, '-');
  ruler += ')';
  printText(ruler, 0, 1, rulerColour);
  inputLine(prompt, 0, maxLength, inputColour);
}

// A waiting local key wins; the caller's side is looked at only when the
// local keyboard has nothing, so a caller's key is never taken and lost.
std::string pollKey() {
  std::string key = localKey();
  if (key.empty() && !localMode() && remoteCount() > 0) key = remoteKey();
  input().inputResult = key;
  return key;
}

}  // namespace door
