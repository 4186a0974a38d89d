// A real program running on a pseudo-terminal, for end-to-end tests.
//
// PtyProcess starts a binary with a pty as its controlling terminal and its
// stdin/stdout/stderr (as a terminal emulator or a BBS would), in a clean
// environment and a given working directory. PtyPair is a bare master/slave
// pair: the test keeps the master and plays the caller's modem while the
// door opens the slave by its path (LINE=...).
#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace e2e {

// Writes all of bytes to fd, waiting while it is full (EAGAIN).
void writeAll(int fd, std::string_view bytes);
// In a freshly forked child: replaces it with argv[0] in the environment
// env; exits with 127 if that fails.
[[noreturn]] void execProgram(std::vector<std::string> argv, std::vector<std::string> env);

class PtyProcess {
 public:
  struct Options {
    std::vector<std::string> argv;  // argv[0] is the program path
    std::string workDir = ".";
    int rows = 25;
    int cols = 80;
    std::vector<std::string> env = {"TERM=xterm-256color", "LANG=C.UTF-8", "PATH=/usr/bin:/bin"};
    bool stderrToNull = false;
    // Fds the program inherits as a BBS leaks them into a door: {the
    // test's fd, its number in the program}, open across exec (3 to 63).
    // When any are given, no other fd of the test's reaches the program.
    std::vector<std::pair<int, int>> inherit;
  };

  explicit PtyProcess(const Options& options);
  ~PtyProcess();
  PtyProcess(const PtyProcess&) = delete;
  PtyProcess& operator=(const PtyProcess&) = delete;

  // Reads what is available within the timeout (empty when nothing came).
  std::string read(std::chrono::milliseconds timeout);
  void write(const std::string& bytes);
  // Closes the master side: the program's terminal hangs up.
  void hangUp();
  void signal(int sig);
  // Waits for the program to end; the exit code, or nullopt on timeout or
  // a death by signal.
  std::optional<int> waitExit(std::chrono::milliseconds timeout);
  pid_t pid() const { return pid_; }
  // The caller's end, to wait on many programs at once (-1 after hangUp).
  int masterFd() const { return master_; }
  bool running();

 private:
  int master_ = -1;
  pid_t pid_ = -1;
  std::string pending_;  // drained by waitExit, not yet read
  bool reaped_ = false;
  int status_ = 0;
};

class PtyPair {
 public:
  PtyPair();
  ~PtyPair();
  PtyPair(const PtyPair&) = delete;
  PtyPair& operator=(const PtyPair&) = delete;

  const std::string& slavePath() const { return slavePath_; }
  std::string read(std::chrono::milliseconds timeout);
  void write(const std::string& bytes);
  // Closes the master: the door sees the line hang up.
  void hangUp();
  // Closes the test's own handle on the slave (kept open until the door
  // has opened it, so the pair does not hang up early).
  void releaseSlave();

 private:
  int master_ = -1;
  int slave_ = -1;
  std::string slavePath_;
};

}  // namespace e2e
