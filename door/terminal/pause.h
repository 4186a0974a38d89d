// Pause prompts and proper-case names.
#pragma once

#include <string>

namespace door {

void morePrompt();
void pressKeyPrompt();
std::string properName(const std::string& name);
void eraseLine();

}  // namespace door
