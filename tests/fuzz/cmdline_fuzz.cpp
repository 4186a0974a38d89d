// Feeds arbitrary arguments to the program's option parser and the door
// tail it leaves to the door's command-line parser, as runDoor does. Input:
// the arguments, each ended by a NUL byte (the last one may be unended);
// one argument holding blanks is a whole tail as a BBS passes it.
// Checks that nothing crashes, that an option never reaches the door and a
// door argument is passed on unchanged, and that what the door reads from
// its command line (configuration, kind, DROP=, LINE=, IRQ=, ADDR=&H,
// SOCKET=, TELNET/RAW, PS2, NETWORK, STDIO) reads the same again when
// written out as a plain command line of its own.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "door/kit/program_options.h"
#include "door/session/drop_kinds.h"
#include "door/session/session.h"

namespace {

using door::kit::ProgramAction;

void check(bool ok) {
  if (!ok) __builtin_trap();
}

std::vector<std::string> splitArguments(std::string_view bytes) {
  std::vector<std::string> args;
  while (!bytes.empty()) {
    const auto end = bytes.find('\0');
    args.emplace_back(bytes.substr(0, end));
    bytes = end == std::string_view::npos ? std::string_view{} : bytes.substr(end + 1);
  }
  return args;
}

bool isOption(const std::string& arg) { return arg.starts_with("--") || arg == "-h"; }

void checkOptions(const std::vector<std::string>& args, const door::kit::ProgramOptions& options) {
  // Where the options end: at the first "--", else with the arguments.
  std::size_t optionsEnd = 0;
  while (optionsEnd < args.size() && args[optionsEnd] != "--") ++optionsEnd;
  bool anyOption = false;
  for (std::size_t i = 0; i < optionsEnd; ++i) anyOption = anyOption || isOption(args[i]);

  if (!anyOption) {
    check(options.action == ProgramAction::RunDoor && options.commandArgs.empty());
    std::string tail;
    for (std::size_t i = 0; i < args.size(); ++i) {
      if (i == optionsEnd) continue;
      if (!tail.empty()) tail += ' ';
      tail += args[i];
    }
    check(options.doorTail == tail);
    return;
  }
  check(options.action != ProgramAction::RunDoor);
  if (options.action == ProgramAction::Attach || options.action == ProgramAction::ListNodes) {
    const std::vector<std::string>& own = options.commandArgs;
    check(!own.empty() && own.size() <= args.size() && options.doorTail.empty());
    check(own.front() == (options.action == ProgramAction::Attach ? "--attach" : "--nodes"));
    check(std::equal(own.begin(), own.end(), args.end() - static_cast<std::ptrdiff_t>(own.size())));
  }
  if (options.action == ProgramAction::BadOption) check(!options.problem.empty());
}

bool hasBlank(const std::string& text) { return text.find(' ') != std::string::npos; }

bool sameReading(const door::CommandLine& a, const door::CommandLine& b) {
  return a.configName == b.configName && a.kind == b.kind && a.dropPath == b.dropPath && a.linePath == b.linePath &&
         a.irqToken == b.irqToken && a.addrToken == b.addrToken && a.socket == b.socket && a.telnet == b.telnet &&
         a.ps2 == b.ps2 && a.network == b.network && a.stdio == b.stdio;
}

// The command line written out with one word for everything it asked for.
std::string plainCommandLine(const door::CommandLine& cl) {
  using Telnet = lowio::hw::SerialLines::Telnet;
  std::string out = cl.configName;
  const auto word = [&out](std::string_view w) {
    if (!w.empty()) out.append(" ").append(w);
  };
  if (!cl.dropPath.empty()) word("DROP=" + cl.dropPath);
  if (!cl.linePath.empty()) word("LINE=" + cl.linePath);
  word(cl.irqToken);
  word(cl.addrToken);
  if (cl.socket) word("SOCKET=" + std::to_string(*cl.socket));
  if (cl.telnet != Telnet::Auto) word(cl.telnet == Telnet::On ? "TELNET" : "RAW");
  if (cl.ps2) word("PS2");
  if (cl.network) word("NETWORK");
  if (cl.stdio) word("STDIO");
  word(cl.kind);
  return out;
}

void checkCommandLine(const std::string& tail) {
  const door::CommandLine cl = door::parseCommandLine(tail);
  if (cl.configName.empty()) {
    check(tail.find_first_not_of(' ') == std::string::npos);
    return;
  }
  check(!hasBlank(cl.configName) && !hasBlank(cl.dropPath) && !hasBlank(cl.linePath));
  check(cl.irqToken.empty() || (cl.irqToken.starts_with("IRQ=") && !hasBlank(cl.irqToken)));
  check(cl.addrToken.empty() || (cl.addrToken.starts_with("ADDR=&H") && !hasBlank(cl.addrToken)));
  check(!cl.socket || *cl.socket >= -1);  // -1: a SOCKET= word that names no handle
  check(cl.unused.empty() || (cl.unused.front() != ' ' && cl.unused.back() != ' '));
  bool knownKind = cl.kind.empty();
  for (const door::DropKindRow& row : door::dropKinds()) knownKind = knownKind || (cl.kind == row.bbsType);
  check(knownKind);
  check(sameReading(cl, door::parseCommandLine(plainCommandLine(cl))));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::vector<std::string> args = splitArguments(std::string_view(reinterpret_cast<const char*>(data), size));
  const door::kit::ProgramOptions options = door::kit::parseProgramOptions("bakorna", args);
  checkOptions(args, options);
  checkCommandLine(options.doorTail);
  return 0;
}
