// Helpers shared by the end-to-end tests of the real door: a scratch
// directory with a configuration file and a reset score file, a terminal
// that pumps a program's output into libvterm until a condition holds, and
// a player that solves a round from the clues on the screen.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "tests/e2e/support/pty_process.h"
#include "tests/e2e/support/vterm_screen.h"
#include "tests/support/scratch_dir.h"

namespace e2e {

using namespace std::chrono_literals;

// The test's scratch directory, with the file helpers the end-to-end
// tests use.
class ScratchDir : public testsupport::ScratchDir {
 public:
  explicit ScratchDir(const std::string& tag) : testsupport::ScratchDir("e2e-" + tag) {}
  void write(const std::string& name, const std::string& bytes) const;
  std::string read(const std::string& name) const;
};

// Writes door.cfg (drop-file path, BBS, sysop names, score dir "scores/")
// and makes scores/BAKORNA.SCR with the real scrwipe.
void prepareDoorDir(const ScratchDir& dir, const std::string& dropFileName);

// The 31 lines of a DOOR.SYS as a Linux BBS writes it for a door on
// standard I/O: "COM0:" at speed 0, node 3, "Jane Roe", 30 minutes
// (1800 seconds on line 18), ANSI. A test changes the lines it needs
// (lines[n - 1] is line n).
std::vector<std::string> doorSysLines();
// The lines as a file, each followed by `lineEnd`.
std::string fileOf(const std::vector<std::string>& lines, const std::string& lineEnd);

// xterm's and the PC's forms of every sysop key, as a caller can type
// them: F1-F4 as ESC O P..S, F5-F10 as ESC [ n ~, Alt-X and Alt-N as
// ESC x / ESC n; then the door's own inside form, NUL and the scan code
// (F1-F10 3Bh-44h, Alt-X 2Dh, Alt-N 31h). None may act for a caller.
std::vector<std::string> sysopKeys();
// What the caller's screen shows when one of them did act.
inline constexpr const char* kSysopActions[] = {"Sysop started chat", "Sysop has exited to DOS",
                                                "Sysop requested you return"};

// BAKORNA for a remote caller as a Linux BBS starts it on the caller's
// pty: door.cfg and `doorSys` (CR LF) in `dir`, then
// `bakorna door.cfg DOORSYS STDIO` run there with its node sockets in
// `runDir` ($BAKORNA_RUNDIR). The options for the PtyProcess.
PtyProcess::Options stdioDoorSysDoor(const ScratchDir& dir, const std::string& runDir,
                                     const std::vector<std::string>& doorSys = doorSysLines());

// A TCP connection over 127.0.0.1: the end a BBS accepted, for the door
// to inherit, and the caller's client end (TCP_NODELAY, as telnet clients
// set it). Both are closed at destruction; hangUp() closes the caller's
// end first.
struct LoopbackConnection {
  LoopbackConnection();
  ~LoopbackConnection();
  LoopbackConnection(const LoopbackConnection&) = delete;
  LoopbackConnection& operator=(const LoopbackConnection&) = delete;
  void hangUp();

  int accepted = -1;
  int client = -1;
};

// Pumps bytes from `read` into a screen until `done` holds or time runs out.
class Terminal {
 public:
  Terminal(std::function<std::string(std::chrono::milliseconds)> read, bool utf8, int rows = 25);
  bool waitFor(const std::function<bool(const VtermScreen&)>& done, std::chrono::milliseconds timeout = 5000ms);
  bool waitForText(const std::string& text, std::chrono::milliseconds timeout = 5000ms);
  const VtermScreen& screen() const { return screen_; }
  // Every byte received so far.
  const std::string& bytes() const { return bytes_; }
  void pump(std::chrono::milliseconds timeout = 20ms);

 private:
  std::function<std::string(std::chrono::milliseconds)> read_;
  VtermScreen screen_;
  std::string bytes_;
};

// A program started as a BBS starts a door on a serial line: no terminal
// at all. stdin is /dev/null, stdout and stderr go to files, and the child
// runs in a session of its own (so signals meant for the test's terminal
// never reach it). Killed at destruction if still running.
class Process {
 public:
  struct Options {
    std::vector<std::string> argv;  // argv[0] is the program path
    std::string workDir = ".";
    std::string stdoutPath = "/dev/null";
    std::string stderrPath = "/dev/null";
    std::vector<std::string> env = {"TERM=xterm-256color", "LANG=C.UTF-8", "PATH=/usr/bin:/bin"};
    // Fds the child inherits as a BBS leaves them to a door: {the test's
    // fd, its number in the child}, open across exec (below 64).
    std::vector<std::pair<int, int>> inherit;
  };

  explicit Process(const Options& options);
  ~Process();
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;

  void signal(int sig);
  bool running();
  // The exit code, or nullopt on timeout or a death by signal (then
  // termSignal() names it).
  std::optional<int> waitExit(std::chrono::milliseconds timeout);
  int termSignal() const;
  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
  bool reaped_ = false;
  int status_ = 0;
};

// Plays one round of BAKORNA from the clues on the screen, typing guesses
// with `type`. Returns the round score shown on a win, or -1 on a loss.
int playRoundBySolving(Terminal& term, const std::function<void(const std::string&)>& type);

// The first sign of a crash or sanitizer report in a program's output
// (stderr, or a caller's screen when stderr is the caller's pty), or "".
std::string crashMarkerIn(const std::string& output);

// A caller's visit, step by step; each returns false when the screen it
// waits for does not come within the timeout.
using TypeKeys = std::function<void(const std::string&)>;
// ENTER at the instructions, then the menu.
bool passInstructions(Terminal& term, const TypeKeys& type, std::chrono::milliseconds timeout = 10000ms);
// From the menu: P and rounds until one is won (at most three), back at
// the menu. The points of the round won, or -1 (three lost, or no screen).
int winRoundFromMenu(Terminal& term, const TypeKeys& type, std::chrono::milliseconds timeout = 10000ms);
// Q at the menu, ENTER at the high-score list when it comes, then the
// game's goodbye.
bool leaveFromMenu(Terminal& term, const TypeKeys& type, bool listComes, std::chrono::milliseconds timeout = 10000ms);

}  // namespace e2e
