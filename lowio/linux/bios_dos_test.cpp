// HostDos's file lock: a node waits in turn for a lock held elsewhere and
// gets it as soon as it is let go, within its budget and no longer.
#include "lowio/linux/bios_dos.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>

#include "lowio/linux/clock.h"
#include "lowio/linux/event_loop.h"
#include "tests/support/scratch_dir.h"

namespace lowio::host {
namespace {

using namespace std::chrono_literals;
using Steady = std::chrono::steady_clock;
constexpr auto kServing = hw::Dos::LockWait::Serving;

class HostDosLock : public ::testing::Test {
 protected:
  int openFile() const { return ::open((scratch.path() / "BAKORNA.SCR").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600); }

  testsupport::ScratchDir scratch{"bios-dos"};
  SystemClock clock;
  EventLoop loop{clock};
  HostDos dos{loop, clock};
};

TEST_F(HostDosLock, FreeFileIsLockedAtOnceAndHeldByThatOpenFile) {
  const int mine = openFile();
  const int other = openFile();
  EXPECT_EQ(dos.lockWholeFile(mine, 0s, kServing), 0);
  EXPECT_EQ(dos.lockWholeFile(other, 0s, kServing), EAGAIN);  // another open file is another node
  ::close(mine);
  EXPECT_EQ(dos.lockWholeFile(other, 0s, kServing), 0);
  ::close(other);
}

class HostDosWait : public HostDosLock, public ::testing::WithParamInterface<hw::Dos::LockWait> {};

TEST_P(HostDosWait, WaiterGetsTheLockWhenItIsLetGoNotAtAPollTick) {
  const int holder = openFile();
  ASSERT_EQ(dos.lockWholeFile(holder, 0s, kServing), 0);
  std::thread release([holder] {
    std::this_thread::sleep_for(330ms);
    ::close(holder);
  });
  const int mine = openFile();
  const auto start = Steady::now();
  EXPECT_EQ(dos.lockWholeFile(mine, 3s, GetParam()), 0);
  const auto waited = Steady::now() - start;
  release.join();
  EXPECT_GE(waited, 320ms);
  EXPECT_LT(waited, 420ms);
  const int third = openFile();
  EXPECT_EQ(dos.lockWholeFile(third, 0s, kServing), EAGAIN);  // the lock is mine now
  ::close(third);
  ::close(mine);
}

INSTANTIATE_TEST_SUITE_P(ServingAndQuiet, HostDosWait,
                         ::testing::Values(hw::Dos::LockWait::Serving, hw::Dos::LockWait::Quiet),
                         [](const auto& info) { return info.param == kServing ? "Serving" : "Quiet"; });

TEST_F(HostDosLock, BudgetEndsTheWaitAndAClosedWaiterHoldsNothing) {
  const int holder = openFile();
  ASSERT_EQ(dos.lockWholeFile(holder, 0s, kServing), 0);
  const int mine = openFile();
  const auto start = Steady::now();
  EXPECT_EQ(dos.lockWholeFile(mine, 250ms, kServing), EAGAIN);
  const auto waited = Steady::now() - start;
  EXPECT_GE(waited, 250ms);
  EXPECT_LT(waited, 400ms);
  ::close(mine);  // the helper may still be queued; it lets go when granted
  ::close(holder);
  // The abandoned request, if it got the lock, gave it straight back.
  const int next = openFile();
  const auto deadline = Steady::now() + 2s;
  int err = EAGAIN;
  while (err != 0 && Steady::now() < deadline) err = dos.lockWholeFile(next, 100ms, kServing);
  EXPECT_EQ(err, 0);
  ::close(next);
}

}  // namespace
}  // namespace lowio::host
