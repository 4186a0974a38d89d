#include "game/score_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include "door/core/clock.h"
#include "door/core/program_end.h"
#include "door/session/session.h"
#include "game/game_session.h"
#include "game/score_lock.h"

namespace game {

namespace {
constexpr std::size_t kTableBytes = kScoreRecordSize * kGameRecords;  // 540

[[noreturn]] void fail(int code, const std::string& what, int err) {
  throw door::DoorError(code, what + ": " + std::strerror(err));
}

[[noreturn]] void failErrno(const std::string& what, int err) { fail(door::errorCodeFromErrno(err), what, err); }

// Takes the whole-file write lock, waiting within the sharing-retry budget
// while another node holds it; raises the error code otherwise.
void lockWholeFile(int fd, const std::string& path) {
  const LockWait budget = lockWaitBudget();
  for (int poll = 0;; ++poll) {
    const int err = tryLockWholeFile(fd);
    if (err == 0) return;
    if (!lockHeldElsewhere(err) || poll >= budget.polls) failErrno("lock " + path, err);
    door::pauseFor(budget.interval);
  }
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

LockWait lockWaitBudget() {
  const auto retry = door::sharingRetry();
  return {std::chrono::milliseconds(100 * std::max(1, retry.delay)), std::max(0, retry.retries) * 4};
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
}

void LockedScoreFile::close() {
  const int fd = std::exchange(fd_, -1);
  if (fd >= 0 && ::close(fd) != 0 && errno != EINTR) failErrno("close " + path_, errno);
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
