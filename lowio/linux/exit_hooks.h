// How the program's end is tied to its cleanups on Linux.
//
// registerCleanup() adds to one list, and an object whose cleanup is bound
// to it takes it back with removeCleanup() before it goes. The list runs
// once, newest entry first, at the first of these:
//   - the program's end: main() runs them itself (or the destructor of
//     HostExitHooks does, before main's other platform objects go away,
//     provided HostExitHooks is declared after them), while every object
//     they use is still alive. The door ends that way in every case, by
//     unwinding to main;
//   - std::exit() called by anything else: an atexit handler runs them, as
//     a last resort (objects with static storage made after HostExitHooks
//     may already be gone then, so nothing of this program exits that way);
//   - an uncaught exception (std::terminate): the cleanups run, the reason
//     goes to stderr as "internal error: ...", and the process aborts
//     (SIGABRT, exit status 134). A fault is not a defined way out of the
//     door, so it is not reported as success; the terminal, the caller's
//     line and the UARTs are still put back first;
//   - a request to end (SIGTERM, SIGHUP, SIGINT, SIGQUIT ...: every
//     signal of endSignals()), acted on in the foreground through the
//     EventLoop: every caller line is marked hung up (the hang-up actions
//     given to onHangUp()), then the terminate handler runs if one is set
//     (the door's, which takes its carrier-loss path and ends through
//     closeDoor by unwinding to main). A further request that comes while
//     the handler runs calls it again, from inside, except a repeated
//     SIGHUP, which only marks the lines again. Without a handler the
//     cleanups run and the process exits with 0.
// The cleanups only ever run in the process that made the HostExitHooks:
// a forked child that calls exit() (an exec that failed) does not tear
// down its parent's lines and terminal. That is all it takes to tell a
// child program's end (the sysop's shell, a process of its own that its
// starter waits for) from the program's own.
//
// Only one HostExitHooks exists at a time (the atexit and terminate
// handlers are process-wide and find it through a static pointer).
#pragma once

#include <exception>
#include <functional>
#include <vector>

#include "lowio/hw/machine.h"
#include "lowio/linux/event_loop.h"

namespace lowio::host {

class HostExitHooks : public hw::ExitHooks {
 public:
  explicit HostExitHooks(EventLoop& loop);
  ~HostExitHooks() override;
  HostExitHooks(const HostExitHooks&) = delete;
  HostExitHooks& operator=(const HostExitHooks&) = delete;

  void registerCleanup(Cleanup cleanup) override;
  void removeCleanup(Cleanup cleanup) override;
  void setTerminateHandler(TerminateHandler handler) override { terminateHandler_ = handler; }

  // Called first on every request to end (marks caller lines hung up).
  void onHangUp(std::function<void()> action);
  // Runs the cleanups now, once.
  void runCleanups();
  bool cleanupsRan() const { return ran_; }

  // What a signal does (public so the loop's callbacks can reach it).
  void onEndSignal(int sig);

  // Runs the cleanups, then exit(0).
  [[noreturn]] void endProcess();

 private:
  std::vector<Cleanup> cleanups_;
  std::vector<std::function<void()>> hangUpActions_;
  TerminateHandler terminateHandler_;
  std::terminate_handler previousTerminate_ = nullptr;
  bool ran_ = false;
  bool running_ = false;
  int handlerDepth_ = 0;  // terminate handler calls running
  long ownerPid_ = 0;
};

}  // namespace lowio::host
