// How a request to end the program (SIGTERM, SIGHUP, SIGINT) closes the
// door.
//
// Outside closeDoor the request is handled as a lost carrier: the session
// goes local and closeDoor runs, so the caller's time and switches still
// reach the drop file. While closeDoor runs, the request stops all output
// to the caller. Either way nobody waits for the goodbye any more: it is
// drawn on the local screen without its pauses, the drop file is written
// back and the program ends at once. (The request is acted on only inside
// the platform's wait, so it never comes in the middle of the write-back.)
#pragma once

namespace door {

// The platform's terminate handler; set by openDoor once the session is
// complete.
void terminateRequested(const char* request);

// How many closeDoor calls are running (a carrier lost during the goodbye
// starts a second one inside the first).
int closeDoorDepth();

}  // namespace door
