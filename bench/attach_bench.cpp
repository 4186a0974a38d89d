// The sysop's attached console (`bakorna --attach`) against a real door
// whose caller is on a pty (STDIO, DOOR.SYS for node 1):
//
//  - keystroke to the sysop's terminal: at the menu prompt the caller types
//    V and, once the sysop's terminal has received the drawing of it, BS;
//    a sample runs from just before the key is written to the caller's
//    master until the read of the sysop's master that brings the first
//    bytes of the redraw (ncurses draws one update in one write). The
//    caller's own echo of the same key is timed alongside, and so is the
//    same key to `cat` on a raw pty (what any echo costs on this machine at
//    that moment);
//  - idle cost: the door's wake-ups and run time at the menu with nobody
//    attached, then with a console attached (and the console's own), over
//    the same interval.
//
// Prints p50, p99 and max in microseconds and the idle figures; asserts
// nothing. Last lines: "result: ..." for bench/run.sh.
//
//   attach_bench [KEYSTROKES [IDLE_SECONDS]]     defaults: 1000 10
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/stdio_caller.h"

namespace {

using bench::Clock;
using namespace std::chrono_literals;

constexpr int kWarmUp = 20;

struct Idle {
  double seconds = 0;
  double doorRunMs = 0;
  double doorWakeups = 0;
  double consoleRunMs = 0;
  double consoleWakeups = 0;
};

long voluntarySwitches(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string key;
  long value = 0;
  while (in >> key) {
    if (key == "voluntary_ctxt_switches:") {
      in >> value;
      return value;
    }
  }
  return 0;
}

Idle measureIdle(bench::StdioCaller& door, bench::StdioCaller* console, int seconds) {
  door.settle(300ms);
  if (console) console->settle(300ms);
  const auto d0 = door.cpuTimes();
  const long w0 = voluntarySwitches(door.pid());
  const auto c0 = console ? console->cpuTimes() : bench::StdioCaller::CpuTimes{};
  const long cw0 = console ? voluntarySwitches(console->pid()) : 0;
  const auto t0 = Clock::now();
  std::this_thread::sleep_for(std::chrono::seconds(seconds));
  Idle r;
  r.seconds = std::chrono::duration<double>(Clock::now() - t0).count();
  r.doorRunMs = (door.cpuTimes().runNs - d0.runNs) / 1e6;
  r.doorWakeups = static_cast<double>(voluntarySwitches(door.pid()) - w0) / r.seconds;
  if (console) {
    r.consoleRunMs = (console->cpuTimes().runNs - c0.runNs) / 1e6;
    r.consoleWakeups = static_cast<double>(voluntarySwitches(console->pid()) - cw0) / r.seconds;
  }
  return r;
}

void printIdle(const char* what, const Idle& r) {
  std::printf("attach idle %-22s %.1f s: door %.2f ms CPU (%.4f%% of a core), %.1f wake-ups/s", what, r.seconds,
              r.doorRunMs, r.doorRunMs / 10 / r.seconds, r.doorWakeups);
  if (r.consoleWakeups > 0 || r.consoleRunMs > 0)
    std::printf("; console %.2f ms CPU, %.1f wake-ups/s", r.consoleRunMs, r.consoleWakeups);
  std::printf("\n");
}

struct Samples {
  std::vector<double> toSysop;    // microseconds, key typed -> sysop's terminal redrawn
  std::vector<double> toCaller;   // microseconds, key typed -> caller's echo
  std::vector<double> reference;  // microseconds, key typed -> cat's echo
};

// The same key to cat on a raw pty: what an echo costs on this machine now.
bool reference(bench::StdioCaller& cat, const std::string& key, Samples* s) {
  const std::size_t mark = cat.received().size();
  const Clock::time_point typed = Clock::now();
  cat.type(key);
  const auto got = cat.await(key, mark);
  if (!got) return false;
  if (s) s->reference.push_back(std::chrono::duration<double, std::micro>(got->done - typed).count());
  return true;
}

// One key: its echo to the caller and its redraw on the sysop's terminal.
bool keystroke(bench::StdioCaller& door, bench::StdioCaller& sysop, const std::string& key, const std::string& echo,
               Samples* s) {
  const std::size_t doorMark = door.received().size();
  const std::size_t sysopMark = sysop.received().size();
  const Clock::time_point typed = Clock::now();
  door.type(key);
  const auto seen = sysop.awaitAny(sysopMark);
  const auto echoed = door.await(echo, doorMark);
  if (!seen || !echoed) return false;
  sysop.settle(2ms);  // the rest of the redraw, if it came in pieces
  if (s) {
    s->toSysop.push_back(std::chrono::duration<double, std::micro>(seen->first - typed).count());
    s->toCaller.push_back(std::chrono::duration<double, std::micro>(echoed->done - typed).count());
  }
  return true;
}

void print(const char* what, const std::vector<double>& us) {
  std::printf("attach_latency %-22s n=%zu  p50 %7.0f us  p99 %7.0f us  max %7.0f us\n", what, us.size(),
              bench::quantile(us, 0.50), bench::quantile(us, 0.99), bench::quantile(us, 1.0));
}

}  // namespace

int main(int argc, char** argv) {
  const int keystrokes = argc > 1 ? std::atoi(argv[1]) : 1000;
  const int idleSeconds = argc > 2 ? std::atoi(argv[2]) : 10;

  bench::StdioCaller door(19200);
  const std::string runDir = (door.directory() / "run").string();
  door.addEnv("BAKORNA_RUNDIR=" + runDir);
  door.start();
  if (!door.await("Hit ENTER to Continue", 0)) {
    std::fprintf(stderr, "attach_bench: the door never showed its instructions\n");
    return 1;
  }
  door.type("\r");
  if (!door.await("Command: V,P,Q:", 0)) {
    std::fprintf(stderr, "attach_bench: the door never reached its menu\n");
    return 1;
  }
  for (int i = 0; i < 100 && !std::filesystem::exists(runDir + "/node1.sock"); ++i) door.settle(20ms);

  const Idle alone = measureIdle(door, nullptr, idleSeconds);

  bench::StdioCaller sysop(19200);
  sysop.addEnv("BAKORNA_RUNDIR=" + runDir);
  sysop.start({BAKORNA_BIN, "--attach", "1"});
  if (!sysop.await("Command: V,P,Q:", 0)) {
    std::fprintf(stderr, "attach_bench: the attached console never showed the menu\n");
    return 1;
  }
  const Idle attached = measureIdle(door, &sysop, idleSeconds);

  bench::StdioCaller cat(19200);
  cat.start({"/bin/sh", "-c", "stty raw -echo && exec cat"});
  cat.settle(200ms);

  Samples s;
  for (int i = 0; i < kWarmUp + keystrokes; ++i) {
    Samples* into = i < kWarmUp ? nullptr : &s;
    if (!keystroke(door, sysop, "V", "V", into) || !keystroke(door, sysop, "\b", "\b \b", into) ||
        !reference(cat, "V", into) || !reference(cat, "\b", into)) {
      std::fprintf(stderr, "attach_bench: no redraw at keystroke %d\n", i);
      return 1;
    }
  }
  sysop.stop();

  printIdle("nobody attached", alone);
  printIdle("console attached", attached);
  print("caller -> sysop", s.toSysop);
  print("caller's own echo", s.toCaller);
  print("reference (cat)", s.reference);
  const double p99 = bench::quantile(s.toSysop, 0.99);
  std::printf(
      "result: keystroke caller -> attached sysop p99 (p50, max; caller echo p99; cat p99) | %.0f us (%.0f, "
      "%.0f; %.0f; %.0f) | < 2000 us | %s\n",
      p99, bench::quantile(s.toSysop, 0.5), bench::quantile(s.toSysop, 1.0), bench::quantile(s.toCaller, 0.99),
      bench::quantile(s.reference, 0.99), p99 < 2000 ? "ok" : "MISSED");
  std::printf(
      "result: idle door at the menu, nobody attached / attached (%d s) | %.1f / %.1f wake-ups/s, "
      "%.4f%% / %.4f%% of a core | same as without | %s\n",
      idleSeconds, alone.doorWakeups, attached.doorWakeups, alone.doorRunMs / 10 / alone.seconds,
      attached.doorRunMs / 10 / attached.seconds, attached.doorWakeups <= alone.doorWakeups + 1 ? "ok" : "MISSED");
  return 0;
}
