// Throughput of the telnet filter that sits between a socket and the
// emulated UART: incoming bytes decoded in 4 KiB reads (plain text, and
// text with a negotiation or subnegotiation every 16 bytes), and outgoing
// text escaped (CP437 screen text with byte 255 in it). Prints MB/s of
// input; asserts nothing.
//
//   telnet_filter_bench [MEGABYTES]     default: 256
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "lowio/linux/telnet_filter.h"

namespace {

using lowio::host::TelnetFilter;
using Clock = std::chrono::steady_clock;

constexpr std::size_t kRead = 4096;

std::string pattern(bool negotiation) {
  std::string p;
  for (int i = 0; p.size() < kRead; ++i) {
    p += "Enter 3 numbers: 1" + std::string(1, static_cast<char>('0' + i % 10)) + "5\r\n";
    if (negotiation && i % 2 == 0) p += "\xff\xfd\x1f";                                          // DO NAWS
    if (negotiation && i % 2 == 1) p += std::string("\xff\xfa\x1f\x00\x50\x00\x19\xff\xf0", 9);  // NAWS
  }
  p.resize(kRead);
  return p;
}

// MB/s of input decoded.
double decode(const std::string& read, std::size_t megabytes, std::size_t& kept) {
  TelnetFilter f;
  std::string answers;
  std::string buf(kRead, '\0');
  const std::size_t rounds = megabytes * 1024 * 1024 / kRead;
  const auto start = Clock::now();
  for (std::size_t r = 0; r < rounds; ++r) {
    buf.assign(read);
    kept += f.receive(buf.data(), buf.size(), answers);
  }
  const double s = std::chrono::duration<double>(Clock::now() - start).count();
  return static_cast<double>(rounds * kRead) / s / 1e6;
}

double escape(std::size_t megabytes, std::size_t& sent) {
  std::string text;
  for (int i = 0; text.size() < kRead; ++i)
    text += "\x1b[1;33m\xc9\xcd\xcd\xbb BAKORNA \xff high scores \xba\r\n" + std::to_string(i);
  text.resize(kRead);
  std::string line;
  const std::size_t rounds = megabytes * 1024 * 1024 / kRead;
  const auto start = Clock::now();
  for (std::size_t r = 0; r < rounds; ++r) {
    line.clear();
    TelnetFilter::escape(text, line);
    sent += line.size();
  }
  const double s = std::chrono::duration<double>(Clock::now() - start).count();
  return static_cast<double>(rounds * kRead) / s / 1e6;
}

}  // namespace

int main(int argc, char** argv) {
  const std::size_t mb = argc > 1 ? static_cast<std::size_t>(std::atol(argv[1])) : 256;
  std::size_t sink = 0;
  const double plain = decode(pattern(false), mb, sink);
  const double mixed = decode(pattern(true), mb, sink);
  const double out = escape(mb, sink);
  std::printf("telnet_filter decode, plain text            %8.0f MB/s\n", plain);
  std::printf("telnet_filter decode, negotiation every 16 B %7.0f MB/s\n", mixed);
  std::printf("telnet_filter escape, screen text           %8.0f MB/s\n", out);
  std::printf("result: telnet filter, decode plain / with negotiation / escape | %.0f / %.0f / %.0f MB/s | - | -\n",
              plain, mixed, out);
  return sink == 42 ? 1 : 0;  // keeps the work from being optimised away
}
