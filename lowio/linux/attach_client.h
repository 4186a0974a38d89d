// The sysop's side of an attached console: `NAME --attach [NODE]` and
// `NAME --nodes`, NAME being the program's name (attach_dir.h).
//
// A console talks only to doors it can prove are real: a node socket is
// used only in a directory the console trusts (attach_dir.h: a real 0700
// directory of the user its place names), and only when the process
// listening on it runs as that directory's owner (SO_PEERCRED); anything
// else is named on standard error and never sent a byte. A node is the
// number in its socket's name, never what the listener says of itself.
//
// --nodes asks every running door the user may reach for its status, all
// at once with one deadline of a second, and lists node, the user the door
// runs as, caller, minutes left, what the door is doing and since when.
//
// --attach connects to one node (the only one running when no NODE is
// given, else the sysop picks from the list; a node number running more
// than once is named by its socket's path, `--attach SOCKET`) and shows the door's local
// screen in this terminal with the same console as a door started at a
// terminal: a mirror of the door's 80x25 cells, kept up to date from the
// door's changes and drawn in PC colours and CP437 glyphs, the status line
// on rows 24-25. Keys go to the door as the sysop's keys; Ctrl-] (a key no
// door function uses) detaches, and is shown on a help line under the
// screen when the terminal has a 26th row, and before and after the
// session. F5 runs the sysop's shell here, in this terminal under this
// user, when the door asks for it after the F5 was sent. Nothing the door
// sends reaches the terminal except as drawn cells and texts made
// printable.
//
// Exit status: 0 after a detach or when the door ended, 1 when the node
// cannot be reached or refuses, 2 for a bad command line.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace lowio::host {

inline constexpr char kDetachKey = '\x1d';  // Ctrl-]

// True for the options this module handles ("--attach", "--nodes").
bool isAttachCommand(std::string_view firstArgument);

// Runs the command; `args` are the program's arguments after its name.
int runAttachCommand(const std::vector<std::string>& args);

}  // namespace lowio::host
