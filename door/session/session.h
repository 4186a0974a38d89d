// Start-up and closing of the door: the command line, the door
// configuration file, the kind of BBS, the local log-on, the drop-file
// readers and writers, the opening of the caller's port, and closeDoor.
#pragma once

#include <chrono>
#include <cstdint>
#include <istream>
#include <optional>
#include <string>
#include <string_view>

#include "door/core/ending.h"
#include "lowio/hw/machine.h"

namespace door {

// What the command line says: the configuration file name, then keywords
// anywhere in the rest, in any case. The drop-file token DROP=path (only at
// the start of a word) and the port tokens IRQ=n, ADDR=&Hhex and LINE=path
// are cut out before keywords are looked for, so a path that happens to
// contain a keyword sets nothing. SOCKET=n, TELNET and RAW count only as
// whole words: BBSes append arguments of their own (node numbers, paths),
// which must not switch the line's protocol by accident. Whatever is not
// understood is left in `unused` and never stops start-up.
struct CommandLine {
  std::string configName;              // as typed (Linux file names are case-sensitive)
  std::string keywords;                // upper-cased rest, port tokens and LINE= cut out
  std::string irqToken;                // "IRQ=5" or empty
  std::string addrToken;               // "ADDR=&H2F8" or empty
  std::string linePath;                // LINE=path as typed, or empty
  std::string dropPath;                // DROP=path as typed, or empty: overrides configuration line 1
  bool stdio = false;                  // the caller is on the process's own stdin/stdout
  std::optional<std::int32_t> socket;  // SOCKET=n: the caller is on inherited socket n
  // TELNET: the line speaks telnet (also on stdin/stdout); RAW: it does
  // not (also on a socket); the last one given wins.
  lowio::hw::SerialLines::Telnet telnet = lowio::hw::SerialLines::Telnet::Auto;
  // What the keywords ask for: the kind of BBS (the bbsType of the last
  // kind keyword in table order, drop_kinds.h; empty when none is given),
  // the PS/2 port layout, network mode.
  std::string kind;
  bool ps2 = false;
  bool network = false;
  std::string unused;  // what is left of the keyword text, trimmed
};

// Parses the command tail (the program's arguments joined by blanks).
// Pure: main() also uses it to decide, before the platform exists, whether
// the caller is on stdin/stdout.
CommandLine parseCommandLine(std::string_view tail);

// Fills DoorSession, defines the local windows, leaves the configuration
// file open at line 5 (configFile()), reads the drop file and opens the
// caller's port. Ends the program (ProgramEnd) when it cannot start.
void openDoor(std::string_view commandTail);
void localLogon();

// The configuration file as openDoor left it: positioned at line 5. The
// application reads its own lines with readConfigLine() and closes it.
std::istream& configFile();
// Reads one line (CR LF or LF ended); throws DoorError 62 at end of file.
std::string readConfigLine();
void closeConfigFile();

// The DOS file-sharing retries in force: more patient ones while a door
// in network mode runs (openDoor sets them, closeDoor puts the usual ones
// back). The score file's lock-wait budget follows them.
lowio::hw::Dos::SharingRetry sharingRetry();
// Locks the whole file open as fd for this open file, waiting in turn
// behind another node for at most budget; 0 or the errno (see
// lowio::hw::Dos::lockWholeFile).
int lockWholeFile(int fd, std::chrono::nanoseconds budget);

bool fileExists(const std::string& name);
std::string deleteRange(const std::string& text, int a, int b);

// Opens the session's port with the IRQ= and ADDR=&H tokens; on failure
// shows the message on the local screen and ends the program.
void openCommPort(const std::string& irqWord, const std::string& addrWord);

// Says goodbye, writes the drop file back, restores the sharing retries,
// closes the port and ends the program. Never returns. Logs the door's end
// with the reason given before (setEndReason, door/core/ending.h) and the
// minutes left. openDoor installs it as the door's closer (endDoor), the
// way the door library below the session ends the door.
[[noreturn]] void closeDoor();

}  // namespace door
