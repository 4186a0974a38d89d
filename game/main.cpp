// BAKORNA's entry point: builds the Linux platform under the door library,
// installs it, and runs the game.
//
// Every signal that could end the process is taken before anything else of
// the program runs (from the executable's pre-initialisation, before any
// library or static object is set up, and again as main()'s first
// statement); from then on they are acted on in the event loop's wait, so a
// request to end that comes in the first milliseconds, or while the door
// writes its drop file back and exits, ends it with code 0 like any other.
// Each part registers with the event loop (and its exit cleanup with
// HostExitHooks) as it is built. Every way out of the door unwinds to
// main() as door::ProgramEnd, and main() runs the cleanups (UARTs, caller
// lines, the sysop's terminal) before any part is destroyed; an uncaught
// exception runs them from HostExitHooks.
#include <iostream>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "door/core/activity.h"
#include "door/core/door_log.h"
#include "door/core/door_session.h"
#include "door/core/program_end.h"
#include "door/session/caller_line.h"
#include "door/session/session.h"
#include "door/terminal/status.h"
#include "door/terminal/sysop.h"
#include "game/game.h"
#include "game/program_options.h"
#include "lowio/hw/platform.h"
#include "lowio/linux/attach_client.h"
#include "lowio/linux/attach_server.h"
#include "lowio/linux/bios_dos.h"
#include "lowio/linux/child_shell.h"
#include "lowio/linux/clock.h"
#include "lowio/linux/console.h"
#include "lowio/linux/event_loop.h"
#include "lowio/linux/exit_hooks.h"
#include "lowio/linux/inherited_fds.h"
#include "lowio/linux/interrupts.h"
#include "lowio/linux/port_io.h"
#include "lowio/linux/serial_lines.h"
#include "lowio/linux/sys.h"

namespace {

// A request to end before the caller's session is complete (openDoor sets
// the door's own handler once it is): nothing to write back yet.
[[noreturn]] void endDuringStartUp(const char* request) {
  door::logEvent(std::string("The door ends: asked to end by ") + request + " during start-up");
  door::endProgram();
}

// The first code of the program that runs (the dynamic loader calls the
// executable's pre-initialisation functions before any constructor).
void takeSignalsFirst(int, char**, char**) { lowio::host::catchSignalsForProcess(); }
[[gnu::used, gnu::section(".preinit_array")]] void (*g_takeSignalsFirst)(int, char**, char**) = &takeSignalsFirst;
// Once the session is open the caller's node is known: claim it for the
// attached console.
void startAttach(void* server) {
  const float node = door::session().nodeNumber;
  static_cast<lowio::host::AttachServer*>(server)->start(node >= 0 && node <= 65535 ? static_cast<int>(node) : 0);
}

// The door is done with its node (the caller is gone): the next door the
// BBS starts there may claim it at once.
void releaseNode(void* server) { static_cast<lowio::host::AttachServer*>(server)->stop(); }

lowio::host::attach::Status nodeStatus() {
  lowio::host::attach::Status status;
  status.caller = door::session().userName;
  status.minutesLeft = door::minutesLeft();
  status.activity = door::activity().what;
  status.since = door::activity().since;
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  lowio::host::catchSignalsForProcess();
  using namespace lowio;
  // Options are answered before anything is opened or changed.
  const game::ProgramOptions options = game::parseProgramOptions(std::vector<std::string>(argv + 1, argv + argc));
  switch (options.action) {
    case game::ProgramAction::ShowHelp: std::cout << game::helpText() << std::flush; return std::cout ? 0 : 1;
    case game::ProgramAction::ShowVersion: std::cout << game::versionText() << std::flush; return std::cout ? 0 : 1;
    case game::ProgramAction::BadOption:
      std::cerr << "bakorna: " << options.problem << "\nTry 'bakorna --help' for more information.\n";
      return game::kBadOptionStatus;
    case game::ProgramAction::Attach:
    case game::ProgramAction::ListNodes: return host::runAttachCommand(options.commandArgs);
    case game::ProgramAction::RunDoor: break;
  }
  // Whatever the BBS left open stays out of every program the door starts.
  host::keepInheritedFromChildren();
  const std::string& tail = options.doorTail;
  const door::CommandLine commandLine = door::parseCommandLine(tail);

  host::SystemClock clock;
  host::EventLoop loop(clock);
  hw::VideoMemory video;
  host::HostBios bios;
  host::HostDos dos(loop, clock);
  host::HostInterruptController pic(clock);
  loop.add(&pic);
  host::HostExitHooks exitHooks(loop);
  host::HostPortIo io(host::realSys(), clock, pic, loop, exitHooks);
  host::HostSerialLines lines(io);
  exitHooks.onHangUp([&io] { io.hangUpAll(); });
  exitHooks.setTerminateHandler(&endDuringStartUp);

  // The terminal the door was started on carries the sysop's keys only
  // when the sysop is the caller (LOCAL, or a drop file that proves a local
  // log-on). A door a BBS started for a remote caller may sit on the
  // caller's own pty, whatever the drop file says, so its sysop attaches.
  host::ConsoleOptions consoleOptions;
  consoleOptions.headless = !door::sysopAtTheTerminal(commandLine);
  consoleOptions.exitHooks = &exitHooks;
  host::Console console(loop, video, consoleOptions);

  // Without the sysop's terminal, the local screen and keyboard are those
  // of an attached console (bakorna --attach), once the node is known.
  std::unique_ptr<host::AttachServer> attach;
  if (!console.terminalMode()) {
    attach = std::make_unique<host::AttachServer>(loop, video, clock, &nodeStatus,
                                                  [](std::string_view text) { door::logEvent(text); });
    attach->registerCleanup(exitHooks);
    door::setOpenedHook(door::OpenedHook(&startAttach, attach.get()));
    door::setNodeReleaseHook(door::NodeReleaseHook(&releaseNode, attach.get()));
  }

  hw::Platform platform;
  platform.clock = &clock;
  platform.wait = &loop;
  platform.keyboard = attach ? static_cast<hw::Keyboard*>(attach.get()) : &console;
  platform.console = &console;
  platform.video = &video;
  platform.speaker = attach ? static_cast<hw::Speaker*>(attach.get()) : &console;
  platform.bios = &bios;
  platform.dos = &dos;
  platform.io = &io;
  platform.pic = &pic;
  platform.exitHooks = &exitHooks;
  platform.lines = &lines;
  hw::installPlatform(platform);

  // F5: the sysop's shell. At a terminal it runs here as a child process;
  // for a headless door it runs in the attached console's terminal while
  // the door waits.
  host::SysopShell shell(console);
  if (attach) {
    door::setShellRunner(door::ShellRunner::to<&host::AttachServer::runShell>(*attach), door::ShellPlace::Attached);
  } else {
    door::setShellRunner(door::ShellRunner(
        [](void* child, door::CallerCheck) { static_cast<host::SysopShell*>(child)->run(); }, &shell));
  }

  try {
    game::runGame(tail);
  } catch (const door::ProgramEnd& end) {
    exitHooks.runCleanups();
    return end.exitCode;
  }
  exitHooks.runCleanups();
  return 0;
}
