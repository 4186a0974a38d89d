// The door's command line: configuration file name, then keywords.
#include <algorithm>
#include <charconv>
#include <string_view>

#include "door/session/drop_fields.h"
#include "door/session/drop_kinds.h"
#include "door/session/session.h"

namespace door {

namespace {

// The keyword text in two spellings of equal length: as typed (for LINE=
// paths) and upper-cased (where everything else is looked for).
struct KeywordText {
  std::string typed;
  std::string upper;
};

// Cuts the token that starts with `key` (up to the next blank, or the end)
// out of both spellings, together with the blank that ends it. Returns
// the token as typed; empty when `key` does not occur.
std::string cutToken(KeywordText& k, std::string_view key, bool atWordStart = false) {
  auto at = k.upper.find(key);
  while (atWordStart && at != std::string::npos && at > 0 && k.upper[at - 1] != ' ') at = k.upper.find(key, at + 1);
  if (at == std::string::npos) return {};
  const auto blank = k.upper.find(' ', at);
  const auto end = blank == std::string::npos ? k.upper.size() : blank;
  std::string token = k.typed.substr(at, end - at);
  const auto cut = blank == std::string::npos ? std::string::npos : end - at + 1;
  k.typed.erase(at, cut);
  k.upper.erase(at, cut);
  return token;
}

// Removes the first occurrence of `word` (just its letters); true if found.
bool takeKeyword(std::string& text, std::string_view word) {
  const auto at = text.find(word);
  if (at == std::string::npos) return false;
  text.erase(at, word.size());
  return true;
}

// Removes the first occurrence of `word` standing as a whole word (with
// the blank after it); true if found.
bool takeWholeWord(std::string& text, std::string_view word) {
  for (auto at = text.find(word); at != std::string::npos; at = text.find(word, at + 1)) {
    const auto end = at + word.size();
    if ((at == 0 || text[at - 1] == ' ') && (end == text.size() || text[end] == ' ')) {
      text.erase(at, end < text.size() ? word.size() + 1 : word.size());
      return true;
    }
  }
  return false;
}

// A handle number: digits only, within an int.
std::optional<std::int32_t> handleNumber(std::string_view digits) {
  std::int32_t n = 0;
  const auto r = std::from_chars(digits.data(), digits.data() + digits.size(), n);
  if (digits.empty() || r.ec != std::errc{} || r.ptr != digits.data() + digits.size() || n < 0) return std::nullopt;
  return n;
}

// Takes SOCKET=n, TELNET and RAW where they stand as whole words. A
// SOCKET= word that names no handle ("SOCKET=-1", "SOCKET=abc") still says
// the caller is not on the drop file's port: it is kept as -1, which puts
// the caller on standard input and output.
void takeLineWords(CommandLine& cl, std::string& text) {
  std::string kept;
  std::size_t at = 0;
  while (at < text.size()) {
    const auto end = std::min(text.find(' ', at), text.size());
    const std::string_view word = std::string_view(text).substr(at, end - at);
    bool taken = true;
    if (word == "TELNET") cl.telnet = lowio::hw::SerialLines::Telnet::On;
    else if (word == "RAW") cl.telnet = lowio::hw::SerialLines::Telnet::Off;
    else if (word.starts_with("SOCKET=")) cl.socket = handleNumber(word.substr(7)).value_or(-1);
    else taken = false;
    if (!taken) kept.append(text, at, end - at + (end < text.size() ? 1 : 0));
    at = end + 1;
  }
  text = kept;
}

void applyKeywords(CommandLine& cl) {
  std::string rest = cl.keywords;
  takeLineWords(cl, rest);
  cl.ps2 = takeKeyword(rest, "PS2");
  for (const DropKindRow& kind : dropKinds()) {
    if (kind.keyword.empty()) continue;
    if (kind.wholeWord ? takeWholeWord(rest, kind.keyword) : takeKeyword(rest, kind.keyword)) cl.kind = kind.bbsType;
  }
  cl.network = takeKeyword(rest, "NETWORK");
  cl.stdio = takeKeyword(rest, "STDIO");
  cl.unused = trimBoth(rest);
}

}  // namespace

CommandLine parseCommandLine(std::string_view tail) {
  CommandLine cl;
  const auto start = tail.find_first_not_of(' ');
  if (start == std::string_view::npos) return cl;
  tail.remove_prefix(start);
  const auto blank = tail.find(' ');
  cl.configName = std::string(tail.substr(0, blank));
  KeywordText k;
  if (blank != std::string_view::npos) k.typed = std::string(tail.substr(blank + 1));
  k.upper = upperCase(k.typed);
  // The drop file's path may hold anything (LINE=, IRQ=, keyword letters),
  // so it goes first; "DROP=" counts only where a word starts.
  const std::string drop = cutToken(k, "DROP=", true);
  if (!drop.empty()) cl.dropPath = drop.substr(5);
  // LINE= too counts only where a word starts: an argument a BBS appends
  // ("/x/ONLINE=1") must never name the caller's line.
  const std::string line = cutToken(k, "LINE=", true);
  if (!line.empty()) cl.linePath = line.substr(5);
  cl.irqToken = upperCase(cutToken(k, "IRQ="));
  cl.addrToken = upperCase(cutToken(k, "ADDR=&H"));
  cl.keywords = k.upper;
  applyKeywords(cl);
  return cl;
}

std::string deleteRange(const std::string& text, int a, int b) {
  if (b < a) return text;  // positions a to b hold no character
  const auto len = static_cast<int>(text.size());
  std::string before = a <= 1 ? std::string{} : text.substr(0, static_cast<std::size_t>(std::min(a - 1, len)));
  std::string after = b >= len ? std::string{} : text.substr(static_cast<std::size_t>(std::max(b, 0)));
  return before + after;
}

}  // namespace door
