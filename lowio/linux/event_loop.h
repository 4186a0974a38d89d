// The single blocking wait of the program, built on ppoll.
//
// Sources (the sysop's keyboard, the caller's line, the timer tick) register
// an fd and/or a deadline. waitFor() asks every source what it wants, runs
// the before-wait hooks (the console repaints dirty rows there, once per
// pass of the foreground), blocks in ppoll until the earliest of: an fd
// ready, a source deadline, the caller's maxWait, or a signal; reads the
// monotonic clock once for the wake-up, lets every source see the wake-up
// and dispatches each ready source.
//
// Signals the program handles (SIGHUP, SIGTERM, SIGINT, SIGWINCH, SIGCHLD)
// stay blocked except inside ppoll, so they are only ever acted on here, in
// the foreground, never from an asynchronous handler: onSignal() callbacks
// run from waitFor() after the wake-up.
#pragma once

#include <chrono>
#include <csignal>
#include <functional>
#include <optional>
#include <vector>

#include "lowio/hw/clock.h"
#include "lowio/hw/event_wait.h"

namespace lowio::host {

class EventSource {
 public:
  virtual ~EventSource() = default;
  // The fd to watch now (-1 for none) and the poll events wanted.
  virtual int pollFd() const { return -1; }
  virtual short pollEvents() const { return 0; }
  // The earliest monotonic time at which this source must run, if any.
  virtual std::optional<std::chrono::nanoseconds> deadline() const { return std::nullopt; }
  // Runs after a wake-up: revents of the fd (0 when it was not ready) and
  // the time read once for this wake-up. Called when the fd is ready or the
  // deadline has passed.
  virtual void dispatch(short revents, std::chrono::nanoseconds now) = 0;
  // Runs after every wake-up, whatever woke the loop, before anything is
  // dispatched (the timer tick brings its count up to the clock here).
  virtual void afterWake(std::chrono::nanoseconds /*now*/) {}
};

class EventLoop : public hw::EventWait {
 public:
  explicit EventLoop(const hw::Clock& clock);
  ~EventLoop() override;
  EventLoop(const EventLoop&) = delete;
  EventLoop& operator=(const EventLoop&) = delete;

  void add(EventSource* source);
  void remove(EventSource* source);
  void addBeforeWait(std::function<void()> hook);
  // Runs callback in the foreground after signal sig arrives.
  void onSignal(int sig, std::function<void()> callback);

  void waitFor(std::chrono::nanoseconds maxWait) override;

  // Wake-ups so far (for the idle benchmark and tests).
  long wakeups() const { return wakeups_; }

  // Lets a child program (the sysop's shell) receive the signals normally
  // while it runs; restore() puts the loop's handling back.
  void releaseSignals();
  void restoreSignals();

 private:
  void dispatchSignals();

  const hw::Clock& clock_;
  std::vector<EventSource*> sources_;
  std::vector<std::function<void()>> beforeWait_;
  std::vector<std::pair<int, std::function<void()>>> signalCallbacks_;
  sigset_t waitMask_{};
  sigset_t oldMask_{};
  long wakeups_ = 0;
};

}  // namespace lowio::host
