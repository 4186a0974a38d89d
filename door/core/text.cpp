/*
 * Each helper scans a view and returns a new string, empty when nothing is left.
 */
#include "door/core/text.h"

namespace door {

std::string skipLeadingBlanks(std::string_view text) {
  const auto p = text.find_first_not_of(' ');
  return p == std::string_view::npos ? std::string{} : std::string(text.substr(p));
}

std::string trimRight(std::string_view text) {
  const auto p = text.find_last_not_of(' ');
  return p == std::string_view::npos ? std::string{} : std::string(text.substr(0, p + 1));
}

std::string trimTrailing(std::string_view text) {
  // The length 2 keeps the NUL in the set; without it the view would end there and hold only the
  // blank.
  const auto p = text.find_last_not_of(std::string_view(" \0", 2));
  return p == std::string_view::npos ? std::string{} : std::string(text.substr(0, p + 1));
}

std::string trimBoth(std::string_view text) { return trimRight(skipLeadingBlanks(text)); }

std::string upperCase(std::string_view text) {
  std::string u(text);
  for (char& c : u)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return u;
}

// With no blank, find gives npos and substr takes the whole name.
std::string firstWord(std::string_view name) { return std::string(name.substr(0, name.find(' '))); }

}  // namespace door
