// BAKORNA's --help and --version texts.
#include "game/program_options.h"

#include <gtest/gtest.h>

#include <sstream>

namespace game {
namespace {

// Every keyword of the door's command line and every option is in --help,
// and no line is wider than a terminal.
TEST(ProgramOptions, HelpNamesEveryKeywordWithinEightyColumns) {
  const std::string help = helpText();
  for (const char* word :
       {"STDIO",  "LINE=",  "DROP=", "DOORSYS",   "PCB121",      "PCB122",          "RBBS",    "WILDCAT",
        "DOOR32", "LOCAL",  "IRQ=",  "ADDR=&H",   "PS2",         "NETWORK",         "SOCKET=", "TELNET",
        "RAW",    "--help", "-h,",   "--version", "bakorna.log", "--attach [NODE]", "--nodes", "Ctrl-]"})
    EXPECT_NE(help.find(word), std::string::npos) << word;
  // The Linux BBS form comes first.
  EXPECT_TRUE(help.starts_with("Usage: bakorna CONFIG KIND STDIO")) << help;
  std::istringstream lines(help);
  for (std::string line; std::getline(lines, line);) EXPECT_LE(line.size(), 80u) << line;
  EXPECT_TRUE(help.ends_with("\n"));
}

TEST(ProgramOptions, VersionNamesTheVersionAndTheBuild) {
  const std::string v = versionText();
  EXPECT_TRUE(v.starts_with("bakorna 1.")) << v;
  EXPECT_NE(v.find("\nbuild: "), std::string::npos) << v;
}

}  // namespace
}  // namespace game
