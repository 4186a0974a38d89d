// BAKORNA's texts for --help and --version. The options themselves are
// the door kit's (door/kit/program_options.h).
#pragma once

#include <string>

namespace game {

// The program's name: its log file, run directories and messages.
inline constexpr const char* kProgramName = "bakorna";

// The text of --help and of --version, each ending in a line end.
std::string helpText();
std::string versionText();

}  // namespace game
