// The sysop's keys through an attached console: the real bakorna started
// by a BBS with the caller on a pty (STDIO, DOOR.SYS for node 3), and the
// sysop in another terminal running the real `bakorna --attach 3` (read
// through libvterm). The sysop starts a chat with F10 and pastes a long
// text into the console's terminal at once; every character of it reaches
// the caller, in order.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <sstream>

#include "tests/e2e/support/door_run.h"

namespace e2e {
namespace {

// The words of the caller's screen from the first row holding `from` on.
std::vector<std::string> wordsFrom(const VtermScreen& s, const std::string& from) {
  std::vector<std::string> words;
  bool started = false;
  for (int r = 1; r <= 25; ++r) {
    const std::string row = s.row(r);
    if (!started && row.find(from) == std::string::npos) continue;
    started = true;
    std::istringstream in(row);
    for (std::string w; in >> w;) words.push_back(w);
  }
  return words;
}

TEST(SysopPasteE2E, TextPastedIntoTheAttachedConsoleReachesTheCallerWhole) {
  ScratchDir dir("paste");
  const std::string runDir = (dir / "run").string();
  PtyProcess door(stdioDoorSysDoor(dir, runDir));  // node 3, Jane Roe
  Terminal caller([&](auto t) { return door.read(t); }, false);
  ASSERT_TRUE(caller.waitForText("Hit ENTER to Continue", 10000ms)) << caller.screen().text();
  door.write("\r");
  ASSERT_TRUE(caller.waitForText("Command: V,P,Q:", 10000ms)) << caller.screen().text();
  ASSERT_TRUE(std::filesystem::exists(runDir + "/node3.sock"));

  PtyProcess::Options a;
  a.argv = {BAKORNA_BIN, "--attach", "3"};
  a.rows = 26;
  a.workDir = dir.path().string();
  a.env.push_back("BAKORNA_RUNDIR=" + runDir);
  PtyProcess sysop(a);
  Terminal view([&](auto t) { return sysop.read(t); }, true, 26);
  ASSERT_TRUE(
      view.waitFor([](const VtermScreen& s) { return s.row(26).find("F10 chat") != std::string::npos; }, 10000ms))
      << view.screen().text();
  // The caller's screen, while the sysop's terminal is kept drained.
  auto callerSees = [&](const std::string& text) {
    return caller.waitFor(
        [&](const VtermScreen& s) {
          view.pump(0ms);
          return s.contains(text);
        },
        15000ms);
  };

  sysop.write("\x1b[21~");  // F10
  ASSERT_TRUE(callerSees("Hello, Jane Roe. This is Sam Sysop.")) << caller.screen().text();

  // 400 characters in one write, as a terminal pastes them.
  std::string paste;
  std::vector<std::string> expected = {"Hello,", "Jane", "Roe.", "This", "is", "Sam", "Sysop."};
  for (int i = 1; i <= 80; ++i) {
    const std::string word = "p" + std::to_string(1000 + i).substr(1);
    paste += word + " ";
    expected.push_back(word);
  }
  ASSERT_EQ(paste.size(), 400u);
  sysop.write(paste);
  ASSERT_TRUE(callerSees("p080")) << caller.screen().text();
  caller.pump(300ms);
  EXPECT_EQ(wordsFrom(caller.screen(), "Hello, Jane Roe."), expected) << caller.screen().text();

  sysop.write("\x1b");  // ESC ends the chat
  ASSERT_TRUE(callerSees("Sysop ended chat")) << caller.screen().text();
  door.hangUp();
  EXPECT_EQ(door.waitExit(10000ms), std::optional<int>(0));
  EXPECT_EQ(sysop.waitExit(5000ms), std::optional<int>(0));
}

}  // namespace
}  // namespace e2e
