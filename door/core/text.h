// Small text helpers shared by the door and the game: trimming blanks and
// upper-casing, the way DOS-era text files and typed answers need them.
// Only the blank (' ') counts as a blank here; tabs are kept.
#pragma once

#include <string>
#include <string_view>

namespace door {

std::string skipLeadingBlanks(std::string_view text);
std::string trimRight(std::string_view text);     // trailing blanks
std::string trimTrailing(std::string_view text);  // trailing blanks and NULs (padded records)
std::string trimBoth(std::string_view text);      // blanks at both ends
std::string upperCase(std::string_view text);     // a-z only
std::string firstWord(std::string_view name);     // up to the first blank

}  // namespace door
