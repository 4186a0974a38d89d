// BAKORNA's options: which arguments are options, which action they ask
// for, and what is left for the door's command line.
#include "game/program_options.h"

#include <gtest/gtest.h>

#include <sstream>

#include "door/session/drop_kinds.h"

namespace game {
namespace {

struct OptionCase {
  const char* name;
  std::vector<std::string> args;
  ProgramAction action;
  const char* doorTail;
  const char* problem = "";
};

class ProgramOptionsTable : public ::testing::TestWithParam<OptionCase> {};

TEST_P(ProgramOptionsTable, Parses) {
  const OptionCase& c = GetParam();
  const ProgramOptions o = parseProgramOptions(c.args);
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
                   "'--attach' comes first: bakorna --attach [NODE]"}),
    [](const auto& info) { return std::string(info.param.name); });
// clang-format on

// Every keyword of the door's command line and every option is in --help,
// and no line is wider than a terminal.
TEST(ProgramOptions, HelpNamesEveryKeywordWithinEightyColumns) {
  const std::string help = helpText();
  for (const char* word :
       {"STDIO",  "LINE=",  "DROP=", "DOORSYS",   "PCB121",      "PCB122",          "RBBS",    "WILDCAT",
        "DOOR32", "LOCAL",  "IRQ=",  "ADDR=&H",   "PS2",         "NETWORK",         "SOCKET=", "TELNET",
        "RAW",    "--help", "-h,",   "--version", "bakorna.log", "--attach [NODE]", "--nodes", "Ctrl-]"})
    EXPECT_NE(help.find(word), std::string::npos) << word;
  // So is every kind of drop file, those added later too.
  for (const door::DropKindRow& kind : door::dropKinds()) {
    const std::string keyword(kind.keyword);
    if (keyword.empty()) continue;
    EXPECT_TRUE(help.find(keyword + " ") != std::string::npos || help.find(keyword + ",") != std::string::npos)
        << keyword;
  }
  // The Linux BBS form comes first.
  EXPECT_TRUE(help.starts_with("Usage: bakorna CONFIG KIND STDIO")) << help;
  std::istringstream lines(help);
  for (std::string line; std::getline(lines, line);) EXPECT_LE(line.size(), 80u) << line;
  EXPECT_TRUE(help.ends_with("\n"));
}

// The sysop's console commands get their own arguments, whatever they are.
TEST(ProgramOptions, AttachKeepsItsArguments) {
  EXPECT_EQ(parseProgramOptions({"--attach", "3"}).commandArgs, (std::vector<std::string>{"--attach", "3"}));
  EXPECT_EQ(parseProgramOptions({"--nodes", "x"}).commandArgs, (std::vector<std::string>{"--nodes", "x"}));
  EXPECT_TRUE(parseProgramOptions({"--help"}).commandArgs.empty());
}

TEST(ProgramOptions, VersionNamesTheVersionAndTheBuild) {
  const std::string v = versionText();
  EXPECT_TRUE(v.starts_with("bakorna 1.")) << v;
  EXPECT_NE(v.find("\nbuild: "), std::string::npos) << v;
}

}  // namespace
}  // namespace game
