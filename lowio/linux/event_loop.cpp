#include "lowio/linux/event_loop.h"

#include <poll.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <ctime>

namespace lowio::host {

namespace {

// Set by the asynchronous handler, taken by the foreground after a wake-up.
std::array<std::atomic<bool>, NSIG> g_pending{};
static_assert(std::atomic<bool>::is_always_lock_free, "the handler may only touch lock-free flags");

// True once main() has taken the signals for the whole process.
bool g_heldForProcess = false;

extern "C" void noteSignal(int sig) {
  if (sig > 0 && sig < static_cast<int>(g_pending.size())) g_pending[sig].store(true);
}

std::vector<int> makeEndSignals() {
  std::vector<int> sigs{SIGTERM, SIGHUP,    SIGINT,  SIGQUIT, SIGUSR1, SIGUSR2,  SIGALRM,
                        SIGVTALRM, SIGPROF, SIGIO, SIGPWR,  SIGXCPU, SIGSTKFLT};
  for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig) sigs.push_back(sig);
  return sigs;
}

// Blocked outside ppoll, so that they never interrupt the foreground.
constexpr std::array kQuietSignals{SIGWINCH, SIGCHLD};
// Noted and otherwise ignored: the failing write reports them.
constexpr std::array kIgnoredSignals{SIGPIPE, SIGXFSZ};

// Built once and never destroyed: a signal may still be handled while
// the process's static objects are being torn down.
const std::vector<int>& caughtSignals() {
  static const std::vector<int>* const sigs = [] {
    auto* all = new std::vector<int>(endSignals());
    all->insert(all->end(), kQuietSignals.begin(), kQuietSignals.end());
    all->insert(all->end(), kIgnoredSignals.begin(), kIgnoredSignals.end());
    return all;
  }();
  return *sigs;
}

sigset_t setOf(const std::vector<int>& sigs) {
  sigset_t set;
  sigemptyset(&set);
  for (int sig : sigs) sigaddset(&set, sig);
  return set;
}

sigset_t quietSet() { return setOf({kQuietSignals.begin(), kQuietSignals.end()}); }

// The handler for every caught signal. End requests interrupt a blocking
// call (no SA_RESTART); the others let it carry on.
void installHandlers(std::vector<std::pair<int, struct sigaction>>* old) {
  const std::vector<int>& ends = endSignals();
  for (int sig : caughtSignals()) {
    struct sigaction sa {};
    sa.sa_handler = noteSignal;
    sigemptyset(&sa.sa_mask);
    const bool end = std::find(ends.begin(), ends.end(), sig) != ends.end();
    sa.sa_flags = end ? 0 : SA_RESTART;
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

const std::vector<int>& endSignals() {
  static const std::vector<int>* const sigs = new std::vector<int>(makeEndSignals());
  return *sigs;
}

bool endRequestPending() {
  for (int sig : endSignals())
    if (g_pending[sig].load()) return true;
  return false;
}

void catchSignalsForProcess() {
  const sigset_t quiet = quietSet();
  sigprocmask(SIG_BLOCK, &quiet, nullptr);
  installHandlers(nullptr);
  g_heldForProcess = true;
}

EventLoop::EventLoop(const hw::Clock& clock) : clock_(clock) {
  const sigset_t quiet = quietSet();
  sigprocmask(SIG_BLOCK, &quiet, &oldMask_);
  installHandlers(&oldActions_);
}

EventLoop::~EventLoop() {
  if (g_heldForProcess) return;
  for (auto it = oldActions_.rbegin(); it != oldActions_.rend(); ++it) sigaction(it->first, &it->second, nullptr);
  sigprocmask(SIG_SETMASK, &oldMask_, nullptr);
}

void EventLoop::add(EventSource* source) {
  if (std::find(sources_.begin(), sources_.end(), source) == sources_.end())
    sources_.push_back(source);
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
  static const sigset_t endSet = setOf(endSignals());
  sigset_t entryMask;
  sigprocmask(SIG_BLOCK, &endSet, &entryMask);
  sigset_t waitMask = entryMask;
  for (int sig : caughtSignals()) sigdelset(&waitMask, sig);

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
