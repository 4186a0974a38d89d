// DOOR.SYS: a text drop file, one value per line. The door reads lines 1
// to 31 (later lines, as in the 52-line form, are ignored) and rewrites the
// file as exactly those 31 lines.
#include <array>

#include "door/session/drop_formats.h"

namespace door {

namespace {

using S = DoorSession;

// Lines that carry one field straight through, read and written alike.
constexpr std::array<LineField, 24> kDoorSysFields{{
    {4, Take::Number, 0, &S::nodeNumber},
    {6, Take::Number, 0, &S::displayOn},
    {7, Take::Number, 0, &S::printerOn},
    {8, Take::Number, 0, &S::pageBell},
    {9, Take::Number, 0, &S::callerAlarm},
    {10, Take::Text, 0, &S::userName},
    {11, Take::Whole, 24, &S::city},
    {12, Take::Text, 13, &S::homePhone},
    {13, Take::Text, 13, &S::dataPhone},
    {14, Take::Text, 12, &S::password},
    {15, Take::Number, 0, &S::securityLevel},
    {16, Take::Number, 0, &S::timesOn},
    {17, Take::Text, 20, &S::lastDateOn},
    {21, Take::Number, 0, &S::pageLength},
    {22, Take::Text, 1, &S::expertMode},
    {23, Take::Text, 50, &S::conferences},
    {24, Take::Number, 0, &S::conference},
    {25, Take::Text, 10, &S::doorsysExpiration},
    {26, Take::Number, 0, &S::userRecordNumber},
    {27, Take::Text, 5, &S::protocol},
    {28, Take::Number, 0, &S::uploadFiles},
    {29, Take::Number, 0, &S::downloadFiles},
    {30, Take::Number, 0, &S::downloadBytes},
    {31, Take::Number, 0, &S::byteLimit},
}};

// Port, speed and the "port locked" line, in that order: "COM0:" makes
// the caller local whatever the speed says; a locked port runs at 19200.
std::int32_t readPortLines(const std::vector<std::string>& lines, DoorSession& s) {
  const std::string port = skipLeadingBlanks(lines[0]);
  s.commPort = toSingle(numericValue(port.size() >= 4 ? port.substr(3, 1) : ""));
  std::int32_t speed = toInt32(numericValue(lines[1]));
  if (lineIs(skipLeadingBlanks(lines[4]), "Y")) speed = 19200;
  s.baudRate = speed;
  if (port.starts_with("COM0")) {
    s.baudRate = 1;
    s.commPort = 0;
  }
  return speed;
}

// Line 20 outside the three stated cases: any graphics at all is "GR",
// no graphics on anything but a 7-bit line is "NG".
// Line 20: GR for graphics, else 7E for a 7-bit line, else NG.
std::string graphicsLine(float graphicsMode, float dataBits) {
  if (graphicsMode != 0) return "GR";
  return dataBits == 7 ? "7E" : "NG";
}

}  // namespace

DropFileResult parseDoorSys(std::string_view bytes, DoorSession& s) {
  const auto lines = splitLines(bytes, kDoorSysLines);
  if (lines.size() < kDoorSysLines) return {static_cast<int>(lines.size()) + 1, 0};
  s.dataBits = 8;
  readLineFields(kDoorSysFields, lines, s);
  s.dataBits = toSingle(numericValue(lines[2]));
  const std::int32_t speed = readPortLines(lines, s);
  s.graphicsMode = lineIs(skipLeadingBlanks(lines[19]), "GR") ? 1 : 0;
  s.firstName = firstWord(s.userName);
  return {0, clampMinutes(numericValue(lines[18])), speed};
}

std::optional<std::string> formatDoorSys(std::string_view current, const DoorSession& s, const MinutesFn& minutesLeft) {
  const auto again = splitLines(current, 5);
  if (again.size() < 5) return std::nullopt;
  // The data bits are the BBS's, as the file says now.
  const float dataBits = toSingle(numericValue(again[2]));
  std::vector<std::string> lines(kDoorSysLines);
  lines[0] = skipLeadingBlanks(again[0]);
  lines[1] = numberLine(static_cast<long long>(toInt32(numericValue(again[1]))));
  lines[2] = numberLine(dataBits);
  lines[4] = skipLeadingBlanks(again[4]);
  writeLineFields(kDoorSysFields, s, lines);
  lines[17] = numberLine(static_cast<long long>(minutesLeft()) * 60);
  lines[18] = numberLine(static_cast<long long>(minutesLeft()));
  lines[19] = graphicsLine(s.graphicsMode, dataBits);
  return joinLines(lines);
}

}  // namespace door
