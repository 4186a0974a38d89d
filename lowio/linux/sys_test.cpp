#include "lowio/linux/sys.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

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
