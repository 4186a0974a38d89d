// What the caller and the door see when the attached sysop console goes
// away or the caller hangs up while the sysop is busy: the real bakorna
// started by a BBS (the caller on a pty, or on an inherited socket), and
// the real `bakorna --attach 3` in a terminal of its own (read through
// libvterm); both use a scratch run directory (BAKORNA_RUNDIR).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <filesystem>
#include <memory>

#include "tests/e2e/support/door_run.h"

namespace e2e {
namespace {

namespace fs = std::filesystem;

const std::string kF5 = "\x1b[15~", kF10 = "\x1b[21~";

// `bakorna --attach 3` once the node's socket is there; the help line
// says when it has the keyboard.
struct AttachConsole {
  std::unique_ptr<PtyProcess> proc;
  std::unique_ptr<Terminal> view;

  AttachConsole(const ScratchDir& dir, const std::string& runDir) {
    PtyProcess::Options o;
    o.argv = {BAKORNA_BIN, "--attach", "3"};
    o.rows = 26;
    o.workDir = dir.path().string();
    o.env.push_back("BAKORNA_RUNDIR=" + runDir);
    o.env.push_back("SHELL=/bin/sh");
    proc = std::make_unique<PtyProcess>(o);
    view = std::make_unique<Terminal>([this](auto t) { return proc->read(t); }, true, 26);
  }
  bool hasKeyboard() {
    return view->waitFor([](const VtermScreen& s) { return s.row(26).find("F10 chat") != std::string::npos; }, 10000ms);
  }
};

bool socketAppears(const std::string& path, Terminal& caller) {
  for (int i = 0; i < 250; ++i) {
    if (fs::exists(path)) return true;
    caller.pump(20ms);
  }
  return false;
}

// The console is killed in the middle of a chat, with nobody else to take
// the keyboard: the chat ends as if the sysop had pressed ESC, the caller
// gets the menu back, and the caller's keys are menu keys again, not chat
// text.
TEST(AttachKeysE2E, KilledConsoleEndsTheChat) {
  ScratchDir dir("attach-chat");
  const std::string runDir = (dir / "run").string();
  PtyProcess door(stdioDoorSysDoor(dir, runDir));  // node 3, Jane Roe
  Terminal caller([&](auto t) { return door.read(t); }, false);
  ASSERT_TRUE(caller.waitForText("Hit ENTER to Continue", 10000ms)) << caller.screen().text();
  door.write("\r");
  ASSERT_TRUE(caller.waitForText("Command: V,P,Q:", 10000ms)) << caller.screen().text();
  ASSERT_TRUE(socketAppears(runDir + "/node3.sock", caller));
  AttachConsole sysop(dir, runDir);
  ASSERT_TRUE(sysop.hasKeyboard()) << sysop.view->screen().text();

  sysop.proc->write(kF10);
  ASSERT_TRUE(caller.waitForText("Hello, Jane Roe.", 10000ms)) << caller.screen().text();
  door.write("hi there");
  ASSERT_TRUE(caller.waitForText("hi there", 10000ms)) << caller.screen().text();
  sysop.proc->signal(SIGKILL);

  const std::size_t killedAt = caller.bytes().size();
  ASSERT_TRUE(caller.waitForText("Sysop ended chat at", 5000ms)) << caller.screen().text();
  ASSERT_TRUE(caller.waitFor(
      [&](const VtermScreen&) { return caller.bytes().find("Command: V,P,Q:", killedAt) != std::string::npos; },
      5000ms))
      << caller.bytes().substr(killedAt);
  // The caller's keys are menu keys again: V shows the high scores.
  door.write("V\r");
  ASSERT_TRUE(caller.waitForText("DATE      SCORE", 10000ms)) << caller.screen().text();
  const std::string log = dir.read("scores/bakorna.log");
  EXPECT_NE(log.find("The sysop's console left during the chat; the chat ended"), std::string::npos) << log;

  door.hangUp();
  EXPECT_EQ(door.waitExit(10000ms), std::optional<int>(0));
  caller.pump(100ms);
  EXPECT_EQ(crashMarkerIn(caller.bytes()), "") << caller.bytes();
}

// A socket door: the caller's end of file is the only sign of a hang-up
// (no SIGHUP comes). The caller hangs up while the sysop is in the F5
// shell of the attached console: the door does not wait for the shell, it
// closes at once (exit 0, DOOR.SYS written back, no screen save left), and
// the console hangs its shell up and says the door ended.
TEST(AttachKeysE2E, CallerEndOfFileDuringTheAttachedShellEndsTheDoor) {
  constexpr int kDoorSocketFd = 5;
  ScratchDir dir("attach-eof");
  prepareDoorDir(dir, "DOOR.SYS");
  dir.write("DOOR.SYS", fileOf(doorSysLines(), "\r\n"));
  const std::string runDir = (dir / "run").string();
  LoopbackConnection conn;
  // Only the door gets the connection: the console started later must not
  // hold the caller's end open.
  fcntl(conn.client, F_SETFD, FD_CLOEXEC);
  fcntl(conn.accepted, F_SETFD, FD_CLOEXEC);
  Process::Options o;
  o.argv = {BAKORNA_BIN, "door.cfg", "DOORSYS", "SOCKET=" + std::to_string(kDoorSocketFd), "RAW"};
  o.workDir = dir.path().string();
  o.stderrPath = (dir / "stderr.txt").string();
  o.env.push_back("BAKORNA_RUNDIR=" + runDir);
  o.inherit = {{conn.accepted, kDoorSocketFd}};
  Process door(o);
  Terminal caller(
      [&](std::chrono::milliseconds t) {
        pollfd p{conn.client, POLLIN, 0};
        std::string got;
        if (conn.client < 0 || poll(&p, 1, static_cast<int>(t.count())) <= 0) return got;
        char buf[4096];
        const long n = recv(conn.client, buf, sizeof buf, MSG_DONTWAIT);
        if (n > 0) got.assign(buf, static_cast<std::size_t>(n));
        return got;
      },
      false);
  ASSERT_TRUE(caller.waitForText("Hit ENTER to Continue", 10000ms)) << caller.screen().text();
  ASSERT_TRUE(socketAppears(runDir + "/node3.sock", caller));
  AttachConsole sysop(dir, runDir);
  ASSERT_TRUE(sysop.hasKeyboard()) << sysop.view->screen().text();
  sysop.proc->write(kF5);
  ASSERT_TRUE(sysop.view->waitForText("Type EXIT to return to the door.", 10000ms)) << sysop.view->screen().text();
  ASSERT_TRUE(caller.waitForText("Sysop has exited to DOS, please wait...", 10000ms));
  struct stat before {};
  ASSERT_EQ(stat((dir / "DOOR.SYS").c_str(), &before), 0);

  const auto hungUp = std::chrono::steady_clock::now();
  conn.hangUp();
  const auto code = door.waitExit(5000ms);
  const auto took = std::chrono::steady_clock::now() - hungUp;
  ASSERT_TRUE(code.has_value()) << "the door still waits for the shell\n" << dir.read("scores/bakorna.log");
  EXPECT_EQ(*code, 0);
  // The node is free within a second or so of the hang-up (a sanitizer
  // build is slower).
  EXPECT_LT(took, 2000ms);
  struct stat after {};
  ASSERT_EQ(stat((dir / "DOOR.SYS").c_str(), &after), 0);
  EXPECT_NE(after.st_ino, before.st_ino) << "DOOR.SYS was not written back";
  const std::string drop = dir.read("DOOR.SYS");
  EXPECT_NE(drop.find("\r\nJane Roe\r\n"), std::string::npos) << drop;
  for (const auto& e : fs::recursive_directory_iterator(dir.path()))
    EXPECT_NE(e.path().filename().string().rfind("PW40", 0), 0u) << "screen save left: " << e.path();
  const std::string log = dir.read("scores/bakorna.log");
  EXPECT_NE(log.find("the caller hung up while the sysop was in the shell"), std::string::npos) << log;
  EXPECT_NE(log.find("Carrier Dropped..."), std::string::npos) << log;
  EXPECT_EQ(crashMarkerIn(dir.read("stderr.txt")), "") << dir.read("stderr.txt");

  // The sysop typed nothing: the console ended its shell itself.
  const auto sysopCode = sysop.proc->waitExit(8000ms);
  ASSERT_TRUE(sysopCode.has_value()) << sysop.view->bytes();
  EXPECT_EQ(*sysopCode, 0);
  sysop.view->pump(100ms);
  EXPECT_NE(sysop.view->bytes().find("Node 3: The door has ended."), std::string::npos) << sysop.view->bytes();
}

}  // namespace
}  // namespace e2e
