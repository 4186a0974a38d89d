// Files shared by every node of a BBS: a high-score table, a guest book,
// anything a door keeps beside its configuration for all its callers.
//
// Each use of such a file opens it, takes an exclusive lock on the whole
// file (an open-file-description fcntl lock: it works across processes, NFS
// and FUSE file systems, and conflicts with classic record locks), does one
// piece of work and closes it again; the file is never held between uses.
//
// Nodes may run on several machines sharing the directory over a network
// file system, so the lock alone is not enough: after taking it a node drops
// what its own machine cached of the file (the kernel's pages and the
// network client's own copy) before it reads or appends, and it flushes its
// write to the server (fdatasync) before it lets go. Then every use under
// the lock sees the last write of any machine.
//
// A node that finds the lock held waits in turn for it (queued, not polled:
// see lowio::hw::Dos::lockWholeFile) within a budget taken from the sharing
// retries that openDoor set (sharingRetry()): delay x 100 ms x retries x 4,
// so 4 s with openDoor's 5 and 2, and 1.2 s with the system default 3 and
// 1. A use holds the lock only for one read or one write, so a wait that
// long means something is wrong: the use fails with code 70.
//
// Every failure throws door::DoorError with the code of its errno (see
// errorCodeFromErrno), and two of its own: a missing directory is 76 and a
// name that is no regular file (a directory, a FIFO, a device) is 75. The
// error's text names the step and the path ("lock /bbs/x.txt: ...").
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace door {

// How long a use waits for a lock held elsewhere (see above).
std::chrono::milliseconds sharedFileLockBudget();

// A shared file, open and locked from construction until close() or
// destruction.
class LockedSharedFile {
 public:
  enum class Mode {
    Update,  // read and written in place (pread, pwrite)
    Append,  // every write goes to the end the file has on the server
  };

  // Opens the file read-write (creating it empty, mode 0666 less the umask,
  // when it is missing), checks that it is a regular file, takes the lock,
  // and drops this machine's cached copy of the file's first
  // `refreshBytes` bytes; 0 means the whole file as long as it is now.
  LockedSharedFile(const std::string& path, Mode mode, std::size_t refreshBytes = 0);
  ~LockedSharedFile();
  LockedSharedFile(const LockedSharedFile&) = delete;
  LockedSharedFile& operator=(const LockedSharedFile&) = delete;

  int fd() const { return fd_; }
  const std::string& path() const { return path_; }

  // The file's length as the server has it now.
  off_t size() const;
  // Reads up to `count` bytes at `offset` (fewer at the end of the file).
  std::string readAt(off_t offset, std::size_t count) const;
  // Writes all of `bytes` at `offset` (Update) or at the end (Append),
  // retrying only what a short write left, then flushes them to the
  // server before the lock can go.
  void write(std::string_view bytes, off_t offset = 0);
  // Lets go of the lock, then closes the file; reports a failed unlock or
  // close (on a network file system that is where a lost write shows).
  void close();

  // Throws the DoorError for `err` after step `what` ("read", "write").
  [[noreturn]] void fail(const std::string& what, int err) const;

 private:
  int fd_ = -1;
  std::string path_;
  Mode mode_;
};

// Appends `line` and a line end to the shared file at `path` (created when
// missing) with one write under the lock. A line end or other control
// character inside `line` becomes "?", so one call always adds exactly one
// line and nobody's terminal is driven by what another caller typed.
void appendSharedLine(const std::string& path, std::string_view line);

// The last `count` lines of the shared file at `path` (created when
// missing), oldest first, read under the lock, without their line ends
// (LF or CR LF). Only the file's last 64 KiB are read: a line that starts
// before them is left out.
std::vector<std::string> readSharedLines(const std::string& path, std::size_t count);

}  // namespace door
