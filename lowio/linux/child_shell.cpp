#include "lowio/linux/child_shell.h"

#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>


namespace lowio::host {

namespace {

SysopShell* g_shell = nullptr;

const char* shellPath() {
  const char* shell = std::getenv("SHELL");
  return shell != nullptr && *shell != '\0' ? shell : "/bin/sh";
}

[[noreturn]] void execShell() {
  // The child starts with default signal handling and nothing blocked.
  for (int sig : {SIGINT, SIGQUIT, SIGTERM, SIGHUP, SIGWINCH, SIGCHLD, SIGTTOU})
    signal(sig, SIG_DFL);
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  const char* path = shellPath();
  execl(path, path, "-i", static_cast<char*>(nullptr));
  _exit(127);  // not exit(): the door's exit cleanups belong to the parent
}

int waitForChild(pid_t pid) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return status;
}

}  // namespace

SysopShell::SysopShell(Console& console) : console_(console) {}

void SysopShell::run() {
  if (!console_.terminalMode()) return;
  console_.suspend();
  std::fputs("\r\nType EXIT to return to the door.\r\n", stdout);
  std::fflush(stdout);

  // Keys the sysop types for the shell must not end the door.
  struct sigaction ignore {}, oldInt {}, oldQuit {}, oldTtou {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGINT, &ignore, &oldInt);
  sigaction(SIGQUIT, &ignore, &oldQuit);
  sigaction(SIGTTOU, &ignore, &oldTtou);

  // The shell's end is its waitpid here; being another process, it never
  // runs the door's exit cleanups (execShell becomes the shell or leaves with _exit).
  const pid_t pid = fork();
  if (pid == 0) execShell();
  if (pid > 0) waitForChild(pid);

  // An interactive shell may have moved the terminal's foreground group.
  if (isatty(STDIN_FILENO)) tcsetpgrp(STDIN_FILENO, getpgrp());
  sigaction(SIGINT, &oldInt, nullptr);
  sigaction(SIGQUIT, &oldQuit, nullptr);
  sigaction(SIGTTOU, &oldTtou, nullptr);
  console_.resume();
}

void runSysopShell() {
  if (g_shell != nullptr) g_shell->run();
}

void installSysopShell(SysopShell* shell) { g_shell = shell; }


}  // namespace lowio::host
