#include "door/session/shared_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include "door/core/program_end.h"
#include "door/session/session.h"

namespace door {

namespace {

// The most readSharedLines reads from the end of the file.
constexpr std::size_t kTailBytes = 64 * 1024;

[[noreturn]] void failWith(int code, const std::string& what, int err) {
  throw DoorError(code, what + ": " + std::strerror(err));
}

[[noreturn]] void failErrno(const std::string& what, int err) { failWith(errorCodeFromErrno(err), what, err); }

int openShared(const std::string& path, LockedSharedFile::Mode mode) {
  int flags = O_RDWR | O_CREAT | O_CLOEXEC | O_NOCTTY;
  if (mode == LockedSharedFile::Mode::Append) flags |= O_APPEND;
  const int fd = ::open(path.c_str(), flags, 0666);
  if (fd >= 0) return fd;
  const int err = errno;
  // With O_CREAT a missing name can only be a missing directory.
  if (err == ENOENT) failWith(errc::PathNotFound, "open " + path, err);
  failErrno("open " + path, err);
}

// The text as one line of a shared file: no control character in it.
std::string oneLine(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7F) c = '?';
  }
  out += '\n';
  return out;
}

}  // namespace

std::chrono::milliseconds sharedFileLockBudget() {
  const auto retry = sharingRetry();
  return std::chrono::milliseconds(100 * std::max(1, retry.delay) * std::max(0, retry.retries) * 4);
}

LockedSharedFile::LockedSharedFile(const std::string& path, Mode mode, std::size_t refreshBytes)
    : fd_(openShared(path, mode)), path_(path), mode_(mode) {
  struct stat st {};
  if (::fstat(fd_, &st) != 0) {
    const int err = errno;
    ::close(std::exchange(fd_, -1));
    failErrno("stat " + path, err);
  }
  // A FIFO or device under that name would block or misbehave on reads.
  if (!S_ISREG(st.st_mode)) {
    ::close(std::exchange(fd_, -1));
    failWith(errc::PathFileAccess, "open " + path, EINVAL);
  }
  if (const int err = lockWholeFile(fd_, sharedFileLockBudget()); err != 0) {
    ::close(std::exchange(fd_, -1));
    failErrno("lock " + path, err);
  }
  // What this machine cached of the file may be older than what another
  // machine wrote under the lock before, so what follows must go to the
  // server: the kernel's cached pages are dropped, and a reservation of
  // blocks the file already has (it changes neither the bytes nor the
  // size) makes a network file system's client drop its own copy of the
  // content and of the length (GlusterFS's quick-read cache, which the
  // kernel's advice does not reach; the length an append goes to). Both
  // are advice, ignored where they do not apply; on a local disk they
  // cost one small read (docs/BENCHMARKS.md). An empty file gets a
  // reservation of one byte: it may only look empty from here.
  (void)::posix_fadvise(fd_, 0, 0, POSIX_FADV_DONTNEED);
  if (refreshBytes == 0 && ::fstat(fd_, &st) == 0)
    refreshBytes = static_cast<std::size_t>(std::max<off_t>(st.st_size, 1));
  (void)::fallocate(fd_, FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(std::max<std::size_t>(refreshBytes, 1)));
}

LockedSharedFile::~LockedSharedFile() {
  if (fd_ >= 0) ::close(fd_);
}

void LockedSharedFile::fail(const std::string& what, int err) const { failErrno(what + " " + path_, err); }

off_t LockedSharedFile::size() const {
  struct stat st {};
  if (::fstat(fd_, &st) != 0) fail("stat", errno);
  return st.st_size;
}

std::string LockedSharedFile::readAt(off_t offset, std::size_t count) const {
  std::string bytes(count, '\0');
  std::size_t got = 0;
  while (got < count) {
    const ssize_t n = ::pread(fd_, bytes.data() + got, count - got, offset + static_cast<off_t>(got));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) fail("read", errno);
    if (n == 0) break;  // end of file
    got += static_cast<std::size_t>(n);
  }
  bytes.resize(got);
  return bytes;
}

void LockedSharedFile::write(std::string_view bytes, off_t offset) {
  std::size_t put = 0;
  while (put < bytes.size()) {
    const char* from = bytes.data() + put;
    const std::size_t left = bytes.size() - put;
    // With O_APPEND every write lands at the end the server has, and what
    // a short write left follows it there (nobody else writes under the
    // lock).
    const ssize_t n =
        mode_ == Mode::Append ? ::write(fd_, from, left) : ::pwrite(fd_, from, left, offset + static_cast<off_t>(put));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) fail("write", errno);
    if (n == 0) fail("write", ENOSPC);
    put += static_cast<std::size_t>(n);
  }
  // On the server before the lock goes: a network file system may hold the
  // write back in its client otherwise, and the next node, on another
  // machine, would read the old content.
  if (::fdatasync(fd_) != 0 && errno != EINVAL) fail("write", errno);
}

void LockedSharedFile::close() {
  const int fd = std::exchange(fd_, -1);
  if (fd < 0) return;
  // Let go of the lock first and on its own, so that a failed unlock (a
  // server gone) is seen; closing would let go of it in any case.
  struct flock fl {};
  fl.l_type = F_UNLCK;
  fl.l_whence = SEEK_SET;
  const bool unlocked = fcntl(fd, F_OFD_SETLK, &fl) == 0 || errno == EINVAL;
  const int unlockErr = errno;
  if (::close(fd) != 0 && errno != EINTR) failErrno("close " + path_, errno);
  if (!unlocked) failErrno("unlock " + path_, unlockErr);
}

void appendSharedLine(const std::string& path, std::string_view line) {
  std::string bytes = oneLine(line);
  LockedSharedFile file(path, LockedSharedFile::Mode::Append);
  // A last line left without its end (another program wrote the file)
  // must not swallow this one.
  if (const off_t size = file.size(); size > 0 && file.readAt(size - 1, 1) != "\n") bytes.insert(0, 1, '\n');
  file.write(bytes);
  file.close();
}

std::vector<std::string> readSharedLines(const std::string& path, std::size_t count) {
  LockedSharedFile file(path, LockedSharedFile::Mode::Append);
  const off_t size = file.size();
  // One byte more than the tail: when it is a line end, the tail's first
  // line is whole.
  const off_t from = std::max<off_t>(0, size - static_cast<off_t>(kTailBytes) - 1);
  const std::string text = file.readAt(from, static_cast<std::size_t>(size - from));
  file.close();

  std::vector<std::string> lines;
  std::size_t pos = 0;
  // A read that starts inside the file starts inside a line: that line
  // begins before what was read.
  if (from > 0) {
    const std::size_t end = text.find('\n');
    pos = end == std::string::npos ? text.size() : end + 1;
  }
  while (pos < text.size()) {
    std::size_t end = text.find('\n', pos);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(pos, end - pos);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(std::move(line));
    pos = end + 1;
  }
  if (lines.size() > count) lines.erase(lines.begin(), lines.end() - static_cast<std::ptrdiff_t>(count));
  return lines;
}

}  // namespace door
