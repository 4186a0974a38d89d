// The sysop's shell: a child program that gets the sysop's terminal while
// the door waits.
//
// SysopShell::run() hands the terminal over (the console leaves curses
// mode), starts $SHELL (or /bin/sh) interactively and waits for it to end,
// then takes the terminal back and redraws the whole local screen. While
// the shell runs, the door ignores Ctrl-C and Ctrl-\ typed for the shell
// (they reach the shell only). The shell is a process of its own: its end
// is the waitpid here, and it never runs the door's exit cleanups. A
// request to end the door that comes meanwhile hangs the shell up (SIGHUP,
// and SIGKILL when it is still there three seconds later), so the door can
// close at once; the request stays noted for the loop. Without a sysop
// terminal (headless) it does nothing.
//
// An attached console runs the door's shell the same way and, through a
// ShellWatch, keeps reading the door's socket meanwhile: when the door
// says the shell must end (its caller hung up, or it went away) the shell
// is hung up just as for a request to end.
#pragma once

#include <functional>

#include "lowio/linux/console.h"

namespace lowio::host {

struct ShellWatch {
  int fd = -1;                    // watched for input while the shell runs
  std::function<bool()> mustEnd;  // called when it is readable: true ends the shell
};

class SysopShell {
 public:
  explicit SysopShell(Console& console);
  void run() { run(ShellWatch{}); }
  void run(const ShellWatch& watch);

 private:
  Console& console_;
};

}  // namespace lowio::host
