// Many callers at once, each on a real bakorna started as a Linux BBS
// starts it (DOOR.SYS, STDIO, the caller on a pty), for the tests and the
// benchmark of nodes on several machines sharing one score directory.
//
// Every caller gets a node directory of its own (door.cfg naming the score
// directory it is given, DOOR.SYS with its name and node number). Callers
// play one at a time (a won round each, so each has points to save) and
// then leave together: Q pressed for all of them in one sweep, ENTER as
// soon as each one's high-score list arrives, done at the game's goodbye.
// One poll over every caller's pty serves them all, so no caller waits on
// another's screen.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "tests/e2e/support/door_run.h"

namespace dfs {

struct Caller {
  std::string name;
  int node = 0;
  std::filesystem::path scoreDir;
  int points = 0;  // of the round won
  std::unique_ptr<e2e::PtyProcess> door;
  std::unique_ptr<e2e::Terminal> term;

  // How leaving went.
  bool thanked = false;      // the goodbye came: the score is saved
  bool problem = false;      // "PROBLEM!!!!" came
  bool toldSaved = false;    // the error screen says the score was saved
  std::string errorLine;     // "We got an error code of: NN", trimmed
  double leaveSeconds = -1;  // Q to "Thank you"
};

class Callers {
 public:
  // `door`: the bakorna to run (another build, for a before-and-after).
  explicit Callers(const std::filesystem::path& workDir, std::string door = BAKORNA_BIN)
      : workDir_(workDir), door_(std::move(door)) {}

  // Starts a door for a caller named `name` whose score directory (line 5)
  // is `scoreDir`.
  Caller& start(const std::string& name, const std::filesystem::path& scoreDir);
  // Passes the instructions and wins a round; "" or what went wrong.
  static std::string play(Caller& c);
  // Q for every one of `which` at once; each answers its list and ends at
  // the goodbye or an error screen (or after `timeout`).
  // `onDone` (if given) runs each time another caller is done, with the
  // number done so far.
  static void leaveTogether(const std::vector<Caller*>& which, std::chrono::seconds timeout = std::chrono::seconds(60),
                            const std::function<void(int)>& onDone = {});
  // "" when every door ended with 0 and nothing crashed.
  std::string endAll();

  std::vector<std::unique_ptr<Caller>>& all() { return callers_; }

 private:
  std::filesystem::path workDir_;
  std::string door_;
  std::vector<std::unique_ptr<Caller>> callers_;
};

// Records 1 to 15 of a score file: name (trailing blanks removed) to the
// sum of its scores, empty entries left out. "" in `problem` unless the
// file is short, out of order or holds a damaged record.
std::map<std::string, long> tableOf(const std::string& bytes, std::string& problem);

// Median and worst of some times.
struct Spread {
  double median = 0;
  double worst = 0;
};
Spread spreadOf(std::vector<double> values);

}  // namespace dfs
