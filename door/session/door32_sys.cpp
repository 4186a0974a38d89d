// DOOR32.SYS: a text drop file of 11 lines, read at start-up and never
// written back (a BBS that writes it keeps the caller's time itself).
//
//    1  comm type: 0 local, 1 serial, 2 telnet
//    2  comm or socket handle
//    3  speed
//    4  BBS software name and version   (not used, as DORINFO's BBS name)
//    5  user record number
//    6  the caller's real name           (the alias when empty)
//    7  the caller's alias
//    8  security level
//    9  minutes left (WWIV writes seconds here)
//   10  emulation: 0 ASCII, 1 ANSI, 2 Avatar, 3 RIP, 4 max graphics
//   11  node number
#include <cctype>
#include <cmath>

#include "door/session/drop_formats.h"

namespace door {

namespace {

// RIP and "max graphics" terminals understand ANSI; plain ASCII gets 0,
// which the game refuses as it refuses any caller without graphics.
float graphicsOf(double emulation) {
  const std::int32_t e = toInt32(emulation);
  if (e == 2) return 2;
  return e == 1 || e == 3 || e == 4 ? 1 : 0;
}

std::string nameLine(const std::string& line) { return trimTrailing(skipLeadingBlanks(line)); }

// Line 4 names WWIV: the word, in any case, at the start or after a blank
// ("WWIV 5.9.0.3692", "wwiv").
bool namesWwiv(std::string_view software) {
  const std::string upper = upperCase(software);
  for (std::size_t at = upper.find("WWIV"); at != std::string::npos; at = upper.find("WWIV", at + 1)) {
    const bool starts = at == 0 || upper[at - 1] == ' ';
    const bool ends = at + 4 == upper.size() || !std::isalnum(static_cast<unsigned char>(upper[at + 4]));
    if (starts && ends) return true;
  }
  return false;
}

// A DOOR.SYS minutes line that holds a number at all (a sign and digits
// after leading blanks), so a garbled line never passes for 0 minutes.
bool holdsNumber(std::string_view line) {
  const std::string text = skipLeadingBlanks(line);
  const std::size_t at = !text.empty() && (text[0] == '-' || text[0] == '+') ? 1 : 0;
  return at < text.size() && text[at] >= '0' && text[at] <= '9';
}

std::string wholeNumber(double v) { return std::to_string(std::llround(v)); }

}  // namespace

DropFileResult parseDoor32Sys(std::string_view bytes, DoorSession& s) {
  const auto lines = splitLines(bytes, kDoor32Lines);
  if (lines.size() < kDoor32Lines) return {static_cast<int>(lines.size()) + 1, 0};
  DropFileResult r;
  r.comm = CommHandle{toInt32(numericValue(lines[0])), toInt32(numericValue(lines[1]))};
  r.speed = toInt32(numericValue(lines[2]));
  r.bbsSoftware = nameLine(lines[3]);
  s.dataBits = 8;
  s.userRecordNumber = toSingle(numericValue(lines[4]));
  s.userName = nameLine(lines[5]);
  if (s.userName.empty()) s.userName = nameLine(lines[6]);
  s.firstName = firstWord(s.userName);
  s.securityLevel = toInt16(numericValue(lines[7]));
  const double timeLine = numericValue(lines[8]);
  r.minutes = clampMinutes(timeLine);
  if (namesWwiv(r.bbsSoftware)) {
    r.door32Seconds = timeLine;
    r.minutes = clampMinutes(timeLine / 60);
  }
  s.graphicsMode = graphicsOf(numericValue(lines[9]));
  s.nodeNumber = toSingle(numericValue(lines[10]));
  // Which line the caller is on is decided from the comm type and the
  // handle together with the command line. No comm type makes the caller
  // local: BBSes write 0 for remote callers too.
  s.baudRate = r.speed;
  s.commPort = 1;
  s.commPortName = "COM1:";
  return r;
}

void checkWwivMinutes(DropFileResult& r, std::optional<std::string_view> doorSys) {
  if (!r.door32Seconds) return;
  const double seconds = *r.door32Seconds;
  const std::string read = "DOOR32.SYS line 9 from WWIV read as seconds: " + wholeNumber(seconds) +
                           " s = " + wholeNumber(r.minutes) + " minutes";
  if (!doorSys) {
    r.timeNote = read + " (no door.sys beside it to check)";
    return;
  }
  const auto lines = splitLines(*doorSys, 19);
  if (lines.size() < 19 || !holdsNumber(lines[18])) {
    r.timeNote = read + " (the door.sys beside it has no minutes line to check)";
    return;
  }
  const float minutes = clampMinutes(numericValue(lines[18]));
  // WWIV writes both from the same time left: a whole minute apart at most.
  if (std::fabs(minutes - r.minutes) <= 1) {
    r.timeNote = read + "; the door.sys beside it agrees (" + wholeNumber(minutes) + " minutes)";
    return;
  }
  r.timeNote = "DOOR32.SYS line 9 from WWIV says " + wholeNumber(seconds) + ", the door.sys beside it " +
               wholeNumber(minutes) + " minutes: the door takes door.sys's " + wholeNumber(minutes) + " minutes";
  r.minutes = minutes;
}

}  // namespace door
