#include "lowio/linux/event_loop.h"

#include <poll.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <ctime>

namespace lowio::host {

namespace {

constexpr std::array kHandledSignals{SIGHUP, SIGTERM, SIGINT, SIGWINCH, SIGCHLD};

// Set by the async handler, consumed by the foreground after ppoll.
std::array<std::atomic<bool>, 65> g_pending{};

extern "C" void noteSignal(int sig) {
  if (sig > 0 && sig < static_cast<int>(g_pending.size())) g_pending[sig].store(true);
}

timespec toTimespec(std::chrono::nanoseconds d) {
  if (d.count() < 0) d = std::chrono::nanoseconds(0);
  timespec ts;
  ts.tv_sec = static_cast<time_t>(d.count() / 1'000'000'000);
  ts.tv_nsec = static_cast<long>(d.count() % 1'000'000'000);
  return ts;
}

}  // namespace

EventLoop::EventLoop(const hw::Clock& clock) : clock_(clock) {
  sigset_t block;
  sigemptyset(&block);
  for (int sig : kHandledSignals) sigaddset(&block, sig);
  sigprocmask(SIG_BLOCK, &block, &oldMask_);
  waitMask_ = oldMask_;
  for (int sig : kHandledSignals) sigdelset(&waitMask_, sig);
  struct sigaction sa {};
  sa.sa_handler = noteSignal;
  sigemptyset(&sa.sa_mask);
  for (int sig : kHandledSignals) sigaction(sig, &sa, nullptr);
}

EventLoop::~EventLoop() {
  struct sigaction sa {};
  sa.sa_handler = SIG_DFL;
  sigemptyset(&sa.sa_mask);
  for (int sig : kHandledSignals) sigaction(sig, &sa, nullptr);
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

  const timespec ts = toTimespec(deadline - start);
  const int n = ppoll(fds.data(), fds.size(), &ts, &waitMask_);
  ++wakeups_;
  const auto now = clock_.monotonic();
  if (n < 0 && errno != EINTR) return;

  for (EventSource* s : snapshot) s->afterWake(now);
  dispatchSignals();
  for (std::size_t i = 0; i < fds.size(); ++i) {
    if (fds[i].revents != 0) polled[i]->dispatch(fds[i].revents, now);
  }
  for (EventSource* s : snapshot) {
    if (std::find(sources_.begin(), sources_.end(), s) == sources_.end()) continue;
    if (auto d = s->deadline(); d && *d <= now) s->dispatch(0, now);
  }
}

void EventLoop::dispatchSignals() {
  for (int sig : kHandledSignals) {
    if (!g_pending[sig].exchange(false)) continue;
    for (auto& [s, callback] : signalCallbacks_)
      if (s == sig) callback();
  }
}

void EventLoop::releaseSignals() {
  struct sigaction sa {};
  sa.sa_handler = SIG_DFL;
  sigemptyset(&sa.sa_mask);
  for (int sig : kHandledSignals)
    if (sig != SIGCHLD) sigaction(sig, &sa, nullptr);
  sigprocmask(SIG_SETMASK, &oldMask_, nullptr);
}

void EventLoop::restoreSignals() {
  sigset_t block;
  sigemptyset(&block);
  for (int sig : kHandledSignals) sigaddset(&block, sig);
  sigprocmask(SIG_BLOCK, &block, nullptr);
  struct sigaction sa {};
  sa.sa_handler = noteSignal;
  sigemptyset(&sa.sa_mask);
  for (int sig : kHandledSignals) sigaction(sig, &sa, nullptr);
}

}  // namespace lowio::host
