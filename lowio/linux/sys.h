// The system-call seam of the serial line emulation.
//
// Every call that the emulated UARTs and their tty lines make on a file
// descriptor goes through a Sys: open and close, non-blocking read and
// write, fcntl flags, terminal settings, the modem-control ioctls and a
// bounded poll used only when a line is closed. realSys() is the one
// implementation that reaches the kernel; tests substitute FakeSys
// (sys_fake.h), which can answer EINTR, EAGAIN, end of file and short
// writes on cue. Calls follow the POSIX convention: -1 and errno on failure.
//
// readSome() and writeSome() are the two helpers the lines use on top of
// it: they retry EINTR, finish short writes as far as the fd allows, and
// sort the outcome into data, "would block", "hung up" and "failed", so the
// caller never blocks and never loses track of a byte. How they keep from
// blocking depends on the fd (FdAccess): a description of the door's own
// is non-blocking; one shared with the program that started the door (its
// stdin and stdout) keeps its flags as found, so a socket is read and
// written with MSG_DONTWAIT, and anything else is polled before each call.
//
// Used only inside lowio/linux.
#pragma once

#include <termios.h>

#include <cstddef>
#include <string_view>

#include "lowio/hw/machine.h"

namespace lowio::host {

class Sys {
 public:
  virtual ~Sys() = default;
  virtual int open(const char* path, int flags) = 0;
  virtual int close(int fd) = 0;
  virtual long read(int fd, void* buf, std::size_t n) = 0;
  // Never raises SIGPIPE: a write to a pipe or socket whose reader is gone
  // fails with EPIPE instead of killing the process.
  virtual long write(int fd, const void* buf, std::size_t n) = 0;
  virtual int getFlags(int fd) = 0;             // fcntl F_GETFL
  virtual int setFlags(int fd, int flags) = 0;  // fcntl F_SETFL
  // fcntl F_GETFD / F_SETFD: the fd's own flags (FD_CLOEXEC), which no
  // other process shares.
  virtual int getFdFlags(int fd) = 0;
  virtual int setFdFlags(int fd, int flags) = 0;
  // What an fd the process inherited is: not open, a stream socket, a
  // terminal, or anything else.
  virtual hw::SerialLines::HandleKind handleKind(int fd) = 0;
  virtual bool isTty(int fd) = 0;
  virtual int getAttr(int fd, termios& t) = 0;
  virtual int setAttr(int fd, const termios& t) = 0;  // TCSANOW
  virtual int getModemLines(int fd, int& bits) = 0;   // TIOCMGET (TIOCM_* bits)
  // TIOCMBIS (on) or TIOCMBIC (off) for the given TIOCM_* bits.
  virtual int setModemLines(int fd, int bits, bool on) = 0;
  virtual int setBreak(int fd, bool on) = 0;  // TIOCSBRK / TIOCCBRK
  // poll() on one fd; returns poll's result and the fd's revents.
  virtual int pollOne(int fd, short events, int timeoutMs, short& revents) = 0;
  // True when both fds refer to the same file (same device and inode).
  virtual bool sameFile(int fdA, int fdB) = 0;
  // The file type bits of the fd's st_mode (S_IFCHR, S_IFIFO, S_IFSOCK,
  // S_IFREG ...), or 0 when fstat fails.
  virtual unsigned fileType(int fd) = 0;
  // recv / send with MSG_DONTWAIT (send also MSG_NOSIGNAL): a socket read
  // or written without blocking whatever its description's flags say.
  virtual long receive(int fd, void* buf, std::size_t n) = 0;
  virtual long send(int fd, const void* buf, std::size_t n) = 0;
};

// The kernel.
Sys& realSys();

struct IoOutcome {
  enum class Kind {
    Done,        // all requested bytes moved (write) or some bytes read (read)
    WouldBlock,  // the fd cannot take or give more now; `bytes` moved before
    HungUp,      // end of file, EIO, EPIPE, ECONNRESET...: the peer is gone
    Failed,      // any other error (in `error`)
  };
  Kind kind = Kind::Done;
  std::size_t bytes = 0;
  int error = 0;
};

// How an fd is read and written without blocking.
enum class FdAccess {
  // The description is the door's own and has O_NONBLOCK.
  NonBlocking,
  // A socket whose description is not ours: recv/send with MSG_DONTWAIT.
  Socket,
  // A description that is not ours and may block: every read waits for
  // POLLIN and every write for POLLOUT in a poll that does not wait, and a
  // write is at most kPolledWriteChunk bytes (what a tty or pipe that polls
  // writable always takes).
  PollFirst,
};
inline constexpr std::size_t kPolledWriteChunk = 256;

// One read of up to n bytes; retries EINTR.
IoOutcome readSome(Sys& sys, int fd, char* buf, std::size_t n, FdAccess access = FdAccess::NonBlocking);
// Writes as much of `data` as the fd takes without blocking; retries EINTR
// and continues after short writes until everything is written or the fd
// would block.
IoOutcome writeSome(Sys& sys, int fd, std::string_view data, FdAccess access = FdAccess::NonBlocking);

}  // namespace lowio::host
