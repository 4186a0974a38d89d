// The sysop's function keys and the shell.
#pragma once

#include <string>

namespace door {

// key: NUL and a scan code; deadline: the caller's keyboard deadline in
// seconds since midnight, which the shell renews.
void sysopKey(const std::string& key, int& deadline);
void saveScreen();
void restoreScreen();

}  // namespace door
