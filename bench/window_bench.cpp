// Throughput of windowWrite with no display attached: plain text (lines of
// words with CR LF, so the window scrolls all the time) and ANSI-dense text
// (colour changes every few characters, cursor positioning, line erases),
// written into the door's main window as the door lays it out. Prints
// MB/s of processor time used (so a busy machine does not skew the
// figure); asserts nothing.
#include <algorithm>
#include <cstdio>
#include <ctime>
#include <random>
#include <string>
#include <string_view>

#include "lowio/hw/fake/fake_platform.h"
#include "lowio/video/window.h"

namespace {

constexpr std::size_t kTextBytes = 32u << 20;

std::string word(std::mt19937& rng) {
  std::uniform_int_distribution<int> len(1, 9), letter('a', 'z');
  std::string w(static_cast<std::size_t>(len(rng)), ' ');
  for (char& c : w) c = static_cast<char>(letter(rng));
  return w;
}

std::string plainText(std::mt19937& rng) {
  std::uniform_int_distribution<int> lineLength(20, 79);
  std::string text;
  while (text.size() < kTextBytes) {
    std::string line;
    const std::size_t target = static_cast<std::size_t>(lineLength(rng));
    while (line.size() < target) line += word(rng) + ' ';
    text += line.substr(0, target) + "\r\n";
  }
  return text;
}

std::string ansiText(std::mt19937& rng) {
  std::uniform_int_distribution<int> pick(0, 9), colour(0, 7), row(1, 23), col(1, 80);
  std::string text;
  while (text.size() < kTextBytes) {
    switch (pick(rng)) {
      case 0: text += "\x1b[" + std::to_string(row(rng)) + ";" + std::to_string(col(rng)) + "H"; break;
      case 1: text += "\x1b[K"; break;
      case 2: text += "\r\n"; break;
      case 3:
        text += "\x1b[1;" + std::to_string(30 + colour(rng)) + ";" + std::to_string(40 + colour(rng)) + "m";
        break;
      case 4: text += "\x1b[0m"; break;
      case 5: text += "\x1b[" + std::to_string(colour(rng) + 1) + "C"; break;
      default: text += "\x1b[" + std::to_string(30 + colour(rng)) + "m" + word(rng); break;
    }
  }
  return text;
}

// Writes `text` in pieces of `piece` bytes; returns MB/s.
double measure(std::string_view text, std::size_t piece) {
  lowio::windowResetAll();
  lowio::windowDefine(1, 0, 1, 1, 23, 80);
  lowio::windowDefine(2, 0, 24, 1, 25, 80);
  lowio::windowEnableAnsi(1);
  const std::clock_t start = std::clock();
  for (std::size_t at = 0; at < text.size(); at += piece) lowio::windowWrite(1, text.substr(at, piece));
  const double seconds = static_cast<double>(std::clock() - start) / CLOCKS_PER_SEC;
  return static_cast<double>(text.size()) / std::max(seconds, 1e-9) / 1e6;
}

void report(const char* kind, const std::string& text) {
  double best = 0;
  for (int run = 0; run < 3; ++run) best = std::max(best, measure(text, 4096));
  const double oneByte = measure(std::string_view(text).substr(0, text.size() / 8), 1);
  std::printf("window_bench %-5s %8.1f MB/s in 4096-byte writes, %7.1f MB/s one byte per write\n", kind, best, oneByte);
}

}  // namespace

int main() {
  lowio::hw::fake::FakePlatform hw;
  std::mt19937 rng(1216);
  report("plain", plainText(rng));
  report("ansi", ansiText(rng));
  return 0;
}
