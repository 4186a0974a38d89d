#include "lowio/linux/event_loop.h"

#include <poll.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <string>

namespace lowio::host {

namespace {

// Set by the asynchronous handler, taken by the foreground after a wake-up.
std::array<std::atomic<bool>, NSIG> g_pending{};
static_assert(std::atomic<bool>::is_always_lock_free, "the handler may only touch lock-free flags");

// True once the signals are taken for the whole process.
bool g_heldForProcess = false;

extern "C" void noteSignal(int sig) {
  if (sig > 0 && sig < static_cast<int>(g_pending.size())) g_pending[sig].store(true);
}

enum class Handling {
  Default,  // left as it is (SIGKILL, SIGSTOP, the synchronous faults ...)
  End,      // a request to end: noted, interrupts a blocking call
  Quiet,    // noted, blocked outside ppoll
  Ignored,  // noted, nothing else
};

// What the program does with each signal. Plain code on the signal
// numbers: it runs before anything else of the program (see
// catchSignalsForProcess).
Handling handlingOf(int sig) {
  switch (sig) {
    case SIGTERM:
    case SIGHUP:
    case SIGINT:
    case SIGQUIT:
    case SIGUSR1:
    case SIGUSR2:
    case SIGALRM:
    case SIGVTALRM:
    case SIGPROF:
    case SIGIO:
    case SIGPWR:
    case SIGXCPU:
    case SIGSTKFLT: return Handling::End;
    case SIGWINCH:
    case SIGCHLD: return Handling::Quiet;
    case SIGPIPE:
    case SIGXFSZ: return Handling::Ignored;
    default: return sig >= SIGRTMIN && sig <= SIGRTMAX ? Handling::End : Handling::Default;
  }
}

sigset_t setOf(Handling handling) {
  sigset_t set;
  sigemptyset(&set);
  for (int sig = 1; sig < NSIG; ++sig)
    if (handlingOf(sig) == handling) sigaddset(&set, sig);
  return set;
}

// The handler for every caught signal. End requests interrupt a blocking
// call (no SA_RESTART); the others let it carry on. The actions replaced
// go to `old` when it is given.
void installHandlers(std::vector<std::pair<int, struct sigaction>>* old) {
  for (int sig = 1; sig < NSIG; ++sig) {
    const Handling h = handlingOf(sig);
    if (h == Handling::Default) continue;
    struct sigaction sa {};
    sa.sa_handler = noteSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = h == Handling::End ? 0 : SA_RESTART;
    struct sigaction before {};
    sigaction(sig, &sa, &before);
    if (old) old->emplace_back(sig, before);
  }
}

bool anyPending() {
  for (const auto& flag : g_pending)
    if (flag.load()) return true;
  return false;
}

timespec toTimespec(std::chrono::nanoseconds d) {
  if (d.count() < 0) d = std::chrono::nanoseconds(0);
  timespec ts;
  ts.tv_sec = static_cast<time_t>(d.count() / 1'000'000'000);
  ts.tv_nsec = static_cast<long>(d.count() % 1'000'000'000);
  return ts;
}

}  // namespace

// Built once and never destroyed: a signal may still be acted on while
// the process's static objects are being torn down.
const std::vector<int>& endSignals() {
  static const std::vector<int>* const sigs = [] {
    auto* ends = new std::vector<int>;
    for (int sig = 1; sig < NSIG; ++sig)
      if (handlingOf(sig) == Handling::End) ends->push_back(sig);
    return ends;
  }();
  return *sigs;
}

const char* signalName(int sig) {
  // Built once, like the list above.
  static const std::vector<std::string>* const names = [] {
    auto* all = new std::vector<std::string>(NSIG);
    for (int s = 1; s < NSIG; ++s) {
      if (s >= SIGRTMIN && s <= SIGRTMAX) {
        (*all)[s] = s == SIGRTMIN ? "SIGRTMIN" : "SIGRTMIN+" + std::to_string(s - SIGRTMIN);
      } else if (const char* abbrev = sigabbrev_np(s)) {
        (*all)[s] = std::string("SIG") + abbrev;
      } else {
        (*all)[s] = "signal " + std::to_string(s);
      }
    }
    return all;
  }();
  return sig > 0 && sig < NSIG ? (*names)[sig].c_str() : "a signal";
}

bool endRequestPending() {
  for (int sig = 1; sig < NSIG; ++sig)
    if (handlingOf(sig) == Handling::End && g_pending[sig].load()) return true;
  return false;
}

// Only system calls and the code above: main() runs this before any static
// object of the program is made.
void catchSignalsForProcess() {
  g_heldForProcess = true;
  const sigset_t quiet = setOf(Handling::Quiet);
  sigprocmask(SIG_BLOCK, &quiet, nullptr);
  installHandlers(nullptr);
}

EventLoop::EventLoop(const hw::Clock& clock) : clock_(clock) {
  const sigset_t quiet = setOf(Handling::Quiet);
  sigprocmask(SIG_BLOCK, &quiet, &oldMask_);
  installHandlers(&oldActions_);
}

EventLoop::~EventLoop() {
  if (g_heldForProcess) return;
  for (auto it = oldActions_.rbegin(); it != oldActions_.rend(); ++it) sigaction(it->first, &it->second, nullptr);
  sigprocmask(SIG_SETMASK, &oldMask_, nullptr);
}

void EventLoop::add(EventSource* source) {
  if (std::find(sources_.begin(), sources_.end(), source) == sources_.end()) sources_.push_back(source);
}

void EventLoop::remove(EventSource* source) {
  sources_.erase(std::remove(sources_.begin(), sources_.end(), source), sources_.end());
}

void EventLoop::addBeforeWait(std::function<void()> hook) { beforeWait_.push_back(std::move(hook)); }

void EventLoop::onSignal(int sig, std::function<void()> callback) {
  signalCallbacks_.emplace_back(sig, std::move(callback));
}

void EventLoop::waitFor(std::chrono::nanoseconds maxWait) {
  for (auto& hook : beforeWait_) hook();

  // The end requests are held from here until ppoll lets every caught
  // signal in at once: one noted before this point turns the wait into a
  // poll, one that comes later ends the wait.
  static const sigset_t endSet = setOf(Handling::End);
  sigset_t entryMask;
  sigprocmask(SIG_BLOCK, &endSet, &entryMask);
  sigset_t waitMask = entryMask;
  for (int sig = 1; sig < NSIG; ++sig)
    if (handlingOf(sig) != Handling::Default) sigdelset(&waitMask, sig);

  const auto start = clock_.monotonic();
  auto deadline = start + std::max(maxWait, std::chrono::nanoseconds(0));
  std::vector<pollfd> fds;
  std::vector<EventSource*> polled;
  std::vector<EventSource*> snapshot = sources_;
  for (EventSource* s : snapshot) {
    if (auto d = s->deadline()) deadline = std::min(deadline, *d);
    if (s->pollFd() >= 0 && s->pollEvents() != 0) {
      fds.push_back({s->pollFd(), s->pollEvents(), 0});
      polled.push_back(s);
    }
  }
  if (anyPending()) deadline = start;

  const timespec ts = toTimespec(deadline - start);
  const int n = ppoll(fds.data(), fds.size(), &ts, &waitMask);
  const int pollError = errno;
  sigprocmask(SIG_SETMASK, &entryMask, nullptr);
  ++wakeups_;
  const auto now = clock_.monotonic();

  for (EventSource* s : snapshot) s->afterWake(now);
  dispatchSignals();
  if (n < 0 && pollError != EINTR) return;
  for (std::size_t i = 0; i < fds.size(); ++i) {
    if (fds[i].revents != 0) polled[i]->dispatch(fds[i].revents, now);
  }
  for (EventSource* s : snapshot) {
    if (std::find(sources_.begin(), sources_.end(), s) == sources_.end()) continue;
    if (auto d = s->deadline(); d && *d <= now) s->dispatch(0, now);
  }
}

void EventLoop::dispatchSignals() {
  for (int sig = 1; sig < static_cast<int>(g_pending.size()); ++sig) {
    if (!g_pending[sig].exchange(false)) continue;
    for (auto& [s, callback] : signalCallbacks_)
      if (s == sig) callback();
  }
}

}  // namespace lowio::host
