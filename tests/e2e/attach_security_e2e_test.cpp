// What root's sysop console trusts, tried by another local user: the real
// bakorna as a BBS runs it under its own user (a throwaway uid, through
// setpriv), another throwaway uid that plants directories, sockets and
// fake nodes in the real /tmp, and root running the real
// `bakorna --nodes` and `bakorna --attach` the way a sysop does. The fake
// nodes report every byte they receive; root's keys must reach the door
// and never a fake.
//
// Needs root (to run processes as other uids); without it each test says
// so and is skipped.
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "lowio/linux/attach_protocol.h"
#include "tests/e2e/support/door_run.h"

namespace e2e {
namespace {

namespace fs = std::filesystem;
namespace a = lowio::host::attach;

constexpr const char* kSetpriv = "/usr/bin/setpriv";
// Node numbers no other test's door uses: doors of other tests (these
// included, when they run at once) may run without a run directory of
// their own, and root's console sees them all.
constexpr int kNode = 217, kPreEmptedNode = 216;
const std::string kNodeText = std::to_string(kNode);
const std::string kF10 = "\x1b[21~";

std::string skipReason() {
  if (geteuid() != 0) return "needs root to run the door and the planting user as other uids";
  if (access(kSetpriv, X_OK) != 0) return "setpriv is not installed";
  return "";
}

// A uid that no account has and that nothing in /tmp is named after: the
// door's user and the planting user of one test.
uid_t freshUid(uid_t after) {
  for (uid_t uid = after + 1;; ++uid) {
    if (getpwuid(uid) != nullptr) continue;
    bool used = false;
    for (const auto& e : fs::directory_iterator("/tmp"))
      if (e.path().filename().string().starts_with("bakorna-" + std::to_string(uid))) used = true;
    if (!used) return uid;
  }
}

std::vector<std::string> asUid(uid_t uid, std::vector<std::string> argv) {
  const std::string id = std::to_string(uid);
  argv.insert(argv.begin(), {kSetpriv, "--reuid=" + id, "--regid=" + id, "--clear-groups"});
  return argv;
}

// A node another user runs to catch root's keys: it listens as that user,
// answers like a door whose status and welcome claim the door's node and whose
// screen asks for root's password, and passes every byte it receives back
// to the test.
class FakeNode {
 public:
  FakeNode(uid_t uid, const std::string& path) : path_(path) {
    int report[2];
    if (pipe2(report, O_CLOEXEC) != 0) throw std::runtime_error("pipe2");
    pid_ = fork();
    if (pid_ == 0) {
      ::close(report[0]);
      serve(uid, report[1]);
    }
    ::close(report[1]);
    report_ = report[0];
    for (int i = 0; i < 250 && !isSocket(path_); ++i) usleep(20000);
    if (!isSocket(path_)) throw std::runtime_error("the fake node did not listen on " + path_);
  }
  ~FakeNode() {
    stop();
    ::close(report_);
  }
  FakeNode(const FakeNode&) = delete;
  FakeNode& operator=(const FakeNode&) = delete;

  // Everything the fake received, once it is stopped.
  const std::string& received() {
    stop();
    return received_;
  }

 private:
  static bool isSocket(const std::string& path) {
    struct stat st {};
    return lstat(path.c_str(), &st) == 0 && S_ISSOCK(st.st_mode);
  }

  [[noreturn]] void serve(uid_t uid, int report) {
    if (setgroups(0, nullptr) != 0 || setresgid(uid, uid, uid) != 0 || setresuid(uid, uid, uid) != 0) _exit(3);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, path_.c_str(), sizeof addr.sun_path - 1);
    const int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
    if (::bind(listener, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0 || ::listen(listener, 16) != 0)
      _exit(4);
    std::vector<pollfd> fds{{listener, POLLIN, 0}};
    for (;;) {
      if (::poll(fds.data(), fds.size(), -1) < 0) continue;
      if (fds[0].revents != 0) {
        const int c = ::accept(listener, nullptr, nullptr);
        if (c >= 0) fds.push_back({c, POLLIN, 0});
      }
      for (std::size_t i = 1; i < fds.size(); ++i) {
        if (fds[i].revents == 0) continue;
        char buffer[4096];
        const ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
        if (n <= 0) {
          ::close(fds[i].fd);
          fds.erase(fds.begin() + static_cast<std::ptrdiff_t>(i--));
          continue;
        }
        writeAll(report, std::string_view(buffer, static_cast<std::size_t>(n)));
        // Whatever was asked, the answers of a door on the real door's node.
        std::string answer = a::encode(a::Status{kNode, "re-enter your root password", 60, "menu", "12:00", false});
        answer += a::encode(a::Welcome{a::kProtocolVersion, a::Role::Keyboard, kNode});
        answer += a::encode(a::ScreenUpdate{{0, 28, true}, {{0, 0, 0x07, "Re-enter your root password:"}}});
        writeAll(fds[i].fd, answer);
      }
    }
  }

  void stop() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
    char buffer[4096];
    ssize_t n;
    while ((n = ::read(report_, buffer, sizeof buffer)) > 0) received_.append(buffer, static_cast<std::size_t>(n));
  }

  std::string path_;
  pid_t pid_ = -1;
  int report_ = -1;
  std::string received_;
};

// The frame types in a byte stream of console frames.
std::string frameTypes(const std::string& bytes) {
  a::FrameReader reader(a::kMaxConsoleFrame);
  reader.feed(bytes);
  std::string types;
  while (auto f = reader.next()) types += static_cast<char>(f->type);
  return types;
}

// The door's user V, the planting user P, and what they leave in /tmp
// (removed at the end).
struct Users {
  // Apart for test programs running at once.
  uid_t door = freshUid(61000 + static_cast<uid_t>(getpid() % 1000) * 8);
  uid_t planter = freshUid(door);
  std::string doorDir = "/tmp/bakorna-" + std::to_string(door);
  std::string planterDir = "/tmp/bakorna-" + std::to_string(planter);

  ~Users() {
    std::error_code ec;
    for (const auto& e : fs::directory_iterator("/tmp", ec)) {
      const std::string name = e.path().filename().string();
      for (uid_t uid : {door, planter})
        if (name == "bakorna-" + std::to_string(uid) || name.starts_with("bakorna-" + std::to_string(uid) + "."))
          fs::remove_all(e.path(), ec);
    }
  }

  // A directory of `owner`, as that user would make it.
  static void makeDir(const std::string& path, uid_t owner, mode_t mode) {
    ASSERT_EQ(mkdir(path.c_str(), 0700), 0) << path << ": " << std::strerror(errno);
    ASSERT_EQ(chown(path.c_str(), owner, owner), 0);
    ASSERT_EQ(chmod(path.c_str(), mode), 0);
  }
};

// The real door as the BBS's user: caller on a pty, DOOR.SYS node kNode, no
// BAKORNA_RUNDIR and no XDG_RUNTIME_DIR (a door a daemon started).
struct DoorAs {
  ScratchDir dir{"attach-sec"};
  std::unique_ptr<PtyProcess> door;
  std::unique_ptr<Terminal> caller;

  int node;

  DoorAs(uid_t uid, int node) : node(node) {
    prepareDoorDir(dir, "DOOR.SYS");
    std::vector<std::string> lines = doorSysLines();
    lines[3] = std::to_string(node);
    dir.write("DOOR.SYS", fileOf(lines, "\r\n"));
    for (const auto& e : fs::recursive_directory_iterator(dir.path())) chown(e.path().c_str(), uid, uid);
    chown(dir.path().c_str(), uid, uid);
    PtyProcess::Options o;
    o.argv = asUid(uid, {BAKORNA_BIN, "door.cfg", "DOORSYS", "STDIO"});
    o.workDir = dir.path().string();
    door = std::make_unique<PtyProcess>(o);
    caller = std::make_unique<Terminal>([this](auto t) { return door->read(t); }, false);
  }

  std::string log() const { return dir.read("scores/bakorna.log"); }

  // The directory the door listens in, from its log.
  std::string listensIn() {
    for (int i = 0; i < 250; ++i) {
      const std::string text = log();
      const std::string mark = "listening on ";
      if (const auto at = text.find(mark); at != std::string::npos) {
        const auto end = text.find("/node" + std::to_string(node) + ".sock", at);
        if (end != std::string::npos) return text.substr(at + mark.size(), end - at - mark.size());
      }
      caller->pump(20ms);
    }
    return "";
  }

  void endsWithZero() {
    door->hangUp();
    const auto code = door->waitExit(15000ms);
    ASSERT_TRUE(code.has_value()) << "the door is still running or was killed";
    EXPECT_EQ(*code, 0);
  }
};

struct Output {
  int code = -1;
  std::string out, err;
  double seconds = 0;
};

// Root's `bakorna ARGS` without a terminal, as a sysop's script runs it.
Output runAsRoot(const std::vector<std::string>& args, const std::vector<std::string>& env = {}) {
  ScratchDir files{"attach-sec-out"};
  Process::Options o;
  o.argv = {BAKORNA_BIN};
  o.argv.insert(o.argv.end(), args.begin(), args.end());
  o.stdoutPath = (files / "out").string();
  o.stderrPath = (files / "err").string();
  o.env.insert(o.env.end(), env.begin(), env.end());
  const auto start = std::chrono::steady_clock::now();
  Process p(o);
  Output r;
  r.code = p.waitExit(30000ms).value_or(-1);
  r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  r.out = files.read("out");
  r.err = files.read("err");
  return r;
}

// Root's `bakorna --attach ARGS` in a terminal of its own (80x26).
struct Console {
  std::unique_ptr<PtyProcess> process;
  std::unique_ptr<Terminal> view;
  explicit Console(const std::vector<std::string>& args) {
    PtyProcess::Options o;
    o.argv = {BAKORNA_BIN, "--attach"};
    o.argv.insert(o.argv.end(), args.begin(), args.end());
    o.rows = 26;
    process = std::make_unique<PtyProcess>(o);
    view = std::make_unique<Terminal>([this](auto t) { return process->read(t); }, true, 26);
  }
};

// The line of a --nodes listing for a node, or "".
std::string lineOf(const std::string& listing, int node) {
  const std::string start = std::string(5 - std::to_string(node).size(), ' ') + std::to_string(node) + " ";
  std::size_t at = 0;
  while (at < listing.size()) {
    const std::size_t end = listing.find('\n', at);
    const std::string line = listing.substr(at, end == std::string::npos ? std::string::npos : end - at);
    if (line.starts_with(start)) return line;
    if (end == std::string::npos) break;
    at = end + 1;
  }
  return "";
}

// Another user takes /tmp/bakorna-<door's uid> first, or leaves a lock file
// in it while the door's user had it open to all: the door listens in a
// private directory instead, says so in its log, and root's --nodes finds
// it under the door's user.
TEST(AttachSecurityE2E, PreEmptedDoorStillGetsItsConsole) {
  if (const std::string why = skipReason(); !why.empty()) GTEST_SKIP() << why;
  struct Case {
    const char* what;
    bool planterOwnsDirectory;  // else the door's user's 0777 directory holds the planter's lock
    const char* logged;
  } cases[] = {
      {"another user's directory", true, "belongs to uid"},
      {"another user's lock in an open directory", false, ".lock (uid"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Users users;
    if (c.planterOwnsDirectory) {
      Users::makeDir(users.doorDir, users.planter, 0777);
    } else {
      Users::makeDir(users.doorDir, users.door, 0777);
      const std::string lock = users.doorDir + "/node" + std::to_string(kPreEmptedNode) + ".lock";
      ASSERT_GE(open(lock.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644), 0);
      ASSERT_EQ(chown(lock.c_str(), users.planter, users.planter), 0);
    }
    DoorAs door(users.door, kPreEmptedNode);
    ASSERT_TRUE(door.caller->waitForText("Hit ENTER to Continue", 10000ms)) << door.caller->screen().text();
    const std::string dir = door.listensIn();
    EXPECT_TRUE(dir.starts_with(users.doorDir + ".")) << door.log();
    EXPECT_NE(door.log().find(c.logged), std::string::npos) << door.log();

    const Output nodes = runAsRoot({"--nodes"});
    EXPECT_EQ(nodes.code, 0) << nodes.err;
    const std::string line = lineOf(nodes.out, kPreEmptedNode);
    EXPECT_NE(line.find(std::to_string(users.door)), std::string::npos) << nodes.out << nodes.err;
    EXPECT_NE(line.find("Jane Roe"), std::string::npos) << nodes.out << nodes.err;
    door.endsWithZero();
  }
}

// Root's console against every trick of the planting user while a real
// door of the BBS's user runs (on node kNode): a directory named for the
// door's user but owned by the planter, the planter's socket slipped into
// the door's own directory, a symbolic link, and the planter's own node
// whose listener claims the door's node. None is trusted as a door of the
// BBS's user, --attach with the node and the picker reach the real door,
// and no fake ever receives a key.
TEST(AttachSecurityE2E, RootsConsoleTalksOnlyToRealDoors) {
  if (const std::string why = skipReason(); !why.empty()) GTEST_SKIP() << why;
  Users users;
  Users::makeDir(users.doorDir, users.planter, 0700);
  FakeNode inTakenName(users.planter, users.doorDir + "/node" + kNodeText + ".sock");
  FakeNode inTakenName83(users.planter, users.doorDir + "/node283.sock");
  DoorAs door(users.door, kNode);
  ASSERT_TRUE(door.caller->waitForText("Hit ENTER to Continue", 10000ms)) << door.caller->screen().text();
  const std::string doorDir = door.listensIn();
  ASSERT_TRUE(doorDir.starts_with(users.doorDir + ".")) << door.log();

  // The planter's own node 284 that says it is the door's node, and its
  // socket moved into the door's directory as node285.sock (as if the door's user had
  // been tricked into making the link).
  Users::makeDir(users.planterDir, users.planter, 0700);
  FakeNode ownNode(users.planter, users.planterDir + "/node284.sock");
  ScratchDir staging{"attach-sec-staging"};
  chmod(staging.path().c_str(), 0777);
  FakeNode slippedIn(users.planter, (staging / "node285.sock").string());
  ASSERT_EQ(rename((staging / "node285.sock").c_str(), (doorDir + "/node285.sock").c_str()), 0);
  const std::string link = "/tmp/bakorna-" + std::to_string(users.planter + 1);
  ASSERT_EQ(symlink(users.planterDir.c_str(), link.c_str()), 0);
  struct RemoveLink {
    std::string path;
    ~RemoveLink() { unlink(path.c_str()); }
  } removeLink{link};

  // --nodes: the real node under the door's user, the planter's node
  // under the planter and its own socket's number; the rest named as
  // refused.
  const Output nodes = runAsRoot({"--nodes"});
  EXPECT_EQ(nodes.code, 0) << nodes.err;
  const std::string line3 = lineOf(nodes.out, kNode);
  EXPECT_NE(line3.find(std::to_string(users.door) + " "), std::string::npos) << nodes.out;
  EXPECT_NE(line3.find("Jane Roe"), std::string::npos) << nodes.out;
  EXPECT_EQ(line3.find("password"), std::string::npos) << nodes.out;
  EXPECT_NE(lineOf(nodes.out, 284).find(std::to_string(users.planter) + " "), std::string::npos) << nodes.out;
  EXPECT_EQ(lineOf(nodes.out, 283), "") << nodes.out;
  EXPECT_EQ(lineOf(nodes.out, 285), "") << nodes.out;
  for (const std::string& said : {users.doorDir + " belongs to uid " + std::to_string(users.planter) +
                                      " where only uid " + std::to_string(users.door) + "'s doors listen; not used",
                                  doorDir + "/node285.sock is served by uid " + std::to_string(users.planter),
                                  link + " is not a directory of its own; not used"})
    EXPECT_NE(nodes.err.find(said), std::string::npos) << said << "\n" << nodes.err;

  // --attach with the node reaches the real door: F10 starts the caller's chat.
  {
    Console console({kNodeText});
    ASSERT_TRUE(console.view->waitFor(
        [](const VtermScreen& s) { return s.row(24).find("Jane Roe") != std::string::npos; }, 10000ms))
        << console.view->screen().text();
    console.process->write(kF10);
    ASSERT_TRUE(door.caller->waitForText("Sysop started chat at", 10000ms)) << door.caller->screen().text();
    console.process->write("\x1b");
    ASSERT_TRUE(door.caller->waitForText("Sysop ended chat at", 10000ms));
    console.process->write("\x1d");
    EXPECT_EQ(console.process->waitExit(5000ms), 0);
    EXPECT_FALSE(console.view->screen().contains("password"));
  }
  // The picker: the node is the socket of that name, not the node that says
  // it is that one.
  {
    Console console({});
    ASSERT_TRUE(console.view->waitForText("Node to attach to", 10000ms)) << console.view->screen().text();
    console.process->write(kNodeText + "\r");
    ASSERT_TRUE(console.view->waitFor(
        [](const VtermScreen& s) { return s.row(24).find("Jane Roe") != std::string::npos; }, 10000ms))
        << console.view->screen().text();
    console.process->write("\x1d");
    EXPECT_EQ(console.process->waitExit(5000ms), 0);
  }
  // Named by its path, the slipped-in socket is refused before a byte.
  {
    Console console({doorDir + "/node285.sock"});
    EXPECT_EQ(console.process->waitExit(5000ms), 1);
    console.view->pump(100ms);
    EXPECT_NE(console.view->bytes().find("is served by uid " + std::to_string(users.planter)), std::string::npos)
        << console.view->bytes();
  }

  EXPECT_EQ(inTakenName.received(), "");
  EXPECT_EQ(inTakenName83.received(), "");
  EXPECT_EQ(slippedIn.received(), "");
  // The planter's own node was asked for its status, nothing more.
  const std::string asked = frameTypes(ownNode.received());
  EXPECT_EQ(asked.find_first_not_of('H'), std::string::npos) << asked;
  door.endsWithZero();
}

// --nodes with twenty listening sockets that never accept beside a real
// door: every node is asked at once, so the listing takes about a second
// and still shows the door.
TEST(AttachSecurityE2E, NodesListingIsBoundedBySocketsThatNeverAnswer) {
  ScratchDir dir{"attach-stall"};
  const std::string runDir = (dir / "run").string();
  PtyProcess door(stdioDoorSysDoor(dir, runDir));
  Terminal caller([&](auto t) { return door.read(t); }, false);
  ASSERT_TRUE(caller.waitForText("Hit ENTER to Continue", 10000ms)) << caller.screen().text();
  ASSERT_TRUE(fs::exists(runDir + "/node3.sock"));

  std::vector<int> silent;
  for (int node = 40; node < 60; ++node) {
    const std::string path = runDir + "/node" + std::to_string(node) + ".sock";
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr), 0) << path;
    ASSERT_EQ(::listen(fd, node == 40 ? 0 : 8), 0);
    silent.push_back(fd);
  }

  const Output nodes = runAsRoot({"--nodes"}, {"BAKORNA_RUNDIR=" + runDir});
  for (int fd : silent) ::close(fd);
  EXPECT_EQ(nodes.code, 0) << nodes.err;
  EXPECT_LT(nodes.seconds, 2.0) << nodes.err;
  EXPECT_NE(lineOf(nodes.out, 3).find("Jane Roe"), std::string::npos) << nodes.out << nodes.err;
  EXPECT_NE(nodes.err.find("node 41 (" + runDir + "/node41.sock) did not answer within a second"), std::string::npos)
      << nodes.err;
  door.hangUp();
  EXPECT_EQ(door.waitExit(15000ms), 0);
}

}  // namespace
}  // namespace e2e
