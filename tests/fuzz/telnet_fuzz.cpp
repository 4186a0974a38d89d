// Feeds arbitrary bytes from a caller's connection to the telnet filter:
// whole, cut in two where the first byte says, and one byte at a time.
// Checks that every way gives the same data and answers, that data never
// grows, that answers are whole refusals, each option refused at most once
// per direction, and that escaped text comes back unchanged.
#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "lowio/linux/telnet_filter.h"

namespace {

using lowio::host::TelnetFilter;

void check(bool ok) {
  if (!ok) __builtin_trap();
}

struct Decoded {
  std::string data;
  std::string answers;
  bool operator==(const Decoded&) const = default;
};

Decoded feed(const std::vector<std::string>& pieces) {
  TelnetFilter f;
  Decoded d;
  for (std::string piece : pieces) {
    const std::size_t kept = f.receive(piece.data(), piece.size(), d.answers);
    check(kept <= piece.size());
    d.data += piece.substr(0, kept);
  }
  return d;
}

void checkAnswers(const std::string& answers) {
  check(answers.size() % 3 == 0);
  std::set<std::pair<char, char>> seen;
  for (std::size_t i = 0; i < answers.size(); i += 3) {
    check(static_cast<std::uint8_t>(answers[i]) == TelnetFilter::kIac);
    const auto verb = static_cast<std::uint8_t>(answers[i + 1]);
    check(verb == TelnetFilter::kWont || verb == TelnetFilter::kDont);
    check(seen.insert({answers[i + 1], answers[i + 2]}).second);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  const Decoded whole = feed({input});
  check(whole.data.size() <= input.size());
  checkAnswers(whole.answers);
  const std::size_t cut = size == 0 ? 0 : data[0] % (size + 1);
  check(feed({input.substr(0, cut), input.substr(cut)}) == whole);
  std::vector<std::string> single;
  for (char b : input) single.emplace_back(1, b);
  check(feed(single) == whole);

  // The door's own text: escaped and read back, every byte as it was
  // (CR is left out: CR NUL and CR LF fold into CR by design).
  std::string text;
  for (char b : input)
    if (b != '\r') text += b;
  std::string line;
  TelnetFilter::escape(text, line);
  const Decoded back = feed({line});
  check(back.data == text && back.answers.empty());
  return 0;
}
