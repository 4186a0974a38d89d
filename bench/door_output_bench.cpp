// How fast the real door's screens reach a caller on a pty (STDIO,
// DOOR.SYS), the caller reading as fast as the door writes. For each
// screen: the time until its closing prompt has arrived, the bytes in
// between, and bytes per second through the door's output path (printText
// and friends, the serial driver, the emulated UART). Screens: the
// instructions (from the door's start), the menu, the high-score list (V,
// all fifteen entries filled) and the round screen (P). Each run starts a
// fresh door; medians over the runs are printed; asserts nothing.
//
//   door_output_bench [RUNS [BAUD]]     defaults: 7 19200
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "bench/stdio_caller.h"

namespace {

using bench::Clock;
using namespace std::chrono_literals;

struct Screen {
  const char* name;
  const char* keys;    // typed at the menu to call the screen up ("" = none)
  const char* prompt;  // the text that ends it
  bool atMenu;         // its prompt is the menu's, where the next screen is called up
};

constexpr Screen kScreens[] = {
    {"instructions", "", "Hit ENTER to Continue", false},
    {"menu", "\r", "Command: V,P,Q:", true},
    {"high scores", "V\r", "Hit ENTER to continue", false},
    {"round", "P\r", "Enter 3 numbers:", false},
};
constexpr std::size_t kScreenCount = std::size(kScreens);

struct Figures {
  std::vector<double> ms;  // first byte (instructions) or key typed -> prompt
  std::vector<double> bytes;
  std::vector<double> startMs;  // fork -> first byte (instructions only)
};

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// Enter at a screen's own prompt returns to the menu.
bool backToMenu(bench::StdioCaller& door) {
  const std::size_t mark = door.received().size();
  door.type("\r");
  if (!door.await("Command: V,P,Q:", mark)) return false;
  door.settle(100ms);
  return true;
}

// One fresh door, every screen once. The instructions are timed from
// their first byte (the door's start-up is not part of them); a screen
// called up by a key from the moment the key is typed.
bool oneRun(long baud, Figures (&f)[kScreenCount]) {
  bench::StdioCaller door(baud);
  const Clock::time_point forked = door.start();
  for (std::size_t i = 0; i < kScreenCount; ++i) {
    if (i >= 2 && !kScreens[i - 1].atMenu && !backToMenu(door)) return false;
    if (i > 0) door.settle(100ms);
    const std::size_t mark = door.received().size();
    const Clock::time_point typed = Clock::now();
    door.type(kScreens[i].keys);
    const std::optional<bench::Arrival> a = door.await(kScreens[i].prompt, mark);
    if (!a) {
      std::fprintf(stderr, "door_output: \"%s\" never came\n", kScreens[i].prompt);
      return false;
    }
    f[i].ms.push_back(ms(a->done - (i == 0 ? a->first : typed)));
    f[i].bytes.push_back(static_cast<double>(a->bytes));
    if (i == 0) f[i].startMs.push_back(ms(a->first - forked));
  }
  door.stop();
  return true;
}

void printScreen(const Screen& s, const Figures& f) {
  const double t = bench::quantile(f.ms, 0.5);
  const double bytes = bench::quantile(f.bytes, 0.5);
  std::printf("door_output %-12s %6.0f bytes  median %7.3f ms (min %.3f, max %.3f)  %9.0f bytes/s\n", s.name, bytes, t,
              bench::quantile(f.ms, 0), bench::quantile(f.ms, 1), bytes / t * 1e3);
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::atoi(argv[1]) : 7;
  const long baud = argc > 2 ? std::atol(argv[2]) : 19200;
  Figures f[kScreenCount];
  for (int r = 0; r < runs; ++r)
    if (!oneRun(baud, f)) return 1;
  for (std::size_t i = 0; i < kScreenCount; ++i) printScreen(kScreens[i], f[i]);
  std::printf("door_output start to first byte: median %.1f ms\n", bench::quantile(f[0].startMs, 0.5));

  const double instrMs = bench::quantile(f[0].ms, 0.5);
  const double instrBytes = bench::quantile(f[0].bytes, 0.5);
  std::printf("result: instructions screen, first byte to prompt (median of %d) | %.3f ms, %.0f bytes | <= 5 ms | %s\n",
              runs, instrMs, instrBytes, instrMs <= 5 ? "ok" : "MISSED");
  for (std::size_t i : {std::size_t{0}, std::size_t{2}, std::size_t{3}}) {
    const double t = bench::quantile(f[i].ms, 0.5);
    std::printf("result: output rate, %s (%.0f bytes) | %.0f bytes/s | - | -\n", kScreens[i].name,
                bench::quantile(f[i].bytes, 0.5), bench::quantile(f[i].bytes, 0.5) / t * 1e3);
  }
  return 0;
}
