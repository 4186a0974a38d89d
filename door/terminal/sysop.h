// The sysop's function keys and the shell.
//
// sysopKey gets every extended key (NUL + scan code) that line input reads
// from the local keyboard, except F10 (chat); keys typed by the caller
// never arrive here. F8 sends the caller back to the BBS; F3, F4, F7,
// Alt-X and Alt-N toggle the BBS switches shown on the status line; F5
// saves the local screen to PW40.BSV in the current directory, suspends
// the serial driver, runs the sysop's shell, and puts everything back.
//
// The shell itself is whatever the program installed with setShellRunner
// (the Linux layer hands the terminal to the sysop's shell and waits for
// it). Without one the step does nothing and the door carries on at once.
#pragma once

#include <string>

namespace door {

// key: NUL and a scan code; deadline: the caller's keyboard inactivity
// deadline in seconds of the monotonic clock (see line_input.cpp), which
// the shell renews.
void sysopKey(const std::string& key, int& deadline);
void saveScreen();
void restoreScreen();

// Installs the procedure that runs the sysop's shell and returns when the
// sysop leaves it; null restores the default (no shell).
using ShellRunner = void (*)();
void setShellRunner(ShellRunner runner);

// Name of the screen-save file.
inline constexpr const char* kScreenSaveFile = "PW40.BSV";

}  // namespace door
