/*
 * Starts a door program the way a BBS would and lets a test talk to it, watch it and end it. The
 * constructor picks one of two launches: a direct child in its own session on a new pty, or a
 * grandchild behind a process that plays the daemon and reports over a pipe. Both leave the door's
 * pid in pid_, and running() hides the difference by learning of the end through waitpid or the
 * pipe. Waiting for the exit also collects terminal output in pending_, which the next read()
 * hands out first. Helpers at the end look up child processes and open fds in /proc.
 */
#include "tests/e2e/support/bbs_launch.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <thread>

#include "tests/e2e/support/pty_process.h"

namespace e2e {

namespace {

// Where the fds the door gets are parked while fds below it are cleared.
constexpr int kParked = 200;

std::string readLink(const std::string& path) {
  char buf[PATH_MAX];
  const ssize_t n = ::readlink(path.c_str(), buf, sizeof buf - 1);
  return n > 0 ? std::string(buf, static_cast<std::size_t>(n)) : std::string();
}

// In a forked child, before exec: puts each {source, target} in place and
// closes every other fd but `keep` (-1: none). Sources may sit on each
// other's targets, so all are parked above kParked first. Only
// async-signal-safe calls.
void arrangeFds(const std::vector<std::pair<int, int>>& fds, int keep) {
  // Parking matters when the plan crosses over: with {5, 6} and {6, 5}, a direct dup2 of 5 onto 6
  // would destroy the second source. Entries past the sixteenth are not placed.
  int parked[16];
  const std::size_t n = fds.size() < 16 ? fds.size() : 16;
  for (std::size_t i = 0; i < n; ++i) parked[i] = fcntl(fds[i].first, F_DUPFD, kParked);
  for (int fd = 0; fd < kParked; ++fd)
    if (fd != keep) ::close(fd);
  for (std::size_t i = 0; i < n; ++i) dup2(parked[i], fds[i].second);  // dup2 clears close-on-exec
  for (std::size_t i = 0; i < n; ++i) ::close(parked[i]);
  close_range(kParked, ~0U, 0);
}

std::vector<std::pair<int, int>> fdPlan(const BbsLaunch::Options& o, int slave) {
  std::vector<std::pair<int, int>> plan;
  for (int fd = 0; fd < 3; ++fd) plan.push_back({o.stdio[fd] == BbsLaunch::kPty ? slave : o.stdio[fd], fd});
  for (const auto& i : o.inherit) plan.push_back(i);
  return plan;
}

// The timeout bounds only the wait for the first bytes. After that the loop reads until an error
// or end of file, so fd must be non-blocking or the last read would hang.
std::string drain(int fd, std::chrono::milliseconds timeout) {
  std::string out;
  if (fd < 0) return out;
  pollfd p{fd, POLLIN, 0};
  if (poll(&p, 1, static_cast<int>(timeout.count())) <= 0) return out;
  char buf[4096];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n > 0) {
      out.append(buf, static_cast<std::size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    break;
  }
  return out;
}

}  // namespace

BbsLaunch::BbsLaunch(const Options& options) {
  if (options.session == Session::OwnWithPty) {
    startInNewSession(options);
  } else {
    startFromDaemon(options);
  }
}

void BbsLaunch::startInNewSession(const Options& o) {
  int slave = -1;
  winsize ws{};
  ws.ws_row = static_cast<unsigned short>(o.rows);
  ws.ws_col = static_cast<unsigned short>(o.cols);
  termios mode{};
  if (o.ptyMode) mode = *o.ptyMode;
  if (openpty(&master_, &slave, nullptr, o.ptyMode ? &mode : nullptr, &ws) != 0)
    throw std::runtime_error(std::string("openpty: ") + std::strerror(errno));
  fcntl(master_, F_SETFD, FD_CLOEXEC);
  const auto plan = fdPlan(o, slave);
  pid_ = fork();
  if (pid_ < 0) throw std::runtime_error("fork failed");
  if (pid_ == 0) {
    // Only a session leader without a controlling terminal can take one, so setsid comes before
    // TIOCSCTTY. The ioctl in turn needs the slave fd that arrangeFds closes.
    setsid();
    if (ioctl(slave, TIOCSCTTY, 0) != 0) _exit(125);
    arrangeFds(plan, -1);
    umask(o.umask);
    if (chdir(o.workDir.c_str()) != 0) _exit(126);
    execProgram(o.argv, o.env);
  }
  // With the parent's copy gone, the master sees a hang-up once the door's side has closed the
  // slave.
  close(slave);
  fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
}

// A process plays the BBS daemon: it leaves the test's session (setsid, so
// it has no controlling terminal), holds the fds it hands over as a BBS
// does, forks the door, tells the test the door's pid and later its wait
// status, and ends.
void BbsLaunch::startFromDaemon(const Options& o) {
  int pipeFds[2];
  if (pipe2(pipeFds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  const auto plan = fdPlan(o, -1);
  bbs_ = fork();
  if (bbs_ < 0) throw std::runtime_error("fork failed");
  if (bbs_ == 0) {
    setsid();
    // Moved to 100 or above, clear of the low target fds, and spared by keep. Close-on-exec keeps
    // it out of the door, so a door that lives on cannot hold the pipe open.
    const int report = fcntl(pipeFds[1], F_DUPFD_CLOEXEC, 100);
    arrangeFds(plan, report);
    const pid_t door = fork();
    if (door == 0) {
      umask(o.umask);
      if (chdir(o.workDir.c_str()) != 0) _exit(126);
      execProgram(o.argv, o.env);
    }
    // The pid goes first and the wait status second; the constructor and running() read them in
    // that order.
    if (::write(report, &door, sizeof door) != static_cast<ssize_t>(sizeof door)) _exit(1);
    int status = 0;
    while (waitpid(door, &status, 0) < 0 && errno == EINTR) {
    }
    if (::write(report, &status, sizeof status) != static_cast<ssize_t>(sizeof status)) _exit(1);
    _exit(0);
  }
  // The test must drop its write end, or running() would never see end of file when the daemon
  // process dies early.
  close(pipeFds[1]);
  statusPipe_ = pipeFds[0];
  if (::read(statusPipe_, &pid_, sizeof pid_) != static_cast<ssize_t>(sizeof pid_) || pid_ <= 0)
    throw std::runtime_error("the BBS process could not start the door");
  // Set only now: the read of the pid above has to block until the daemon has forked, while later
  // reads in running() must return at once.
  fcntl(statusPipe_, F_SETFL, fcntl(statusPipe_, F_GETFL) | O_NONBLOCK);
}

BbsLaunch::~BbsLaunch() {
  if (running()) {
    // The started command and whatever it started (a shell in front may
    // have forked the door).
    std::vector<pid_t> family{pid_};
    // The list grows while it is walked, so grandchildren are found too. It is complete before the
    // first kill, because orphans get a new parent and could no longer be traced from pid_.
    for (std::size_t i = 0; i < family.size(); ++i)
      for (pid_t c : childrenOf(family[i])) family.push_back(c);
    for (pid_t p : family) kill(p, SIGKILL);
    waitExit(std::chrono::milliseconds(3000));
  }
  if (bbs_ > 0) waitpid(bbs_, nullptr, 0);
  if (master_ >= 0) close(master_);
  if (statusPipe_ >= 0) close(statusPipe_);
}

// Searches pid_ and its descendants, since a shell in front may run the door as a child. It looks
// at least once, even with a zero timeout, and returns -1 on timeout or when the started command
// has ended.
pid_t BbsLaunch::processOf(const std::string& exe, std::chrono::milliseconds timeout) {
  std::error_code ec;
  const std::string wanted = std::filesystem::canonical(exe, ec).string();
  const auto end = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    std::vector<pid_t> family{pid_};
    for (std::size_t i = 0; i < family.size(); ++i)
      for (pid_t c : childrenOf(family[i])) family.push_back(c);
    for (pid_t p : family)
      if (readLink("/proc/" + std::to_string(p) + "/exe") == wanted) return p;
    if (std::chrono::steady_clock::now() >= end || !running()) return -1;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

std::string BbsLaunch::read(std::chrono::milliseconds timeout) {
  std::string out = std::move(pending_);
  pending_.clear();
  // Output already collected is returned without waiting for more.
  out += drain(master_, out.empty() ? timeout : std::chrono::milliseconds(0));
  return out;
}

void BbsLaunch::write(const std::string& bytes) { writeAll(master_, bytes); }

void BbsLaunch::closeMaster() {
  if (master_ >= 0) close(master_);
  // Marks the fd as gone, so the destructor does not close it again and drain() returns an empty
  // string.
  master_ = -1;
}

bool BbsLaunch::running() {
  // The result is kept because a reaped pid cannot be waited for a second time.
  if (ended_) return false;
  if (statusPipe_ >= 0) {
    int status = 0;
    // Behind the daemon the door is not this process's child, so waitpid cannot serve. A failed
    // read on the empty pipe means the door still runs.
    const ssize_t n = ::read(statusPipe_, &status, sizeof status);
    if (n == static_cast<ssize_t>(sizeof status)) {
      status_ = status;
      ended_ = true;
    } else if (n == 0) {
      // In wait status form this is a normal exit with code 255, as the exit code sits in bits 8
      // to 15.
      status_ = 255 << 8;  // the BBS process went away without a word
      ended_ = true;
    }
  } else if (waitpid(pid_, &status_, WNOHANG) == pid_) {
    ended_ = true;
  }
  return !ended_;
}

// Returns nothing both on timeout and when a signal killed the process; howItEnded() tells the two
// apart. Draining the pty meanwhile keeps the door from blocking on a full terminal buffer.
std::optional<int> BbsLaunch::waitExit(std::chrono::milliseconds timeout) {
  const auto end = std::chrono::steady_clock::now() + timeout;
  while (running()) {
    if (std::chrono::steady_clock::now() >= end) return std::nullopt;
    if (master_ >= 0) {
      pending_ += drain(master_, std::chrono::milliseconds(5));
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }
  // Picks up what was written between the last drain and the exit.
  if (master_ >= 0) pending_ += drain(master_, std::chrono::milliseconds(20));
  if (WIFEXITED(status_)) return WEXITSTATUS(status_);
  return std::nullopt;
}

std::string BbsLaunch::howItEnded() {
  if (running()) return "still running";
  if (WIFSIGNALED(status_)) return std::string("killed by signal ") + strsignal(WTERMSIG(status_));
  return "exit code " + std::to_string(WEXITSTATUS(status_));
}

std::vector<pid_t> childrenOf(pid_t pid) {
  std::vector<pid_t> out;
  DIR* proc = opendir("/proc");
  if (proc == nullptr) return out;
  while (const dirent* e = readdir(proc)) {
    char* endp = nullptr;
    const long p = std::strtol(e->d_name, &endp, 10);
    // Skips entries that are not processes, such as "self", where strtol stops before the end of
    // the name.
    if (*endp != '\0' || p <= 0) continue;
    std::ifstream stat("/proc/" + std::string(e->d_name) + "/stat");
    std::string line;
    // A process may vanish between the directory listing and this read.
    if (!std::getline(stat, line)) continue;
    // pid (comm) state ppid ...: comm may hold blanks and parentheses.
    const std::size_t close = line.rfind(')');
    if (close == std::string::npos || close + 4 >= line.size()) continue;
    // For "42 (a) b) S 7 1", the last parenthesis is at 8, the state at 10 and the blank after it
    // at 11, so the parent pid 7 is parsed from 12.
    const std::size_t ppidAt = line.find(' ', close + 3);
    if (ppidAt == std::string::npos) continue;
    if (std::strtol(line.c_str() + ppidAt + 1, nullptr, 10) == pid) out.push_back(static_cast<pid_t>(p));
  }
  closedir(proc);
  return out;
}

// Gives the path or a name such as "pipe:[...]" that the fd refers to, or an empty string when the
// link cannot be read.
std::string fdTarget(pid_t pid, int fd) {
  return readLink("/proc/" + std::to_string(pid) + "/fd/" + std::to_string(fd));
}

}  // namespace e2e
