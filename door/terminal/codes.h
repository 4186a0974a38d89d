// @X colour codes and @-macros inside shown text.
#pragma once

#include <string>
#include <string_view>

namespace door {

std::string expandMacro(std::string_view macro);
std::string stripCodes(std::string_view text);
void centerText(std::string_view text);

}  // namespace door
