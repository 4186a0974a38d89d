// CHAIN.TXT: a text drop file, one value per line, read at start-up and
// never written back (no BBS that writes it reads it after the door).
// BBSes write 30 lines (some 32 or 37); the door reads these:
//
//    1  user number
//    2  alias                  (the caller's name; often upper case)
//    3  real name              (the name when line 2 is empty)
//   11  security level
//   14  ANSI: 1, else 0
//   15  remote: 1, local: 0
//   16  seconds left           (leading blanks and ".00" allowed)
//   20  caller's speed, or KB for a local log-on
//
// Line 21 (the COM port) is 1 in every file whatever the caller's line,
// and the file names no node. Lines the door does not need (a 64-bit
// credit count on line 7, "Never." on line 8, padded numbers) are never
// looked at.
#include <cmath>

#include "door/session/drop_formats.h"

namespace door {

DropFileResult parseChainTxt(std::string_view bytes, DoorSession& s) {
  const auto lines = splitLines(bytes, kChainLines);
  DropFileResult r = textLinesResult(lines, kChainLines);
  r.noPort = true;
  if (r.binary || r.missingLine != 0) return r;
  s.dataBits = 8;
  s.userRecordNumber = toSingle(numericValue(lines[0]));
  s.userName = lineText(lines[1]);
  if (s.userName.empty()) s.userName = lineText(lines[2]);
  s.firstName = firstWord(s.userName);
  s.securityLevel = toInt16(numericValue(lines[10]));
  s.graphicsMode = lineText(lines[13]) == "1" ? 1 : 0;
  // Seconds, whole ones: WWIV writes "    2700.00".
  r.minutes = clampMinutes(std::trunc(numericValue(lines[15])) / 60);
  const std::string speed = lineText(lines[19]);
  r.speed = toInt32(numericValue(speed));
  s.nodeNumber = 1;
  s.commPort = 1;
  s.commPortName = "COM1:";
  s.baudRate = r.speed;
  if (lineText(lines[14]) == "0" || speed == "KB") {
    s.baudRate = 1;
    s.commPort = 0;
  }
  return r;
}

}  // namespace door
