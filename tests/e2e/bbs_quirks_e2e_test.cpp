// What WWIV and Envy really hand the door, measured under each, and what
// the door makes of it at the sysop's and the caller's boundary:
//   - WWIV's DOOR32.SYS gives the time left in seconds on line 9, beside a
//     52-line door.sys (LF, "COM1" without a colon, the real name on line
//     10) that gives it in minutes: the status line, `--nodes` and the log
//     show minutes;
//   - Envy gives node 1 to the next caller 0.3 s after a hang-up, while the
//     old door there is still ending: each door in turn is attachable with
//     `bakorna --attach 1`;
//   - a BBS leaks its listening socket and the caller's socket into the
//     door: nothing in the door reads, writes, closes or passes them on
//     (the bytes and the connection waiting in them are still there after
//     the door, their flags unchanged, and the sysop's F5 shell has
//     neither).
// Each door is started as the BBS starts it: on a pty of its own, the
// leaked handles at the fd numbers the BBS leaves them at.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <thread>

#include "tests/e2e/support/door_run.h"

namespace e2e {
namespace {

namespace fs = std::filesystem;

const std::string kF5 = "\x1b[15~";
constexpr int kListeningFd = 3, kCallerFd = 4;  // where WWIV leaves them
const std::string kWaiting = "caller bytes the BBS relays";

// The BBS's listening socket with a connection it has not accepted yet,
// and the caller's socket with bytes waiting, as the BBS leaks them (not
// close-on-exec in the door; the test's own copies are, so no other
// program of the test gets them).
struct LeakedSockets {
  int listening = -1;
  int pending = -1;  // the not yet accepted connection's client end
  LoopbackConnection caller;
  int listeningFlags = 0, callerFlags = 0;

  LeakedSockets() {
    listening = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    EXPECT_EQ(bind(listening, reinterpret_cast<sockaddr*>(&addr), len), 0);
    EXPECT_EQ(listen(listening, 4), 0);
    EXPECT_EQ(getsockname(listening, reinterpret_cast<sockaddr*>(&addr), &len), 0);
    pending = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    EXPECT_EQ(connect(pending, reinterpret_cast<sockaddr*>(&addr), len), 0);
    for (int fd : {caller.accepted, caller.client}) fcntl(fd, F_SETFD, FD_CLOEXEC);
    writeAll(caller.client, kWaiting);
    listeningFlags = fcntl(listening, F_GETFL);
    callerFlags = fcntl(caller.accepted, F_GETFL);
  }
  ~LeakedSockets() {
    for (int fd : {listening, pending})
      if (fd >= 0) close(fd);
  }
  LeakedSockets(const LeakedSockets&) = delete;
  LeakedSockets& operator=(const LeakedSockets&) = delete;

  std::vector<std::pair<int, int>> asLeaked() const {
    return {{listening, kListeningFd}, {caller.accepted, kCallerFd}};
  }

  static std::string socketName(int fd) {
    struct stat st {};
    fstat(fd, &st);
    return "socket:[" + std::to_string(st.st_ino) + "]";
  }

  // While the door runs: both open in it as the same sockets, close-on-exec.
  void openInDoor(pid_t pid) const {
    const std::string proc = "/proc/" + std::to_string(pid);
    for (auto [mine, theirs] : asLeaked()) {
      SCOPED_TRACE(theirs);
      std::error_code ec;
      EXPECT_EQ(fs::read_symlink(proc + "/fd/" + std::to_string(theirs), ec).string(), socketName(mine));
      std::ifstream info(proc + "/fdinfo/" + std::to_string(theirs));
      std::string key;
      std::string flags;
      while (info >> key && key != "flags:") {
      }
      info >> flags;
      ASSERT_FALSE(flags.empty());
      EXPECT_NE(std::stoul(flags, nullptr, 8) & O_CLOEXEC, 0u) << "flags " << flags;
    }
  }

  // After the door: the bytes still wait, the connection is still to be
  // accepted, the flags are the BBS's.
  void untouched() const {
    char buf[64] = {};
    const ssize_t n = recv(caller.accepted, buf, sizeof buf, MSG_DONTWAIT | MSG_PEEK);
    EXPECT_EQ(std::string(buf, n > 0 ? static_cast<std::size_t>(n) : 0), kWaiting);
    const int accepted = accept4(listening, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    EXPECT_GE(accepted, 0) << "the waiting connection was taken";
    if (accepted >= 0) close(accepted);
    EXPECT_EQ(fcntl(listening, F_GETFL), listeningFlags);
    EXPECT_EQ(fcntl(caller.accepted, F_GETFL), callerFlags);
    // Still open at the BBS's end: the caller's client sees no hang-up.
    pollfd p{caller.client, POLLIN | POLLRDHUP, 0};
    EXPECT_EQ(poll(&p, 1, 0), 0);
  }
};

// A program run as the sysop does from a terminal of the BBS machine
// (`bakorna --nodes`, `bakorna --attach N`).
struct Sysop {
  std::unique_ptr<PtyProcess> proc;
  std::unique_ptr<Terminal> view;

  Sysop(const ScratchDir& dir, const std::string& runDir, std::vector<std::string> args) {
    PtyProcess::Options o;
    args.insert(args.begin(), BAKORNA_BIN);
    o.argv = args;
    o.rows = 26;
    o.workDir = dir.path().string();
    o.env.push_back("BAKORNA_RUNDIR=" + runDir);
    proc = std::make_unique<PtyProcess>(o);
    view = std::make_unique<Terminal>([this](auto t) { return proc->read(t); }, true, 26);
  }
};

// The line `bakorna --nodes` prints for node `node` (all it printed when
// there is none).
std::string nodesLine(const ScratchDir& dir, const std::string& runDir, int node) {
  Sysop list(dir, runDir, {"--nodes"});
  EXPECT_EQ(list.proc->waitExit(5000ms), 0);
  list.view->pump(100ms);
  const std::string all = list.view->bytes();
  const std::string key = std::string(4, ' ') + std::to_string(node) + " ";
  std::size_t at = 0;
  while (at < all.size()) {
    const std::size_t end = all.find('\n', at);
    const std::string line = all.substr(at, end == std::string::npos ? std::string::npos : end - at);
    if (line.rfind(key, 0) == 0) return line;
    if (end == std::string::npos) break;
    at = end + 1;
  }
  return all;
}

// The number that follows `label` (blanks between), or -1.
int numberAfter(const std::string& text, const std::string& label) {
  const std::size_t at = text.find(label);
  if (at == std::string::npos) return -1;
  std::size_t digits = text.find_first_not_of(' ', at + label.size());
  int n = -1;
  while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9')
    n = (n < 0 ? 0 : n * 10) + (text[digits++] - '0');
  return n;
}

bool socketAppears(const std::string& path, Terminal& caller) {
  for (int i = 0; i < 250; ++i) {
    if (fs::exists(path)) return true;
    caller.pump(20ms);
  }
  return false;
}

// WWIV 5.9, exec mode STDIO, with the door given DOOR32: door32.sys and
// door.sys in the instance's temp directory, both LF; line 9 says 5880
// (98 minutes in seconds), door.sys lines 18 and 19 say 5880 and 98. WWIV
// leaks wwivd's listening socket (fd 3) and the caller's socket (fd 4).
TEST(BbsQuirksE2E, WwivDoor32SecondsAreMinutesOnTheStatusLineNodesAndLog) {
  ScratchDir dir{"wwiv"};
  prepareDoorDir(dir, "unused/door32.sys");
  fs::create_directories(dir / "e/1/temp");
  dir.write("e/1/temp/door32.sys", "0\n4\n38400\nWWIV 5.9.0.3692\n1\nJane Roe\njroe\n30\n5880\n1\n1\n");
  std::vector<std::string> doorSys = doorSysLines();  // Jane Roe, the real name, on line 10
  doorSys[0] = "COM1";
  doorSys[1] = "38400";
  doorSys[3] = "1";
  doorSys[17] = "5880";
  doorSys[18] = "98";
  while (doorSys.size() < 52) doorSys.push_back("0");
  dir.write("e/1/temp/door.sys", fileOf(doorSys, "\n"));
  const std::string runDir = (dir / "run").string();
  LeakedSockets leaked;

  PtyProcess::Options o;
  o.argv = {BAKORNA_BIN, "door.cfg", "DOOR32", "STDIO", "DROP=" + (dir / "e/1/temp/door32.sys").string()};
  o.workDir = dir.path().string();
  o.env.push_back("BAKORNA_RUNDIR=" + runDir);
  o.inherit = leaked.asLeaked();
  PtyProcess door(o);
  Terminal caller([&door](auto t) { return door.read(t); }, false);
  ASSERT_TRUE(caller.waitForText("Hit ENTER to Continue", 10000ms)) << caller.screen().text();
  ASSERT_TRUE(socketAppears(runDir + "/node1.sock", caller));
  leaked.openInDoor(door.pid());

  // 98 minutes (97 once a minute has begun since the start).
  Sysop console(dir, runDir, {"--attach", "1"});
  ASSERT_TRUE(console.view->waitFor(
      [](const VtermScreen& s) { return s.row(24).find("Timeleft :") != std::string::npos; }, 10000ms))
      << console.view->screen().text();
  const int shown = numberAfter(console.view->screen().row(24), "Timeleft :");
  EXPECT_TRUE(shown == 98 || shown == 97) << console.view->screen().row(24);
  const std::string listed = nodesLine(dir, runDir, 1);
  const int left = numberAfter(listed, "Jane Roe");
  EXPECT_TRUE(left == 98 || left == 97) << listed;

  door.hangUp();
  const auto code = door.waitExit(10000ms);
  ASSERT_TRUE(code.has_value());
  EXPECT_EQ(*code, 0);
  const std::string log = dir.read("scores/bakorna.log");
  EXPECT_NE(log.find("from WWIV 5.9.0.3692 read: Jane Roe, 98 minutes"), std::string::npos) << log;
  EXPECT_NE(log.find("DOOR32.SYS line 9 from WWIV read as seconds: 5880 s = 98 minutes; the door.sys beside it "
                     "agrees (98 minutes)"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("handle 4 left alone"), std::string::npos) << log;
  leaked.untouched();
  EXPECT_EQ(crashMarkerIn(caller.bytes() + log), "");
}

// Envy's door entry: a one-line script run as `script NODE` on a pty of
// the BBS (no TERM), the four drop files written into tmp/<node>/ before
// every door; the caller's socket is leaked at fd 4 and the menu script
// at fd 3.
struct EnvyNode {
  const ScratchDir& dir;
  std::string runDir;
  std::unique_ptr<PtyProcess> door;
  std::unique_ptr<Terminal> caller;

  EnvyNode(const ScratchDir& d, const std::string& name, int menuFd, int socketFd) : dir(d) {
    runDir = (dir / "run").string();
    std::vector<std::string> lines = doorSysLines();
    lines[0] = "COM1:";
    lines[1] = "38400";
    lines[3] = "1";
    lines[9] = name;
    while (lines.size() < 52) lines.push_back("0");
    dir.write("tmp/1/door.sys", fileOf(lines, "\r\n"));
    PtyProcess::Options o;
    o.argv = {(dir / "bakorna.sh").string(), "1"};
    o.workDir = dir.path().string();
    o.rows = 24;
    o.env = {"LANG=C.UTF-8", "PATH=/usr/bin:/bin", "BAKORNA_RUNDIR=" + runDir};
    o.inherit = {{menuFd, 3}, {socketFd, 4}};
    door = std::make_unique<PtyProcess>(o);
    caller = std::make_unique<Terminal>([this](auto t) { return door->read(t); }, false, 24);
  }

  // `bakorna --attach 1` shows this door's caller, then detaches.
  void attachShows(const std::string& name) {
    ASSERT_TRUE(caller->waitForText("Hit ENTER to Continue", 10000ms)) << caller->screen().text();
    // This door's own socket (the old door's may still be there).
    const std::string listening = "\"" + name + "\" sysop console: listening on";
    for (int i = 0; i < 250 && dir.read("scores/bakorna.log").find(listening) == std::string::npos; ++i)
      caller->pump(20ms);
    ASSERT_NE(dir.read("scores/bakorna.log").find(listening), std::string::npos) << dir.read("scores/bakorna.log");
    Sysop console(dir, runDir, {"--attach", "1"});
    EXPECT_TRUE(console.view->waitFor(
        [&name](const VtermScreen& s) { return s.row(24).find(name) != std::string::npos; }, 10000ms))
        << console.view->screen().text();
    console.proc->write("\x1d");  // Ctrl-]
    EXPECT_EQ(console.proc->waitExit(5000ms), 0);
  }

  void endsWithZero() {
    const auto code = door->waitExit(10000ms);
    ASSERT_TRUE(code.has_value()) << "still running or killed";
    EXPECT_EQ(*code, 0);
  }
};

// Node 1 is handed on 0.3 s after a hang-up to the next caller's door,
// while the old one is still closing; then to a door that starts while
// the old one still holds the node (held up, and hung up half a second
// later), which waits for it. Each door in turn is the one `bakorna
// --attach 1` reaches, and none logs that it cannot be attached.
TEST(BbsQuirksE2E, EnvyNodeReusedWhileTheOldDoorEndsIsAttachableInTurn) {
  ScratchDir dir{"envy"};
  prepareDoorDir(dir, "unused/door.sys");
  fs::create_directories(dir / "tmp/1");
  dir.write("bakorna.sh", std::string("#!/bin/sh\nexec ") + BAKORNA_BIN + " " + (dir / "door.cfg").string() +
                              " DOORSYS STDIO DROP=" + (dir / "tmp").string() + "/$1/door.sys\n");
  fs::permissions(dir / "bakorna.sh", fs::perms::owner_all);
  dir.write("menu.mnu", "[menu]\n");
  const int menu = open((dir / "menu.mnu").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(menu, 0);
  LoopbackConnection sockets[3];

  EnvyNode first(dir, "Jane Roe", menu, sockets[0].accepted);
  first.attachShows("Jane Roe");
  first.door->hangUp();
  std::this_thread::sleep_for(300ms);
  EnvyNode second(dir, "John Doe", menu, sockets[1].accepted);
  second.attachShows("John Doe");
  first.endsWithZero();

  // The old door held up (stopped) so that the next door finds the node
  // still held; it ends once its caller is gone (the hang-up also lets it
  // go on).
  second.door->signal(SIGSTOP);
  std::this_thread::sleep_for(300ms);
  EnvyNode third(dir, "Ann Smith", menu, sockets[2].accepted);
  std::this_thread::sleep_for(500ms);
  second.door->hangUp();
  second.door->signal(SIGCONT);
  third.attachShows("Ann Smith");
  second.endsWithZero();
  third.door->hangUp();
  third.endsWithZero();
  close(menu);

  const std::string log = dir.read("scores/bakorna.log");
  EXPECT_NE(log.find("node 1 is held by another door"), std::string::npos) << log;
  EXPECT_EQ(log.find("cannot be attached"), std::string::npos) << log;
  EXPECT_FALSE(fs::exists(dir / "run/node1.sock"));
  EXPECT_EQ(crashMarkerIn(log), "");
}

// The sysop's own log-on (DOOR.SYS naming COM0:) on a BBS that leaks its
// listening socket and the caller's socket: the door runs the F5 shell
// as its child, and the shell's fd table holds neither.
TEST(BbsQuirksE2E, LeakedSocketsStayUnreadAndOutOfTheSysopsShell) {
  ScratchDir dir{"leaked"};
  prepareDoorDir(dir, "DOOR.SYS");
  dir.write("DOOR.SYS", fileOf(doorSysLines(), "\r\n"));  // COM0:, node 3, Jane Roe
  LeakedSockets leaked;
  PtyProcess::Options o;
  o.argv = {BAKORNA_BIN, "door.cfg"};
  o.workDir = dir.path().string();
  o.env.push_back("SHELL=/bin/sh");
  o.inherit = leaked.asLeaked();
  PtyProcess door(o);
  Terminal sysop([&door](auto t) { return door.read(t); }, true);
  ASSERT_TRUE(sysop.waitForText("Hit ENTER to Continue", 10000ms)) << sysop.screen().text();
  leaked.openInDoor(door.pid());

  door.write(kF5);
  ASSERT_TRUE(sysop.waitForText("Type EXIT to return to the door.", 10000ms)) << sysop.screen().text();
  const std::size_t from = sysop.bytes().size();
  door.write("ls -l /proc/$$/fd; echo listed-$((40+2))\r");
  ASSERT_TRUE(sysop.waitFor(
      [&](const VtermScreen&) { return sysop.bytes().find("listed-42", from) != std::string::npos; }, 10000ms))
      << sysop.bytes().substr(from);
  const std::string listing = sysop.bytes().substr(from);
  EXPECT_NE(listing.find("/dev/pts/"), std::string::npos) << listing;  // the listing is there
  EXPECT_EQ(listing.find(LeakedSockets::socketName(leaked.listening)), std::string::npos) << listing;
  EXPECT_EQ(listing.find(LeakedSockets::socketName(leaked.caller.accepted)), std::string::npos) << listing;
  EXPECT_EQ(listing.find("socket:["), std::string::npos) << listing;
  door.write("exit\r");
  ASSERT_TRUE(sysop.waitForText("Thank you for waiting!", 10000ms)) << sysop.screen().text();
  leaked.openInDoor(door.pid());

  door.write("\x1b[19~");  // F8
  const auto code = door.waitExit(10000ms);
  ASSERT_TRUE(code.has_value());
  EXPECT_EQ(*code, 0);
  leaked.untouched();
  EXPECT_EQ(crashMarkerIn(sysop.bytes()), "");
}

}  // namespace
}  // namespace e2e
