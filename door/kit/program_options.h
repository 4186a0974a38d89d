// A door's own options (--help, --version, and the sysop's --attach and
// --nodes), told apart from the door's command line before anything is
// started, and the rules for a door's name.
//
// Every argument that starts with "--", and "-h", is an option and never a
// configuration file name; "--" alone ends the options, so a file whose
// name starts with "--" can still be given after it. Everything else is
// the door's command tail (configuration file name and keywords), passed
// on unchanged.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace door::kit {

enum class ProgramAction {
  RunDoor,      // no option: start the door with doorTail
  ShowHelp,     // -h, --help
  ShowVersion,  // --version
  Attach,       // --attach [NODE]: the sysop's console of a running door
  ListNodes,    // --nodes: the running doors
  BadOption,    // an option this program does not know: problem says which
};

struct ProgramOptions {
  ProgramAction action = ProgramAction::RunDoor;
  std::string doorTail;  // the arguments that are not options, joined by blanks
  std::string problem;   // BadOption: the message, without the program name
  // Attach, ListNodes: the option and every argument after it, which are
  // its own (they must come first, before any door argument).
  std::vector<std::string> commandArgs;
};

// Reads the arguments (without the program name) in order; the first
// option decides the action. `doorName` is the program's name as the
// messages show it.
ProgramOptions parseProgramOptions(std::string_view doorName, const std::vector<std::string>& args);

// Exit status for an unknown option (and for a door program that is not
// well formed): the usual one for a usage error.
inline constexpr int kBadOptionStatus = 2;

// Longest door name accepted.
inline constexpr std::size_t kMaxDoorName = 32;

// Why `name` cannot be a door's name, or "" when it can: 1 to kMaxDoorName
// lower-case letters, digits, '-' and '_', starting with a letter. The
// name becomes file and directory names (NAME.log, /run/NAME,
// /tmp/NAME-<uid>) and a variable's name, so nothing else is taken.
std::string doorNameProblem(std::string_view name);

}  // namespace door::kit
