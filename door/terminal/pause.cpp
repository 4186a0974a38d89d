/*
 * Shows the two pause prompts, waits for an answer and wipes the prompt again, and puts names in
 * proper case. Both prompts suppress the input's line end, because eraseLine can only clear the
 * row the cursor is still on.
 */
#include "door/terminal/pause.h"

#include <string_view>

#include "door/core/door_session.h"
#include "door/terminal/line_input.h"
#include "door/terminal/output.h"
#include "lowio/video/window.h"

namespace door {

namespace {

bool lower(char c) { return c >= 'a' && c <= 'z'; }
bool upper(char c) { return c >= 'A' && c <= 'Z'; }
char toUpper(char c) { return lower(c) ? static_cast<char>(c - 'a' + 'A') : c; }
char toLower(char c) { return upper(c) ? static_cast<char>(c - 'A' + 'a') : c; }
bool separator(char c) { return c == '.' || c == '\'' || c == ' '; }

}  // namespace

void morePrompt() {
  input().suppressInputLineEnd = true;
  printText("More [@X0CY@X0E]es, [@X0CN@X0E]o, [@X0CC@X0E]ontinous? ", 0, 0, 14);
  inputLine("", 0, -1, 14);
  std::string& answer = input().inputResult;
  for (char& c : answer) c = toUpper(c);
  // An empty answer, or one that is not a single Y, N or C, counts as yes.
  if (answer.size() != 1 || std::string_view("YNC").find(answer[0]) == std::string_view::npos) answer.assign(1, 'Y');
  eraseLine();
}

void pressKeyPrompt() {
  input().suppressInputLineEnd = true;
  printText("                         Press [@X0CANY KEY@X0E] to continue:", 0, 0, 14);
  inputLine("", 0, -1, 14);
  eraseLine();
}

std::string properName(const std::string& name) {
  const std::size_t first = name.find_first_not_of(' ');
  if (first == std::string::npos) return {};
  std::string text = name.substr(first, name.find_last_not_of(' ') - first + 1);
  text[0] = toUpper(text[0]);
  // In "o'brien" the quote at 1 raises the b at 2, and the loop goes on at 3. Bytes outside A to Z
  // stay as they are.
  for (std::size_t k = 1; k < text.size(); ++k) {
    if (separator(text[k])) {
      if (k + 1 < text.size()) text[k + 1] = toUpper(text[k + 1]);
      ++k;  // the character after a separator keeps its case otherwise
    } else {
      text[k] = toLower(text[k]);
    }
  }
  return text;
}

void eraseLine() {
  int row = 0, col = 0;
  lowio::windowGetCursor(session().currentWindow, row, col);
  // At column 40 this rubs out 39 characters. The local column sets the count for the caller too,
  // so both cursors must agree.
  for (int k = 1; k < col; ++k) {
    localWrite("\b \b", 0);
    sendRemote("\b \b");
  }
}

}  // namespace door
