#include "lowio/linux/exit_hooks.h"

#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>

namespace lowio::host {

namespace {

// The hooks the process-wide handlers act on; null when none exist.
HostExitHooks* g_hooks = nullptr;
bool g_atexitRegistered = false;

extern "C" void runCleanupsAtExit() {
  if (g_hooks) g_hooks->runCleanups();
}

void describeUncaught() {
  const std::exception_ptr current = std::current_exception();
  if (!current) {
    std::fputs("internal error: terminate called without an exception\n", stderr);
    return;
  }
  try {
    std::rethrow_exception(current);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "internal error: uncaught exception: %s\n", e.what());
  } catch (...) {
    std::fputs("internal error: uncaught exception of unknown type\n", stderr);
  }
}

[[noreturn]] void terminateAfterCleanup() {
  if (g_hooks) g_hooks->runCleanups();
  describeUncaught();
  std::signal(SIGABRT, SIG_DFL);
  std::abort();
}

}  // namespace

HostExitHooks::HostExitHooks(EventLoop& loop) : ownerPid_(::getpid()) {
  g_hooks = this;
  if (!g_atexitRegistered) {
    std::atexit(runCleanupsAtExit);
    g_atexitRegistered = true;
  }
  previousTerminate_ = std::set_terminate(terminateAfterCleanup);
  // The callbacks outlive nothing: they look the hooks up when they run.
  for (int sig : endSignals()) {
    loop.onSignal(sig, [sig] {
      if (g_hooks) g_hooks->onEndSignal(sig);
    });
  }
}

HostExitHooks::~HostExitHooks() {
  runCleanups();
  std::set_terminate(previousTerminate_);
  if (g_hooks == this) g_hooks = nullptr;
}

void HostExitHooks::registerCleanup(Cleanup cleanup) {
  if (cleanup) cleanups_.push_back(cleanup);
}

// The entry is emptied, not erased, so a run in progress keeps its place.
void HostExitHooks::removeCleanup(Cleanup cleanup) {
  for (Cleanup& entry : cleanups_)
    if (entry == cleanup) entry = nullptr;
}

void HostExitHooks::onHangUp(std::function<void()> action) { hangUpActions_.push_back(std::move(action)); }

void HostExitHooks::runCleanups() {
  if (ran_ || running_ || ::getpid() != ownerPid_) return;
  running_ = true;
  // By index: a cleanup may register another, which then runs no more.
  for (std::size_t i = cleanups_.size(); i-- > 0;)
    if (const Cleanup cleanup = cleanups_[i]) cleanup();
  running_ = false;
  ran_ = true;
}

// The cleanups run here, before exit(): from the atexit handler they could
// meet objects that the process's static destructors already took down.
void HostExitHooks::endProcess() {
  runCleanups();
  std::exit(0);
}

void HostExitHooks::onEndSignal(int sig) {
  for (auto& action : hangUpActions_) action();
  // A hang-up that comes while the door already closes adds nothing: the
  // lines are marked gone, and the goodbye goes on at its own pace.
  if (handlerDepth_ > 0 && sig == SIGHUP) return;
  if (!terminateHandler_) endProcess();
  // The handler usually never returns (it ends the program by unwinding);
  // a further request reaches it again from inside, and it decides.
  struct Depth {
    int& depth;
    explicit Depth(int& d) : depth(d) { ++depth; }
    ~Depth() { --depth; }
    Depth(const Depth&) = delete;
    Depth& operator=(const Depth&) = delete;
  } depth(handlerDepth_);
  terminateHandler_(signalName(sig));
}

}  // namespace lowio::host
