// The sysop's function keys and the shell.
//
// sysopKey gets every extended key (NUL + scan code) that line input reads
// from the local keyboard, except F10 (chat); keys typed by the caller
// never arrive here. F8 sends the caller back to the BBS; F3, F4, F7,
// Alt-X and Alt-N toggle the BBS switches shown on the status line; F5
// saves the local screen, suspends the serial driver, runs the sysop's
// shell, and puts everything back.
//
// The screen-save file is the node's own, PW40-node<N>.BSV in the score
// directory (the current directory until the application names it), so
// sysops shelling out on two nodes at once never swap screens. The screen
// is also kept in memory: a file that cannot be written, or is gone or
// damaged when the shell ends, is logged and the screen still comes back.
//
// The shell itself is whatever the program installed with setShellRunner
// (the Linux layer hands the terminal to the sysop's shell and waits for
// it). Without one the step does nothing and the door carries on at once.
// A shell that is this program's child owns the terminal and the door only
// waits for it, so the serial port is suspended meanwhile. A shell in an
// attached console's terminal runs in another process while the door's
// loop goes on: the port stays in service, the runner asks after every
// wake-up whether the caller is still there and returns when not, and the
// door then closes as on any carrier loss (no screen save is left).
#pragma once

#include <string>

#include "lowio/hw/callback.h"

namespace door {

// key: NUL and a scan code; deadline: the caller's keyboard inactivity
// deadline in seconds of the monotonic clock (see line_input.cpp), which
// the shell renews.
void sysopKey(const std::string& key, int& deadline);
void saveScreen();
void restoreScreen();

// Whether the caller is still on the line.
using CallerCheck = lowio::hw::Callback<bool()>;
// Installs the procedure that runs the sysop's shell and returns when the
// sysop leaves it (or, for an attached console's shell, when the check it
// is given says the caller hung up); null restores the default (no
// shell). It may carry its object (ShellRunner::to<&T::method>(object)).
using ShellRunner = lowio::hw::Callback<void(CallerCheck)>;
enum class ShellPlace { Child, Attached };
void setShellRunner(ShellRunner runner, ShellPlace place = ShellPlace::Child);

// Where the screen-save files go: the score directory, with or without
// its trailing separator; empty for the current directory.
void setScreenSaveDirectory(const std::string& directory);
// This node's screen-save file: the directory, then "PW40-node" with the
// node number and ".BSV".
std::string screenSavePath();

// Back to the load-time state: no shell runner, screen saves in the
// current directory, no saved screen (tests).
void resetSysop();

}  // namespace door
