#include "lowio/linux/line.h"

#include <fcntl.h>

#include <cerrno>
#include <cstring>

#include "lowio/linux/telnet_filter.h"

namespace lowio::host {

namespace {

// A tty device, a pty, a pipe or the process's own stdin and stdout.
class FdLine : public Line {
 public:
  FdLine(Sys& sys, int readFd, int writeFd, bool ownsFds)
      : sys_(sys), readFd_(readFd), writeFd_(writeFd), ownsFds_(ownsFds) {
    // Both halves are saved before either is changed: stdin and stdout
    // often share one open file description, and the second save must not
    // see the first change.
    in_ = std::make_unique<TtyLine>(sys_, readFd);
    if (writeFd != readFd) out_ = std::make_unique<TtyLine>(sys_, writeFd, !sys_.sameFile(readFd, writeFd));
    // Termios and the modem lines belong to whichever fd is a terminal
    // (stdin may be a pipe while stdout is the tty).
    control_ = in_.get();
    if (!control_->isTty() && out_ && out_->isTty()) control_ = out_.get();
    for (TtyLine* line : {in_.get(), out_.get()}) {
      if (!line) continue;
      line->makeRaw();
      line->setNonBlocking();
    }
  }

  ~FdLine() override {
    out_.reset();
    in_.reset();
    if (ownsFds_) {
      sys_.close(readFd_);
      if (writeFd_ != readFd_) sys_.close(writeFd_);
    }
  }

  int readFd() const override { return readFd_; }
  int writeFd() const override { return writeFd_; }
  IoOutcome read(char* buf, std::size_t n) override { return readSome(sys_, readFd_, buf, n); }
  IoOutcome write(std::string_view data) override { return writeSome(sys_, writeFd_, data); }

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
  int readFd_;
  int writeFd_;
  bool ownsFds_;
  std::unique_ptr<TtyLine> in_;
  std::unique_ptr<TtyLine> out_;
  TtyLine* control_ = nullptr;
};

class SocketLine : public Line {
 public:
  SocketLine(Sys& sys, int fd) : sys_(sys), fd_(fd) {
    const int flags = sys_.getFdFlags(fd_);
    if (flags >= 0 && !(flags & FD_CLOEXEC)) sys_.setFdFlags(fd_, flags | FD_CLOEXEC);
  }

  int readFd() const override { return fd_; }
  int writeFd() const override { return fd_; }
  IoOutcome read(char* buf, std::size_t n) override { return recvSome(sys_, fd_, buf, n); }
  IoOutcome write(std::string_view data) override { return sendSome(sys_, fd_, data); }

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
  return std::make_unique<FdLine>(sys, fd, fd, true);
}

std::unique_ptr<Line> fdLine(Sys& sys, int readFd, int writeFd) {
  return std::make_unique<FdLine>(sys, readFd, writeFd, false);
}

std::unique_ptr<Line> socketLine(Sys& sys, int fd) { return std::make_unique<SocketLine>(sys, fd); }

std::unique_ptr<Line> withTelnet(std::unique_ptr<Line> line) {
  return std::make_unique<TelnetLine>(std::move(line));
}

}  // namespace lowio::host
