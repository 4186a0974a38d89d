// Handles the door inherited from the BBS and did not choose.
//
// BBSes leave descriptors of their own open in every door they start:
// WWIV its listening socket and the caller's socket, Envy the caller's
// socket and its menu script, Magicka the caller's socket. The line rules
// pick the one descriptor the door uses (if any); the door never reads,
// writes or closes the others, and it passes none of them on to a program
// it starts (the sysop's shell). So at start-up every descriptor from 3 up
// is marked close-on-exec in the door's own table. FD_CLOEXEC belongs to
// the descriptor, not to the open file it shares with the BBS, so the
// BBS's own copies, their file status flags (O_NONBLOCK ...) and whatever
// waits in them are left exactly as they were. Standard input, output and
// error stay as they are: they are the sysop's terminal for a shell.
#pragma once

#include <vector>

namespace lowio::host {

// Marks every open descriptor from 3 up close-on-exec; returns those that
// were not yet (in order), as far as the system lets them be listed.
std::vector<int> keepInheritedFromChildren();

}  // namespace lowio::host
