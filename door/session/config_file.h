// The door configuration file: lines 1 to 4 are the door's (drop-file
// path, BBS name, sysop's first and last name), the rest the
// application's. openDoor reads the door's four lines and leaves the file
// open at line 5.
//
// Lines end in CR LF or LF alone; a Ctrl-Z ends the file. A file that
// cannot be read, is empty, has fewer than four lines, holds binary bytes
// or an absurdly long line in its first four lines is refused with a
// message on the local console.
#pragma once

#include <string>

namespace door {

struct ConfigHead {
  std::string dropFilePath;
  std::string boardName;
  std::string sysopFirstName;
  std::string sysopLastName;
};

// The longest line accepted among the first four.
inline constexpr std::size_t kMaxConfigLine = 4096;

// Opens the file and reads lines 1 to 4; on any problem shows it in light
// red on the local console and ends the program.
ConfigHead openConfigFile(const std::string& name);

}  // namespace door
