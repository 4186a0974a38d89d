// SCRWIPE: empties (or creates) BAKORNA.SCR in the current directory.
// Run without arguments, it resets the file; the sysop runs it in the
// directory that line 5 of the door configuration file names. --help and
// --version only print; any other argument is refused before the file is
// touched.
#include <iostream>
#include <string>
#include <vector>

#include "game/score_record.h"
#include "scrwipe/scrwipe.h"

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  if (!args.empty()) return scrwipe::runOptions(args, std::cout, std::cerr);
  return scrwipe::runScrwipe(std::string(game::kScoreFileName), std::cin, std::cout, std::cerr);
}
