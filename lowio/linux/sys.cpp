#include "lowio/linux/sys.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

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
  long recv(int fd, void* buf, std::size_t n, int flags) override { return ::recv(fd, buf, n, flags); }
  long send(int fd, const void* buf, std::size_t n, int flags) override {
    return ::send(fd, buf, n, flags | MSG_NOSIGNAL);
  }
  int getFlags(int fd) override { return ::fcntl(fd, F_GETFL); }
  int setFlags(int fd, int flags) override { return ::fcntl(fd, F_SETFL, flags); }
  int getFdFlags(int fd) override { return ::fcntl(fd, F_GETFD); }
  int setFdFlags(int fd, int flags) override { return ::fcntl(fd, F_SETFD, flags); }
  hw::SerialLines::HandleKind handleKind(int fd) override;
  bool isTty(int fd) override { return ::isatty(fd) == 1; }
  int getAttr(int fd, termios& t) override { return ::tcgetattr(fd, &t); }
  int setAttr(int fd, const termios& t) override { return ::tcsetattr(fd, TCSANOW, &t); }
  int getModemLines(int fd, int& bits) override { return ::ioctl(fd, TIOCMGET, &bits); }
  int setModemLines(int fd, int bits, bool on) override {
    return ::ioctl(fd, on ? TIOCMBIS : TIOCMBIC, &bits);
  }
  int setBreak(int fd, bool on) override { return ::ioctl(fd, on ? TIOCSBRK : TIOCCBRK); }
  int pollOne(int fd, short events, int timeoutMs, short& revents) override;
  bool sameFile(int fdA, int fdB) override;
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

hw::SerialLines::HandleKind RealSys::handleKind(int fd) {
  using Kind = hw::SerialLines::HandleKind;
  struct stat st {};
  if (fd < 0 || ::fstat(fd, &st) != 0) return Kind::Closed;
  if (S_ISSOCK(st.st_mode)) {
    int type = 0;
    socklen_t len = sizeof type;
    if (::getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &len) == 0 && type == SOCK_STREAM) return Kind::Socket;
    return Kind::Other;
  }
  return ::isatty(fd) == 1 ? Kind::Tty : Kind::Other;
}

// A connection that the peer closed, reset or let time out is as gone as
// a modem that dropped carrier.
bool isHangUpError(int err) {
  return err == EIO || err == EPIPE || err == ECONNRESET || err == ENXIO || err == ENOTCONN || err == ETIMEDOUT;
}

bool isWouldBlock(int err) { return err == EAGAIN || err == EWOULDBLOCK; }

template <typename ReadFn>
IoOutcome readWith(ReadFn read) {
  for (;;) {
    const long r = read();
    if (r > 0) return {IoOutcome::Kind::Done, static_cast<std::size_t>(r), 0};
    if (r == 0) return {IoOutcome::Kind::HungUp, 0, 0};
    const int err = errno;
    if (err == EINTR) continue;
    if (isWouldBlock(err)) return {IoOutcome::Kind::WouldBlock, 0, err};
    if (isHangUpError(err)) return {IoOutcome::Kind::HungUp, 0, err};
    return {IoOutcome::Kind::Failed, 0, err};
  }
}

template <typename WriteFn>
IoOutcome writeWith(std::string_view data, WriteFn write) {
  std::size_t done = 0;
  while (done < data.size()) {
    const long r = write(data.data() + done, data.size() - done);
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

}  // namespace

Sys& realSys() {
  static RealSys sys;
  return sys;
}

IoOutcome readSome(Sys& sys, int fd, char* buf, std::size_t n) {
  return readWith([&] { return sys.read(fd, buf, n); });
}

IoOutcome writeSome(Sys& sys, int fd, std::string_view data) {
  return writeWith(data, [&](const char* p, std::size_t n) { return sys.write(fd, p, n); });
}

IoOutcome recvSome(Sys& sys, int fd, char* buf, std::size_t n) {
  return readWith([&] { return sys.recv(fd, buf, n, MSG_DONTWAIT); });
}

IoOutcome sendSome(Sys& sys, int fd, std::string_view data) {
  return writeWith(data, [&](const char* p, std::size_t n) { return sys.send(fd, p, n, MSG_DONTWAIT); });
}

}  // namespace lowio::host
