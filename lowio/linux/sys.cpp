#include "lowio/linux/sys.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <ctime>

namespace lowio::host {

namespace {

class RealSys : public Sys {
 public:
  int open(const char* path, int flags) override { return ::open(path, flags); }
  int close(int fd) override { return ::close(fd); }
  long read(int fd, void* buf, std::size_t n) override { return ::read(fd, buf, n); }
  long write(int fd, const void* buf, std::size_t n) override;
  int getFlags(int fd) override { return ::fcntl(fd, F_GETFL); }
  int setFlags(int fd, int flags) override { return ::fcntl(fd, F_SETFL, flags); }
  int getFdFlags(int fd) override { return ::fcntl(fd, F_GETFD); }
  int setFdFlags(int fd, int flags) override { return ::fcntl(fd, F_SETFD, flags); }
  hw::SerialLines::HandleKind handleKind(int fd) override;
  bool isTty(int fd) override { return ::isatty(fd) == 1; }
  int getAttr(int fd, termios& t) override { return ::tcgetattr(fd, &t); }
  int setAttr(int fd, const termios& t) override { return ::tcsetattr(fd, TCSANOW, &t); }
  int getModemLines(int fd, int& bits) override { return ::ioctl(fd, TIOCMGET, &bits); }
  int setModemLines(int fd, int bits, bool on) override { return ::ioctl(fd, on ? TIOCMBIS : TIOCMBIC, &bits); }
  int setBreak(int fd, bool on) override { return ::ioctl(fd, on ? TIOCSBRK : TIOCCBRK); }
  int pollOne(int fd, short events, int timeoutMs, short& revents) override;
  bool sameFile(int fdA, int fdB) override;
  unsigned fileType(int fd) override;
  long receive(int fd, void* buf, std::size_t n) override { return ::recv(fd, buf, n, MSG_DONTWAIT); }
  long send(int fd, const void* buf, std::size_t n) override { return ::send(fd, buf, n, MSG_DONTWAIT | MSG_NOSIGNAL); }
};

// A write to a pipe or socket without a reader raises SIGPIPE, whose
// default action ends the process. Ignoring SIGPIPE process-wide would be
// inherited by the sysop's shell, so it is blocked only around the write,
// and a SIGPIPE that the write itself raised is taken off the pending set.
long RealSys::write(int fd, const void* buf, std::size_t n) {
  sigset_t pipeOnly;
  sigset_t old;
  sigset_t pending;
  sigemptyset(&pipeOnly);
  sigaddset(&pipeOnly, SIGPIPE);
  sigpending(&pending);
  const bool wasPending = sigismember(&pending, SIGPIPE) == 1;
  sigprocmask(SIG_BLOCK, &pipeOnly, &old);
  const long r = ::write(fd, buf, n);
  const int err = errno;
  if (r < 0 && err == EPIPE && !wasPending) {
    const timespec zero{};
    sigtimedwait(&pipeOnly, nullptr, &zero);
  }
  sigprocmask(SIG_SETMASK, &old, nullptr);
  errno = err;
  return r;
}

int RealSys::pollOne(int fd, short events, int timeoutMs, short& revents) {
  pollfd p{fd, events, 0};
  const int r = ::poll(&p, 1, timeoutMs);
  revents = p.revents;
  return r;
}

bool RealSys::sameFile(int fdA, int fdB) {
  struct stat a {};
  struct stat b {};
  if (::fstat(fdA, &a) != 0 || ::fstat(fdB, &b) != 0) return false;
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

unsigned RealSys::fileType(int fd) {
  struct stat st {};
  return ::fstat(fd, &st) == 0 ? st.st_mode & S_IFMT : 0;
}

hw::SerialLines::HandleKind RealSys::handleKind(int fd) {
  using Kind = hw::SerialLines::HandleKind;
  struct stat st {};
  if (fd < 0 || ::fstat(fd, &st) != 0) return Kind::Closed;
  if (S_ISSOCK(st.st_mode)) {
    int type = 0;
    socklen_t len = sizeof type;
    if (::getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &len) != 0 || type != SOCK_STREAM) return Kind::Other;
    int listening = 0;
    len = sizeof listening;
    if (::getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &listening, &len) == 0 && listening != 0) return Kind::Unconnected;
    sockaddr_storage peer{};
    len = sizeof peer;
    if (::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &len) != 0) return Kind::Unconnected;
    return Kind::Socket;
  }
  return ::isatty(fd) == 1 ? Kind::Tty : Kind::Other;
}

// A connection that the peer closed, reset or let time out is as gone as
// a modem that dropped carrier.
bool isHangUpError(int err) {
  return err == EIO || err == EPIPE || err == ECONNRESET || err == ENXIO || err == ENOTCONN || err == ETIMEDOUT;
}

bool isWouldBlock(int err) { return err == EAGAIN || err == EWOULDBLOCK; }

}  // namespace

// Never destroyed: the exit cleanups use it, and they may run after the
// process's static objects are gone.
Sys& realSys() {
  static RealSys* const sys = new RealSys;
  return *sys;
}

namespace {

// For FdAccess::PollFirst: whether the fd is ready for `events` now (a
// hang-up or error counts as ready, so that the call reports it).
bool readyNow(Sys& sys, int fd, short events) {
  short revents = 0;
  for (;;) {
    const int r = sys.pollOne(fd, events, 0, revents);
    if (r >= 0) return r > 0 && revents != 0;
    if (errno != EINTR) return true;  // let the call itself report the fault
  }
}

long readOnce(Sys& sys, int fd, char* buf, std::size_t n, FdAccess access) {
  return access == FdAccess::Socket ? sys.receive(fd, buf, n) : sys.read(fd, buf, n);
}

long writeOnce(Sys& sys, int fd, const char* data, std::size_t n, FdAccess access) {
  if (access == FdAccess::Socket) return sys.send(fd, data, n);
  if (access == FdAccess::PollFirst) n = std::min(n, kPolledWriteChunk);
  return sys.write(fd, data, n);
}

}  // namespace

IoOutcome readSome(Sys& sys, int fd, char* buf, std::size_t n, FdAccess access) {
  for (;;) {
    if (access == FdAccess::PollFirst && !readyNow(sys, fd, POLLIN)) return {IoOutcome::Kind::WouldBlock, 0, 0};
    const long r = readOnce(sys, fd, buf, n, access);
    if (r > 0) return {IoOutcome::Kind::Done, static_cast<std::size_t>(r), 0};
    if (r == 0) return {IoOutcome::Kind::HungUp, 0, 0};
    const int err = errno;
    if (err == EINTR) continue;
    if (isWouldBlock(err)) return {IoOutcome::Kind::WouldBlock, 0, err};
    if (isHangUpError(err)) return {IoOutcome::Kind::HungUp, 0, err};
    return {IoOutcome::Kind::Failed, 0, err};
  }
}

IoOutcome writeSome(Sys& sys, int fd, std::string_view data, FdAccess access) {
  std::size_t done = 0;
  while (done < data.size()) {
    if (access == FdAccess::PollFirst && !readyNow(sys, fd, POLLOUT)) return {IoOutcome::Kind::WouldBlock, done, 0};
    const long r = writeOnce(sys, fd, data.data() + done, data.size() - done, access);
    if (r > 0) {
      done += static_cast<std::size_t>(r);
      continue;
    }
    // A zero-byte write of a non-empty buffer means "no room now".
    if (r == 0) return {IoOutcome::Kind::WouldBlock, done, 0};
    const int err = errno;
    if (err == EINTR) continue;
    if (isWouldBlock(err)) return {IoOutcome::Kind::WouldBlock, done, err};
    if (isHangUpError(err)) return {IoOutcome::Kind::HungUp, done, err};
    return {IoOutcome::Kind::Failed, done, err};
  }
  return {IoOutcome::Kind::Done, done, 0};
}

}  // namespace lowio::host
