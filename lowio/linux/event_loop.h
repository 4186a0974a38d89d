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
// Signals. Every signal whose default action would end the process is
// caught, so that none but SIGKILL (and the synchronous faults, SIGSEGV,
// SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGSYS and SIGABRT, which only a bug
// raises) can end it behind the door's back:
//   - end requests (endSignals(): SIGTERM, SIGHUP, SIGINT, SIGQUIT and the
//     other asynchronous signals that would otherwise end the process:
//     SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF, SIGIO, SIGPWR,
//     SIGXCPU, SIGSTKFLT and the real-time signals). Their handler only
//     notes them. They are not blocked, and the handler does not restart
//     interrupted system calls, so a call that would block outside the
//     wait (an open of a FIFO with no writer, a read that never ends)
//     returns with EINTR instead of holding the request up forever;
//   - SIGWINCH and SIGCHLD: blocked except inside ppoll;
//   - SIGPIPE and SIGXFSZ: noted and otherwise ignored; the write that
//     raised them fails with EPIPE or EFBIG, which its caller handles.
// Whatever arrives is acted on only here, in the foreground: onSignal()
// callbacks run from waitFor() after the wake-up, never from the
// asynchronous handler. A request noted before the wait makes the wait a
// poll; one that arrives during the wait ends it.
//
// catchSignalsForProcess() takes the signals for the rest of the process's
// life; main() calls it first, so that neither a signal in the first
// milliseconds nor one after the loop is gone (during the last write-back,
// while the process exits) ends the process by its default action. A loop
// made without it (tests) gives the signals back as it found them.
#pragma once

#include <chrono>
#include <csignal>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include "lowio/hw/clock.h"
#include "lowio/hw/event_wait.h"

namespace lowio::host {

// The signals that ask the program to end (see above).
const std::vector<int>& endSignals();
// The signal's name for the log: "SIGTERM", "SIGRTMIN+3"; "signal N" for
// one without a name. Always a valid string, never freed.
const char* signalName(int sig);

// Catches every signal above from now until the process ends.
void catchSignalsForProcess();

// True while a request to end has been noted and not yet acted on (for a
// wait of its own outside the loop, such as the one for the sysop's shell).
bool endRequestPending();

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

 private:
  void dispatchSignals();

  const hw::Clock& clock_;
  std::vector<EventSource*> sources_;
  std::vector<std::function<void()>> beforeWait_;
  std::vector<std::pair<int, std::function<void()>>> signalCallbacks_;
  // What the signals were before this loop took them (given back by the
  // destructor unless they are held for the whole process).
  std::vector<std::pair<int, struct sigaction>> oldActions_;
  sigset_t oldMask_{};
  long wakeups_ = 0;
};

}  // namespace lowio::host
