// The sysop's keys on the real console: bakorna on a pseudo-terminal that
// plays the sysop's screen (read through libvterm), with a caller on a tty
// line (LINE=). The sysop starts a chat with F10 and pastes a long line
// into the terminal at once; every word of it reaches the caller.
#include <gtest/gtest.h>

#include <memory>

#include "tests/e2e/support/door_run.h"

namespace e2e {
namespace {

// Node 1, a caller on COM1 at 38400, CR LF line ends.
std::string doorSysOnCom1() {
  std::vector<std::string> lines = doorSysLines();
  lines[0] = "COM1:";
  lines[1] = "38400";
  lines[3] = "1";
  return fileOf(lines, "\r\n");
}

TEST(SysopPasteE2E, LongLinePastedIntoTheChatReachesTheCallerWhole) {
  ScratchDir dir("paste");
  prepareDoorDir(dir, "DOOR.SYS");
  dir.write("DOOR.SYS", doorSysOnCom1());
  PtyPair line;
  PtyProcess::Options o;
  o.argv = {BAKORNA_BIN, "door.cfg", "DOORSYS", "LINE=" + line.slavePath()};
  o.workDir = dir.path().string();
  PtyProcess sysop(o);
  Terminal sysopScreen([&](auto t) { return sysop.read(t); }, true);
  Terminal caller([&](auto t) { return line.read(t); }, false);
  // The caller's screen, while the sysop's terminal is kept drained.
  auto callerSees = [&](const std::string& text, std::chrono::milliseconds timeout = 10000ms) {
    return caller.waitFor(
        [&](const VtermScreen& s) {
          sysopScreen.pump(0ms);
          return s.contains(text);
        },
        timeout);
  };
  const TypeKeys callerKeys = [&](const std::string& k) { line.write(k); };

  ASSERT_TRUE(callerSees("Hit ENTER to Continue")) << caller.screen().text();
  line.releaseSlave();
  callerKeys("\r");
  ASSERT_TRUE(callerSees("Command: V,P,Q:")) << caller.screen().text();
  sysop.write("\x1b[21~");  // F10
  ASSERT_TRUE(callerSees("Sysop started chat")) << caller.screen().text();
  ASSERT_TRUE(callerSees("Hello, ")) << caller.screen().text();

  std::string paste;
  for (int i = 1; i <= 50; ++i) paste += "w" + std::to_string(100 + i) + " ";
  sysop.write(paste);
  ASSERT_TRUE(callerSees("w150")) << caller.screen().text();
  caller.pump(200ms);
  for (int i = 1; i <= 50; ++i)
    EXPECT_TRUE(caller.screen().contains("w" + std::to_string(100 + i))) << i << "\n" << caller.screen().text();

  sysop.write("\x1b");  // ESC ends the chat
  ASSERT_TRUE(callerSees("Sysop ended chat")) << caller.screen().text();
  sysop.signal(SIGTERM);
  const auto code = sysop.waitExit(10000ms);
  EXPECT_EQ(code, std::optional<int>(0));
}

}  // namespace
}  // namespace e2e
