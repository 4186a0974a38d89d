// Keystroke-to-echo latency of the real door with the caller on a TCP
// socket (DOOR32.SYS, comm type 2, the accepted socket inherited as a BBS
// leaves it; telnet on), beside the same door with the caller on a pty
// (STDIO, DOOR.SYS), measured in one run with the keystrokes interleaved so
// that both see the same machine. At the menu prompt the caller types V and
// waits for the echoed V, then a backspace and waits for BS blank BS. Each
// sample runs from just before the key is written until the read that
// completes the echo returns. Prints p50, p99 and max in microseconds;
// asserts nothing.
//
//   socket_latency_bench [KEYSTROKES]     default: 1000
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "bench/stdio_caller.h"
#include "tests/e2e/support/door_run.h"

namespace {

using bench::Clock;
using namespace std::chrono_literals;

constexpr int kWarmUp = 20;
constexpr int kDoorSocketFd = 5;

// The caller's telnet client on a loopback connection, and the door that
// inherits the accepted end.
class SocketCaller {
 public:
  SocketCaller() {
    e2e::prepareDoorDir(dir_, "door32.sys");
    dir_.write("door32.sys",
               "2\n" + std::to_string(kDoorSocketFd) + "\n38400\nBench BBS\n1\nBench Caller\nbench\n10\n546\n1\n1\n");
    e2e::Process::Options o;
    o.argv = {BAKORNA_BIN, "door.cfg", "DOOR32"};
    o.workDir = dir_.path().string();
    o.inherit = {{conn_.accepted, kDoorSocketFd}};
    door_ = std::make_unique<e2e::Process>(o);
  }
  ~SocketCaller() {
    conn_.hangUp();
    if (door_) door_->waitExit(6s);
  }

  void type(const std::string& keys) { e2e::writeAll(conn_.client, keys); }

  // Reads until `text` has arrived after `mark`; the time of the read that
  // completed it.
  std::optional<Clock::time_point> await(const std::string& text, std::size_t mark,
                                         std::chrono::milliseconds timeout = 5s) {
    const Clock::time_point end = Clock::now() + timeout;
    while (received_.find(text, mark) == std::string::npos) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now());
      if (left.count() <= 0) return std::nullopt;
      pollfd p{conn_.client, POLLIN, 0};
      if (poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
      char buf[4096];
      const long n = recv(conn_.client, buf, sizeof buf, MSG_DONTWAIT);
      last_ = Clock::now();
      if (n == 0) return std::nullopt;
      if (n > 0) received_.append(buf, static_cast<std::size_t>(n));
    }
    return last_;
  }
  void settle(std::chrono::milliseconds quiet) {
    for (;;) {
      pollfd p{conn_.client, POLLIN, 0};
      if (poll(&p, 1, static_cast<int>(quiet.count())) <= 0) return;
      char buf[4096];
      const long n = recv(conn_.client, buf, sizeof buf, MSG_DONTWAIT);
      if (n <= 0) return;
      received_.append(buf, static_cast<std::size_t>(n));
    }
  }
  std::size_t mark() const { return received_.size(); }

 private:
  e2e::ScratchDir dir_{"bench-socket"};
  e2e::LoopbackConnection conn_;
  std::unique_ptr<e2e::Process> door_;
  std::string received_;
  Clock::time_point last_{};
};

template <typename Caller>
double keystroke(Caller& c, const std::string& key, const std::string& echo) {
  const std::size_t mark = c.mark();
  const Clock::time_point typed = Clock::now();
  c.type(key);
  const auto done = c.await(echo, mark);
  if (!done) return -1;
  return std::chrono::duration<double, std::micro>(*done - typed).count();
}

// The pty caller with the same two calls as the socket caller.
struct PtyCaller {
  bench::StdioCaller caller{19200};
  void type(const std::string& keys) { caller.type(keys); }
  std::size_t mark() const { return caller.received().size(); }
  std::optional<Clock::time_point> await(const std::string& text, std::size_t mark) {
    const auto a = caller.await(text, mark);
    if (!a) return std::nullopt;
    return a->done;
  }
};

void print(const char* what, const std::vector<double>& us) {
  std::printf("socket_latency %-22s n=%zu  p50 %7.0f us  p99 %7.0f us  max %7.0f us\n", what, us.size(),
              bench::quantile(us, 0.50), bench::quantile(us, 0.99), bench::quantile(us, 1.0));
}

}  // namespace

int main(int argc, char** argv) {
  const int keystrokes = argc > 1 ? std::atoi(argv[1]) : 1000;
  SocketCaller sock;
  PtyCaller pty;
  pty.caller.start();
  if (!sock.await("Hit ENTER to Continue", 0, 10s) || !pty.await("Hit ENTER to Continue", 0)) {
    std::fprintf(stderr, "socket_latency: a door never showed its instructions\n");
    return 1;
  }
  sock.type("\r\n");
  pty.type("\r");
  if (!sock.await("Command: V,P,Q:", 0) || !pty.await("Command: V,P,Q:", 0)) {
    std::fprintf(stderr, "socket_latency: a door never reached its menu\n");
    return 1;
  }
  sock.settle(200ms);
  pty.caller.settle(200ms);

  std::vector<double> socketUs, ptyUs;
  for (int i = 0; i < kWarmUp + keystrokes; ++i) {
    const double s1 = keystroke(sock, "V", "V");
    const double s2 = keystroke(sock, "\b", "\b \b");
    const double p1 = keystroke(pty, "V", "V");
    const double p2 = keystroke(pty, "\b", "\b \b");
    if (s1 < 0 || s2 < 0 || p1 < 0 || p2 < 0) {
      std::fprintf(stderr, "socket_latency: no echo at keystroke %d\n", i);
      return 1;
    }
    if (i < kWarmUp) continue;
    socketUs.insert(socketUs.end(), {s1, s2});
    ptyUs.insert(ptyUs.end(), {p1, p2});
  }
  print("socket (telnet)", socketUs);
  print("pty (STDIO)", ptyUs);
  const double p99 = bench::quantile(socketUs, 0.99);
  std::printf(
      "result: keystroke echo p99 on a socket (p50, max; pty p99) | %.0f us (%.0f, %.0f; %.0f) | <= 1000 us | %s\n",
      p99, bench::quantile(socketUs, 0.5), bench::quantile(socketUs, 1.0), bench::quantile(ptyUs, 0.99),
      p99 <= 1000 ? "ok" : "MISSED");
  return 0;
}
