// SCRWIPE: creates or empties the high-score file of BAKORNA.
//
// It writes the empty entry ("NO ONE", date "000000", score 0, marker "N")
// into records 1 to 16 of BAKORNA.SCR in the current directory, creating
// the file when it is missing and leaving anything past record 16 as it
// was, reports each record on the console and waits for ENTER. While it
// writes it holds the same whole-file lock as the game's nodes, so a node
// never reads a half-reset table.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

namespace scrwipe {

inline constexpr const char* kPrompt = " THE HIGH SCORE FILE IS NOW RESET!!!       HIT ENTER ? ";

// Resets the file at `path`, then asks for ENTER on `in`/`out`. Failures
// go to `err`. Returns the exit code: 0 done, 1 the file could not be
// opened, locked or written (the prompt is then not shown).
int runScrwipe(const std::string& path, std::istream& in, std::ostream& out, std::ostream& err);

// Exit code for a command line SCRWIPE does not understand.
inline constexpr int kUsageError = 2;

// Handles a command line that is not empty: --help or -h prints the usage
// and --version the version and build, both on `out` with exit code 0; an
// option after them, or any other argument, is refused on `err` with
// kUsageError. Never touches the score file.
int runOptions(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

// True for an answer the prompt accepts: an empty line or a number
// (blanks around it allowed; sign, decimal point and exponent allowed).
bool acceptableAnswer(const std::string& line);

}  // namespace scrwipe
