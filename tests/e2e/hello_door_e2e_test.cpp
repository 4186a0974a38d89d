// hello-door, the example door on the kit, run as a BBS runs it: on a pty
// with DOOR.SYS and STDIO, and as a DOOR32.SYS socket door with its caller
// on a TCP connection; the caller greets, signs and reads the guest book
// and quits; the sysop watches and chats with `hello-door --attach 1`.
//
// The binary is HELLO_DOOR_BIN from the environment when set (a build from
// an installed kit), else the one built in this tree.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <regex>

#include "tests/e2e/support/door_run.h"

namespace e2e {
namespace {

namespace fs = std::filesystem;

std::string helloDoorBin() {
  const char* bin = std::getenv("HELLO_DOOR_BIN");
  return bin != nullptr && *bin != '\0' ? bin : HELLO_DOOR_BIN;
}

// What every test leaves in the guest book: @ codes and a macro that the
// next reader's screen must show, not obey.
const std::string kLine = "Hi from @USER@ @X1F@CLS@ here";

// A BBS's node 1: hello.cfg (drop file, BBS, sysop, the guest-book
// directory book/), the drop file, and a run directory of its own.
struct HelloNode {
  ScratchDir dir{"hello"};
  std::string runDir = (dir / "run").string();

  explicit HelloNode(const std::string& dropName) {
    dir.write("hello.cfg", (dir / dropName).string() + "\r\nThe Test BBS\r\nSam\r\nSysop\r\nbook/\r\n");
    fs::create_directories(dir / "book");
  }
  std::string guestBook() const { return dir.read("book/guestbook.txt"); }
  std::string log() const { return dir.read("book/hello-door.log"); }
};

// DOOR.SYS for Jane Roe on node 1, 30 minutes, ANSI.
std::string doorSys() {
  std::vector<std::string> lines = doorSysLines();
  lines[3] = "1";
  return fileOf(lines, "\r\n");
}

// The caller's visit from the greeting to the goodbye; `enter` is the
// caller's Enter key.
void visitAndQuit(Terminal& term, const TypeKeys& type, const std::string& enter) {
  ASSERT_TRUE(term.waitForText("Hello, Jane Roe!", 15000ms)) << term.screen().text();
  ASSERT_TRUE(term.waitFor([](const VtermScreen& s) {
    return std::regex_search(s.text(), std::regex("You have (29|30) minutes left\\."));
  })) << term.screen().text();
  ASSERT_TRUE(term.waitForText("Your choice:")) << term.screen().text();
  type("l");
  ASSERT_TRUE(term.waitForText("Your line:")) << term.screen().text();
  type(kLine + enter);
  ASSERT_TRUE(term.waitForText("Thank you, your line is in the guest book.")) << term.screen().text();
  type("L");  // once per visit
  ASSERT_TRUE(term.waitForText("You have signed the guest book on this visit already.")) << term.screen().text();
  type("g");
  ASSERT_TRUE(term.waitForText("Jane Roe: " + kLine)) << term.screen().text();
  type("q");
  ASSERT_TRUE(term.waitForText("Leave hello-door now (Y/N)?")) << term.screen().text();
  type("x");  // not an answer: dropped
  type("n");
  ASSERT_TRUE(term.waitFor([](const VtermScreen& s) {
    return s.cursorRow() > 1 && s.row(s.cursorRow()) == "Your choice:";
  })) << term.screen().text();
  type("Q");
  ASSERT_TRUE(term.waitForText("Leave hello-door now (Y/N)?")) << term.screen().text();
  type("y");
  ASSERT_TRUE(term.waitForText("Goodbye, Jane Roe, and come back soon!")) << term.screen().text();
}

// The guest book holds the one line, stamped and signed, as typed.
void guestBookHoldsTheLine(const HelloNode& node) {
  EXPECT_TRUE(
      std::regex_match(node.guestBook(), std::regex("\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d Jane Roe: " + kLine + "\n")))
      << node.guestBook();
  EXPECT_NE(node.log().find("The door closes: the caller left"), std::string::npos) << node.log();
  EXPECT_EQ(crashMarkerIn(node.log()), "") << node.log();
}

TEST(HelloDoorE2E, StdioCallerWithDoorSysSignsReadsAndQuits) {
  HelloNode node("DOOR.SYS");
  node.dir.write("DOOR.SYS", doorSys());
  struct stat before {};
  ASSERT_EQ(stat((node.dir / "DOOR.SYS").c_str(), &before), 0);
  PtyProcess::Options o;
  o.argv = {helloDoorBin(), "hello.cfg", "DOORSYS", "STDIO"};
  o.workDir = node.dir.path().string();
  o.env.push_back("HELLO_DOOR_RUNDIR=" + node.runDir);
  PtyProcess door(o);
  Terminal term([&](auto t) { return door.read(t); }, false);

  // The caller pages the sysop and, at the prompt that takes ENTER alone,
  // types every sysop key: a door of the kit takes no sysop key from the
  // caller's line, so none acts (no chat, no shell, no exit) and ENTER
  // brings the menu back.
  ASSERT_TRUE(term.waitForText("Your choice:", 15000ms)) << term.screen().text();
  door.write("c");
  ASSERT_TRUE(term.waitForText("Press ENTER to go back to the menu.")) << term.screen().text();
  for (const std::string& key : sysopKeys()) door.write(key);
  door.write("\r");
  ASSERT_TRUE(term.waitFor([](const VtermScreen& s) {
    return s.cursorRow() > 1 && s.row(s.cursorRow()) == "Your choice:";
  })) << term.screen().text();
  visitAndQuit(
      term, [&](const std::string& k) { door.write(k); }, "\r");
  const auto code = door.waitExit(15000ms);
  ASSERT_TRUE(code.has_value()) << "the door is still running or was killed";
  EXPECT_EQ(*code, 0);
  term.pump(100ms);
  EXPECT_EQ(crashMarkerIn(term.bytes()), "") << term.bytes();
  // The @ codes reached the reader's terminal as the characters typed: no
  // clear screen, no colour 1F.
  EXPECT_EQ(term.bytes().find("\f"), term.bytes().rfind("\f")) << "cleared more than once";
  EXPECT_EQ(term.bytes().find(";44m"), std::string::npos);
  for (const char* action : kSysopActions) EXPECT_EQ(term.bytes().find(action), std::string::npos) << action;

  // DOOR.SYS written back for the BBS (a new file renamed over the old).
  struct stat after {};
  ASSERT_EQ(stat((node.dir / "DOOR.SYS").c_str(), &after), 0);
  EXPECT_NE(after.st_ino, before.st_ino);
  EXPECT_NE(node.dir.read("DOOR.SYS").find("\r\nJane Roe\r\n"), std::string::npos);
  guestBookHoldsTheLine(node);
  EXPECT_FALSE(fs::exists(node.runDir + "/node1.sock")) << "the node's socket was left behind";
}

// The caller on a socket named by DOOR32.SYS (comm type 2, the handle in
// line 2), the door started without STDIO: stdin is /dev/null. The
// caller's client sends Enter as telnet's CR NUL.
TEST(HelloDoorE2E, Door32SocketCallerSignsReadsAndQuits) {
  constexpr int kSocketFd = 5;
  HelloNode node("door32.sys");
  const std::string door32 =
      "2\n" + std::to_string(kSocketFd) + "\n38400\nThe Test BBS 1.0\n7\nJane Roe\njroe\n30\n30\n1\n1\n";
  node.dir.write("door32.sys", door32);
  LoopbackConnection conn;
  Process::Options o;
  o.argv = {helloDoorBin(), "hello.cfg", "DOOR32"};
  o.workDir = node.dir.path().string();
  o.stderrPath = (node.dir / "stderr.txt").string();
  o.env.push_back("HELLO_DOOR_RUNDIR=" + node.runDir);
  o.inherit = {{conn.accepted, kSocketFd}};
  Process door(o);
  Terminal term(
      [&](std::chrono::milliseconds t) {
        pollfd p{conn.client, POLLIN, 0};
        if (poll(&p, 1, static_cast<int>(t.count())) <= 0) return std::string();
        char buf[4096];
        const long n = recv(conn.client, buf, sizeof buf, MSG_DONTWAIT);
        return n > 0 ? std::string(buf, static_cast<std::size_t>(n)) : std::string();
      },
      false);

  visitAndQuit(
      term, [&](const std::string& k) { writeAll(conn.client, k); }, std::string("\r\0", 2));
  const auto code = door.waitExit(15000ms);
  ASSERT_TRUE(code.has_value()) << "still running or killed by signal " << door.termSignal();
  EXPECT_EQ(*code, 0);
  EXPECT_EQ(term.bytes().find('\xff'), std::string::npos) << "a telnet command reached the caller";
  EXPECT_EQ(node.dir.read("door32.sys"), door32);  // DOOR32.SYS is never written back
  guestBookHoldsTheLine(node);
  EXPECT_NE(node.log().find("Caller's line: socket 5 (DOOR32.SYS comm type 2, handle 5)"), std::string::npos)
      << node.log();
  EXPECT_EQ(crashMarkerIn(node.dir.read("stderr.txt")), "") << node.dir.read("stderr.txt");
}

// The sysop attaches to node 1 while the caller is in the door: the
// caller's screen, the status line with the door's name; the caller pages,
// the sysop answers with F10 and they chat until ESC. A guest book that
// cannot be used is reported and logged, and the visit goes on.
TEST(HelloDoorE2E, SysopAttachesAnswersAPageAndChats) {
  HelloNode node("DOOR.SYS");
  node.dir.write("DOOR.SYS", doorSys());
  fs::create_directories(node.dir / "book" / "guestbook.txt");  // a directory in its place
  PtyProcess::Options o;
  o.argv = {helloDoorBin(), "hello.cfg", "DOORSYS", "STDIO"};
  o.workDir = node.dir.path().string();
  o.env.push_back("HELLO_DOOR_RUNDIR=" + node.runDir);
  PtyProcess door(o);
  Terminal caller([&](auto t) { return door.read(t); }, false);
  ASSERT_TRUE(caller.waitForText("Your choice:", 15000ms)) << caller.screen().text();
  for (int i = 0; i < 250 && !fs::exists(node.runDir + "/node1.sock"); ++i) caller.pump(20ms);

  PtyProcess::Options a;
  a.argv = {helloDoorBin(), "--attach", "1"};
  a.rows = 26;
  a.workDir = node.dir.path().string();
  a.env.push_back("HELLO_DOOR_RUNDIR=" + node.runDir);
  PtyProcess sysop(a);
  Terminal view([&](auto t) { return sysop.read(t); }, true, 26);
  ASSERT_TRUE(view.waitFor(
      [](const VtermScreen& s) {
        return s.contains("Hello, Jane Roe!") && s.contains("Your choice:") &&
               s.row(24).find("Jane Roe") != std::string::npos && s.row(25).find("hello-door 1.0") != std::string::npos;
      },
      10000ms))
      << view.screen().text();

  door.write("c");
  ASSERT_TRUE(caller.waitForText("Paging Sam Sysop...")) << caller.screen().text();
  ASSERT_TRUE(view.waitForText("Press ENTER to go back to the menu.")) << view.screen().text();
  sysop.write("\x1b[21~");  // F10
  ASSERT_TRUE(caller.waitForText("Hello, Jane Roe. This is Sam Sysop.")) << caller.screen().text();
  sysop.write("welcome");
  ASSERT_TRUE(caller.waitForText("welcome")) << caller.screen().text();
  door.write("\rthanks");
  ASSERT_TRUE(view.waitForText("thanks")) << view.screen().text();
  sysop.write("\x1b");
  ASSERT_TRUE(caller.waitForText("Sysop ended chat at")) << caller.screen().text();
  door.write("\r");  // back to the menu

  door.write("g");
  ASSERT_TRUE(caller.waitForText("The guest book cannot be used now (code 75")) << caller.screen().text();
  door.write("l");
  ASSERT_TRUE(caller.waitForText("Your line:")) << caller.screen().text();
  door.write("lost?\r");
  ASSERT_TRUE(view.waitFor([](const VtermScreen& s) {
    return s.text().find("(code 75") != s.text().rfind("(code 75");  // both failures on the sysop's screen
  })) << view.screen().text();
  door.write("qy");
  const auto code = door.waitExit(15000ms);
  ASSERT_TRUE(code.has_value()) << "the door is still running or was killed";
  EXPECT_EQ(*code, 0);
  const auto sysopCode = sysop.waitExit(5000ms);
  ASSERT_TRUE(sysopCode.has_value());
  EXPECT_EQ(*sysopCode, 0);
  const std::string log = node.log();
  EXPECT_NE(log.find("Guest book: open book/guestbook.txt: Is a directory (code 75)"), std::string::npos) << log;
}

}  // namespace
}  // namespace e2e
