// The loop's signals: acted on in the foreground only, never lost between
// a check and the wait, able to interrupt a call that blocks outside the
// wait, and kept for the whole process once main() has taken them.
#include "lowio/linux/event_loop.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <thread>

#include "lowio/linux/clock.h"

namespace lowio::host {
namespace {

using namespace std::chrono_literals;

TEST(EventLoopSignals, RequestNotedBeforeTheWaitEndsItAtOnce) {
  SystemClock clock;
  EventLoop loop(clock);
  int seen = 0;
  loop.onSignal(SIGTERM, [&] { ++seen; });
  raise(SIGTERM);  // handled at once, outside any wait: only noted
  EXPECT_EQ(seen, 0);
  EXPECT_TRUE(endRequestPending());
  const auto start = std::chrono::steady_clock::now();
  loop.waitFor(10s);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
  EXPECT_EQ(seen, 1);
  EXPECT_FALSE(endRequestPending());
}

// A FIFO with no writer: open() blocks until a request to end comes, which
// it then returns from (EINTR); the loop acts on the request afterwards.
TEST(EventLoopSignals, RequestInterruptsABlockingCallOutsideTheWait) {
  SystemClock clock;
  EventLoop loop(clock);
  bool ended = false;
  loop.onSignal(SIGTERM, [&] { ended = true; });
  const std::string fifo =
      (std::filesystem::temp_directory_path() / ("event-loop-fifo-" + std::to_string(getpid()))).string();
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const pthread_t self = pthread_self();
  std::thread requester([self] {
    std::this_thread::sleep_for(200ms);
    pthread_kill(self, SIGTERM);
  });
  const int fd = open(fifo.c_str(), O_RDONLY);
  const int err = errno;
  requester.join();
  unlink(fifo.c_str());
  EXPECT_EQ(fd, -1);
  EXPECT_EQ(err, EINTR);
  loop.waitFor(0ms);
  EXPECT_TRUE(ended);
}

// Once the signals are taken for the process, a loop that goes away (as
// main's does when main returns) leaves them caught: a request that comes
// while the process exits no longer ends it by its default action.
TEST(EventLoopSignals, SignalsTakenForTheProcessOutliveTheLoop) {
  EXPECT_EXIT(
      {
        catchSignalsForProcess();
        {
          SystemClock clock;
          EventLoop loop(clock);
        }
        for (int sig : {SIGTERM, SIGHUP, SIGINT, SIGQUIT, SIGUSR1, SIGALRM, SIGPIPE, SIGRTMIN}) raise(sig);
        std::_Exit(0);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace lowio::host
