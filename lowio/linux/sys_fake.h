// A Sys for tests: files kept in memory, with scripted trouble.
//
// Each fd made by addFile() is a File: the bytes its peer has sent (read
// gives them out, then EAGAIN, or end of file once `eof` is set), the bytes
// written to it, how much room it has before writes answer EAGAIN, the
// largest write it takes at once (short writes), and queues of errnos that
// the next reads or writes fail with (EINTR, EAGAIN, EIO, EPIPE...). A tty
// File has termios settings; a tty File with `modem` set also answers the
// modem-line ioctls. open() of a path registered with addPath() gives that
// path's File a fresh fd; any other path fails with ENOENT. A File of type
// S_IFSOCK takes receive() and send() (which count separately); on any
// other type they fail with ENOTSOCK.
#pragma once

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>

#include <cstddef>
#include <deque>
#include <limits>
#include <map>
#include <string>

#include "lowio/linux/sys.h"

namespace lowio::host::fake {

class FakeSys : public Sys {
 public:
  struct File {
    unsigned type = S_IFCHR;
    bool tty = false;
    bool modem = false;
    int fdFlags = 0;  // FD_CLOEXEC
    termios attr{};
    int flags = O_RDWR;
    int modemBits = TIOCM_DTR | TIOCM_RTS | TIOCM_CAR | TIOCM_DSR | TIOCM_CTS;
    bool modemFails = false;  // TIOCMGET fails with EIO (device gone)
    std::string input;
    bool eof = false;
    std::deque<int> readErrors;
    std::string output;
    std::size_t writeRoom = std::numeric_limits<std::size_t>::max();
    std::size_t writeChunk = std::numeric_limits<std::size_t>::max();
    std::deque<int> writeErrors;
    bool breakOn = false;
    bool closed = false;
    int reads = 0;
    int writes = 0;
    int socketCalls = 0;  // receive() and send()
    int polls = 0;
    int attrSets = 0;
  };

  int addFile(const File& file);
  void addPath(const std::string& path, const File& file) { paths_[path] = file; }
  File& file(int fd) { return files_.at(fd); }

  int open(const char* path, int flags) override;
  int close(int fd) override;
  long read(int fd, void* buf, std::size_t n) override;
  long write(int fd, const void* buf, std::size_t n) override;
  int getFlags(int fd) override;
  int setFlags(int fd, int flags) override;
  int getFdFlags(int fd) override;
  int setFdFlags(int fd, int flags) override;
  hw::SerialLines::HandleKind handleKind(int fd) override;
  bool isTty(int fd) override;
  int getAttr(int fd, termios& t) override;
  int setAttr(int fd, const termios& t) override;
  int getModemLines(int fd, int& bits) override;
  int setModemLines(int fd, int bits, bool on) override;
  int setBreak(int fd, bool on) override;
  int pollOne(int fd, short events, int timeoutMs, short& revents) override;
  bool sameFile(int fdA, int fdB) override { return fdA == fdB; }
  unsigned fileType(int fd) override;
  long receive(int fd, void* buf, std::size_t n) override;
  long send(int fd, const void* buf, std::size_t n) override;

 private:
  File* find(int fd);

  std::map<int, File> files_;
  std::map<std::string, File> paths_;
  int nextFd_ = 100;
};

}  // namespace lowio::host::fake
