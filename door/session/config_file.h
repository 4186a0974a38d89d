// The door configuration file: lines 1 to 4 are the door's (drop-file
// path, BBS name, sysop's first and last name), the rest the
// application's. openDoor reads the door's four lines and leaves the file
// open at line 5.
//
// Lines end in CR LF or LF alone; a Ctrl-Z ends the file. Only a regular
// file is read, and only its first kMaxConfigBytes. A file that cannot be
// read, is not a regular file, is empty, has fewer than four lines, holds
// binary bytes or an absurdly long line in its first four lines is refused
// with a message on the local console (and in the door log).
#pragma once

#include <optional>
#include <string>

namespace door {

struct ConfigHead {
  std::string dropFilePath;
  std::string boardName;
  std::string sysopFirstName;
  std::string sysopLastName;
  // Line 5 as it stands, when there is one (the application reads it
  // again; the door needs it early for its log).
  std::optional<std::string> lineFive;
};

// The longest line accepted among the first four.
inline constexpr std::size_t kMaxConfigLine = 4096;
// How much of the file is read at all; a configuration file is a few lines.
inline constexpr std::size_t kMaxConfigBytes = 64 * 1024;

// Opens the file and reads lines 1 to 4; on any problem shows it in light
// red on the local console and ends the program.
ConfigHead openConfigFile(const std::string& name);

}  // namespace door
