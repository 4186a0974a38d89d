// A small program that drives the sysop console as the door does, for the
// end-to-end test in a real terminal (console_e2e.sh).
//
// It installs a platform of the system clock, the event loop, video memory
// and the console (the rest are the test fakes), then:
//   row 1       "Console demo ready." through the local console (yellow)
//   row 3       "Hello" in bright yellow on blue (1Eh), a CP437 box at col 11
//   rows 5-9    "Line 1".."Line 5", scrolled up once: "Line 2".."Line 5"
//   row 11      "Your name? " and the sysop's answer (local console line input)
//   row 12      "Name: [answer]"
//   rows 14-22  "#n" and the bytes of each key in hex, one key a row
//   rows 24-25  a status text in black on light grey
// and ends on the key q. SIGTERM, SIGINT and SIGHUP run the exit cleanups
// (the console gives the terminal back) and end the program with 0.
// Without a terminal it writes its start-up line to stderr and ends.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "lowio/hw/fake/fake_platform.h"
#include "lowio/hw/platform.h"
#include "lowio/linux/clock.h"
#include "lowio/linux/console.h"
#include "lowio/linux/event_loop.h"

namespace {

using lowio::hw::VideoMemory;

// Just enough of the exit hooks: the cleanups run on the end signals.
class DemoExitHooks : public lowio::hw::ExitHooks {
 public:
  explicit DemoExitHooks(lowio::host::EventLoop& loop) {
    for (int sig : {SIGTERM, SIGINT, SIGHUP}) loop.onSignal(sig, [this] { end(); });
  }
  void registerCleanup(Cleanup c) override { cleanups_.push_back(c); }
  void removeCleanup(Cleanup c) override { std::erase(cleanups_, c); }
  void setTerminateHandler(TerminateHandler) override {}

 private:
  void end() {
    for (auto it = cleanups_.rbegin(); it != cleanups_.rend(); ++it) (*it)();
    std::exit(0);
  }
  std::vector<Cleanup> cleanups_;
};

void put(VideoMemory& video, int row, int col, const std::string& text, std::uint8_t attr) {
  const std::uint16_t seg = video.displayedSegment();
  std::uint8_t* cells = video.segment(seg);
  const std::size_t at = (static_cast<std::size_t>(row) * VideoMemory::kColumns + col) * 2;
  for (std::size_t i = 0; i < text.size() && col + i < VideoMemory::kColumns; ++i) {
    cells[at + 2 * i] = static_cast<std::uint8_t>(text[i]);
    cells[at + 2 * i + 1] = attr;
  }
  video.markDirty(seg, at, text.size() * 2);
}

void drawScreen(VideoMemory& video) {
  put(video, 2, 0, "Hello", 0x1E);
  put(video, 2, 10, "\xC9\xCD\xBB", 0x0F);  // ╔═╗
  for (int i = 0; i < 5; ++i) put(video, 4 + i, 0, "Line " + std::to_string(i + 1), 0x07);
  video.scrollUp(video.displayedSegment(), 0, 4, 0, 8, 79, 1, 0x07);
  put(video, 23, 0, std::string("Status: console demo").append(60, ' '), 0x70);
  put(video, 24, 0, std::string("Keys: press keys, q quits").append(55, ' '), 0x70);
}

std::string hexBytes(const std::string& key) {
  std::string out;
  char buf[4];
  for (unsigned char b : key) {
    std::snprintf(buf, sizeof buf, "%02X", b);
    if (!out.empty()) out += ' ';
    out += buf;
  }
  return out;
}

void showKeys(lowio::host::Console& console, lowio::host::EventLoop& loop, VideoMemory& video) {
  put(video, 12, 0, "Keys:", 0x07);
  for (int n = 1;; ++n) {
    std::string key = console.readKey();
    while (key.empty()) {
      loop.waitFor(std::chrono::seconds(1));
      key = console.readKey();
    }
    if (key == "q") return;
    const int row = 13 + (n - 1) % 9;
    put(video, row, 0, std::string(40, ' '), 0x07);
    put(video, row, 2, "#" + std::to_string(n) + " " + hexBytes(key), 0x07);
  }
}

}  // namespace

int main() {
  lowio::host::SystemClock clock;
  lowio::host::EventLoop loop(clock);
  VideoMemory video;
  DemoExitHooks exitHooks(loop);
  lowio::hw::fake::FakePlatform fakes;  // Bios, Dos, ports, interrupts, lines
  lowio::host::ConsoleOptions options;
  options.exitHooks = &exitHooks;
  lowio::host::Console console(loop, video, options);

  lowio::hw::Platform p = lowio::hw::platform();
  p.clock = &clock;
  p.wait = &loop;
  p.keyboard = &console;
  p.console = &console;
  p.video = &video;
  p.speaker = &console;
  p.exitHooks = &exitHooks;
  lowio::hw::installPlatform(p);

  console.write("Console demo ready.\r\n", 14);
  if (!console.terminalMode()) return 0;
  drawScreen(video);
  video.setCursor(0, 10, 0);
  console.write("Your name? ", 10);
  const std::string name = console.readLine(20);
  put(video, 11, 0, "Name: [" + name + "]", 0x07);
  showKeys(console, loop, video);
  return 0;
}
