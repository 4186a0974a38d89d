// What the door is doing, for the sysop's list of running nodes
// (`bakorna --nodes`): a short word set by the application ("menu",
// "round") and by the door library ("chat"), and the time of day it
// began. Also the hooks the program uses to learn that the session is open
// (the drop file read, the caller's port open), for the parts of the
// platform that need the caller's node number, and that the door is done
// with the node.
#pragma once

#include <string>
#include <string_view>

#include "lowio/hw/callback.h"

namespace door {

struct Activity {
  std::string what = "starting";
  std::string since;  // "HH:MM"
};

// Sets the activity; the time is taken now. The same word again keeps the
// time it began.
void setActivity(std::string_view what);
const Activity& activity();
// Puts back an activity kept earlier, with the time it began.
void restoreActivity(const Activity& kept);

// Called once at the end of openDoor, when the session is complete; null
// for none. It may carry its object.
using OpenedHook = lowio::hw::Callback<void()>;
void setOpenedHook(OpenedHook hook);
void runOpenedHook();

// Called by closeDoor once the caller is gone (at once when the closing
// starts after a hang-up, else after the goodbye): the program gives up
// what claims the caller's node (the attached console's socket), since a
// BBS may hand the node to its next caller while this door is still
// ending. It may run more than once; null for none.
using NodeReleaseHook = lowio::hw::Callback<void()>;
void setNodeReleaseHook(NodeReleaseHook hook);

// Back to the load-time state: no activity, no hooks (tests).
void resetActivity();
void runNodeReleaseHook();

}  // namespace door
