/*
 * Uses a pipe that never carries a byte as the starting gate: once its last write end closes, the
 * blocked children read end-of-file. The parent then reaps them by pid and files their exit codes
 * by node number.
 */
#include "door/testing/nodes_at_once.h"

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "lowio/hw/platform.h"

namespace door::testing {

namespace {

class RealClock : public lowio::hw::Clock {
 public:
  std::chrono::nanoseconds monotonic() const override { return std::chrono::steady_clock::now().time_since_epoch(); }
  lowio::hw::WallTime wallTime() const override { return {}; }
};

class RealWait : public lowio::hw::EventWait {
 public:
  void waitFor(std::chrono::nanoseconds maxWait) override { std::this_thread::sleep_for(maxWait); }
};

}  // namespace

std::map<int, int> runNodesAtOnce(int nodes, const std::function<int(int node)>& work) {
  int barrier[2];
  if (pipe(barrier) != 0) return {};
  std::map<pid_t, int> children;
  for (int node = 1; node <= nodes; ++node) {
    const pid_t pid = fork();
    // Nodes that could not be forked get no entry in the result.
    if (pid < 0) break;
    // The child drops its inherited write end first, or its own read would never see end-of-file.
    if (pid == 0) {
      ::close(barrier[1]);
      RealClock clock;
      RealWait wait;
      lowio::hw::Platform p = lowio::hw::platform();
      p.clock = &clock;
      p.wait = &wait;
      lowio::hw::installPlatform(p);
      char c;
      (void)!::read(barrier[0], &c, 1);  // returns when the parent closes the pipe
      // _exit skips the exit handlers and static destructors inherited from the test process.
      _exit(work(node));
    }
    children[pid] = node;
  }
  ::close(barrier[0]);
  ::close(barrier[1]);  // every node starts now
  std::map<int, int> statuses;
  for (const auto& [pid, node] : children) {
    int status = 0;
    const bool exited = waitpid(pid, &status, 0) == pid && WIFEXITED(status);
    // Only the low 8 bits of work's result survive: 256 comes back as 0.
    statuses[node] = exited ? WEXITSTATUS(status) : -1;
  }
  return statuses;
}

}  // namespace door::testing
