// Line input with hot keys, the keyboard inactivity limit and the sysop
// chat.
#pragma once

#include <string>
#include <string_view>

namespace door {

void inputLine(std::string_view prompt, int newLinesAfterPrompt, int maxLength, int colour);
void echoChar(std::string_view key);
void backspaceInput(std::string& line);
void wordWrapChat();
void eraseBackTo(int column);

}  // namespace door
