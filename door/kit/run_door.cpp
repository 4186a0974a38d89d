// runDoor: a Linux door's main() around the door's own body.
//
// Every signal that could end the process is taken before anything else of
// the program runs (from the executable's pre-initialisation, before any
// library or static object is set up, and again as runDoor's first
// statement); from then on they are acted on in the event loop's wait, so a
// request to end that comes in the first milliseconds, or while the door
// writes its drop file back and exits, ends it with code 0 like any other.
// Each part registers with the event loop (and its exit cleanup with
// HostExitHooks) as it is built. Every way out of the door unwinds to
// runDoor as door::ProgramEnd, and runDoor runs the cleanups (UARTs, caller
// lines, the sysop's terminal) before any part is destroyed; an uncaught
// exception runs them from HostExitHooks.
//
// The pre-initialisation entry sits in this object, the one that holds
// runDoor, so every program that calls runDoor links it, even from the
// static library.
#include "door/kit/run_door.h"

#include <iostream>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "door/core/activity.h"
#include "door/core/door_log.h"
#include "door/core/door_session.h"
#include "door/core/ending.h"
#include "door/core/program_end.h"
#include "door/kit/program_options.h"
#include "door/session/caller_line.h"
#include "door/session/session.h"
#include "door/terminal/status.h"
#include "door/terminal/sysop.h"
#include "lowio/hw/platform.h"
#include "lowio/linux/attach_client.h"
#include "lowio/linux/attach_dir.h"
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

namespace door::kit {

namespace {

// A request to end before the caller's session is complete (openDoor sets
// the door's own handler once it is): nothing to write back yet.
[[noreturn]] void endDuringStartUp(const char* request) {
  logEvent(std::string("The door ends: asked to end by ") + request + " during start-up");
  endProgram();
}

// The first code of the program that runs (the dynamic loader, or the
// static start-up code, calls the executable's pre-initialisation
// functions before any constructor).
void takeSignalsFirst(int, char**, char**) { lowio::host::catchSignalsForProcess(); }
[[gnu::used, gnu::section(".preinit_array")]] void (*g_takeSignalsFirst)(int, char**, char**) = &takeSignalsFirst;

// Once the session is open the caller's node is known: claim it for the
// attached console.
void startAttach(void* server) {
  const float node = session().nodeNumber;
  static_cast<lowio::host::AttachServer*>(server)->start(node >= 0 && node <= 65535 ? static_cast<int>(node) : 0);
}

// The door is done with its node (the caller is gone): the next door the
// BBS starts there may claim it at once.
void releaseNode(void* server) { static_cast<lowio::host::AttachServer*>(server)->stop(); }

lowio::host::attach::Status nodeStatus() {
  lowio::host::attach::Status status;
  status.caller = session().userName;
  status.minutesLeft = minutesLeft();
  status.activity = activity().what;
  status.since = activity().since;
  return status;
}

// A name as a message may show it: no control characters.
std::string shown(std::string_view text) {
  std::string out(text.substr(0, 64));
  for (char& c : out)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
  return out;
}

// The door program itself is wrong: a programming error, said on standard
// error before anything is touched.
int badProgram(const DoorProgram& program, const std::string& problem) {
  std::cerr << "runDoor: door name '" << shown(program.name) << "': " << problem << "\n";
  return kBadOptionStatus;
}

// The door, from the platform up, with the command tail.
int runBody(const DoorProgram& program, const std::string& tail) {
  using namespace lowio;
  // Whatever the BBS left open stays out of every program the door starts.
  host::keepInheritedFromChildren();
  const CommandLine commandLine = parseCommandLine(tail);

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
  consoleOptions.headless = !sysopAtTheTerminal(commandLine);
  consoleOptions.exitHooks = &exitHooks;
  host::Console console(loop, video, consoleOptions);

  // Without the sysop's terminal, the local screen and keyboard are those
  // of an attached console (NAME --attach), once the node is known.
  std::unique_ptr<host::AttachServer> attach;
  if (!console.terminalMode()) {
    attach = std::make_unique<host::AttachServer>(loop, video, clock, &nodeStatus,
                                                  [](std::string_view text) { logEvent(text); });
    attach->registerCleanup(exitHooks);
    setOpenedHook(OpenedHook(&startAttach, attach.get()));
    setNodeReleaseHook(NodeReleaseHook(&releaseNode, attach.get()));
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
    setShellRunner(ShellRunner::to<&host::AttachServer::runShell>(*attach), ShellPlace::Attached);
  } else {
    setShellRunner(ShellRunner([](void* child, CallerCheck) { static_cast<host::SysopShell*>(child)->run(); }, &shell));
  }

  bool failed = false;
  try {
    try {
      program.body(tail);
      // The body is done without closing the door: close it the usual way
      // (goodbye, drop file written back) if it was opened, else just end.
      endDoor();
    } catch (const std::exception& e) {
      // An error the door let out: the sysop reads it in the log, the
      // caller still goes back to the BBS with the drop file written back,
      // and the exit status tells the BBS something went wrong.
      failed = true;
      logEvent(std::string("The door stopped on an error it did not handle: ") + e.what());
      setEndReason("an error the door did not handle");
      endDoor();
    }
  } catch (const ProgramEnd& end) {
    exitHooks.runCleanups();
    return failed && end.exitCode == 0 ? kUnhandledErrorStatus : end.exitCode;
  }
}

}  // namespace

int runDoor(const DoorProgram& program, int argc, char** argv) {
  lowio::host::catchSignalsForProcess();
  if (const std::string problem = doorNameProblem(program.name); !problem.empty()) return badProgram(program, problem);
  if (!program.body) return badProgram(program, "the door program has no body");
  // Every layer that puts the name somewhere takes it from here.
  setDoorName(program.name);
  setLogPlace(program.logPlace);
  lowio::host::attach::setProgramName(program.name);

  // Options are answered before anything is opened or changed.
  const std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + (argc > 0 ? argc : 0));
  const ProgramOptions options = parseProgramOptions(program.name, args);
  switch (options.action) {
    case ProgramAction::ShowHelp: std::cout << program.help << std::flush; return std::cout ? 0 : 1;
    case ProgramAction::ShowVersion: std::cout << program.version << std::flush; return std::cout ? 0 : 1;
    case ProgramAction::BadOption:
      std::cerr << program.name << ": " << options.problem << "\nTry '" << program.name
                << " --help' for more information.\n";
      return kBadOptionStatus;
    case ProgramAction::Attach:
    case ProgramAction::ListNodes: return lowio::host::runAttachCommand(options.commandArgs);
    case ProgramAction::RunDoor: break;
  }
  return runBody(program, options.doorTail);
}

}  // namespace door::kit
