// Ending the door from inside the door library.
//
// The terminal is where the door finds out that the session is over: the
// carrier is lost, the caller's time or the keyboard's inactivity limit is
// up, the sysop presses F8. Closing the door (the goodbye, the drop file
// written back, the port closed) is the session's work, and the session
// sits above the terminal and uses it. So the session installs its
// closeDoor here when the door opens, and the terminal ends the door with
// endDoor(): calls between the two only go down, and the one real
// recursion (a carrier lost while the goodbye is said closes the door again
// from inside) goes through this unit.
#pragma once

#include <string>
#include <string_view>

namespace door {

// Why the door is about to close ("the caller left", "carrier lost" ...),
// for closeDoor's log line. The first reason given in a run is the one
// kept: what follows (a carrier lost during the goodbye) is a consequence.
void setEndReason(std::string_view why);
// The reason given, or empty; cleared when the outermost closeDoor ends.
const std::string& endReason();
void clearEndReason();

// The function that closes the door (closeDoor); null for none. It never
// returns: its last step throws ProgramEnd.
using DoorCloser = void (*)();
void setDoorCloser(DoorCloser closer);

// Closes the door through the installed closer. Without one (nothing has
// opened the door) the program simply ends (ProgramEnd).
[[noreturn]] void endDoor();

}  // namespace door
