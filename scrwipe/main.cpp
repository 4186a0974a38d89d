// SCRWIPE: empties (or creates) BAKORNA.SCR in the current directory.
// It takes no arguments; the sysop runs it in the directory that line 5 of
// the door configuration file names.
#include <iostream>

#include "game/score_record.h"
#include "scrwipe/scrwipe.h"

int main() {
  return scrwipe::runScrwipe(std::string(game::kScoreFileName), std::cin, std::cout, std::cerr);
}
