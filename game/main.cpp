// BAKORNA's entry point: builds the Linux platform under the door library,
// installs it, and runs the game.
//
// Each part registers with the event loop (and its exit cleanup with
// HostExitHooks) as it is built. main() runs the cleanups itself (UARTs,
// caller lines, the sysop's terminal) before any part is destroyed; exits
// by signal or uncaught exception run them from HostExitHooks.
#include <iostream>
#include <string>
#include <vector>

#include "door/session/caller_line.h"
#include "door/session/program_end.h"
#include "door/session/session.h"
#include "door/terminal/sysop.h"
#include "game/game.h"
#include "game/program_options.h"
#include "lowio/hooks/hooks.h"
#include "lowio/hw/platform.h"
#include "lowio/linux/child_shell.h"
#include "lowio/linux/bios_dos.h"
#include "lowio/linux/clock.h"
#include "lowio/linux/console.h"
#include "lowio/linux/event_loop.h"
#include "lowio/linux/exit_hooks.h"
#include "lowio/linux/interrupts.h"
#include "lowio/linux/port_io.h"
#include "lowio/linux/serial_lines.h"
#include "lowio/linux/sys.h"

namespace {

// F5: the sysop's shell, with the driver told that a child program runs.
void runShell() {
  lowio::childProgramStarting();
  lowio::host::runSysopShell();
  lowio::childProgramEnded();
}

}  // namespace

int main(int argc, char** argv) {
  using namespace lowio;
  // Options are answered before anything is opened or changed.
  const game::ProgramOptions options = game::parseProgramOptions(std::vector<std::string>(argv + 1, argv + argc));
  switch (options.action) {
    case game::ProgramAction::ShowHelp:
      std::cout << game::helpText() << std::flush;
      return std::cout ? 0 : 1;
    case game::ProgramAction::ShowVersion:
      std::cout << game::versionText() << std::flush;
      return std::cout ? 0 : 1;
    case game::ProgramAction::BadOption:
      std::cerr << "bakorna: " << options.problem << "\nTry 'bakorna --help' for more information.\n";
      return game::kBadOptionStatus;
    case game::ProgramAction::RunDoor:
      break;
  }
  const std::string& tail = options.doorTail;
  const door::CommandLine commandLine = door::parseCommandLine(tail);

  host::SystemClock clock;
  host::EventLoop loop(clock);
  hw::VideoMemory video;
  host::HostBios bios;
  host::HostDos dos;
  host::HostInterruptController pic(clock);
  loop.add(&pic);
  host::HostExitHooks exitHooks(loop);
  host::HostPortIo io(host::realSys(), clock, pic, loop, exitHooks);
  host::HostSerialLines lines(io);
  exitHooks.onHangUp([&io] { io.hangUpAll(); });

  // A door whose caller is on its stdin/stdout or on a handle the BBS left
  // open was started by the BBS: the terminal on stdin/stdout, if any, is
  // the caller's or the BBS's own, never the sysop's to draw on.
  host::ConsoleOptions consoleOptions;
  consoleOptions.callerOnStdio = door::callerOffTheConsole(commandLine, lines);
  consoleOptions.exitHooks = &exitHooks;
  host::Console console(loop, video, consoleOptions);

  hw::Platform platform;
  platform.clock = &clock;
  platform.wait = &loop;
  platform.keyboard = &console;
  platform.console = &console;
  platform.video = &video;
  platform.speaker = &console;
  platform.bios = &bios;
  platform.dos = &dos;
  platform.io = &io;
  platform.pic = &pic;
  platform.exitHooks = &exitHooks;
  platform.lines = &lines;
  hw::installPlatform(platform);

  host::SysopShell shell(console, exitHooks);
  host::installSysopShell(&shell);
  door::setShellRunner(&runShell);

  try {
    game::runGame(tail);
  } catch (const door::ProgramEnd& end) {
    exitHooks.runCleanups();
    return end.exitCode;
  }
  exitHooks.runCleanups();
  return 0;
}
