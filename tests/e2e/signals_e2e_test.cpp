// The real bakorna under signals, started as a Linux BBS starts a native
// door: the caller's line is the door's stdin and stdout (STDIO), and the
// test plays the BBS, which keeps its own handle on that line (the same
// open file description the door gets). From that side it checks the
// description's file status flags and the terminal's settings while the
// door runs and after it, and it sends signals at staged moments: in the
// first moments of the process, while the drop file is written back and
// the process exits, a second one while the door is closing, and every
// kind of signal at a prompt. Every run must end with exit code 0, the
// line as the BBS left it and the drop file whole; only SIGKILL may leave
// the terminal's settings changed, and not even SIGKILL may leave the
// BBS's description non-blocking.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <thread>

#include "tests/e2e/support/door_run.h"

namespace e2e {
namespace {

// A DOOR.SYS as Linux BBS packages write it for a door on standard I/O,
// with LF line ends and the given minutes left.
std::string doorSys(int minutes) {
  std::vector<std::string> lines = doorSysLines();
  lines[17] = std::to_string(minutes * 60);
  lines[18] = std::to_string(minutes);
  return fileOf(lines, "\n");
}

// How the BBS hands the caller's line to the door.
enum class LineKind {
  Pty,     // a pseudo-terminal, also the door's controlling terminal
  Socket,  // one end of a connected socket as stdin and stdout
  Pipes,   // a pipe from the caller and a pipe to the caller
};

std::string kindName(LineKind k) {
  switch (k) {
    case LineKind::Pty: return "Pty";
    case LineKind::Socket: return "Socket";
    case LineKind::Pipes: return "Pipes";
  }
  return "";
}

bool sameTermios(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag && a.c_lflag == b.c_lflag &&
         std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0;
}

// One node of the BBS: a scratch directory with the door's configuration,
// DOOR.SYS and a reset score file, the caller's line, and bakorna started
// on it with "door.cfg DOORSYS STDIO" (stderr to a file).
class BbsNode {
 public:
  struct Options {
    LineKind line = LineKind::Pty;
    int minutes = 30;
    std::string fifo;  // a file of the directory made a FIFO that nobody writes to
  };

  explicit BbsNode(const Options& options) : kind_(options.line) {
    prepareDoorDir(dir_, "DOOR.SYS");
    drop_ = doorSys(options.minutes);
    dir_.write("DOOR.SYS", drop_);
    if (!options.fifo.empty()) {
      std::filesystem::remove(dir_ / options.fifo);
      if (mkfifo((dir_ / options.fifo).c_str(), 0600) != 0) throw std::runtime_error("mkfifo");
    }
    makeLine();
    start();
  }

  ~BbsNode() {
    if (running()) {
      kill(pid_, SIGKILL);
      waitExit(std::chrono::milliseconds(3000));
    }
    for (int fd : {callerIn_, callerOut_, sharedIn_, sharedOut_})
      if (fd >= 0) close(fd);
  }
  BbsNode(const BbsNode&) = delete;
  BbsNode& operator=(const BbsNode&) = delete;

  const ScratchDir& dir() const { return dir_; }
  pid_t pid() const { return pid_; }

  // The caller's side of the line.
  std::string read(std::chrono::milliseconds timeout) {
    std::string out;
    pollfd p{callerIn_, POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(timeout.count())) <= 0) return out;
    char buf[4096];
    for (;;) {
      const ssize_t n = ::read(callerIn_, buf, sizeof buf);
      if (n <= 0) break;
      out.append(buf, static_cast<std::size_t>(n));
    }
    return out;
  }
  void write(const std::string& bytes) { writeAll(callerOut_, bytes); }

  // True when any of the BBS's own descriptions of the line has O_NONBLOCK.
  bool bbsSideNonBlocking() const {
    for (int fd : {sharedIn_, sharedOut_})
      if (fd >= 0 && (fcntl(fd, F_GETFL) & O_NONBLOCK)) return true;
    return false;
  }
  // The terminal's settings as the BBS finds them now equal those before
  // the door (always true for a line that is not a terminal).
  bool ttyAsFound() const {
    if (kind_ != LineKind::Pty) return true;
    termios now{};
    tcgetattr(sharedIn_, &now);
    return sameTermios(now, ttyBefore_);
  }

  void signal(int sig) {
    if (!reaped_) kill(pid_, sig);
  }
  // True once the door catches SIGTERM (its first statement has run).
  bool catchesSigterm() const {
    std::ifstream status("/proc/" + std::to_string(pid_) + "/status");
    std::string line;
    while (std::getline(status, line)) {
      if (line.rfind("SigCgt:", 0) != 0) continue;
      const unsigned long long mask = std::stoull(line.substr(7), nullptr, 16);
      return (mask >> (SIGTERM - 1)) & 1;
    }
    return false;
  }
  bool waitUntilCatching(std::chrono::milliseconds timeout) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (!catchesSigterm()) {
      if (!running() || std::chrono::steady_clock::now() > end) return false;
      std::this_thread::yield();
    }
    return true;
  }

  bool running() {
    if (reaped_) return false;
    if (waitpid(pid_, &status_, WNOHANG) == pid_) reaped_ = true;
    return !reaped_;
  }
  // Drains the caller's side meanwhile, so the door never waits for it.
  std::optional<int> waitExit(std::chrono::milliseconds timeout) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (running()) {
      if (std::chrono::steady_clock::now() >= end) return std::nullopt;
      seen_ += read(std::chrono::milliseconds(10));
    }
    return WIFEXITED(status_) ? std::optional<int>(WEXITSTATUS(status_)) : std::nullopt;
  }
  std::string howItEnded() const {
    if (!reaped_) return "still running";
    if (WIFSIGNALED(status_)) return std::string("killed by signal ") + strsignal(WTERMSIG(status_));
    return "exit code " + std::to_string(WEXITSTATUS(status_));
  }
  std::string stderrText() const { return dir_.read("stderr.txt"); }

  // The drop file is whole: as the BBS wrote it, or rewritten as 31 CR LF
  // lines; and no half-written file is left beside it.
  ::testing::AssertionResult dropFileWhole() const {
    const std::string now = dir_.read("DOOR.SYS");
    for (const auto& entry : std::filesystem::directory_iterator(dir_.path()))
      if (entry.path().filename().string().rfind("DOOR.SYS", 0) == 0 && entry.path().filename() != "DOOR.SYS")
        return ::testing::AssertionFailure() << "left beside the drop file: " << entry.path();
    if (now == drop_) return ::testing::AssertionSuccess();
    std::size_t lines = 0;
    for (std::size_t at = 0; at < now.size(); ++lines) {
      const std::size_t lf = now.find("\r\n", at);
      if (lf == std::string::npos) return ::testing::AssertionFailure() << "not CR LF lines: " << now;
      at = lf + 2;
    }
    if (lines != 31) return ::testing::AssertionFailure() << lines << " lines: " << now;
    return ::testing::AssertionSuccess();
  }
  bool dropFileRewritten() const { return dir_.read("DOOR.SYS") != drop_; }

  // Everything the caller received while waitExit() drained the line.
  const std::string& seen() const { return seen_; }

 private:
  void makeLine() {
    switch (kind_) {
      case LineKind::Pty: {
        int master = -1;
        int slave = -1;
        winsize ws{};
        ws.ws_row = 25;
        ws.ws_col = 80;
        if (openpty(&master, &slave, nullptr, nullptr, &ws) != 0) throw std::runtime_error("openpty");
        callerIn_ = master;
        callerOut_ = dup(master);
        sharedIn_ = slave;
        tcgetattr(slave, &ttyBefore_);
        break;
      }
      case LineKind::Socket: {
        int sv[2];
        if (socketpair(AF_UNIX, SOCK_STREAM, 0, sv) != 0) throw std::runtime_error("socketpair");
        callerIn_ = sv[0];
        callerOut_ = dup(sv[0]);
        sharedIn_ = sv[1];
        break;
      }
      case LineKind::Pipes: {
        int toDoor[2];
        int fromDoor[2];
        if (pipe(toDoor) != 0 || pipe(fromDoor) != 0) throw std::runtime_error("pipe");
        callerOut_ = toDoor[1];
        sharedIn_ = toDoor[0];
        sharedOut_ = fromDoor[1];
        callerIn_ = fromDoor[0];
        break;
      }
    }
    for (int fd : {callerIn_, callerOut_, sharedIn_, sharedOut_})
      if (fd >= 0) fcntl(fd, F_SETFD, FD_CLOEXEC);
    // The caller's side never blocks the test.
    for (int fd : {callerIn_, callerOut_}) fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
  }

  void start() {
    const std::string errPath = (dir_ / "stderr.txt").string();
    const std::string work = dir_.path().string();
    pid_ = fork();
    if (pid_ < 0) throw std::runtime_error("fork");
    if (pid_ == 0) {
      setsid();
      const int in = sharedIn_;
      const int out = sharedOut_ >= 0 ? sharedOut_ : sharedIn_;
      dup2(in, 0);
      dup2(out, 1);
      if (kind_ == LineKind::Pty) ioctl(0, TIOCSCTTY, 0);
      const int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (err >= 0) dup2(err, 2);
      for (int fd = 3; fd < 1024; ++fd) ::close(fd);
      if (chdir(work.c_str()) != 0) _exit(126);
      execProgram({BAKORNA_BIN, "door.cfg", "DOORSYS", "STDIO"},
                  {"TERM=xterm-256color", "LANG=C.UTF-8", "PATH=/usr/bin:/bin"});
    }
  }

  ScratchDir dir_{"signals"};
  LineKind kind_;
  std::string drop_;
  int callerIn_ = -1;   // the caller reads the door's output here
  int callerOut_ = -1;  // and types here
  int sharedIn_ = -1;   // the BBS's own descriptions of the door's stdin
  int sharedOut_ = -1;  // and stdout (-1: the same as stdin)
  termios ttyBefore_{};
  pid_t pid_ = -1;
  bool reaped_ = false;
  int status_ = 0;
  std::string seen_;
};

// The door's screens as the caller sees them.
struct Caller {
  BbsNode& node;
  Terminal term{[this](auto t) { return node.read(t); }, false};
  explicit Caller(BbsNode& n) : node(n) {}
  TypeKeys keys() {
    return [this](const std::string& k) { node.write(k); };
  }
};

// What every run must end with.
void expectEndedCleanly(BbsNode& node, std::chrono::milliseconds timeout, const std::string& what) {
  const auto code = node.waitExit(timeout);
  EXPECT_EQ(code, std::optional<int>(0)) << what << ": " << node.howItEnded() << "\n" << node.stderrText();
  EXPECT_EQ(crashMarkerIn(node.stderrText()), "") << what << ":\n" << node.stderrText();
  EXPECT_FALSE(node.bbsSideNonBlocking()) << what;
  EXPECT_TRUE(node.ttyAsFound()) << what << ": the caller's terminal settings were not put back";
  EXPECT_TRUE(node.dropFileWhole()) << what;
}

using std::chrono::microseconds;

BbsNode::Options lineOf(LineKind line, int minutes = 30) {
  BbsNode::Options o;
  o.line = line;
  o.minutes = minutes;
  return o;
}

// From the door's first statement on, a request to end that comes at any
// moment of the start-up (or just after it) ends the door with exit 0.
// Many doors run at once, each signalled at another moment after it began
// to catch signals.
TEST(SignalsE2E, RequestInTheFirstMomentsEndsTheDoorWithZero) {
  const std::vector<int> signals = {SIGTERM, SIGHUP, SIGINT};
  const std::vector<microseconds> delays = {
      microseconds(0),    microseconds(50),   microseconds(200),   microseconds(500),   microseconds(1000),
      microseconds(2000), microseconds(5000), microseconds(10000), microseconds(30000), microseconds(100000)};
  for (int round = 0; round < 2; ++round) {
    std::vector<std::pair<std::string, std::unique_ptr<BbsNode>>> nodes;
    for (int sig : signals) {
      for (microseconds delay : delays) {
        auto node = std::make_unique<BbsNode>(BbsNode::Options{});
        const std::string what = std::string(strsignal(sig)) + " " + std::to_string(delay.count()) + " us after start";
        ASSERT_TRUE(node->waitUntilCatching(std::chrono::seconds(10))) << what << ": " << node->howItEnded();
        std::this_thread::sleep_for(delay);
        node->signal(sig);
        nodes.emplace_back(what, std::move(node));
      }
    }
    for (auto& [what, node] : nodes) expectEndedCleanly(*node, std::chrono::seconds(20), what);
  }
}

// A caller with no time left is sent back at once: goodbye, write-back,
// exit. A request to end is sent at staged moments from the last text of
// the goodbye on, when the door writes the drop file back and exits.
TEST(SignalsE2E, RequestDuringTheWriteBackEndsTheDoorWithZero) {
  const std::vector<int> signals = {SIGTERM, SIGHUP, SIGINT, SIGQUIT};
  const std::vector<microseconds> delays = {microseconds(0),    microseconds(100),  microseconds(300),
                                            microseconds(1000), microseconds(2000), microseconds(5000),
                                            microseconds(15000)};
  struct Run {
    std::string what;
    std::unique_ptr<BbsNode> node;
    int sig;
    microseconds delay;
    std::string seen;
    bool sent = false;
  };
  std::vector<Run> runs;
  for (int sig : signals)
    for (microseconds delay : delays)
      runs.push_back({std::string(strsignal(sig)) + " " + std::to_string(delay.count()) + " us after the goodbye",
                      std::make_unique<BbsNode>(lineOf(LineKind::Pty, 0)), sig, delay, "", false});
  // The goodbye's last line ends every run within a few seconds; each is
  // signalled as soon as its caller has it.
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  for (std::size_t left = runs.size(); left > 0 && std::chrono::steady_clock::now() < end;) {
    for (Run& r : runs) {
      if (r.sent) continue;
      r.seen += r.node->read(std::chrono::milliseconds(0));
      const std::size_t wait = r.seen.find("Please wait");
      if (wait == std::string::npos || r.seen.find(". . .\r\n", wait) == std::string::npos) continue;
      std::this_thread::sleep_for(r.delay);
      r.node->signal(r.sig);
      r.sent = true;
      --left;
    }
    std::this_thread::sleep_for(microseconds(200));
  }
  for (Run& r : runs) {
    ASSERT_TRUE(r.sent) << r.what << ": no goodbye; the caller saw: " << r.seen;
    expectEndedCleanly(*r.node, std::chrono::seconds(10), r.what);
    EXPECT_TRUE(r.node->dropFileRewritten()) << r.what;
  }
}

// Requests while the door says goodbye to a caller who is leaving (Q at
// the menu): the first one ends the goodbye's pauses, a second one right
// behind it (a repeated hang-up only marks the line gone again) changes
// nothing; the drop file is written back and the door ends with 0 at once.
TEST(SignalsE2E, RequestsWhileClosingEndTheDoorAtOnceWithZero) {
  struct Case {
    int first;
    int second;  // 0: none
  };
  for (const Case& c :
       {Case{SIGTERM, 0}, Case{SIGTERM, SIGTERM}, Case{SIGHUP, SIGINT}, Case{SIGTERM, SIGHUP}, Case{SIGINT, SIGUSR1}}) {
    const std::string what = std::string(strsignal(c.first)) + " then " + (c.second ? strsignal(c.second) : "none");
    BbsNode node(BbsNode::Options{});
    Caller caller(node);
    ASSERT_TRUE(passInstructions(caller.term, caller.keys())) << caller.term.screen().text();
    ASSERT_TRUE(leaveFromMenu(caller.term, caller.keys(), true)) << caller.term.screen().text();
    ASSERT_TRUE(caller.term.waitForText("Closing Door")) << caller.term.screen().text();
    const auto first = std::chrono::steady_clock::now();
    node.signal(c.first);
    if (c.second != 0) node.signal(c.second);
    expectEndedCleanly(node, std::chrono::seconds(10), what);
    EXPECT_LT(std::chrono::steady_clock::now() - first, std::chrono::milliseconds(1000)) << what;
    EXPECT_TRUE(node.dropFileRewritten()) << what;
  }
}

// Every signal a BBS or an operator may send at a prompt: the ones that
// would end a process end the door through its own closing (exit 0, drop
// file written back); SIGPIPE and SIGXFSZ change nothing by themselves.
TEST(SignalsE2E, EverySignalAtAPromptEndsTheDoorWithZero) {
  struct Case {
    int sig;
    bool ends;
  };
  const std::vector<Case> cases = {{SIGTERM, true},  {SIGHUP, true},   {SIGINT, true},   {SIGQUIT, true},
                                   {SIGUSR1, true},  {SIGUSR2, true},  {SIGALRM, true},  {SIGVTALRM, true},
                                   {SIGPROF, true},  {SIGIO, true},    {SIGPWR, true},   {SIGXCPU, true},
                                   {SIGRTMIN, true}, {SIGRTMAX, true}, {SIGPIPE, false}, {SIGXFSZ, false}};
  std::vector<std::unique_ptr<BbsNode>> nodes;
  for (const Case& c : cases) {
    nodes.push_back(std::make_unique<BbsNode>(BbsNode::Options{}));
    Caller caller(*nodes.back());
    ASSERT_TRUE(passInstructions(caller.term, caller.keys())) << caller.term.screen().text();
    nodes.back()->signal(c.sig);
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const std::string what =
        std::string("signal ") + std::to_string(cases[i].sig) + " (" + strsignal(cases[i].sig) + ")";
    if (!cases[i].ends) {
      EXPECT_TRUE(nodes[i]->running()) << what << ": " << nodes[i]->howItEnded();
      nodes[i]->signal(SIGTERM);
    }
    expectEndedCleanly(*nodes[i], std::chrono::seconds(15), what);
    EXPECT_TRUE(nodes[i]->dropFileRewritten()) << what;
    // The log names the request that ended the door.
    const int ender = cases[i].ends ? cases[i].sig : SIGTERM;
    std::string name = "SIGRTMIN";
    if (ender > SIGRTMIN) name += "+" + std::to_string(ender - SIGRTMIN);
    if (ender < SIGRTMIN) name = std::string("SIG") + sigabbrev_np(ender);
    const std::string log = nodes[i]->dir().read("scores/bakorna.log");
    EXPECT_NE(log.find("The door closes: asked to end by " + name + ";"), std::string::npos) << what << "\n" << log;
  }
}

// The description the door shares with the BBS keeps its flags at every
// moment: checked from the BBS's side while the caller plays, and after
// the door is killed outright (SIGKILL, which it cannot catch) or ends on
// SIGTERM, for each kind of line a BBS hands over.
class SharedLineE2E : public ::testing::TestWithParam<LineKind> {};

TEST_P(SharedLineE2E, BbsDescriptionIsNeverLeftNonBlocking) {
  for (int end : {SIGKILL, SIGTERM}) {
    BbsNode node(lineOf(GetParam()));
    Caller caller(node);
    ASSERT_TRUE(passInstructions(caller.term, caller.keys())) << caller.term.screen().text();
    EXPECT_FALSE(node.bbsSideNonBlocking()) << "while the door runs";
    caller.keys()("V\r");  // the high-score list, answered through the same line
    ASSERT_TRUE(caller.term.waitForText("Hit ENTER to continue")) << caller.term.screen().text();
    EXPECT_FALSE(node.bbsSideNonBlocking()) << "while the door runs";
    node.signal(end);
    const auto code = node.waitExit(std::chrono::seconds(10));
    EXPECT_FALSE(node.bbsSideNonBlocking()) << "after " << strsignal(end);
    if (end == SIGTERM) {
      EXPECT_EQ(code, std::optional<int>(0)) << node.howItEnded();
      EXPECT_TRUE(node.ttyAsFound());
      EXPECT_TRUE(node.dropFileRewritten());
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Lines, SharedLineE2E, ::testing::Values(LineKind::Pty, LineKind::Socket, LineKind::Pipes),
                         [](const auto& info) { return kindName(info.param); });

// A configuration or drop file that is a FIFO nobody writes to: whatever
// the door does with it (refuse it, or block in its open), a request to end
// ends the door promptly with 0.
TEST(SignalsE2E, FifoAtStartUpStillEndsOnARequest) {
  for (const std::string name : {"door.cfg", "DOOR.SYS"}) {
    BbsNode::Options o;
    o.fifo = name;
    BbsNode node(o);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    node.signal(SIGTERM);
    const auto code = node.waitExit(std::chrono::seconds(3));
    EXPECT_EQ(code, std::optional<int>(0)) << name << ": " << node.howItEnded();
    EXPECT_EQ(crashMarkerIn(node.stderrText()), "") << node.stderrText();
    EXPECT_FALSE(node.bbsSideNonBlocking());
    EXPECT_TRUE(node.ttyAsFound());
  }
}

}  // namespace
}  // namespace e2e
