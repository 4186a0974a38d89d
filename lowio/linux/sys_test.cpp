#include "lowio/linux/sys.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <string>

#include "lowio/linux/sys_fake.h"

namespace lowio::host {
namespace {

using fake::FakeSys;
using Kind = IoOutcome::Kind;

TEST(ReadSome, RetriesEintrAndSortsOutcomes) {
  FakeSys sys;
  FakeSys::File f;
  f.input = "abc";
  f.readErrors = {EINTR, EINTR};
  const int fd = sys.addFile(f);
  char buf[8];

  IoOutcome r = readSome(sys, fd, buf, sizeof buf);
  EXPECT_EQ(r.kind, Kind::Done);
  EXPECT_EQ(std::string(buf, r.bytes), "abc");
  EXPECT_EQ(sys.file(fd).reads, 3);

  EXPECT_EQ(readSome(sys, fd, buf, sizeof buf).kind, Kind::WouldBlock);
  sys.file(fd).eof = true;
  EXPECT_EQ(readSome(sys, fd, buf, sizeof buf).kind, Kind::HungUp);
  sys.file(fd).readErrors = {EIO};
  EXPECT_EQ(readSome(sys, fd, buf, sizeof buf).kind, Kind::HungUp);
  sys.file(fd).readErrors = {EBADF};
  EXPECT_EQ(readSome(sys, fd, buf, sizeof buf).kind, Kind::Failed);
}

TEST(WriteSome, FinishesShortWritesAndStopsAtAFullFd) {
  FakeSys sys;
  FakeSys::File f;
  f.writeChunk = 3;
  f.writeRoom = 7;
  f.writeErrors = {EINTR};
  const int fd = sys.addFile(f);

  IoOutcome r = writeSome(sys, fd, "0123456789");
  EXPECT_EQ(r.kind, Kind::WouldBlock);
  EXPECT_EQ(r.bytes, 7u);
  EXPECT_EQ(sys.file(fd).output, "0123456");

  sys.file(fd).writeRoom = 100;
  r = writeSome(sys, fd, "789");
  EXPECT_EQ(r.kind, Kind::Done);
  EXPECT_EQ(sys.file(fd).output, "0123456789");

  sys.file(fd).writeErrors = {EPIPE};
  EXPECT_EQ(writeSome(sys, fd, "x").kind, Kind::HungUp);
}

// A description that may block is only read after a poll says it has
// something, and written in chunks that a tty or pipe polling writable
// always takes whole.
TEST(PollFirst, ReadsOnlyWhatIsReadyAndWritesInChunksItTakes) {
  FakeSys sys;
  FakeSys::File f;
  f.writeRoom = 300;
  const int fd = sys.addFile(f);
  char buf[8];
  EXPECT_EQ(readSome(sys, fd, buf, sizeof buf, FdAccess::PollFirst).kind, Kind::WouldBlock);
  EXPECT_EQ(sys.file(fd).reads, 0);
  sys.file(fd).input = "ab";
  const IoOutcome r = readSome(sys, fd, buf, sizeof buf, FdAccess::PollFirst);
  EXPECT_EQ(std::string(buf, r.bytes), "ab");

  const IoOutcome w = writeSome(sys, fd, std::string(600, 'x'), FdAccess::PollFirst);
  EXPECT_EQ(w.kind, Kind::WouldBlock);
  EXPECT_EQ(w.bytes, 300u);
  EXPECT_EQ(sys.file(fd).writes, 2);  // 256, then the 44 left of the room
}

// A blocking socket (as a BBS hands one over) never blocks the door: an
// empty one reads as "would block", a full one takes what fits and says so.
TEST(SocketAccess, BlockingSocketNeverBlocks) {
  int sv[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
  char buf[8];
  EXPECT_EQ(readSome(realSys(), sv[1], buf, sizeof buf, FdAccess::Socket).kind, Kind::WouldBlock);
  const std::string big(4 << 20, 'x');
  const IoOutcome w = writeSome(realSys(), sv[1], big, FdAccess::Socket);
  EXPECT_EQ(w.kind, Kind::WouldBlock);
  EXPECT_GT(w.bytes, 0u);
  EXPECT_LT(w.bytes, big.size());
  EXPECT_FALSE(fcntl(sv[1], F_GETFL) & O_NONBLOCK);
  close(sv[0]);
  EXPECT_EQ(writeSome(realSys(), sv[1], "x", FdAccess::Socket).kind, Kind::HungUp);  // and no SIGPIPE
  close(sv[1]);
}

// A pipe whose reader is gone: the write fails with EPIPE, the process
// lives on, and no SIGPIPE is left pending for someone else to find.
TEST(RealSys, WriteToClosedPipeDoesNotRaiseSigpipe) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  close(fds[0]);
  const IoOutcome r = writeSome(realSys(), fds[1], "x");
  EXPECT_EQ(r.kind, Kind::HungUp);
  EXPECT_EQ(r.error, EPIPE);
  sigset_t pending;
  sigpending(&pending);
  EXPECT_FALSE(sigismember(&pending, SIGPIPE));
  close(fds[1]);
}

}  // namespace
}  // namespace lowio::host
