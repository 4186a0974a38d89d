// Which line the caller is on.
//
// A BBS tells the door in several ways, and Linux BBSes fill DOOR32.SYS's
// comm type and handle inconsistently (seen: 0 with -1, 0 with an fd, 2
// with -1, 2 with 0, 2 with an fd), so the door decides in this order:
//
//   1. STDIO: standard input and output. A handle named anywhere else is
//      never touched (a BBS may leak the caller's socket into a stdio door
//      while naming it in DOOR32.SYS).
//   2. SOCKET=n: that socket when n is an open stream socket, otherwise
//      standard input and output.
//   3. DOOR32.SYS comm type 0: a local caller. With LINE= given, the
//      caller is on that device's port as for any other drop file.
//      Comm type 2 with a handle that is an open socket: that socket; with
//      -1, 0 or a handle that is no socket: standard input and output.
//      Comm type 1 with a handle that is an open terminal: that terminal;
//      otherwise standard input and output. Any other comm type: standard
//      input and output.
//   4. Otherwise the drop file's port, as LINE= or the machine maps it.
//
// A caller on standard input and output or on an inherited handle is
// remote whatever port the drop file names. Each decision is logged. The
// line speaks telnet on a socket unless RAW is given, and on any line when
// TELNET is given.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "door/core/door_session.h"
#include "door/session/drop_formats.h"
#include "door/session/session.h"
#include "lowio/hw/machine.h"

namespace door {

struct LineRequest {
  bool stdio = false;                  // STDIO
  std::optional<std::int32_t> socket;  // SOCKET=n
  bool linePath = false;               // LINE= given
  std::optional<CommHandle> comm;      // DOOR32.SYS lines 1 and 2
};

struct CallerLine {
  enum class Kind { Port, Stdio, Handle, Local };
  Kind kind = Kind::Port;
  int handle = -1;  // Handle: the fd
  std::string why;  // for the log
  bool operator==(const CallerLine&) const = default;
};

using HandleProbe = std::function<lowio::hw::SerialLines::HandleKind(int fd)>;

// The decision above; pure apart from the probe.
CallerLine chooseCallerLine(const LineRequest& request, const HandleProbe& probe);

// Start-up, after the drop file is parsed: decides with the platform's
// probe and sets the session's line and speed. Returns the decision for
// the log ("" for a caller the drop file itself makes local).
std::string settleCallerLine(DoorSession& s, const DropFileResult& parsed);

// Before the platform is built: true when the caller will be on standard
// input and output or on an inherited handle, so the sysop's console must
// stay off the process's terminal. Reads the drop file's path (DROP=, or
// the configuration file's first line) and, for DOOR32.SYS, the drop
// file's first two lines; any trouble there answers from the command line
// alone (start-up reports it later).
bool callerOffTheConsole(const CommandLine& cl, lowio::hw::SerialLines& lines);

}  // namespace door
