// Helpers shared by the end-to-end tests of the real door: a scratch
// directory with a configuration file and a reset score file, a terminal
// that pumps a program's output into libvterm until a condition holds, and
// a player that solves a round from the clues on the screen.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "tests/e2e/support/pty_process.h"
#include "tests/e2e/support/vterm_screen.h"

namespace e2e {

using namespace std::chrono_literals;

// A fresh directory under the system temp dir, removed at the end.
class ScratchDir {
 public:
  explicit ScratchDir(const std::string& tag);
  ~ScratchDir();
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }
  void write(const std::string& name, const std::string& bytes) const;
  std::string read(const std::string& name) const;

 private:
  std::filesystem::path path_;
};

// Writes door.cfg (drop-file path, BBS, sysop names, score dir "scores/")
// and makes scores/BAKORNA.SCR with the real scrwipe.
void prepareDoorDir(const ScratchDir& dir, const std::string& dropFileName);

// Pumps bytes from `read` into a screen until `done` holds or time runs out.
class Terminal {
 public:
  Terminal(std::function<std::string(std::chrono::milliseconds)> read, bool utf8);
  bool waitFor(const std::function<bool(const VtermScreen&)>& done,
               std::chrono::milliseconds timeout = 5000ms);
  bool waitForText(const std::string& text, std::chrono::milliseconds timeout = 5000ms);
  const VtermScreen& screen() const { return screen_; }
  // Every byte received so far.
  const std::string& bytes() const { return bytes_; }
  void pump(std::chrono::milliseconds timeout = 20ms);

 private:
  std::function<std::string(std::chrono::milliseconds)> read_;
  VtermScreen screen_;
  std::string bytes_;
};

// Plays one round of BAKORNA from the clues on the screen, typing guesses
// with `type`. Returns the round score shown on a win, or -1 on a loss.
int playRoundBySolving(Terminal& term, const std::function<void(const std::string&)>& type);

}  // namespace e2e
