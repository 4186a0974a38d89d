// SFDOORS.DAT: a text drop file, one value per line, read at start-up and
// never written back (no BBS that writes it reads it after the door).
// BBSes write 32 lines (some 39); the door reads these:
//
//    1  user number
//    2  the caller's name      (case as given)
//    4  first name
//    5  speed, 0 for a local caller
//    7  minutes left
//   10  ANSI: TRUE, else FALSE
//   11  security level
//   19  software flow control (TRUE for a local session in 39-line files)
//   24  node
//
// Line 3 is the caller's password in clear: it is never read, so it can
// reach no field, log line or screen. Line 6 (the COM port) is 1 in every
// file whatever the caller's line. Lines the door does not need (a files
// limit of 4294967295 on line 25, "FALS" followed by junk bytes on lines
// 17-18) are never looked at.
#include "door/session/drop_formats.h"

namespace door {

DropFileResult parseSfdoorsDat(std::string_view bytes, DoorSession& s) {
  // One line more than the format's, to tell the longer files.
  const auto lines = splitLines(bytes, kSfdoorsLines + 1);
  DropFileResult r = textLinesResult(lines, kSfdoorsLines);
  r.noPort = true;
  if (r.binary || r.missingLine != 0) return r;
  s.dataBits = 8;
  s.userRecordNumber = toSingle(numericValue(lines[0]));
  s.userName = lineText(lines[1]);
  s.firstName = lineText(lines[3]);
  if (s.firstName.empty()) s.firstName = firstWord(s.userName);
  r.speed = toInt32(numericValue(lines[4]));
  r.minutes = clampMinutes(numericValue(lines[6]));
  s.graphicsMode = lineText(lines[9]) == "TRUE" ? 1 : 0;
  s.securityLevel = toInt16(numericValue(lines[10]));
  s.nodeNumber = toSingle(numericValue(lines[23]));
  s.commPort = 1;
  s.commPortName = "COM1:";
  s.baudRate = r.speed;
  const bool longFile = lines.size() > kSfdoorsLines;
  if (lineText(lines[4]) == "0" || (longFile && lineText(lines[18]) == "TRUE")) {
    s.baudRate = 1;
    s.commPort = 0;
  }
  return r;
}

}  // namespace door
