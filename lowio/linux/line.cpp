#include "lowio/linux/line.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "lowio/linux/telnet_filter.h"

namespace lowio::host {

namespace {

// One direction of an FdLine: its fd, how it is read or written without
// blocking, and whether the line closes it.
struct Channel {
  int fd = -1;
  FdAccess access = FdAccess::NonBlocking;
  bool owned = false;
};

// A tty device, a pty, a pipe or the process's own stdin and stdout.
class FdLine : public Line {
 public:
  FdLine(Sys& sys, const Channel& in, const Channel& out) : sys_(sys), in_(in), out_(out) {
    // Both halves are saved before either is changed: stdin and stdout
    // often share one terminal, and the second save must not see the
    // first change.
    inTty_ = std::make_unique<TtyLine>(sys_, in_.fd);
    if (out_.fd != in_.fd) outTty_ = std::make_unique<TtyLine>(sys_, out_.fd, !sys_.sameFile(in_.fd, out_.fd));
    // Termios and the modem lines belong to whichever fd is a terminal
    // (stdin may be a pipe while stdout is the tty).
    control_ = inTty_.get();
    if (!control_->isTty() && outTty_ && outTty_->isTty()) control_ = outTty_.get();
    for (TtyLine* line : {inTty_.get(), outTty_.get()})
      if (line) line->makeRaw();
  }

  ~FdLine() override {
    outTty_.reset();
    inTty_.reset();
    if (in_.owned) sys_.close(in_.fd);
    if (out_.owned && out_.fd != in_.fd) sys_.close(out_.fd);
  }

  int readFd() const override { return in_.fd; }
  int writeFd() const override { return out_.fd; }
  IoOutcome read(char* buf, std::size_t n) override { return readSome(sys_, in_.fd, buf, n, in_.access); }
  IoOutcome write(std::string_view data) override { return writeSome(sys_, out_.fd, data, out_.access); }

  bool hasModemLines() const override { return control_->hasModemLines(); }
  std::optional<int> modemLines() override { return control_->modemLines(); }
  void driveModemLines(int tiocmBits, bool on) override { control_->driveModemLines(tiocmBits, on); }
  void setBreak(bool on) override { control_->setBreak(on); }
  void applySettings(long bitsPerSecond, const LineFormat& format) override {
    control_->applyLine(bitsPerSecond, format);
  }
  long foundSpeed() const override { return control_->foundSpeed(); }

 private:
  Sys& sys_;
  Channel in_;
  Channel out_;
  std::unique_ptr<TtyLine> inTty_;
  std::unique_ptr<TtyLine> outTty_;
  TtyLine* control_ = nullptr;
};

// A description of our own for the file behind fd, opened through
// /proc/self/fd with O_NONBLOCK; -1 when there is none. Only terminals,
// other character devices and pipes are opened again: a regular file would
// start over at its beginning, and a socket cannot be opened by name.
int privateDescription(Sys& sys, int fd, int accessMode) {
  const unsigned type = sys.fileType(fd);
  if (type != S_IFCHR && type != S_IFIFO) return -1;
  const std::string path = "/proc/self/fd/" + std::to_string(fd);
  return sys.open(path.c_str(), accessMode | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
}

class SocketLine : public Line {
 public:
  SocketLine(Sys& sys, int fd) : sys_(sys), fd_(fd) {
    const int flags = sys_.getFdFlags(fd_);
    if (flags >= 0 && !(flags & FD_CLOEXEC)) sys_.setFdFlags(fd_, flags | FD_CLOEXEC);
  }

  int readFd() const override { return fd_; }
  int writeFd() const override { return fd_; }
  IoOutcome read(char* buf, std::size_t n) override { return readSome(sys_, fd_, buf, n, FdAccess::Socket); }
  IoOutcome write(std::string_view data) override { return writeSome(sys_, fd_, data, FdAccess::Socket); }

 private:
  Sys& sys_;
  int fd_;
};

class TelnetLine : public Line {
 public:
  explicit TelnetLine(std::unique_ptr<Line> line) : line_(std::move(line)) {}

  int readFd() const override { return line_->readFd(); }
  int writeFd() const override { return line_->writeFd(); }

  IoOutcome read(char* buf, std::size_t n) override {
    IoOutcome r = line_->read(buf, n);
    if (r.kind == IoOutcome::Kind::Done) r.bytes = filter_.receive(buf, r.bytes, queue_);
    return r;
  }

  // The queue (escaped text and refusals) goes first; new data is taken
  // whole into it once it is empty, so a doubled 255 is never split from
  // the data it belongs to.
  IoOutcome write(std::string_view data) override {
    if (!queue_.empty()) {
      const IoOutcome r = line_->write(queue_);
      queue_.erase(0, r.bytes);
      if (r.kind == IoOutcome::Kind::HungUp || r.kind == IoOutcome::Kind::Failed) return {r.kind, 0, r.error};
      if (!queue_.empty()) return {IoOutcome::Kind::WouldBlock, 0, r.error};
    }
    if (data.empty()) return {};
    TelnetFilter::escape(data, queue_);
    const IoOutcome r = line_->write(queue_);
    queue_.erase(0, r.bytes);
    if (r.kind == IoOutcome::Kind::HungUp || r.kind == IoOutcome::Kind::Failed) return {r.kind, 0, r.error};
    return {IoOutcome::Kind::Done, data.size(), 0};
  }
  std::size_t pending() const override { return queue_.size(); }

  bool hasModemLines() const override { return line_->hasModemLines(); }
  std::optional<int> modemLines() override { return line_->modemLines(); }
  void driveModemLines(int tiocmBits, bool on) override { line_->driveModemLines(tiocmBits, on); }
  void setBreak(bool on) override { line_->setBreak(on); }
  void applySettings(long bitsPerSecond, const LineFormat& format) override {
    line_->applySettings(bitsPerSecond, format);
  }
  long foundSpeed() const override { return line_->foundSpeed(); }

 private:
  std::unique_ptr<Line> line_;
  TelnetFilter filter_;
  std::string queue_;
};

}  // namespace

std::unique_ptr<Line> openTtyDevice(Sys& sys, const std::string& path, std::string& error) {
  const int fd = sys.open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    error = path + ": " + std::strerror(errno);
    return nullptr;
  }
  error.clear();
  return std::make_unique<FdLine>(sys, Channel{fd, FdAccess::NonBlocking, true},
                                  Channel{fd, FdAccess::NonBlocking, false});
}

// The descriptions behind fds that someone else gave us (the BBS's stdin
// and stdout) are shared with that program: their file status flags stay
// as found at every moment, whatever happens to the door. The line is read
// and written through a private description of the same file where one can
// be opened; a socket through MSG_DONTWAIT; anything else is polled before
// each read and write (FdAccess).
std::unique_ptr<Line> fdLine(Sys& sys, int readFd, int writeFd) {
  const bool sameFile = readFd == writeFd || sys.sameFile(readFd, writeFd);
  Channel in{readFd, FdAccess::PollFirst, false};
  Channel out{writeFd, FdAccess::PollFirst, false};
  if (sameFile) {
    if (const int fd = privateDescription(sys, readFd, O_RDWR); fd >= 0) {
      in = {fd, FdAccess::NonBlocking, true};
      out = {fd, FdAccess::NonBlocking, false};  // closed once, as the read side
    }
  } else {
    if (const int fd = privateDescription(sys, readFd, O_RDONLY); fd >= 0) in = {fd, FdAccess::NonBlocking, true};
    if (const int fd = privateDescription(sys, writeFd, O_WRONLY); fd >= 0) out = {fd, FdAccess::NonBlocking, true};
  }
  for (Channel* c : {&in, &out})
    if (!c->owned && sys.fileType(c->fd) == S_IFSOCK) c->access = FdAccess::Socket;
  return std::make_unique<FdLine>(sys, in, out);
}

std::unique_ptr<Line> socketLine(Sys& sys, int fd) { return std::make_unique<SocketLine>(sys, fd); }

std::unique_ptr<Line> withTelnet(std::unique_ptr<Line> line) { return std::make_unique<TelnetLine>(std::move(line)); }

}  // namespace lowio::host
