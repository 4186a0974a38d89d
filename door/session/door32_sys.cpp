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
//    9  minutes left
//   10  emulation: 0 ASCII, 1 ANSI, 2 Avatar, 3 RIP, 4 max graphics
//   11  node number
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
  r.minutes = clampMinutes(numericValue(lines[8]));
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

}  // namespace door
