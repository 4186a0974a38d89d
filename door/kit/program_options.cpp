/*
 * Sorts a door's arguments in one pass: plain ones are joined into doorTail until the first
 * option, which sets the action and returns at once. The kOptions table maps each spelling to its
 * action, and takesArguments marks the actions that also keep raw arguments in commandArgs.
 * Separately, doorNameProblem reports the first rule a name breaks.
 */
#include "door/kit/program_options.h"

#include <array>

namespace door::kit {

namespace {

struct OptionEntry {
  std::string_view name;
  ProgramAction action;
};

// Every option of a door. A new option is one more line here and one more
// action in ProgramAction (and a line in each door's help).
constexpr std::array<OptionEntry, 5> kOptions{{
    {"--help", ProgramAction::ShowHelp},
    {"-h", ProgramAction::ShowHelp},
    {"--version", ProgramAction::ShowVersion},
    {"--attach", ProgramAction::Attach},
    {"--nodes", ProgramAction::ListNodes},
}};

// Options that take the rest of the arguments as their own.
bool takesArguments(ProgramAction action) {
  return action == ProgramAction::Attach || action == ProgramAction::ListNodes;
}

bool isOption(std::string_view arg) { return arg.starts_with("--") || arg == "-h"; }

}  // namespace

ProgramOptions parseProgramOptions(std::string_view doorName, const std::vector<std::string>& args) {
  ProgramOptions options;
  bool optionsEnded = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (!optionsEnded && arg == "--") {
      optionsEnded = true;
      continue;
    }
    // After "--" even options are plain text: "--", "--odd.cfg", "-h" gives the tail "--odd.cfg
    // -h".
    if (optionsEnded || !isOption(arg)) {
      if (!options.doorTail.empty()) options.doorTail += ' ';
      options.doorTail += arg;
      continue;
    }
    for (const OptionEntry& option : kOptions) {
      if (arg != option.name) continue;
      if (takesArguments(option.action)) {
        if (!options.doorTail.empty()) {
          options.action = ProgramAction::BadOption;
          options.problem =
              "'" + arg + "' comes first: " + std::string(doorName) + " " + arg + (arg == "--attach" ? " [NODE]" : "");
          return options;
        }
        // Copying from i keeps the option itself first: "--attach 3" gives {"--attach", "3"}.
        // Nothing after it is parsed here, not even "--help".
        options.commandArgs.assign(args.begin() + static_cast<std::ptrdiff_t>(i), args.end());
      }
      options.action = option.action;
      return options;
    }
    options.action = ProgramAction::BadOption;
    options.problem = "unknown option '" + arg + "'";
    return options;
  }
  return options;
}

std::string doorNameProblem(std::string_view name) {
  if (name.empty()) return "the door has no name";
  if (name.size() > kMaxDoorName) return "a door's name has at most " + std::to_string(kMaxDoorName) + " characters";
  if (name[0] < 'a' || name[0] > 'z') return "a door's name starts with a lower-case letter";
  // Plain range comparisons do not depend on the locale, and they refuse bytes above 0x7F whether
  // char is signed or not.
  for (const char c : name)
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_'))
      return "a door's name holds only lower-case letters, digits, '-' and '_'";
  return "";
}

}  // namespace door::kit
