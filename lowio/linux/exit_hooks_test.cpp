#include "lowio/linux/exit_hooks.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <stdexcept>
#include <string>

#include "lowio/linux/clock.h"

namespace lowio::host {
namespace {

using namespace std::chrono_literals;

std::string g_log;
int g_pipe = -1;
void first() { g_log += "1"; }
void second() { g_log += "2"; }
void toStderr() { std::fputs("cleanup ran\n", stderr); }
void toPipe() {
  if (g_pipe >= 0) (void)!write(g_pipe, "X", 1);
}
bool g_terminated = false;
std::string g_request;
void terminateHandler(const char* request) {
  g_terminated = true;
  g_request = request;
}

[[noreturn]] void throwBoom() { throw std::runtime_error("boom"); }

class ExitHooksTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_log.clear();
    g_terminated = false;
  }
  SystemClock clock;
  EventLoop loop{clock};
};

TEST_F(ExitHooksTest, CleanupsRunOnceNewestFirst) {
  {
    HostExitHooks hooks(loop);
    hooks.registerCleanup(first);
    hooks.registerCleanup(second);
    hooks.runCleanups();
    hooks.runCleanups();
    EXPECT_EQ(g_log, "21");
  }
  EXPECT_EQ(g_log, "21");  // the destructor finds them done
}

// An object whose cleanup is bound to it takes it back before it goes,
// even while the list runs (an earlier cleanup tore it down).
TEST_F(ExitHooksTest, ACleanupTakenBackDoesNotRunAndTheOthersKeepTheirOrder) {
  struct Part {
    std::string name;
    hw::ExitHooks* hooks = nullptr;
    Part* other = nullptr;
    void cleanup() {
      g_log += name;
      if (other != nullptr) hooks->removeCleanup(hw::ExitHooks::Cleanup::to<&Part::cleanup>(*other));
    }
  };
  HostExitHooks hooks(loop);
  Part a{"a"}, b{"b"}, c{"c"}, d{"d"};
  d.hooks = &hooks;
  d.other = &a;  // d runs first and takes a's cleanup back
  hooks.registerCleanup(first);
  hooks.registerCleanup(hw::ExitHooks::Cleanup::to<&Part::cleanup>(a));
  hooks.registerCleanup(hw::ExitHooks::Cleanup::to<&Part::cleanup>(b));
  hooks.registerCleanup(hw::ExitHooks::Cleanup::to<&Part::cleanup>(c));
  hooks.registerCleanup(hw::ExitHooks::Cleanup::to<&Part::cleanup>(d));
  hooks.registerCleanup(second);
  hooks.removeCleanup(hw::ExitHooks::Cleanup::to<&Part::cleanup>(b));
  hooks.runCleanups();
  EXPECT_EQ(g_log, "2dc1");
}

TEST_F(ExitHooksTest, DestructorRunsCleanupsWhenMainReturns) {
  {
    HostExitHooks hooks(loop);
    hooks.registerCleanup(first);
  }
  EXPECT_EQ(g_log, "1");
}

TEST_F(ExitHooksTest, SignalHangsUpLinesThenCallsTheTerminateHandler) {
  HostExitHooks hooks(loop);
  hooks.registerCleanup(first);
  hooks.onHangUp([] { g_log += "H"; });
  hooks.setTerminateHandler(terminateHandler);
  raise(SIGHUP);  // blocked by the loop until it waits
  EXPECT_FALSE(g_terminated);
  loop.waitFor(0ms);
  EXPECT_TRUE(g_terminated);
  EXPECT_EQ(g_request, "SIGHUP");  // named for the log
  EXPECT_EQ(g_log, "H");           // the handler decides when to clean up
}

TEST_F(ExitHooksTest, SignalWithoutHandlerExitsWithZeroAfterCleanups) {
  EXPECT_EXIT(
      {
        HostExitHooks hooks(loop);
        hooks.registerCleanup(toStderr);
        raise(SIGTERM);
        loop.waitFor(1s);
        std::_Exit(3);  // not reached
      },
      ::testing::ExitedWithCode(0), "cleanup ran");
}

// A further request while the terminate handler still runs (the door
// closing after the first one) reaches the handler again, from inside; a
// repeated hang-up only marks the lines again.
EventLoop* g_loop = nullptr;
int g_handlerCalls = 0;
void reenteringHandler(const char*) {
  if (++g_handlerCalls > 1) return;
  raise(SIGHUP);
  g_loop->waitFor(0ms);
  raise(SIGTERM);
  g_loop->waitFor(0ms);
}

TEST_F(ExitHooksTest, FurtherRequestReachesTheRunningHandlerRepeatedHangUpDoesNot) {
  HostExitHooks hooks(loop);
  hooks.onHangUp([] { g_log += "H"; });
  hooks.setTerminateHandler(reenteringHandler);
  g_loop = &loop;
  g_handlerCalls = 0;
  raise(SIGINT);
  loop.waitFor(0ms);
  EXPECT_EQ(g_handlerCalls, 2);
  EXPECT_EQ(g_log, "HHH");
  g_loop = nullptr;
}

// Without a handler the process ends with 0, and its cleanups run before
// exit(), while objects made after the hooks (function-local statics such
// as the system-call seam) are still there.
struct Witness {
  bool alive = true;
  ~Witness() { alive = false; }
};
Witness& witness() {
  static Witness w;
  return w;
}
void usesWitness() { std::fputs(witness().alive ? "witness alive\n" : "witness destroyed\n", stderr); }

TEST_F(ExitHooksTest, CleanupsRunBeforeStaticObjectsGoAway) {
  EXPECT_EXIT(
      {
        HostExitHooks hooks(loop);
        hooks.registerCleanup(usesWitness);
        witness();
        raise(SIGTERM);
        loop.waitFor(1s);
        std::_Exit(3);  // not reached
      },
      ::testing::ExitedWithCode(0), "witness alive");
}

TEST_F(ExitHooksTest, UncaughtExceptionRunsCleanupsThenAborts) {
  EXPECT_EXIT(
      {
        HostExitHooks hooks(loop);
        hooks.registerCleanup(toStderr);
        [&]() noexcept { throwBoom(); }();
      },
      ::testing::KilledBySignal(SIGABRT), "cleanup ran\n.*internal error: uncaught exception: boom");
}

// A forked child that ends with exit() (an exec that failed) must not run
// its parent's cleanups: they would restore the parent's line and terminal.
TEST_F(ExitHooksTest, ForkedChildDoesNotRunTheParentsCleanups) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  g_pipe = fds[1];
  HostExitHooks hooks(loop);
  hooks.registerCleanup(toPipe);
  const pid_t pid = fork();
  if (pid == 0) std::exit(0);
  int status = 0;
  waitpid(pid, &status, 0);
  close(fds[1]);
  char c;
  EXPECT_EQ(read(fds[0], &c, 1), 0);  // nothing was written
  close(fds[0]);
  g_pipe = -1;
}

}  // namespace
}  // namespace lowio::host
