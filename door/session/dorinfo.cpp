// DORINFOx.DEF: a text drop file of 12 lines (a 13th, written by some
// boards, is ignored and left out of the rewrite). Most of it belongs to
// the BBS and is written back as it was found at close.
#include <array>

#include "door/session/drop_formats.h"

namespace door {

namespace {

using S = DoorSession;

constexpr std::array<LineField, 2> kDorinfoFields{{
    {9, Take::Whole, 24, &S::city},
    {11, Take::Number, 0, &S::securityLevel},
}};

// A speed line such as "2400 BAUD,N,8,1": the speed before the first
// blank, the data bits 8 characters after that blank. A line without a
// blank ("2400,N,8,1") gives the number it starts with and the data bits
// from its third comma-separated field (8 when there is none).
void readSpeedLine(const std::string& line, DoorSession& s, double& speed) {
  const auto blank = line.find(' ');
  if (blank != std::string::npos) {
    speed = numericValue(line.substr(0, blank));
    const std::size_t at = blank + 8;
    s.dataBits = toSingle(numericValue(at < line.size() ? line.substr(at, 1) : ""));
    return;
  }
  speed = numericValue(line);
  const auto c1 = line.find(',');
  const auto c2 = c1 == std::string::npos ? c1 : line.find(',', c1 + 1);
  s.dataBits = c2 == std::string::npos ? 8 : toSingle(numericValue(line.substr(c2 + 1)));
}

// Port from the 4th character of line 4 ("COM1", with or without colon).
// A speed of 0, or port 0 ("COM0"), means the caller is at the keyboard.
std::int32_t readPortLines(const std::vector<std::string>& lines, DoorSession& s) {
  s.commPort = toSingle(numericValue(lines[3].size() >= 4 ? lines[3].substr(3, 1) : ""));
  double speed = 0;
  readSpeedLine(lines[4], s, speed);
  s.baudRate = toInt32(speed);
  if (speed == 0 || s.commPort == 0) {
    s.baudRate = 1;
    s.commPort = 0;
  }
  return toInt32(speed);
}

// First and last name; an empty last name adds no trailing blank.
std::string fullName(const std::string& first, const std::string& last) { return trimTrailing(first + " " + last); }

}  // namespace

DropFileResult parseDorinfo(std::string_view bytes, DoorSession& s) {
  const auto lines = splitLines(bytes, kDorinfoLines);
  if (lines.size() < kDorinfoLines) return {static_cast<int>(lines.size()) + 1, 0};
  s.dataBits = 8;
  readLineFields(kDorinfoFields, lines, s);
  const std::int32_t speed = readPortLines(lines, s);
  s.firstName = lines[6];
  s.userName = fullName(lines[6], lines[7]);
  s.graphicsMode = toSingle(numericValue(lines[9]));
  return {0, clampMinutes(numericValue(lines[11])), speed};
}

std::optional<std::string> formatDorinfo(std::string_view current, const DoorSession& s, const MinutesFn& minutesLeft) {
  auto lines = splitLines(current, 10);
  if (lines.size() < 10) return std::nullopt;
  lines.resize(kDorinfoLines);
  // The first name and the graphics line stay as the BBS wrote them.
  lines[5] = numberLine(toSingle(numericValue(lines[5])));
  lines[9] = numberLine(toSingle(numericValue(lines[9])));
  writeLineFields(kDorinfoFields, s, lines);
  lines[11] = numberLine(static_cast<long long>(minutesLeft()));
  return joinLines(lines);
}

}  // namespace door
