// The door log as the sysop meets it with the local screen on: the real
// bakorna on a pty that is the sysop's terminal, for a local log-on (a
// DOOR.SYS naming COM0:, the only drop file that gives the door the
// terminal it was started on). A message the local screen showed before
// the door gave the terminal back is printed again on standard error
// afterwards (the screen itself is gone by then), and it is in
// bakorna.log.
#include <gtest/gtest.h>

#include <filesystem>

#include "tests/e2e/support/door_run.h"

namespace e2e {
namespace {

TEST(DoorLogE2E, MessageOfTheLocalScreenIsPrintedAfterTheTerminalIsGivenBack) {
  ScratchDir dir{"console-log"};
  prepareDoorDir(dir, "DOOR.SYS");
  dir.write("DOOR.SYS", fileOf(doorSysLines(), "\r\n"));  // COM0:
  PtyProcess::Options o;
  o.argv = {BAKORNA_BIN, "door.cfg"};
  o.workDir = dir.path().string();
  PtyProcess proc(o);
  Terminal term([&proc](auto t) { return proc.read(t); }, true);
  const TypeKeys keys = [&proc](const std::string& k) { proc.write(k); };
  ASSERT_TRUE(passInstructions(term, keys)) << term.screen().text();
  // The BBS's drop file goes away; F8 sends the caller back, and the
  // write-back fails on the local screen.
  std::filesystem::remove(dir / "DOOR.SYS");
  proc.write("\x1b[19~");
  const auto code = proc.waitExit(5000ms);
  ASSERT_TRUE(code.has_value());
  EXPECT_EQ(*code, 0);
  term.pump(100ms);
  const std::string& bytes = term.bytes();
  EXPECT_EQ(crashMarkerIn(bytes), "") << bytes;
  const std::string message = "Could not find ( " + (dir / "DOOR.SYS").string() + " ) to write it back!";
  // After the last switch back from the full-screen mode.
  const std::size_t back = bytes.rfind("\x1b[?1049l");
  ASSERT_NE(back, std::string::npos) << bytes;
  EXPECT_NE(bytes.find(message + "\r\n", back), std::string::npos) << bytes.substr(back);
  EXPECT_NE(dir.read("scores/bakorna.log").find("\" " + message + "\n"), std::string::npos);
}

}  // namespace
}  // namespace e2e
