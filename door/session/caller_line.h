// Which line the caller is on.
//
// A BBS tells the door in several ways, and Linux BBSes fill DOOR32.SYS's
// comm type and handle inconsistently (seen: 0 with -1, 0 with an fd, 2
// with -1, 2 with 0, 2 with an fd), so the door decides in this order:
//
//   1. STDIO: standard input and output. A handle named anywhere else is
//      never touched (a BBS may leak the caller's socket into a stdio door
//      while naming it in DOOR32.SYS).
//   2. SOCKET=n: that socket when n is an open, connected stream socket,
//      otherwise (no such handle, a listening socket, "SOCKET=abc")
//      standard input and output.
//   3. DOOR32.SYS: with LINE= given, that device's port as for any other
//      drop file. Comm type 0: standard input and output (BBSes write 0
//      for remote callers on a pty, with or without the caller's socket
//      number, so it never means the sysop at the keyboard). Comm type 2
//      with a handle that is an open, connected socket: that socket; with
//      -1, 0 or any other handle: standard input and output. Comm type 1
//      with a handle that is an open terminal: that terminal; otherwise
//      standard input and output. Any other comm type: standard input and
//      output.
//   4. CHAIN.TXT and SFDOORS.DAT: every BBS writes COM port 1 into them
//      whatever the caller's line, so the port line names none. With LINE=
//      given, that device; otherwise standard input and output, where
//      every BBS that writes them puts the caller, whether the file says
//      remote or local (a local log-on there proves no sysop at the
//      keyboard either).
//   5. A drop file whose own port lines say the caller is local: DOOR.SYS
//      "COM0:" and a local PCBOARD.SYS are written only for the sysop at
//      the keyboard, so the caller is local; DORINFOx.DEF and CALLINFO.BBS
//      prove nothing of the kind, so their caller is taken to be on
//      standard input and output.
//   6. Otherwise the drop file's port, as LINE= or the machine maps it.
//
// A caller on standard input and output or on an inherited handle is
// remote whatever port the drop file names. Each decision is logged. The
// line speaks telnet on a socket unless RAW is given, and on any line when
// TELNET is given.
//
// The sysop's keys come from the terminal the door was started on only
// when the caller is local (LOCAL, or rule 5's proven local log-on); for
// every other caller that terminal may be the caller's own, so the sysop
// attaches instead (sysopAtTheTerminal).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "door/core/door_session.h"
#include "door/session/drop_formats.h"
#include "door/session/session.h"
#include "lowio/hw/machine.h"

namespace door {

// What the drop file's own port lines say of a local caller.
enum class DropLocal {
  No,          // a caller on a port
  AtKeyboard,  // DOOR.SYS "COM0:" or a local PCBOARD.SYS: the sysop at the keyboard
  Unproven,    // DORINFOx.DEF or CALLINFO.BBS naming no port; CHAIN.TXT or SFDOORS.DAT saying local
};

struct LineRequest {
  bool stdio = false;                  // STDIO
  std::optional<std::int32_t> socket;  // SOCKET=n (-1: the word names no handle)
  bool linePath = false;               // LINE= given
  std::optional<CommHandle> comm;      // DOOR32.SYS lines 1 and 2
  DropLocal local = DropLocal::No;     // the other drop files' port lines
  bool noPort = false;                 // CHAIN.TXT, SFDOORS.DAT: the port line names no port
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

// Whether a local caller in a drop file of kind `bbsType` is proven to be
// the sysop at the keyboard.
DropLocal dropLocal(std::string_view bbsType);

// Before the platform is built: true only when the sysop plays at the
// terminal the door was started on (LOCAL, or a DOOR.SYS or PCBOARD.SYS
// that names a local log-on, without STDIO or SOCKET=), so that terminal
// may carry the sysop's keys. Reads the drop file's path (DROP=, or the
// configuration file's first line) and the drop file; any trouble there
// answers false (start-up reports it later, on standard error).
bool sysopAtTheTerminal(const CommandLine& cl);

}  // namespace door
