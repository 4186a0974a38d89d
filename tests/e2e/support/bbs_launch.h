// A door started the way a BBS package starts one, down to what the door
// can see of it: a new session with a pty as the controlling terminal, or
// the BBS's own session with no terminal at all; exactly which file is on
// fds 0, 1 and 2; further fds the BBS leaves open in the door (its
// listening socket, the caller's socket, a menu script), blocking and open
// across exec; the BBS's environment (with or without TERM), umask and
// working directory; the pty's size and the settings it starts with.
//
// The BBS's own side is the test: it keeps the pty's master (the caller's
// relay) and its own copies of every fd it handed over, so it can see
// whether the door read, wrote or closed one. Helpers read a process's
// children and open fds from /proc.
#pragma once

#include <sys/types.h>
#include <termios.h>

#include <array>
#include <chrono>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace e2e {

class BbsLaunch {
 public:
  enum class Session {
    // forkpty and its like: the door leads a new session whose controlling
    // terminal is the pty.
    OwnWithPty,
    // plain fork+exec from a BBS running as a daemon: the door shares the
    // BBS's session and process group, leads neither, and has no
    // controlling terminal. (A process of the launcher plays the BBS.)
    BbsDaemon,
  };
  // In Options::stdio: the pty's slave.
  static constexpr int kPty = -2;

  struct Options {
    std::vector<std::string> argv;  // argv[0] is a path, exec'd as it is
    std::vector<std::string> env;
    std::string workDir = "/";
    mode_t umask = 022;
    Session session = Session::OwnWithPty;
    // fds 0, 1, 2 of the door: the test's fd to put there, or kPty.
    std::array<int, 3> stdio = {kPty, kPty, kPty};
    // Further fds the door inherits: {the test's fd, its number in the
    // door} (3..63), blocking as the test left them, open across exec.
    std::vector<std::pair<int, int>> inherit;
    // The pty (Session::OwnWithPty): its size, and its settings at the
    // start (nullopt: the kernel's cooked defaults).
    int rows = 24;
    int cols = 80;
    std::optional<termios> ptyMode;
  };

  explicit BbsLaunch(const Options& options);
  // Kills the door (SIGKILL) if it still runs.
  ~BbsLaunch();
  BbsLaunch(const BbsLaunch&) = delete;
  BbsLaunch& operator=(const BbsLaunch&) = delete;

  // The process running `exe` once the start command has become it (a
  // shell or script in front may exec it or fork it); -1 when none came
  // within the timeout.
  pid_t processOf(const std::string& exe, std::chrono::milliseconds timeout);

  // The caller's side of the pty.
  std::string read(std::chrono::milliseconds timeout);
  void write(const std::string& bytes);
  // The BBS closes the pty's master: the caller's line hangs up.
  void closeMaster();

  // The exit status of the started command (the door's, also through a
  // shell in front): the exit code, or nullopt on timeout or a death by
  // signal. Drains the pty meanwhile, so the door never waits on it.
  std::optional<int> waitExit(std::chrono::milliseconds timeout);
  bool running();
  // "exit code 0", "killed by signal Killed", "still running".
  std::string howItEnded();

 private:
  void startInNewSession(const Options& options);
  void startFromDaemon(const Options& options);

  pid_t pid_ = -1;       // the started command (Session::OwnWithPty) or the door (BbsDaemon)
  int master_ = -1;      // the pty's master
  pid_t bbs_ = -1;       // BbsDaemon: the process playing the BBS
  int statusPipe_ = -1;  // BbsDaemon: the door's wait status comes here
  std::string pending_;  // drained by waitExit, not yet read
  bool ended_ = false;
  int status_ = 0;
};

// The children of a process, from /proc.
std::vector<pid_t> childrenOf(pid_t pid);
// What fd `fd` of process `pid` is ("socket:[1234]", "/dev/pts/3"), or ""
// when it is not open.
std::string fdTarget(pid_t pid, int fd);

}  // namespace e2e
