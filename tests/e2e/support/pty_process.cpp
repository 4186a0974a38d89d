/*
 * Runs programs on pseudo-terminals and opens bare pty pairs, with the test holding the master in
 * both cases. The masters are non-blocking, which the shared read and write helpers count on: they
 * poll for readiness and stop or wait when the kernel has no more to give or take. In PtyProcess,
 * waitExit() drains output into pending_ while it waits, and read() hands that out first, so bytes
 * keep their order. A closed master is marked by -1, which later calls check or pass on harmlessly
 * to a failing write.
 */
#include "tests/e2e/support/pty_process.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <thread>

namespace e2e {

namespace {

// The timeout applies only to the first byte; after that, whatever is ready is taken without
// waiting. A closed fd (-1), a timeout and a terminal that has hung up all give an empty string.
std::string readFd(int fd, std::chrono::milliseconds timeout) {
  std::string out;
  if (fd < 0) return out;
  pollfd p{fd, POLLIN, 0};
  if (poll(&p, 1, static_cast<int>(timeout.count())) <= 0) return out;
  char buf[4096];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n > 0) {
      out.append(buf, static_cast<std::size_t>(n));
      pollfd q{fd, POLLIN, 0};
      if (poll(&q, 1, 0) <= 0) break;
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    break;
  }
  return out;
}

}  // namespace

void writeAll(int fd, std::string_view bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
    } else if (n < 0 && (errno == EINTR || errno == EAGAIN)) {
      pollfd p{fd, POLLOUT, 0};
      // The 100 ms limit bounds one poll, not the whole write: a full fd is retried until it takes
      // bytes or fails.
      poll(&p, 1, 100);
    } else {
      // Other errors, such as a closed master, drop the remaining bytes without telling the
      // caller.
      return;
    }
  }
}

// The vectors are taken by value because execve wants writable, null-terminated arrays, and the
// pointers reach into these copies. PATH is not searched. _exit skips the exit handlers and stdio
// buffers copied from the test process.
void execProgram(std::vector<std::string> argv, std::vector<std::string> env) {
  std::vector<char*> av;
  for (auto& a : argv) av.push_back(a.data());
  av.push_back(nullptr);
  std::vector<char*> ev;
  for (auto& e : env) ev.push_back(e.data());
  ev.push_back(nullptr);
  execve(av[0], av.data(), ev.data());
  _exit(127);
}

PtyProcess::PtyProcess(const Options& options) {
  winsize ws{};
  ws.ws_row = static_cast<unsigned short>(options.rows);
  ws.ws_col = static_cast<unsigned short>(options.cols);
  pid_ = forkpty(&master_, nullptr, nullptr, &ws);
  if (pid_ < 0) throw std::runtime_error(std::string("forkpty: ") + std::strerror(errno));
  if (pid_ == 0) {
    if (chdir(options.workDir.c_str()) != 0) _exit(126);
    if (options.stderrToNull) {
      const int devnull = open("/dev/null", O_WRONLY);
      if (devnull >= 0) dup2(devnull, 2);
    }
    // With no pairs given, nothing is closed here, and any fd of the test's without close-on-exec
    // reaches the program.
    if (!options.inherit.empty()) {
      // Moved out of the way first (a source may sit on another's target).
      int moved[16];
      const std::size_t n = std::min<std::size_t>(options.inherit.size(), 16);
      for (std::size_t i = 0; i < n; ++i) moved[i] = fcntl(options.inherit[i].first, F_DUPFD, 64);
      for (int fd = 3; fd < 64; ++fd) ::close(fd);
      for (std::size_t i = 0; i < n; ++i) dup2(moved[i], options.inherit[i].second);
      for (int fd = 64; fd < 1024; ++fd) ::close(fd);
    }
    execProgram(options.argv, options.env);
  }
  fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
  // Programs started later must not inherit this terminal's master.
  fcntl(master_, F_SETFD, FD_CLOEXEC);
}

PtyProcess::~PtyProcess() {
  if (running()) {
    kill(pid_, SIGKILL);
    // The master must still be open here, since waitExit() drains it while the killed program is
    // reaped.
    waitExit(std::chrono::milliseconds(2000));
  }
  if (master_ >= 0) close(master_);
}

std::string PtyProcess::read(std::chrono::milliseconds timeout) {
  std::string out = std::move(pending_);
  pending_.clear();
  // When drained output is already waiting, the timeout drops to 0, so the caller gets it at once
  // along with anything new.
  out += readFd(master_, out.empty() ? timeout : std::chrono::milliseconds(0));
  return out;
}

void PtyProcess::write(const std::string& bytes) { writeAll(master_, bytes); }

void PtyProcess::hangUp() {
  if (master_ >= 0) close(master_);
  master_ = -1;
}

void PtyProcess::signal(int sig) {
  if (!reaped_) kill(pid_, sig);
}

bool PtyProcess::running() {
  if (reaped_) return false;
  const pid_t r = waitpid(pid_, &status_, WNOHANG);
  if (r == pid_) reaped_ = true;
  return !reaped_;
}

std::optional<int> PtyProcess::waitExit(std::chrono::milliseconds timeout) {
  const auto end = std::chrono::steady_clock::now() + timeout;
  while (running()) {
    if (std::chrono::steady_clock::now() >= end) return std::nullopt;
    // Keep draining the terminal so the program never blocks on output;
    // what was drained is handed out by the next read().
    if (master_ >= 0) {
      // The 10 ms wait for output also paces this loop; without a master, the sleep below does so.
      pending_ += readFd(master_, std::chrono::milliseconds(10));
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  // The program may have written its last output just before it ended, so the terminal is read
  // once more after the reaping.
  if (master_ >= 0) pending_ += readFd(master_, std::chrono::milliseconds(50));
  if (WIFEXITED(status_)) return WEXITSTATUS(status_);
  return std::nullopt;
}

PtyPair::PtyPair() {
  char name[256] = {};
  if (openpty(&master_, &slave_, name, nullptr, nullptr) != 0)
    throw std::runtime_error(std::string("openpty: ") + std::strerror(errno));
  slavePath_ = name;
  fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
  // The door must not inherit the modem side: closing it here is the
  // caller hanging up only if no other process holds it open.
  fcntl(master_, F_SETFD, FD_CLOEXEC);
  // A child started by the test must not hold this handle, or releaseSlave() would not close the
  // last copy outside the door.
  fcntl(slave_, F_SETFD, FD_CLOEXEC);
  // The caller's modem side: raw bytes both ways.
  termios t{};
  tcgetattr(slave_, &t);
  // Raw mode turns off echo, line editing and CR/LF translation. The settings belong to the
  // terminal, not to this fd, so they also hold when the door opens the slave by its path.
  cfmakeraw(&t);
  tcsetattr(slave_, TCSANOW, &t);
}

PtyPair::~PtyPair() {
  if (master_ >= 0) close(master_);
  if (slave_ >= 0) close(slave_);
}

std::string PtyPair::read(std::chrono::milliseconds timeout) { return readFd(master_, timeout); }

void PtyPair::write(const std::string& bytes) { writeAll(master_, bytes); }

void PtyPair::hangUp() {
  if (master_ >= 0) close(master_);
  master_ = -1;
}

void PtyPair::releaseSlave() {
  if (slave_ >= 0) close(slave_);
  slave_ = -1;
}

}  // namespace e2e
