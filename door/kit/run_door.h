// The door kit's one entry point: everything a Linux door's main() does
// around the door's own body.
//
//   int main(int argc, char** argv) {
//     door::kit::DoorProgram program;
//     program.name = "hello-door";
//     program.version = "hello-door 1.0\n";
//     program.help = "Usage: hello-door CONFIG KIND STDIO ...\n";
//     program.body = [](std::string_view tail) {
//       door::openDoor(tail);
//       door::printPlain("Hello, " + door::session().userName + "!", 1);
//       door::closeDoor();
//     };
//     return door::kit::runDoor(program, argc, argv);
//   }
//
// runDoor answers the options (--help, --version, --attach, --nodes, "--"
// ends them) before anything is opened, then builds the Linux platform
// under the door library: signals are taken from the program's first
// instruction and acted on in the one event loop; the sysop's terminal
// (local log-on) or the attach server (every remote caller: the sysop runs
// `NAME --attach`); the F5 shell; the exit cleanups. It runs the body with
// the door's command tail and returns the exit status: the closing path's
// code (door::closeDoor, door::endProgram; 0), 2 for an unknown option.
// A body that returns has its door closed as door::closeDoor closes it
// when door::openDoor ran, else the program simply ends with 0. A body
// that throws has the error logged and its door closed the same way, and
// the status is kUnhandledErrorStatus.
//
// A door program without a valid name or without a body is a programming
// error: runDoor says so on standard error and returns 2 at once.
//
// The name is the door's on this machine: its log file (NAME.log), its
// syslog ident, its run directory (/run/NAME, $XDG_RUNTIME_DIR/NAME,
// /tmp/NAME-<uid>) and the variable that moves it (NAME upper-cased, '-'
// as '_', then _RUNDIR: HELLO_DOOR_RUNDIR). Two doors of different names
// on one node are each attachable, and `NAME --nodes` lists its own.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "door/core/door_log.h"

namespace door::kit {

struct DoorProgram {
  // Lower-case letters, digits, '-' and '_', 1 to 32 of them, starting
  // with a letter; runDoor refuses any other name (exit status 2).
  std::string name;
  // The texts --version and --help print, each ending in a line end.
  std::string version;
  std::string help;
  // Where the log goes once the configuration file's first lines are read
  // (door_log.h): beside the configuration file unless the door says else.
  LogPlace logPlace = LogPlace::besideConfigFile();
  // The door: called with the command tail (the arguments that are not
  // options, joined by blanks). It normally opens the door
  // (door::openDoor), talks to the caller and ends through door::closeDoor,
  // which writes the drop file back. When it returns, runDoor closes the
  // door the same way if it was opened.
  std::function<void(std::string_view commandTail)> body;
};

int runDoor(const DoorProgram& program, int argc, char** argv);

// The exit status when the body lets an exception out: the door is closed
// as usual (logged, drop file written back) and the BBS learns of it.
inline constexpr int kUnhandledErrorStatus = 1;

}  // namespace door::kit
