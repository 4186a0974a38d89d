// The drop-file formats as pure functions: bytes in, DoorSession
// fields out (parse), and DoorSession plus the file's current bytes in, the
// rewritten file out (format). No file, clock or port is touched here; the
// readers and writers in drop_file.cpp do that around these functions.
//
// A parse fills every field its format carries, decides the port and local
// mode (baudRate 1, commPort 0) and returns the minutes the file grants. A
// text format whose file lacks a line it reads reports the first missing
// line and leaves the session half-filled (start-up then stops).
//
// A format function re-reads the lines the writer takes from the current
// file (the BBS's own port and speed lines, ...) and returns nothing when
// the file no longer has them. It never changes the session.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "door/core/door_session.h"
#include "door/session/drop_fields.h"

namespace door {

// DOOR32.SYS lines 1 and 2: how the BBS says the caller is connected.
struct CommHandle {
  std::int32_t type = 0;     // 0 local, 1 serial, 2 telnet
  std::int32_t handle = -1;  // the fd the BBS left open for the door
};

struct DropFileResult {
  int missingLine = 0;                            // first line the file lacks; 0 when complete
  float minutes = 0;                              // minutes the caller may stay, in 0..kMaxGrantedMinutes
  std::int32_t speed = 0;                         // the connection speed the file names, local or not
  std::optional<CommHandle> comm = std::nullopt;  // DOOR32.SYS only
  std::string bbsSoftware = {};                   // DOOR32.SYS line 4, for the log
  std::optional<double> door32Seconds = {};       // DOOR32.SYS line 9 when it holds seconds (WWIV)
  std::string timeNote = {};                      // how the minutes were found, for the log
  // CHAIN.TXT and SFDOORS.DAT: the port line is a constant every BBS
  // writes, never a port the caller is on (caller_line.h).
  bool noPort = false;
  bool binary = false;  // NUL bytes among the lines read: no text drop file at all
};

// The start of a line-per-value format's result: `binary` when the lines
// hold a NUL byte, else `missingLine` when there are fewer than `needed`.
inline DropFileResult textLinesResult(const std::vector<std::string>& lines, std::size_t needed) {
  DropFileResult r;
  if (holdsNul(lines)) {
    r.binary = true;
  } else if (lines.size() < needed) {
    r.missingLine = static_cast<int>(lines.size()) + 1;
  }
  return r;
}

// PCBOARD.SYS: one 128-byte record. A shorter file reads as if padded with
// blanks.
enum class PcbLayout { V14, V12 };
inline constexpr std::size_t kPcbRecordBytes = 128;

DropFileResult parsePcboardSys(std::string_view bytes, PcbLayout layout, DoorSession& s);
// `current` is the whole file as it is now; bytes the door does not own are
// kept, and a short file grows only as far as a changed field needs.
std::string formatPcboardSys(std::string_view current, PcbLayout layout, const DoorSession& s, int minutesLeft);

// DOOR.SYS: 31 lines read; the rewrite has exactly 31.
inline constexpr int kDoorSysLines = 31;
DropFileResult parseDoorSys(std::string_view bytes, DoorSession& s);
std::optional<std::string> formatDoorSys(std::string_view current, const DoorSession& s, const MinutesFn& minutesLeft);

// CALLINFO.BBS: 29 lines read and written.
inline constexpr int kCallinfoLines = 29;
DropFileResult parseCallinfoBbs(std::string_view bytes, DoorSession& s);
std::optional<std::string> formatCallinfoBbs(std::string_view current, const DoorSession& s,
                                             const MinutesFn& minutesLeft);

// DORINFOx.DEF: 12 lines read and written.
inline constexpr int kDorinfoLines = 12;
DropFileResult parseDorinfo(std::string_view bytes, DoorSession& s);
std::optional<std::string> formatDorinfo(std::string_view current, const DoorSession& s, const MinutesFn& minutesLeft);

// DOOR32.SYS: 11 lines read, nothing written back. WWIV (named on line 4)
// writes the time left on line 9 in seconds, not minutes: the parse then
// takes line 9 as seconds and keeps it in door32Seconds.
inline constexpr int kDoor32Lines = 11;
DropFileResult parseDoor32Sys(std::string_view bytes, DoorSession& s);
// For a DOOR32.SYS whose line 9 held seconds: checks the minutes against
// the DOOR.SYS that WWIV writes beside it (line 19, the minutes left;
// `doorSys` is that file's bytes, nothing when there is none). When it
// disagrees by more than a minute the DOOR.SYS wins. Says in timeNote
// what was found.
void checkWwivMinutes(DropFileResult& r, std::optional<std::string_view> doorSys);

// CHAIN.TXT: 30 lines read (BBSes write 30 to 37; the rest are ignored),
// nothing written back. Line 16 holds seconds; the file names no node, so
// the caller is on node 1. "Local" is line 15 = 0 or line 20 = KB.
inline constexpr int kChainLines = 30;
DropFileResult parseChainTxt(std::string_view bytes, DoorSession& s);

// SFDOORS.DAT: 32 lines read (39 from some BBSes), nothing written back.
// Line 7 holds minutes, line 24 the node. Line 3, the caller's password in
// clear, is never read. "Local" is line 5 = 0, or line 19 = TRUE in the
// longer files that mark a local session there.
inline constexpr int kSfdoorsLines = 32;
DropFileResult parseSfdoorsDat(std::string_view bytes, DoorSession& s);

}  // namespace door
