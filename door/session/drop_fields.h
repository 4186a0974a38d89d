// How drop-file values are taken from text and written back as text.
//
// The drop files and the configuration file are DOS text files: one value
// per line. A line is taken "whole" (exactly as it stands), as "text"
// (leading blanks skipped), as fixed-width text (then blank-padded or cut
// to its width) or as a "number" (the numeric value the line starts with,
// as a BASIC-style numeric conversion reads it). Numbers go back as a blank
// or "-", the shortest digits and one trailing blank.
//
// Most lines of a format map one field of DoorSession straight through; such
// lines are listed in a LineField table and read and written by the two
// table walkers below. Lines with rules of their own (port, speed, flags
// derived from words) are handled by each format.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "door/core/door_session.h"
#include "door/core/text.h"  // the trims every format uses

namespace door {

// The caller's remaining minutes, asked afresh for every line that uses it.
using MinutesFn = std::function<int()>;

// Granted minutes are kept in 0..kMaxGrantedMinutes: a negative time means
// "no time left", and a huge one would make the end minute meaningless.
inline constexpr float kMaxGrantedMinutes = 32767;

// Splits text into lines: CR LF and LF end a line, a Ctrl-Z (the DOS
// end-of-file mark) ends the text, and a last line without a line end still
// counts. At most maxLines lines are returned.
std::vector<std::string> splitLines(std::string_view bytes, std::size_t maxLines);

std::string fixedWidth(std::string_view text, std::size_t width);
// True when `line` is `word`, ignoring trailing blanks.
bool lineIs(std::string_view line, std::string_view word);
// The line's text without blanks at either end or a CR left at its end
// (a last line without LF in a CR LF file).
std::string lineText(std::string_view line);
// True when a line holds a NUL byte, which no text drop file has.
bool holdsNul(const std::vector<std::string>& lines);

// The numeric value that `text` starts with: leading blanks skipped, an
// optional sign, digits, an optional fraction; "&H" starts a hexadecimal
// number. Text without a number gives 0.
double numericValue(std::string_view text);

// Conversions into the field widths: rounded to the nearest whole number
// (ties to even), clamped to the type's range; NaN gives 0.
std::int16_t toInt16(double v);
std::int32_t toInt32(double v);
float toSingle(double v);
float clampMinutes(double minutes);

// Shortest decimal form: "-" for negatives, no leading zero before a
// fraction (".5"), a fraction only when the value has one.
std::string plainNumber(double v);
std::string plainNumber(float v);
std::string plainNumber(long long v);
// A drop-file number line: " 8 ", "-1 ".
template <typename T>
std::string numberLine(T v) {
  std::string digits = plainNumber(v);
  return digits[0] == '-' ? digits + " " : " " + digits + " ";
}

// Lines that carry one DoorSession field straight through.
enum class Take { Whole, Text, Number };
using FieldRef =
    std::variant<std::string DoorSession::*, float DoorSession::*, double DoorSession::*, std::int16_t DoorSession::*>;
struct LineField {
  int line;  // 1-based
  Take take;
  std::size_t width;  // fixed width of a text field; 0 = as it stands
  FieldRef field;
};

std::string takeText(std::string_view line, Take take, std::size_t width);
void readLineFields(std::span<const LineField> table, const std::vector<std::string>& lines, DoorSession& s);
void writeLineFields(std::span<const LineField> table, const DoorSession& s, std::vector<std::string>& lines);

// Lines joined with CR LF after each.
std::string joinLines(const std::vector<std::string>& lines);

}  // namespace door
