#include "lowio/linux/child_shell.h"

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace lowio::host {

namespace {

const char* shellPath() {
  const char* shell = std::getenv("SHELL");
  return shell != nullptr && *shell != '\0' ? shell : "/bin/sh";
}

[[noreturn]] void execShell() {
  // The child starts with default signal handling and nothing blocked.
  for (int sig : {SIGINT, SIGQUIT, SIGTERM, SIGHUP, SIGWINCH, SIGCHLD, SIGTTOU}) signal(sig, SIG_DFL);
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  const char* path = shellPath();
  execl(path, path, "-i", static_cast<char*>(nullptr));
  _exit(127);  // not exit(): the door's exit cleanups belong to the parent
}

constexpr auto kHangUpGrace = std::chrono::seconds(3);

std::chrono::steady_clock::time_point now() { return std::chrono::steady_clock::now(); }

// Waits for the shell to end. A request to end the door that comes
// meanwhile, or the watch saying so, hangs the shell up (SIGHUP, as when
// its terminal goes away; an interactive shell passes it on to its jobs)
// and, if it is still there after a grace time, kills it: the door then
// closes as it would have without the shell. Waits in ppoll with SIGCHLD
// and the requests let in, so neither is missed.
void waitForChild(pid_t pid, const ShellWatch& watch) {
  sigset_t ends;
  sigemptyset(&ends);
  for (int sig : endSignals()) sigaddset(&ends, sig);
  sigset_t entryMask;
  sigprocmask(SIG_BLOCK, &ends, &entryMask);
  sigset_t waitMask = entryMask;
  sigdelset(&waitMask, SIGCHLD);
  for (int sig : endSignals()) sigdelset(&waitMask, sig);
  bool hungUp = false;
  std::chrono::steady_clock::time_point killAt{};
  for (;;) {
    int status = 0;
    const pid_t r = waitpid(pid, &status, WNOHANG);
    if (r == pid || (r < 0 && errno != EINTR)) break;
    if (!hungUp && endRequestPending()) {
      kill(pid, SIGHUP);
      hungUp = true;
      killAt = now() + kHangUpGrace;
    }
    if (hungUp && now() >= killAt) kill(pid, SIGKILL);
    // SIGCHLD, a request or the watched fd ends this wait; the grace time
    // is checked at least once a second. The fd is watched until the
    // shell is hung up.
    const timespec second{1, 0};
    pollfd watched{watch.fd, POLLIN, 0};
    const bool watching = !hungUp && watch.fd >= 0 && watch.mustEnd;
    const int ready = ppoll(watching ? &watched : nullptr, watching ? 1 : 0, &second, &waitMask);
    if (watching && ready > 0 && watched.revents != 0 && watch.mustEnd()) {
      kill(pid, SIGHUP);
      hungUp = true;
      killAt = now() + kHangUpGrace;
    }
  }
  sigprocmask(SIG_SETMASK, &entryMask, nullptr);
}

}  // namespace

SysopShell::SysopShell(Console& console) : console_(console) {}

void SysopShell::run(const ShellWatch& watch) {
  if (!console_.terminalMode()) return;
  console_.suspend();
  std::fputs("\r\nType EXIT to return to the door.\r\n", stdout);
  std::fflush(stdout);

  // Keys the sysop types for the shell must not end the door.
  struct sigaction ignore {
  }, oldInt{}, oldQuit{}, oldTtou{};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGINT, &ignore, &oldInt);
  sigaction(SIGQUIT, &ignore, &oldQuit);
  sigaction(SIGTTOU, &ignore, &oldTtou);

  // The shell's end is its waitpid here; being another process, it never
  // runs the door's exit cleanups (execShell becomes the shell or leaves with _exit).
  const pid_t pid = fork();
  if (pid == 0) execShell();
  if (pid > 0) waitForChild(pid, watch);

  // An interactive shell may have moved the terminal's foreground group.
  if (isatty(STDIN_FILENO)) tcsetpgrp(STDIN_FILENO, getpgrp());
  sigaction(SIGINT, &oldInt, nullptr);
  sigaction(SIGQUIT, &oldQuit, nullptr);
  sigaction(SIGTTOU, &oldTtou, nullptr);
  console_.resume();
}

}  // namespace lowio::host
