// The texts of BAKORNA's --help and --version.
#include "game/program_options.h"

#include "game/build_info.h"

namespace game {

// Built from one literal, with nothing filled in from the program's constants. The "at most twelve
// tries", the log name and the keyword list are plain text, so a change to kGuessesPerRound,
// kProgramName or the accepted keywords has to be repeated here by hand. main() calls this on
// every start to fill program.help, even when a game is about to be played. The tests look for a
// fixed set of keywords, the opening usage line, a final line end and no line over 80 characters.
std::string helpText() {
  // In a raw string every blank, line break and backslash is output as it stands, so source
  // comments cannot go inside and indentation is part of the text. The text starts right behind
  // the opening parenthesis, which puts "Usage:" first with no empty line before it; the next
  // usage lines are indented by seven blanks, the length of "Usage: ", to line up. A closing
  // parenthesis directly followed by a double quote would end the literal early.
  return R"(Usage: bakorna CONFIG KIND STDIO [TELNET] [DROP=FILE]
       bakorna CONFIG DOOR32 [RAW] [DROP=FILE]
       bakorna CONFIG KIND SOCKET=N [RAW] [DROP=FILE]
       bakorna CONFIG KIND LINE=DEVICE [DROP=FILE]
       bakorna CONFIG KIND [DROP=FILE] [IRQ=N] [ADDR=&HHEX] [PS2]
       bakorna CONFIG LOCAL
       bakorna --attach [NODE] | --nodes
       bakorna --help | --version

BAKORNA is a door game: guess three secret digits in at most twelve tries.
A BBS starts it for one caller; it reads the caller from the BBS's drop
file and hands the caller back with the drop file written back.

CONFIG is the door's configuration file, one line each: drop file, BBS name,
sysop's first name, sysop's last name, directory of BAKORNA.SCR (ending in /).
Keywords follow it in any order and any case; use no blanks inside a path.

Kind of BBS (the drop file the door reads):
  DOORSYS         DOOR.SYS
  PCB121, PCB122  PCBOARD.SYS of PCBoard 12.x, caller on COM1 / COM2
  RBBS            DORINFOx.DEF
  WILDCAT         CALLINFO.BBS
  DOOR32          DOOR32.SYS (read only; its lines 1-2 can name the caller's
                  socket or terminal)
  LOCAL           no drop file, no caller: the sysop plays at this terminal
  (none)          from the drop file's name, else PCBOARD.SYS of PCBoard 14.x
  Of several, the later in LOCAL PCB121 PCB122 DOORSYS RBBS WILDCAT DOOR32
  wins.

Where the caller is:
  STDIO           on the door's standard input and output, as Linux BBSes
                  start native doors (the sysop's screen: --attach);
                  always wins
  SOCKET=N        on socket N, left open by the BBS (any kind of drop file);
                  STDIO when N is no connected socket
  LINE=DEVICE     on this tty: a serial port, a USB adapter, a pty
  (none of them)  DOOR32.SYS: comm type 2 and a connected socket is that
                  socket, anything else (comm type 0 too) STDIO; DOOR.SYS
                  COM0: or a local PCBOARD.SYS: the sysop at this terminal;
                  other drop files: the COM port, COM1-COM4 = /dev/ttyS0-3
  Only LOCAL and a local log-on take sysop keys from this terminal; for any
  other caller the sysop's screen and keys are --attach.
  TELNET          the caller's line speaks telnet (also on STDIO)
  RAW             it does not (a socket speaks telnet unless RAW is given)
  IRQ=N           the COM port's IRQ, e.g. IRQ=5
  ADDR=&HHEX      the COM port's address: &H3F8 &H2F8 &H3E8 &H2E8 = ttyS0-3
  PS2             the PS/2 port table (COM3 and up at PS/2 addresses)

Other keywords:
  DROP=FILE       the drop file, in place of configuration line 1: with the
                  BBS's node placeholder in FILE, one CONFIG serves all nodes
  NETWORK         network mode (always on under Linux: the node number is
                  shown on the status line)

Arguments a BBS appends (a node number, a handle) are ignored and logged.

Options:
  --attach [NODE] the sysop's screen and keys of a door a BBS started
                  for a remote caller: watch, F10 chat, F8, F5 shell...;
                  Ctrl-] detaches. Without NODE: the only one running;
                  NODE may also be a node socket's path.
  --nodes         the running doors: node, user, caller, minutes, doing what
  -h, --help      show this help and exit
  --version       show the version and build and exit

The door exits with status 0 however the visit ends (2 for an unknown
option). Events and errors go to bakorna.log beside BAKORNA.SCR.

Examples:
  bakorna /opt/bakorna/bakorna.cfg DOORSYS STDIO DROP=/sbbs/node1/DOOR.SYS
  bakorna /opt/bakorna/bakorna.cfg DOOR32 DROP=/mystic/temp1/door32.sys
  bakorna node1.cfg PCB122 IRQ=5 ADDR=&H2E8
  bakorna node1.cfg LOCAL

See bakorna(1) and scrwipe(1).
)";
}

// Gives two lines, the version and then the build, each with its line end. The door's screens do
// not use this text: runGame and the banners in game/menu.cpp spell 1.0 themselves, so a new
// kBuildVersion leaves them unchanged.
std::string versionText() {
  // The conversion of kBuildVersion gives the first + a std::string operand, since two plain
  // character strings cannot be joined that way.
  return "bakorna " + std::string(kBuildVersion) + "\nbuild: " + std::string(kBuildDescription) + "\n";
}

}  // namespace game
