// The sysop's console for a door a BBS started: the real bakorna with the
// caller on a pty (STDIO, DOOR.SYS for node 3), and the sysop in another
// terminal running the real `bakorna --attach 3`, read through libvterm
// (UTF-8, 80x26: the door's 80x25 screen and the console's help line).
// Both use a scratch run directory (BAKORNA_RUNDIR).
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <thread>

#include "tests/e2e/support/door_run.h"

namespace e2e {
namespace {

// The F5 screen save of the node: PW40-node<N>.BSV beside the score file,
// somewhere under the node's directory.
bool screenSaveExists(const std::filesystem::path& dir) {
  for (const auto& e : std::filesystem::recursive_directory_iterator(dir))
    if (e.path().filename().string().rfind("PW40", 0) == 0) return true;
  return false;
}

namespace fs = std::filesystem;

// xterm's function keys, as the sysop's terminal sends them.
const std::string kF5 = "\x1b[15~", kF8 = "\x1b[19~", kF10 = "\x1b[21~";

// The rows of a screen that hold text, from the top down to `rows`.
std::vector<std::string> textLines(const VtermScreen& s, int rows) {
  std::vector<std::string> out;
  for (int r = 1; r <= rows; ++r)
    if (!s.row(r).empty()) out.push_back(s.row(r));
  return out;
}

struct AttachedNode {
  ScratchDir dir{"attach"};
  std::string runDir;
  std::unique_ptr<PtyProcess> door;
  std::unique_ptr<Terminal> caller;
  std::unique_ptr<PtyProcess> sysop;
  std::unique_ptr<Terminal> view;

  AttachedNode() {
    runDir = (dir / "run").string();
    door = std::make_unique<PtyProcess>(stdioDoorSysDoor(dir, runDir));  // node 3, Jane Roe, 30 minutes
    caller = std::make_unique<Terminal>([this](auto t) { return door->read(t); }, false);
  }

  std::string socket() const { return runDir + "/node3.sock"; }

  bool socketAppears() {
    for (int i = 0; i < 250; ++i) {
      if (fs::exists(socket())) return true;
      caller->pump(20ms);
    }
    return false;
  }

  // `bakorna --attach 3` in a terminal of its own, optionally through a
  // wrapper (setpriv) in front.
  void attach(std::vector<std::string> prefix = {}) {
    ASSERT_TRUE(socketAppears()) << "no " << socket();
    PtyProcess::Options o;
    prefix.insert(prefix.end(), {BAKORNA_BIN, "--attach", "3"});
    o.argv = prefix;
    o.rows = 26;
    o.workDir = dir.path().string();
    o.env.push_back("BAKORNA_RUNDIR=" + runDir);
    o.env.push_back("SHELL=/bin/sh");
    sysop = std::make_unique<PtyProcess>(o);
    view = std::make_unique<Terminal>([this](auto t) { return sysop->read(t); }, true, 26);
  }

  void callerTypes(const std::string& keys) { door->write(keys); }
  void sysopTypes(const std::string& keys) { sysop->write(keys); }

  // Waits for text on both screens.
  bool bothSee(const std::string& text) {
    return caller->waitForText(text, 10000ms) && view->waitForText(text, 10000ms);
  }

  void doorEndsWithZero() {
    const auto code = door->waitExit(15000ms);
    ASSERT_TRUE(code.has_value()) << "the door is still running or was killed";
    EXPECT_EQ(*code, 0);
    caller->pump(100ms);
    EXPECT_EQ(crashMarkerIn(caller->bytes()), "") << caller->bytes();
  }
};

TEST(AttachE2E, SysopWatchesChatsAndSendsTheCallerBack) {
  AttachedNode node;
  ASSERT_TRUE(node.caller->waitForText("Hit ENTER to Continue", 10000ms)) << node.caller->screen().text();
  node.attach();
  const VtermScreen& v = node.view->screen();
  // The caller's name on the status line, the instructions box, the help.
  ASSERT_TRUE(node.view->waitFor(
      [](const VtermScreen& s) {
        return s.row(24).find("Jane Roe") != std::string::npos && s.row(25).find("BAKORNA 1.0") != std::string::npos &&
               s.row(26).find("Ctrl-] detaches") != std::string::npos;
      },
      10000ms))
      << v.text();
  EXPECT_TRUE(v.contains("Hit ENTER to Continue"));
  EXPECT_NE(v.row(24).find("(38400) Jane Roe"), std::string::npos) << v.row(24);
  EXPECT_NE(v.row(26).find("Ctrl-] detaches"), std::string::npos) << v.row(26);
  // The instructions' text as the caller's screen has it, line by line.
  EXPECT_EQ(textLines(v, 23), textLines(node.caller->screen(), 25));

  node.sysopTypes(kF10);
  ASSERT_TRUE(node.bothSee("Sysop started chat at")) << v.text();
  ASSERT_TRUE(node.bothSee("Hello, Jane Roe. This is Sam Sysop."));
  node.sysopTypes("how are you");
  ASSERT_TRUE(node.bothSee("how are you")) << node.caller->screen().text();
  node.callerTypes("\rfine thanks");
  ASSERT_TRUE(node.bothSee("fine thanks")) << v.text();
  // On the sysop's screen too, the sysop's text is light green and the
  // caller's light cyan.
  int coloured = 0;
  for (int r = 1; r <= 23; ++r) {
    const std::string row = v.row(r);
    if (const auto at = row.find("how are you"); at != std::string::npos) {
      EXPECT_EQ(v.colourAt(r, static_cast<int>(at) + 1).fg, 10) << row;
      ++coloured;
    }
    if (row.find("fine thanks") == 0) {
      EXPECT_EQ(v.colourAt(r, 1).fg, 14) << row;
      ++coloured;
    }
  }
  EXPECT_EQ(coloured, 2) << v.text();
  node.sysopTypes("\x1b");
  ASSERT_TRUE(node.bothSee("Sysop ended chat at")) << v.text();

  node.sysopTypes(kF8);
  ASSERT_TRUE(node.caller->waitForText("Sysop requested you return to PCBoard...", 10000ms));
  node.doorEndsWithZero();
  // The console shows the last screen, then says the door ended.
  const auto sysopCode = node.sysop->waitExit(5000ms);
  ASSERT_TRUE(sysopCode.has_value());
  EXPECT_EQ(*sysopCode, 0);
  node.view->pump(100ms);
  EXPECT_NE(node.view->bytes().find("Sysop requested you return to PCBoard..."), std::string::npos);
  EXPECT_NE(node.view->bytes().find("Node 3: The door has ended."), std::string::npos);
  EXPECT_FALSE(fs::exists(node.socket())) << "the door's socket was left behind";
  // DOOR.SYS written back for the BBS.
  const std::string drop = node.dir.read("DOOR.SYS");
  EXPECT_NE(drop.find("\r\nJane Roe\r\n"), std::string::npos) << drop;
  EXPECT_NE(drop.find("\r\n 42 \r\n"), std::string::npos) << drop;
}

// The sysop's console goes away (killed): the caller plays on and never
// sees a sign of it; a new console attaches and gets the keyboard.
TEST(AttachE2E, KillingTheConsoleLeavesTheCallerPlaying) {
  AttachedNode node;
  ASSERT_TRUE(node.caller->waitForText("Hit ENTER to Continue", 10000ms));
  node.attach();
  ASSERT_TRUE(node.view->waitForText("Hit ENTER to Continue", 10000ms));
  const std::size_t before = node.caller->bytes().size();
  node.sysop->signal(SIGKILL);
  ASSERT_FALSE(node.sysop->waitExit(5000ms).has_value());  // killed, no exit code

  node.callerTypes("\r");
  ASSERT_TRUE(node.caller->waitForText("Command: V,P,Q:", 10000ms)) << node.caller->screen().text();
  node.callerTypes("V\r");
  ASSERT_TRUE(node.caller->waitForText("DATE      SCORE", 10000ms)) << node.caller->screen().text();
  EXPECT_EQ(node.caller->bytes().find("bakorna", before), std::string::npos) << node.caller->bytes().substr(before);

  // --nodes lists the node with its caller and what it does.
  ScratchDir out{"nodes"};
  Process::Options o;
  o.argv = {BAKORNA_BIN, "--nodes"};
  o.stdoutPath = (out / "list.txt").string();
  o.env.push_back("BAKORNA_RUNDIR=" + node.runDir);
  Process list(o);
  ASSERT_EQ(list.waitExit(5000ms), 0);
  const std::string listing = out.read("list.txt");
  EXPECT_NE(listing.find("Jane Roe"), std::string::npos) << listing;
  EXPECT_NE(listing.find("    3 "), std::string::npos) << listing;
  EXPECT_NE(listing.find("menu"), std::string::npos) << listing;

  node.attach();
  ASSERT_TRUE(node.view->waitForText("DATE      SCORE", 10000ms)) << node.view->screen().text();
  EXPECT_TRUE(
      node.view->waitFor([](const VtermScreen& s) { return s.row(26).find("F10 chat") != std::string::npos; }, 10000ms))
      << "the new console has the keyboard";
  node.door->hangUp();
  node.doorEndsWithZero();
}

// F5: the caller is told to wait, the shell runs in the sysop's terminal,
// and after it the screen is back and the caller is thanked.
TEST(AttachE2E, ShellRunsInTheSysopsTerminal) {
  AttachedNode node;
  ASSERT_TRUE(node.caller->waitForText("Hit ENTER to Continue", 10000ms));
  node.attach();
  ASSERT_TRUE(node.view->waitForText("Hit ENTER to Continue", 10000ms));
  node.sysopTypes(kF5);
  ASSERT_TRUE(node.caller->waitForText("Sysop has exited to DOS, please wait...", 10000ms));
  ASSERT_TRUE(node.view->waitForText("Type EXIT to return to the door.", 10000ms)) << node.view->screen().text();
  EXPECT_TRUE(screenSaveExists(node.dir.path()));
  node.sysopTypes("echo shell-$((6*7)) as $(id -u)\r");
  ASSERT_TRUE(node.view->waitForText("shell-42 as " + std::to_string(geteuid()), 10000ms))
      << node.view->screen().text();
  node.sysopTypes("exit\r");
  ASSERT_TRUE(node.bothSee("Thank you for waiting!")) << node.view->screen().text();
  ASSERT_TRUE(node.view->waitFor([](const VtermScreen& s) { return s.row(24).find("Jane Roe") != std::string::npos; },
                                 10000ms));
  EXPECT_FALSE(screenSaveExists(node.dir.path()));
  node.door->hangUp();
  node.doorEndsWithZero();
}

// The caller hangs up while the sysop is in the shell: the door does not
// wait for the sysop, it ends as on any hang-up (drop file, exit 0, no
// screen save left), and the console says so once the shell is left.
TEST(AttachE2E, CallerHangingUpDuringTheShellEndsTheDoor) {
  AttachedNode node;
  ASSERT_TRUE(node.caller->waitForText("Hit ENTER to Continue", 10000ms));
  node.attach();
  ASSERT_TRUE(node.view->waitForText("Hit ENTER to Continue", 10000ms));
  node.sysopTypes(kF5);
  ASSERT_TRUE(node.view->waitForText("Type EXIT to return to the door.", 10000ms));
  node.door->hangUp();
  node.doorEndsWithZero();
  EXPECT_FALSE(screenSaveExists(node.dir.path()));
  EXPECT_NE(node.dir.read("DOOR.SYS").find("\r\nJane Roe\r\n"), std::string::npos);
  node.sysopTypes("exit\r");
  const auto code = node.sysop->waitExit(5000ms);
  ASSERT_TRUE(code.has_value());
  EXPECT_EQ(*code, 0);
  node.view->pump(100ms);
  EXPECT_NE(node.view->bytes().find("Node 3: The door has ended."), std::string::npos) << node.view->bytes();
}

// Another local user cannot attach: run the console as nobody.
TEST(AttachE2E, AnotherUsersAttachIsRefused) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to run the console as another user (nobody)";
  if (access("/usr/bin/setpriv", X_OK) != 0) GTEST_SKIP() << "setpriv is not installed";
  AttachedNode node;
  ASSERT_TRUE(node.caller->waitForText("Hit ENTER to Continue", 10000ms));
  // The scratch directory must be reachable for nobody to run the binary's
  // arguments there; the run directory stays the door's own.
  chmod(node.dir.path().c_str(), 0755);
  node.attach({"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"});
  const auto code = node.sysop->waitExit(10000ms);
  node.view->pump(100ms);
  if (node.view->bytes().find("Permission denied") != std::string::npos && !code.value_or(0))
    GTEST_SKIP() << "nobody cannot run " << BAKORNA_BIN;
  ASSERT_TRUE(code.has_value()) << node.view->bytes();
  EXPECT_EQ(*code, 1) << node.view->bytes();
  EXPECT_NE(node.view->bytes().find("not to you"), std::string::npos) << node.view->bytes();
  EXPECT_NE(node.view->bytes().find("node 3 cannot be reached"), std::string::npos) << node.view->bytes();
  // The caller never noticed.
  node.callerTypes("\r");
  ASSERT_TRUE(node.caller->waitForText("Command: V,P,Q:", 10000ms));
  node.door->hangUp();
  node.doorEndsWithZero();
}

}  // namespace
}  // namespace e2e
