// One key from the local keyboard or from the caller, carrier checks, and
// the carrier-watching pause.
#pragma once

#include <string>

namespace door {

std::string localKey();
int remoteCount();
std::string remoteKey();
std::string readRemoteKey();
void pauseSeconds(int seconds);

}  // namespace door
