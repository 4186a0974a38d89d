// A door's options: which arguments are options, which action they ask
// for, what is left for the door's command line, and which door names
// are accepted.
#include "door/kit/program_options.h"

#include <gtest/gtest.h>

namespace door::kit {
namespace {

struct OptionCase {
  const char* name;
  std::vector<std::string> args;
  ProgramAction action;
  const char* doorTail;
  const char* problem = "";
  const char* door = "bakorna";
};

class ProgramOptionsTable : public ::testing::TestWithParam<OptionCase> {};

TEST_P(ProgramOptionsTable, Parses) {
  const OptionCase& c = GetParam();
  const ProgramOptions o = parseProgramOptions(c.door, c.args);
  EXPECT_EQ(o.action, c.action);
  EXPECT_EQ(o.doorTail, c.doorTail);
  EXPECT_EQ(o.problem, c.problem);
}

using A = ProgramAction;

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Options, ProgramOptionsTable,
    ::testing::Values(
        OptionCase{"NoArguments", {}, A::RunDoor, ""},
        OptionCase{"DoorLine", {"node1.cfg", "DOORSYS", "STDIO", "DROP=/bbs/node1/DOOR.SYS"}, A::RunDoor,
                   "node1.cfg DOORSYS STDIO DROP=/bbs/node1/DOOR.SYS"},
        OptionCase{"Help", {"--help"}, A::ShowHelp, ""},
        OptionCase{"ShortHelp", {"-h"}, A::ShowHelp, ""},
        OptionCase{"Version", {"--version"}, A::ShowVersion, ""},
        OptionCase{"HelpAfterTheConfiguration", {"node1.cfg", "LOCAL", "--help"}, A::ShowHelp, "node1.cfg LOCAL"},
        OptionCase{"FirstOptionDecides", {"--version", "--help"}, A::ShowVersion, ""},
        OptionCase{"Unknown", {"--x"}, A::BadOption, "", "unknown option '--x'"},
        OptionCase{"UnknownBeforeHelp", {"--verbose", "--help"}, A::BadOption, "", "unknown option '--verbose'"},
        OptionCase{"OptionsAreCaseSensitive", {"--HELP"}, A::BadOption, "", "unknown option '--HELP'"},
        OptionCase{"UnknownAfterKeywords", {"node1.cfg", "DOORSYS", "--stdio"}, A::BadOption, "node1.cfg DOORSYS",
                   "unknown option '--stdio'"},
        // A single dash other than -h is left to the door (a file name).
        OptionCase{"SingleDash", {"-node.cfg", "LOCAL"}, A::RunDoor, "-node.cfg LOCAL"},
        OptionCase{"DoubleDashEndsOptions", {"--", "--odd.cfg", "-h", "LOCAL"}, A::RunDoor, "--odd.cfg -h LOCAL"},
        OptionCase{"DoubleDashAlone", {"--"}, A::RunDoor, ""},
        OptionCase{"Attach", {"--attach", "3"}, A::Attach, ""},
        OptionCase{"AttachTakesTheRest", {"--attach", "--help"}, A::Attach, ""},
        OptionCase{"Nodes", {"--nodes"}, A::ListNodes, ""},
        OptionCase{"AttachAfterTheConfiguration", {"node1.cfg", "--attach"}, A::BadOption, "node1.cfg",
                   "'--attach' comes first: bakorna --attach [NODE]"},
        // The door's own name in the message that names a command.
        OptionCase{"NodesAfterTheConfigurationOfAnotherDoor", {"node1.cfg", "--nodes"}, A::BadOption, "node1.cfg",
                   "'--nodes' comes first: hello-door --nodes", "hello-door"}),
    [](const auto& info) { return std::string(info.param.name); });
// clang-format on

// The sysop's console commands get their own arguments, whatever they are.
TEST(ProgramOptions, AttachKeepsItsArguments) {
  EXPECT_EQ(parseProgramOptions("bakorna", {"--attach", "3"}).commandArgs, (std::vector<std::string>{"--attach", "3"}));
  EXPECT_EQ(parseProgramOptions("bakorna", {"--nodes", "x"}).commandArgs, (std::vector<std::string>{"--nodes", "x"}));
  EXPECT_TRUE(parseProgramOptions("bakorna", {"--help"}).commandArgs.empty());
}

// A name becomes file, directory and variable names: anything that could
// step out of a directory, hide in a listing or clash in case is refused.
TEST(DoorName, OnlyPlainLowerCaseNames) {
  for (const char* good : {"bakorna", "hello-door", "kit_test_door", "a", "x9", "abcdefghijklmnopqrstuvwxyz012345"})
    EXPECT_EQ(doorNameProblem(good), "") << good;
  for (const char* bad : {"", "Bakorna", "9lives", "-door", "_door", "a/b", "..", "a.b", "door name", "door\n",
                          "abcdefghijklmnopqrstuvwxyz0123456", "caf\xc3\xa9"})
    EXPECT_NE(doorNameProblem(bad), "") << bad;
}

}  // namespace
}  // namespace door::kit
