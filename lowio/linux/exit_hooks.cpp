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
  for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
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

void HostExitHooks::onHangUp(std::function<void()> action) { hangUpActions_.push_back(std::move(action)); }

void HostExitHooks::runCleanups() {
  if (ran_ || running_ || ::getpid() != ownerPid_) return;
  running_ = true;
  // By index: a cleanup may register another, which then runs no more.
  for (std::size_t i = cleanups_.size(); i-- > 0;) cleanups_[i]();
  running_ = false;
  ran_ = true;
}

void HostExitHooks::onEndSignal(int sig) {
  for (auto& action : hangUpActions_) action();
  if (inTerminateHandler_) {
    if (sig == SIGHUP) return;
    std::exit(0);
  }
  if (!terminateHandler_) std::exit(0);
  inTerminateHandler_ = true;
  terminateHandler_();
  inTerminateHandler_ = false;
}

}  // namespace lowio::host
