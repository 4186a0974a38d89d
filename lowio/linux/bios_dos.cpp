#include "lowio/linux/bios_dos.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <ctime>
#include <memory>
#include <system_error>
#include <thread>

#include "lowio/linux/event_loop.h"

namespace lowio::host {

namespace {

using std::chrono::nanoseconds;

struct flock wholeFile() {
  struct flock fl {};
  fl.l_type = F_WRLCK;
  fl.l_whence = SEEK_SET;
  fl.l_start = 0;
  fl.l_len = 0;  // to the end of the file, however long it grows
  return fl;
}

bool heldElsewhere(int err) { return err == EAGAIN || err == EACCES; }

// What the door and its helper share; the last of the two frees it. The
// helper only ever touches its own duplicate of the file and this eventfd.
struct LockRequest {
  explicit LockRequest(int efd) : eventFd(efd) {}
  ~LockRequest() { ::close(eventFd); }
  LockRequest(const LockRequest&) = delete;
  LockRequest& operator=(const LockRequest&) = delete;

  const int eventFd;
  std::atomic<int> result{-1};  // the helper's answer: 0 or an errno
};

void queueInKernel(const std::shared_ptr<LockRequest>& request, int fd) {
  struct flock fl = wholeFile();
  int r;
  do r = fcntl(fd, F_OFD_SETLKW, &fl) == 0 ? 0 : errno;
  while (r == EINTR);
  ::close(fd);  // the door's own descriptor keeps the lock, if it still has the file
  request->result.store(r);
  const std::uint64_t one = 1;
  (void)!::write(request->eventFd, &one, sizeof one);
}

// An event source that notes the eventfd becoming readable.
class Readable : public EventSource {
 public:
  explicit Readable(int fd) : fd_(fd) {}
  int pollFd() const override { return ready ? -1 : fd_; }
  short pollEvents() const override { return POLLIN; }
  void dispatch(short revents, nanoseconds) override { ready = ready || revents != 0; }
  bool ready = false;

 private:
  int fd_;
};

}  // namespace

// Negative values make no sense as counts; they are kept at 0.
void HostDos::setSharingRetry(int retries, int delay) {
  retry_.retries = retries > 0 ? retries : 0;
  retry_.delay = delay > 0 ? delay : 0;
}

nanoseconds HostDos::now() const {
  if (clock_) return clock_->monotonic();
  struct timespec ts {};
  ::clock_gettime(CLOCK_MONOTONIC, &ts);
  return std::chrono::seconds(ts.tv_sec) + nanoseconds(ts.tv_nsec);
}

int HostDos::lockWholeFile(int fd, nanoseconds budget, LockWait wait) {
  struct flock fl = wholeFile();
  if (fcntl(fd, F_OFD_SETLK, &fl) == 0) return 0;
  const int err = errno;
  if (err == EINVAL) return pollClassicLock(fd, budget, wait);
  if (!heldElsewhere(err)) return err;
  if (budget <= nanoseconds(0)) return EAGAIN;
  return queueForLock(fd, budget, wait);
}

int HostDos::queueForLock(int fd, nanoseconds budget, LockWait wait) {
  const auto deadline = now() + budget;
  const int efd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (efd < 0) return errno;
  auto request = std::make_shared<LockRequest>(efd);
  const int helperFd = fcntl(fd, F_DUPFD_CLOEXEC, 0);
  if (helperFd < 0) return errno;
  // Signals stay with the door's own thread: the helper is made with all
  // of them blocked, and it inherits that mask.
  sigset_t all, old;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &old);
  try {
    std::thread(queueInKernel, request, helperFd).detach();
  } catch (const std::system_error& e) {
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    ::close(helperFd);
    return e.code().value() ? e.code().value() : EAGAIN;
  }
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  if (!waitReadable(efd, deadline, wait)) return EAGAIN;
  return request->result.load();
}

bool HostDos::waitReadable(int fd, nanoseconds deadline, LockWait wait) {
  if (loop_ && wait == LockWait::Serving) {
    Readable source(fd);
    loop_->add(&source);
    struct Remove {
      EventLoop* loop;
      Readable* source;
      ~Remove() { loop->remove(source); }
    } remove{loop_, &source};
    for (nanoseconds t = now(); !source.ready && t < deadline; t = now()) loop_->waitFor(deadline - t);
    if (source.ready) return true;
  } else {
    for (nanoseconds t = now(); t < deadline; t = now()) {
      struct pollfd p {
        fd, POLLIN, 0
      };
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - t).count() + 1;
      if (::poll(&p, 1, static_cast<int>(std::min<long long>(left, 60000))) > 0) return true;
    }
  }
  // A grant that came with the deadline still counts.
  struct pollfd p {
    fd, POLLIN, 0
  };
  return ::poll(&p, 1, 0) > 0;
}

void HostDos::pause(nanoseconds d, LockWait wait) {
  if (loop_ && wait == LockWait::Serving) {
    loop_->waitFor(d);
    return;
  }
  struct timespec ts {};
  ts.tv_sec = static_cast<time_t>(std::chrono::duration_cast<std::chrono::seconds>(d).count());
  ts.tv_nsec = static_cast<long>((d - std::chrono::seconds(ts.tv_sec)).count());
  ::nanosleep(&ts, nullptr);
}

int HostDos::pollClassicLock(int fd, nanoseconds budget, LockWait wait) {
  const auto deadline = now() + budget;
  for (;;) {
    struct flock fl = wholeFile();
    if (fcntl(fd, F_SETLK, &fl) == 0) return 0;
    const int err = errno;
    if (!heldElsewhere(err) || now() >= deadline) return err;
    pause(std::min<nanoseconds>(std::chrono::milliseconds(100), deadline - now()), wait);
  }
}

}  // namespace lowio::host
