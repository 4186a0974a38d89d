/*
 * Turns the text of DOS drop files into DoorSession fields and back. Going in, splitLines cuts the
 * bytes into lines and readLineFields walks a table, passing each line through takeText or
 * numericValue and storing it in the field's own type. Going out, writeLineFields fills lines from
 * the same kind of table and joinLines puts them together. No state is kept between calls, but
 * both walkers need a line list that reaches every line number in the table.
 */
#include "door/session/drop_fields.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <type_traits>

namespace door {

namespace {

constexpr char kCtrlZ = 0x1A;

bool isDigit(char c) { return c >= '0' && c <= '9'; }

int hexDigit(char c) {
  if (isDigit(c)) return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// Stops at the first character that is no hex digit, so "3F8 " gives 3*256 + 15*16 + 8 = 1016 and
// no digits give 0.
double hexValue(std::string_view digits) {
  double v = 0;
  for (char c : digits) {
    const int d = hexDigit(c);
    if (d < 0) break;
    v = v * 16 + d;
  }
  return v;
}

// Rounds and clamps into an integer type; NaN gives 0.
template <typename Int>
Int toInteger(double v) {
  if (std::isnan(v)) return 0;
  const double r = std::nearbyint(v);
  // The limits are tested before the cast because casting an out-of-range double to an integer is
  // undefined. Infinities end here too; for 16 bits, 40000 becomes 32767.
  if (r <= static_cast<double>(std::numeric_limits<Int>::min())) return std::numeric_limits<Int>::min();
  if (r >= static_cast<double>(std::numeric_limits<Int>::max())) return std::numeric_limits<Int>::max();
  return static_cast<Int>(r);
}

// BASIC writes .5, not 0.5: the leading zero of a fraction goes.
std::string dropLeadingZero(std::string s) {
  if (s.starts_with("0.")) s.erase(0, 1);
  if (s.starts_with("-0.")) s.erase(1, 1);
  return s;
}

// Kept generic so that a float gets its own shortest digits: 0.1f gives ".1", where widening it to
// double first would give ".10000000149011612".
template <typename F>
std::string shortestFixed(F v) {
  if (v == 0 || std::isnan(v)) return "0";  // also turns -0 into 0
  if (std::isinf(v)) v = v > 0 ? std::numeric_limits<F>::max() : std::numeric_limits<F>::lowest();
  // Fixed notation can be long: the largest double has 309 digits before the point.
  char buf[400];
  const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
  return dropLeadingZero(std::string(buf, r.ptr));
}

}  // namespace

std::vector<std::string> splitLines(std::string_view bytes, std::size_t maxLines) {
  if (const auto z = bytes.find(kCtrlZ); z != std::string_view::npos) bytes = bytes.substr(0, z);
  std::vector<std::string> lines;
  while (!bytes.empty() && lines.size() < maxLines) {
    const auto lf = bytes.find('\n');
    std::string_view line = bytes.substr(0, lf);
    // A CR goes only when an LF followed it; a last line without LF keeps its CR, which lineText
    // removes.
    if (lf != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
    lines.emplace_back(line);
    bytes = lf == std::string_view::npos ? std::string_view{} : bytes.substr(lf + 1);
  }
  return lines;
}

std::string fixedWidth(std::string_view text, std::size_t width) {
  std::string f(text.substr(0, width));
  // Pads only, since substr has already cut: at width 4, "AB" gains two blanks and "ABCDE" becomes
  // "ABCD".
  f.resize(width, ' ');
  return f;
}

bool lineIs(std::string_view line, std::string_view word) { return trimTrailing(line) == word; }

std::string lineText(std::string_view line) {
  // The CR goes first, so that blanks before it become trailing ones.
  if (line.ends_with('\r')) line.remove_suffix(1);
  return trimBoth(line);
}

bool holdsNul(const std::vector<std::string>& lines) {
  for (const std::string& line : lines)
    if (line.find('\0') != std::string::npos) return true;
  return false;
}

double numericValue(std::string_view text) {
  std::size_t i = text.find_first_not_of(" \t");
  if (i == std::string_view::npos) return 0;
  text.remove_prefix(i);
  if (text.size() >= 2 && text[0] == '&' && (text[1] == 'H' || text[1] == 'h')) return hexValue(text.substr(2));
  std::size_t end = (text[0] == '+' || text[0] == '-') ? 1 : 0;
  while (end < text.size() && isDigit(text[end])) ++end;
  if (end < text.size() && text[end] == '.')
    for (++end; end < text.size() && isDigit(text[end]); ++end) {
    }
  // from_chars accepts "-" but not "+", so a plus is left out: "+12.5abc" passes on "12.5". An
  // exponent is not scanned, so "1E5" gives 1.
  std::string_view number = text.substr(text[0] == '+' ? 1 : 0, end - (text[0] == '+' ? 1 : 0));
  double v = 0;
  const auto r = std::from_chars(number.data(), number.data() + number.size(), v, std::chars_format::fixed);
  if (r.ec == std::errc::result_out_of_range)
    return number.starts_with('-') ? std::numeric_limits<double>::lowest() : std::numeric_limits<double>::max();
  return r.ec == std::errc{} ? v : 0;
}

std::int16_t toInt16(double v) { return toInteger<std::int16_t>(v); }
std::int32_t toInt32(double v) { return toInteger<std::int32_t>(v); }

float toSingle(double v) {
  if (std::isnan(v)) return 0;
  constexpr double kMax = std::numeric_limits<float>::max();
  return static_cast<float>(v > kMax ? kMax : v < -kMax ? -kMax : v);
}

// Fractions are kept: 12.5 stays 12.5, while 40000 becomes 32767.
float clampMinutes(double minutes) {
  if (std::isnan(minutes) || minutes < 0) return 0;
  return minutes > kMaxGrantedMinutes ? kMaxGrantedMinutes : static_cast<float>(minutes);
}

std::string plainNumber(double v) { return shortestFixed(v); }
std::string plainNumber(float v) { return shortestFixed(v); }
std::string plainNumber(long long v) { return std::to_string(v); }

std::string takeText(std::string_view line, Take take, std::size_t width) {
  // Blanks are skipped before the width applies, so they use up none of it.
  std::string text = take == Take::Whole ? std::string(line) : skipLeadingBlanks(line);
  return width > 0 ? fixedWidth(text, width) : text;
}

void readLineFields(std::span<const LineField> table, const std::vector<std::string>& lines, DoorSession& s) {
  for (const LineField& f : table) {
    // Table lines count from 1; at() throws if the list is too short.
    const std::string& line = lines.at(static_cast<std::size_t>(f.line - 1));
    std::visit(
        [&](auto member) {
          using T = std::remove_reference_t<decltype(s.*member)>;
          // The member's type picks the conversion; take and width matter only for strings.
          if constexpr (std::is_same_v<T, std::string>) s.*member = takeText(line, f.take, f.width);
          else if constexpr (std::is_same_v<T, float>) s.*member = toSingle(numericValue(line));
          else if constexpr (std::is_same_v<T, double>) s.*member = numericValue(line);
          else s.*member = toInt16(numericValue(line));
        },
        f.field);
  }
}

void writeLineFields(std::span<const LineField> table, const DoorSession& s, std::vector<std::string>& lines) {
  for (const LineField& f : table) {
    std::string& line = lines.at(static_cast<std::size_t>(f.line - 1));
    std::visit(
        [&](auto member) {
          const auto& v = s.*member;
          using T = std::remove_cvref_t<decltype(v)>;
          // The whole line is replaced; lines without a table entry keep their contents.
          if constexpr (std::is_same_v<T, std::string>) line = f.width > 0 ? fixedWidth(v, f.width) : v;
          else if constexpr (std::is_same_v<T, std::int16_t>) line = numberLine(static_cast<long long>(v));
          else line = numberLine(v);
        },
        f.field);
  }
}

std::string joinLines(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& l : lines) text += l + "\r\n";
  return text;
}

}  // namespace door
