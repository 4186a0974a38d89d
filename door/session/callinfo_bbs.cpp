// CALLINFO.BBS: a text drop file of 29 lines (some boards write a few
// more, which are ignored and left out of the rewrite).
#include <array>

#include "door/session/drop_formats.h"

namespace door {

namespace {

using S = DoorSession;

// clang-format off
constexpr std::array<LineField, 22> kCallinfoFields{{
    {1, Take::Text, 0, &S::userName},
    {3, Take::Whole, 24, &S::city},
    {4, Take::Number, 0, &S::securityLevel},
    {7, Take::Text, 12, &S::password},
    {8, Take::Number, 0, &S::userRecordNumber},
    {9, Take::Number, 0, &S::callinfoItem9},
    {10, Take::Text, 5, &S::logonTime},
    {11, Take::Text, 5, &S::callinfoItem11},
    {12, Take::Text, 50, &S::conferences},
    {13, Take::Number, 0, &S::callinfoItem13},
    {14, Take::Number, 0, &S::callinfoItem14},
    {15, Take::Number, 0, &S::byteLimit},
    {16, Take::Number, 0, &S::downloadBytes},
    {17, Take::Text, 13, &S::homePhone},
    {18, Take::Text, 20, &S::lastDateOn},
    {20, Take::Text, 5, &S::protocol},
    {21, Take::Text, 10, &S::callinfoItem21},
    {22, Take::Number, 0, &S::timesOn},
    {23, Take::Number, 0, &S::pageLength},
    {24, Take::Number, 0, &S::callinfoItem24},
    {25, Take::Number, 0, &S::uploadFiles},
    {26, Take::Number, 0, &S::downloadFiles},
}};
// clang-format on

// Line 2 holds a speed code, not a speed.
std::int32_t speedFromCode(double code) {
  if (code == 0) return 2400;
  if (code == 1) return 300;
  if (code == 2) return 1200;
  if (code == 3) return 9600;
  return 0;
}

// Speed code, then the port name's digit, then "LOCAL", so that LOCAL
// wins over any port. The digit is the line's last character; trailing
// blanks are not counted.
std::int32_t readPortLines(const std::vector<std::string>& lines, DoorSession& s) {
  s.baudRate = speedFromCode(numericValue(lines[1]));
  const std::int32_t speed = s.baudRate;
  const std::string port = trimTrailing(lines[28]);
  s.commPort = toSingle(numericValue(port.empty() ? "" : port.substr(port.size() - 1)));
  if (lineIs(skipLeadingBlanks(lines[27]), "LOCAL")) {
    s.baudRate = 1;
    s.commPort = 0;
  }
  return speed;
}

}  // namespace

DropFileResult parseCallinfoBbs(std::string_view bytes, DoorSession& s) {
  const auto lines = splitLines(bytes, kCallinfoLines);
  if (lines.size() < kCallinfoLines) return {static_cast<int>(lines.size()) + 1, 0};
  readLineFields(kCallinfoFields, lines, s);
  s.graphicsMode = lineIs(skipLeadingBlanks(lines[5]), "COLOR") ? 1 : 0;
  s.expertMode = lineIs(skipLeadingBlanks(lines[18]), "NOVICE") ? "N" : "Y";
  s.dataBits = lineIs(skipLeadingBlanks(lines[26]), "7") ? 7 : 8;
  const std::int32_t speed = readPortLines(lines, s);
  s.firstName = firstWord(s.userName);
  return {0, clampMinutes(numericValue(lines[4])), speed};
}

std::optional<std::string> formatCallinfoBbs(std::string_view current, const DoorSession& s,
                                             const MinutesFn& minutesLeft) {
  const auto again = splitLines(current, 7);
  if (again.size() < 7) return std::nullopt;
  std::vector<std::string> lines(kCallinfoLines);
  writeLineFields(kCallinfoFields, s, lines);
  lines[1] = numberLine(toSingle(numericValue(again[1])));
  lines[4] = numberLine(static_cast<long long>(minutesLeft()));
  lines[5] = s.graphicsMode == 1 ? "COLOR" : "MONO";
  lines[18] = s.expertMode == "N" ? "NOVICE" : "EXPERT";
  lines[26] = " " + plainNumber(s.dataBits);
  lines[27] = s.baudRate == 1 ? "LOCAL" : "REMOTE";
  lines[28] = "COM" + plainNumber(s.commPort);
  // A file that says LOCAL proves no sysop at the keyboard, so its caller
  // was played on standard input and output; the BBS gets back what a
  // local caller's file gets.
  const auto whole = splitLines(current, kCallinfoLines);
  if (s.stdioCaller && whole.size() >= kCallinfoLines && lineIs(skipLeadingBlanks(whole[27]), "LOCAL")) {
    lines[27] = "LOCAL";
    lines[28] = "COM0";
  }
  return joinLines(lines);
}

}  // namespace door
