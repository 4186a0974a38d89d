/*
 * Answers each call from a File record in memory. find() turns an fd into its record, and the call
 * reads or changes that record; a call that fails does so through fail(), with errno set. Reads
 * and writes use up one scripted errno before they look at input or room, so a queued error moves
 * no bytes. receive() and send() check the type and then run through read() and write(), sharing
 * their scripts and buffers.
 */
#include "lowio/linux/sys_fake.h"

#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace lowio::host::fake {

namespace {

int fail(int err) {
  errno = err;
  return -1;
}

// Takes the next scripted errno, if any.
bool nextError(std::deque<int>& errors, int& err) {
  if (errors.empty()) return false;
  err = errors.front();
  errors.pop_front();
  return true;
}

}  // namespace

// The File is copied, so a test changes it afterwards through file(fd). Numbers only count up and
// are not reused after close().
int FakeSys::addFile(const File& file) {
  files_[nextFd_] = file;
  return nextFd_++;
}

// A closed File is treated as not found but stays in the map, so a test can still look at its
// output and counters.
FakeSys::File* FakeSys::find(int fd) {
  auto it = files_.find(fd);
  return it == files_.end() || it->second.closed ? nullptr : &it->second;
}

int FakeSys::open(const char* path, int flags) {
  auto it = paths_.find(path);
  if (it == paths_.end()) return fail(ENOENT);
  // A copy for every open: two opens of one path share neither input nor modem bits.
  File f = it->second;
  f.flags = flags;
  return addFile(f);
}

int FakeSys::close(int fd) {
  File* f = find(fd);
  if (!f) return fail(EBADF);
  f->closed = true;
  return 0;
}

long FakeSys::read(int fd, void* buf, std::size_t n) {
  File* f = find(fd);
  if (!f) return fail(EBADF);
  // Counted before the scripted errors, so failed tries count too: two EINTRs and then data make 3
  // reads.
  ++f->reads;
  int err = 0;
  if (nextError(f->readErrors, err)) return fail(err);
  // Pending input goes out before `eof` is looked at, so bytes sent ahead of a hang-up are still
  // read.
  if (f->input.empty()) return f->eof ? 0 : fail(EAGAIN);
  const std::size_t k = std::min(n, f->input.size());
  std::memcpy(buf, f->input.data(), k);
  f->input.erase(0, k);
  return static_cast<long>(k);
}

long FakeSys::write(int fd, const void* buf, std::size_t n) {
  File* f = find(fd);
  if (!f) return fail(EBADF);
  ++f->writes;
  int err = 0;
  if (nextError(f->writeErrors, err)) return fail(err);
  // With writeChunk 3 and writeRoom 7, ten bytes go out as 3, 3 and 1; the next call finds k at 0
  // and gets EAGAIN.
  const std::size_t k = std::min({n, f->writeChunk, f->writeRoom});
  if (k == 0) return fail(EAGAIN);
  f->output.append(static_cast<const char*>(buf), k);
  f->writeRoom -= k;
  return static_cast<long>(k);
}

int FakeSys::getFdFlags(int fd) {
  File* f = find(fd);
  return f ? f->fdFlags : fail(EBADF);
}

int FakeSys::setFdFlags(int fd, int flags) {
  File* f = find(fd);
  if (!f) return fail(EBADF);
  f->fdFlags = flags;
  return 0;
}

hw::SerialLines::HandleKind FakeSys::handleKind(int fd) {
  using Kind = hw::SerialLines::HandleKind;
  File* f = find(fd);
  if (!f) return Kind::Closed;
  if (f->type == S_IFSOCK) return Kind::Socket;
  return f->tty ? Kind::Tty : Kind::Other;
}

int FakeSys::getFlags(int fd) {
  File* f = find(fd);
  return f ? f->flags : fail(EBADF);
}

int FakeSys::setFlags(int fd, int flags) {
  File* f = find(fd);
  if (!f) return fail(EBADF);
  f->flags = flags;
  return 0;
}

bool FakeSys::isTty(int fd) {
  File* f = find(fd);
  return f && f->tty;
}

int FakeSys::getAttr(int fd, termios& t) {
  File* f = find(fd);
  if (!f || !f->tty) return fail(ENOTTY);
  t = f->attr;
  return 0;
}

int FakeSys::setAttr(int fd, const termios& t) {
  File* f = find(fd);
  if (!f || !f->tty) return fail(ENOTTY);
  f->attr = t;
  ++f->attrSets;
  return 0;
}

int FakeSys::getModemLines(int fd, int& bits) {
  File* f = find(fd);
  if (!f || !f->modem) return fail(ENOTTY);
  // Only the query fails; setting lines or a break still works.
  if (f->modemFails) return fail(EIO);
  bits = f->modemBits;
  return 0;
}

int FakeSys::setModemLines(int fd, int bits, bool on) {
  File* f = find(fd);
  if (!f || !f->modem) return fail(ENOTTY);
  f->modemBits = on ? (f->modemBits | bits) : (f->modemBits & ~bits);
  return 0;
}

int FakeSys::setBreak(int fd, bool on) {
  File* f = find(fd);
  if (!f || !f->modem) return fail(ENOTTY);
  f->breakOn = on;
  return 0;
}

// Never waits: reports at once whether the fd has something to read or
// could take a write.
int FakeSys::pollOne(int fd, short events, int, short& revents) {
  File* f = find(fd);
  revents = 0;
  if (!f) {
    // As with poll() itself, a bad fd is a result in revents and not a -1.
    revents = POLLNVAL;
    return 1;
  }
  ++f->polls;
  // A queued read error counts as readable, otherwise a caller that polls first would never reach
  // the read that reports it.
  if ((events & POLLIN) && (!f->input.empty() || f->eof || !f->readErrors.empty())) revents |= POLLIN;
  if ((events & POLLOUT) && f->writeRoom > 0) revents |= POLLOUT;
  return revents ? 1 : 0;
}

unsigned FakeSys::fileType(int fd) {
  File* f = find(fd);
  return f ? f->type : 0;
}

long FakeSys::receive(int fd, void* buf, std::size_t n) {
  File* f = find(fd);
  if (f && f->type != S_IFSOCK) return fail(ENOTSOCK);
  if (f) ++f->socketCalls;
  const long r = read(fd, buf, n);
  // read() has counted this call as its own; taking it back leaves it in socketCalls alone. An
  // unknown fd skips the type check and gets EBADF from read().
  if (f) --f->reads;
  return r;
}

long FakeSys::send(int fd, const void* buf, std::size_t n) {
  File* f = find(fd);
  if (f && f->type != S_IFSOCK) return fail(ENOTSOCK);
  if (f) ++f->socketCalls;
  const long r = write(fd, buf, n);
  if (f) --f->writes;
  return r;
}

}  // namespace lowio::host::fake
