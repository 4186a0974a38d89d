// Keystroke-to-echo latency of the real door, the caller on a pty (STDIO,
// DOOR.SYS): at the menu prompt the caller types V and waits for the echoed
// V, then a backspace and waits for the rub-out (BS blank BS), many times
// over. Each sample runs from just before the key is written to the master
// until the read that completes the echo returns.
//
// So that a busy machine is not blamed on the door, the same keystrokes go,
// interleaved with the door's, to a reference on an identical pty: cat with
// the line in raw mode, the least work an echo can take. The door's own run
// time and run-queue wait (/proc/PID/schedstat) over the loop are shown per
// keystroke, and for the slow samples (over 1 ms) how much of their time
// the door spent running, the door waiting for a CPU and this program
// waiting for a CPU, read around each keystroke outside the timed interval. Prints p50, p99 and max in
// microseconds; asserts nothing.
//
//   door_latency_bench [KEYSTROKES [BAUD]]     defaults: 1000 19200
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "bench/stdio_caller.h"

namespace {

using bench::Clock;
using namespace std::chrono_literals;

constexpr int kWarmUp = 20;

constexpr double kSlowUs = 1000;

// Where the time of the slow door samples went, in microseconds.
struct SlowShare {
  int count = 0;
  double total = 0;
  double running = 0;
  double waiting = 0;
  double benchWaiting = 0;  // this program, runnable but not running
};

// This program's own run time and run-queue wait, in nanoseconds.
bench::StdioCaller::CpuTimes ownCpuTimes() {
  bench::StdioCaller::CpuTimes t;
  std::ifstream in("/proc/self/schedstat");
  in >> t.runNs >> t.waitNs;
  return t;
}

struct Samples {
  std::vector<double> doorEcho;    // microseconds, V typed -> V seen
  std::vector<double> doorRubOut;  // microseconds, BS typed -> BS blank BS seen
  std::vector<double> reference;   // microseconds, key typed -> key seen from cat
  SlowShare slow;
};

// Types `key` and waits for `echo`; the latency in microseconds, or a
// negative value when the echo did not come.
double keystroke(bench::StdioCaller& p, const std::string& key, const std::string& echo) {
  const std::size_t mark = p.received().size();
  const Clock::time_point typed = Clock::now();
  p.type(key);
  const auto got = p.await(echo, mark);
  if (!got) return -1;
  return std::chrono::duration<double, std::micro>(got->done - typed).count();
}

// A door keystroke, with the door's run time and run-queue wait around it
// added to `slow` when it took longer than kSlowUs.
double doorKeystroke(bench::StdioCaller& door, const std::string& key, const std::string& echo, SlowShare& slow) {
  const auto before = door.cpuTimes();
  const auto ownBefore = ownCpuTimes();
  const double us = keystroke(door, key, echo);
  const auto ownAfter = ownCpuTimes();
  const auto after = door.cpuTimes();
  if (us > kSlowUs) {
    ++slow.count;
    slow.total += us;
    slow.running += (after.runNs - before.runNs) / 1e3;
    slow.waiting += (after.waitNs - before.waitNs) / 1e3;
    slow.benchWaiting += (ownAfter.waitNs - ownBefore.waitNs) / 1e3;
  }
  return us;
}

void print(const char* what, const std::vector<double>& us) {
  std::printf("door_latency %-16s n=%zu  p50 %7.0f us  p99 %7.0f us  max %7.0f us\n", what, us.size(),
              bench::quantile(us, 0.50), bench::quantile(us, 0.99), bench::quantile(us, 1.0));
}

bool toMenu(bench::StdioCaller& door) {
  door.start();
  if (!door.await("Hit ENTER to Continue", 0)) return false;
  door.type("\r");
  if (!door.await("Command: V,P,Q:", 0)) return false;
  door.settle(200ms);
  return true;
}

bool measure(bench::StdioCaller& door, bench::StdioCaller& cat, int keystrokes, Samples& s) {
  SlowShare warmUpSlow;
  for (int i = 0; i < kWarmUp + keystrokes; ++i) {
    SlowShare& slow = i < kWarmUp ? warmUpSlow : s.slow;
    const double echo = doorKeystroke(door, "V", "V", slow);
    const double rubOut = doorKeystroke(door, "\b", "\b \b", slow);
    const double ref1 = keystroke(cat, "V", "V");
    const double ref2 = keystroke(cat, "\b", "\b");
    if (echo < 0 || rubOut < 0 || ref1 < 0 || ref2 < 0) {
      std::fprintf(stderr, "door_latency: no echo at keystroke %d\n", i);
      return false;
    }
    if (i < kWarmUp) continue;
    s.doorEcho.push_back(echo);
    s.doorRubOut.push_back(rubOut);
    s.reference.push_back(ref1);
    s.reference.push_back(ref2);
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  const int keystrokes = argc > 1 ? std::atoi(argv[1]) : 1000;
  const long baud = argc > 2 ? std::atol(argv[2]) : 19200;
  bench::StdioCaller door(baud);
  bench::StdioCaller cat(baud);
  if (!toMenu(door)) {
    std::fprintf(stderr, "door_latency: the door never reached its menu\n");
    return 1;
  }
  cat.start({"/bin/sh", "-c", "stty raw -echo && exec cat"});
  cat.settle(200ms);

  Samples s;
  const auto before = door.cpuTimes();
  if (!measure(door, cat, keystrokes, s)) return 1;
  const auto after = door.cpuTimes();
  const double perKey = 2.0 * (kWarmUp + keystrokes);
  print("echo", s.doorEcho);
  print("rub-out", s.doorRubOut);
  print("reference (cat)", s.reference);
  std::printf("door_latency door's own time a keystroke: run %.0f us, waiting for a CPU %.0f us (mean)\n",
              (after.runNs - before.runNs) / perKey / 1e3, (after.waitNs - before.waitNs) / perKey / 1e3);

  if (s.slow.count > 0) {
    const SlowShare& w = s.slow;
    std::printf(
        "door_latency %d door samples over %.0f us; of their time the door ran %.0f%%, the door "
        "waited for a CPU %.0f%%, this program waited for a CPU %.0f%%\n",
        w.count, kSlowUs, 100 * w.running / w.total, 100 * w.waiting / w.total, 100 * w.benchWaiting / w.total);
  }
  std::vector<double> all = s.doorEcho;
  all.insert(all.end(), s.doorRubOut.begin(), s.doorRubOut.end());
  const double p99 = bench::quantile(all, 0.99);
  std::printf("result: keystroke echo p99 (p50, max; cat p99) | %.0f us (%.0f, %.0f; %.0f) | <= 1000 us | %s\n", p99,
              bench::quantile(all, 0.5), bench::quantile(all, 1.0), bench::quantile(s.reference, 0.99),
              p99 <= 1000 ? "ok" : "MISSED");
  return 0;
}
