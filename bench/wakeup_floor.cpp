// The floor under the door's idle CPU with a port open: a process that
// does nothing but wake 18.2065 times a second (the driver tick's rate,
// absolute deadlines on the monotonic clock, as the door's event loop
// keeps them) and goes back to sleep. Prints the run time the kernel
// charged it (/proc/self/schedstat) as a share of one core; whatever the
// door uses above this is its own tick work. Asserts nothing.
//
//   wakeup_floor [SECONDS]     default 10
#include <time.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>

namespace {

constexpr double kTickHz = 18.2065;

unsigned long long runNanoseconds() {
  std::ifstream in("/proc/self/schedstat");
  unsigned long long ns = 0;
  in >> ns;
  return ns;
}

timespec plus(timespec t, long long ns) {
  ns += t.tv_nsec;
  t.tv_sec += static_cast<time_t>(ns / 1'000'000'000);
  t.tv_nsec = static_cast<long>(ns % 1'000'000'000);
  return t;
}

}  // namespace

int main(int argc, char** argv) {
  const double seconds = argc > 1 ? std::atof(argv[1]) : 10;
  const long ticks = static_cast<long>(seconds * kTickHz);
  timespec start{};
  clock_gettime(CLOCK_MONOTONIC, &start);
  const unsigned long long before = runNanoseconds();
  for (long n = 1; n <= ticks; ++n) {
    const timespec due = plus(start, static_cast<long long>(n * 1e9 / kTickHz));
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &due, nullptr) != 0) {
    }
  }
  const double run = static_cast<double>(runNanoseconds() - before) / 1e9;
  const double wall = static_cast<double>(ticks) / kTickHz;
  std::printf("wakeup_floor %ld wake-ups in %.1f s: run time %.4f s = %.3f%% of one core, %.0f us a wake-up\n", ticks,
              wall, run, 100 * run / wall, run / static_cast<double>(ticks) * 1e6);
  std::printf("result: floor: bare 18.2 Hz wake-up, nothing else (%.0f s) | %.3f%% of one core | - | -\n", wall,
              100 * run / wall);
  return 0;
}
