#include "game/score_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include "door/core/program_end.h"
#include "door/session/session.h"
#include "game/game_session.h"

namespace game {

namespace {
constexpr std::size_t kTableBytes = kScoreRecordSize * kGameRecords;  // 540

[[noreturn]] void fail(int code, const std::string& what, int err) {
  throw door::DoorError(code, what + ": " + std::strerror(err));
}

[[noreturn]] void failErrno(const std::string& what, int err) { fail(door::errorCodeFromErrno(err), what, err); }

// Takes the whole-file write lock, waiting in turn behind other nodes
// within the sharing-retry budget; raises the error code otherwise (70
// when the file was still held at the end of the budget).
void lockWholeFile(int fd, const std::string& path) {
  if (const int err = door::lockWholeFile(fd, lockWaitBudget()); err != 0) failErrno("lock " + path, err);
}

int openScorePath(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
  if (fd >= 0) return fd;
  const int err = errno;
  // With O_CREAT a missing name can only be a missing directory.
  if (err == ENOENT) fail(door::errc::PathNotFound, "open " + path, err);
  failErrno("open " + path, err);
}
}  // namespace

std::chrono::milliseconds lockWaitBudget() {
  const auto retry = door::sharingRetry();
  return std::chrono::milliseconds(100 * std::max(1, retry.delay) * std::max(0, retry.retries) * 4);
}

LockedScoreFile::LockedScoreFile(const std::string& path) : fd_(openScorePath(path)), path_(path) {
  struct stat st {};
  if (::fstat(fd_, &st) != 0) {
    const int err = errno;
    ::close(fd_);
    failErrno("stat " + path, err);
  }
  // A FIFO or device under that name would block or misbehave on reads.
  if (!S_ISREG(st.st_mode)) {
    ::close(fd_);
    fail(door::errc::PathFileAccess, "open " + path, EINVAL);
  }
  try {
    lockWholeFile(fd_, path);
  } catch (...) {
    ::close(fd_);
    throw;
  }
  // What this machine cached of the file may be older than what another
  // machine wrote under the lock before, so the read that follows must go
  // to the server: the kernel's cached pages are dropped, and a reservation
  // of the blocks the table already has (it changes neither the bytes nor
  // the size) makes a network file system's client drop its own copy of
  // the content (GlusterFS's quick-read cache, which the kernel's advice
  // does not reach). Both are advice, ignored where they do not apply; on
  // a local disk they cost one small read (docs/BENCHMARKS.md).
  (void)::posix_fadvise(fd_, 0, 0, POSIX_FADV_DONTNEED);
  (void)::fallocate(fd_, FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(kTableBytes));
}

LockedScoreFile::~LockedScoreFile() {
  if (fd_ >= 0) ::close(fd_);
}

ScoreRecords LockedScoreFile::readRecords() {
  std::uint8_t bytes[kTableBytes];
  std::size_t got = 0;
  while (got < kTableBytes) {
    const ssize_t n = ::pread(fd_, bytes + got, kTableBytes - got, static_cast<off_t>(got));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) failErrno("read " + path_, errno);
    if (n == 0) break;  // end of file
    got += static_cast<std::size_t>(n);
  }
  ScoreRecords records;
  for (std::size_t r = 0; r < records.size(); ++r) {
    const std::size_t at = r * kScoreRecordSize;
    // A record the file does not hold in full reads as an empty entry.
    records[r] = at + kScoreRecordSize <= got ? decodeScoreRecord(bytes + at) : emptyScoreRecord();
  }
  return records;
}

void LockedScoreFile::writeRecords(const ScoreRecords& records) {
  std::uint8_t bytes[kTableBytes];
  for (std::size_t r = 0; r < records.size(); ++r) {
    const ScoreRecordBytes b = encodeScoreRecord(records[r]);
    std::copy(b.begin(), b.end(), bytes + r * kScoreRecordSize);
  }
  std::size_t put = 0;
  while (put < kTableBytes) {
    const ssize_t n = ::pwrite(fd_, bytes + put, kTableBytes - put, static_cast<off_t>(put));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) failErrno("write " + path_, errno);
    if (n == 0) failErrno("write " + path_, ENOSPC);
    put += static_cast<std::size_t>(n);
  }
  // On the server before the lock goes: a network file system may hold the
  // write back in its client otherwise, and the next node, on another
  // machine, would read the old table.
  if (::fdatasync(fd_) != 0 && errno != EINVAL) failErrno("write " + path_, errno);
}

void LockedScoreFile::close() {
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

ScoreRecords readScoreFile(const std::string& path) {
  LockedScoreFile file(path);
  ScoreRecords records = file.readRecords();
  file.close();
  return records;
}

void updateScoreFile(float points) {
  const GameSession& g = gameSession();
  LockedScoreFile file(g.scoreFilePath);
  file.writeRecords(mergeScore(file.readRecords(), g.playerName, g.todayStamp, points));
  file.close();
}

}  // namespace game
