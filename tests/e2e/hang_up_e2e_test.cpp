// A caller who hangs up frees the node at once. The real bakorna runs as
// the BBS packages run a door, with the DOOR.SYS of a door on standard I/O
// (node 3, Jane Roe, 30 minutes), and the caller hangs up in each way a
// BBS passes a hang-up on: a SIGHUP alone (Synchronet's pty), the pty's
// master closed while it is the door's controlling terminal (SIGHUP and
// EOF: WWIV, Talisman), the master closed of a pty that is not (EOF only),
// and the peer of a socket door closed (EOF only). Whether the caller
// hangs up at the menu or while the door says goodbye, the door writes
// DOOR.SYS back and exits with 0 within a second.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>

#include "tests/e2e/support/door_run.h"

namespace e2e {
namespace {

constexpr int kSocketFd = 5;  // the socket the BBS leaves open for the door

enum class Launch {
  PtySighup,          // the door's controlling pty; the BBS sends SIGHUP and keeps the pty open
  PtyClosed,          // the door's controlling pty; the BBS closes its master
  PtyNotControlling,  // stdin and stdout a pty that is no controlling terminal; its master closed
  SocketClosed,       // SOCKET=5, a telnet connection; the caller's end closed
};

enum class Moment { AtTheMenu, DuringTheGoodbye };

struct Case {
  Launch launch;
  Moment moment;
};

std::string nameOf(const Case& c) {
  static const char* const kLaunches[] = {"PtySighup", "PtyClosed", "PtyNotControlling", "SocketClosed"};
  return std::string(kLaunches[static_cast<int>(c.launch)]) +
         (c.moment == Moment::AtTheMenu ? "AtTheMenu" : "DuringTheGoodbye");
}

void PrintTo(const Case& c, std::ostream* os) { *os << nameOf(c); }

std::string readSocket(int fd, std::chrono::milliseconds timeout) {
  std::string out;
  pollfd p{fd, POLLIN, 0};
  if (fd < 0 || poll(&p, 1, static_cast<int>(timeout.count())) <= 0) return out;
  char buf[4096];
  const ssize_t n = recv(fd, buf, sizeof buf, MSG_DONTWAIT);
  if (n > 0) out.assign(buf, static_cast<std::size_t>(n));
  return out;
}

// One node with the door running on the caller's line as `launch` says.
class Node {
 public:
  explicit Node(Launch launch) : launch_(launch) {
    prepareDoorDir(dir_, "DOOR.SYS");
    drop_ = fileOf(doorSysLines(), "\n");
    dir_.write("DOOR.SYS", drop_);
    std::vector<std::string> argv = {BAKORNA_BIN, "door.cfg", "DOORSYS", "STDIO"};
    switch (launch) {
      case Launch::PtySighup:
      case Launch::PtyClosed: {
        PtyProcess::Options o;
        o.argv = argv;
        o.workDir = dir_.path().string();
        pty_ = std::make_unique<PtyProcess>(o);
        read_ = [this](auto t) { return pty_->read(t); };
        write_ = [this](const std::string& k) { pty_->write(k); };
        break;
      }
      case Launch::PtyNotControlling: {
        pair_ = std::make_unique<PtyPair>();
        const int slave = ::open(pair_->slavePath().c_str(), O_RDWR | O_NOCTTY);
        if (slave < 0) throw std::runtime_error("open " + pair_->slavePath());
        process_ = std::make_unique<Process>(options(argv, {{slave, 0}, {slave, 1}}));
        ::close(slave);
        pair_->releaseSlave();
        read_ = [this](auto t) { return pair_->read(t); };
        write_ = [this](const std::string& k) { pair_->write(k); };
        break;
      }
      case Launch::SocketClosed: {
        conn_ = std::make_unique<LoopbackConnection>();
        argv.back() = "SOCKET=" + std::to_string(kSocketFd);
        process_ = std::make_unique<Process>(options(argv, {{conn_->accepted, kSocketFd}}));
        read_ = [this](auto t) { return readSocket(conn_->client, t); };
        // Enter as telnet clients send it.
        write_ = [this](const std::string& k) {
          std::string out;
          for (char c : k) out += c == '\r' ? std::string("\r\n") : std::string(1, c);
          writeAll(conn_->client, out);
        };
        break;
      }
    }
    term_ = std::make_unique<Terminal>(read_, false);
  }

  Terminal& term() { return *term_; }
  TypeKeys keys() const { return write_; }
  const ScratchDir& dir() const { return dir_; }

  void hangUp() {
    switch (launch_) {
      case Launch::PtySighup: pty_->signal(SIGHUP); break;
      case Launch::PtyClosed: pty_->hangUp(); break;
      case Launch::PtyNotControlling: pair_->hangUp(); break;
      case Launch::SocketClosed: conn_->hangUp(); break;
    }
  }

  std::optional<int> waitExit(std::chrono::milliseconds timeout) {
    return pty_ ? pty_->waitExit(timeout) : process_->waitExit(timeout);
  }

  // The door's own files: the log and, for a door without a pty, stderr.
  std::string logs() const {
    std::string text = dir_.read("scores/bakorna.log");
    if (!pty_) text += dir_.read("stderr.txt");
    return text;
  }

 private:
  Process::Options options(const std::vector<std::string>& argv, std::vector<std::pair<int, int>> inherit) const {
    Process::Options o;
    o.argv = argv;
    o.workDir = dir_.path().string();
    o.stdoutPath = (dir_ / "stdout.txt").string();
    o.stderrPath = (dir_ / "stderr.txt").string();
    o.inherit = std::move(inherit);
    return o;
  }

  Launch launch_;
  ScratchDir dir_{"hang-up"};
  std::string drop_;
  std::unique_ptr<PtyProcess> pty_;
  std::unique_ptr<PtyPair> pair_;
  std::unique_ptr<LoopbackConnection> conn_;
  std::unique_ptr<Process> process_;
  std::function<std::string(std::chrono::milliseconds)> read_;
  TypeKeys write_;
  std::unique_ptr<Terminal> term_;
};

class HangUpE2E : public ::testing::TestWithParam<Case> {};

TEST_P(HangUpE2E, NodeIsFreeWithinASecondAndDoorSysIsWrittenBack) {
  const Case c = GetParam();
  Node node(c.launch);
  ASSERT_TRUE(passInstructions(node.term(), node.keys(), 15000ms)) << node.term().screen().text();
  if (c.moment == Moment::DuringTheGoodbye) {
    ASSERT_TRUE(leaveFromMenu(node.term(), node.keys(), true)) << node.term().screen().text();
    ASSERT_TRUE(node.term().waitForText("Closing Door")) << node.term().screen().text();
  }
  const auto hungUp = std::chrono::steady_clock::now();
  node.hangUp();
  const auto code = node.waitExit(10000ms);
  const auto took = std::chrono::steady_clock::now() - hungUp;
  ASSERT_TRUE(code.has_value()) << "still running or killed by a signal";
  EXPECT_EQ(*code, 0);
  EXPECT_LT(took, 1000ms) << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms";

  const std::string drop = node.dir().read("DOOR.SYS");
  std::size_t lines = 0;
  for (auto at = drop.find("\r\n"); at != std::string::npos; at = drop.find("\r\n", at + 2)) ++lines;
  EXPECT_EQ(lines, 31u) << drop;
  EXPECT_TRUE(drop.ends_with("\r\n")) << drop;
  const std::string logs = node.logs();
  EXPECT_NE(logs.find("\" The door closes: "), std::string::npos) << logs;
  EXPECT_EQ(crashMarkerIn(logs), "") << logs;
}

INSTANTIATE_TEST_SUITE_P(Launches, HangUpE2E,
                         ::testing::Values(Case{Launch::PtySighup, Moment::AtTheMenu},
                                           Case{Launch::PtyClosed, Moment::AtTheMenu},
                                           Case{Launch::PtyNotControlling, Moment::AtTheMenu},
                                           Case{Launch::SocketClosed, Moment::AtTheMenu},
                                           Case{Launch::PtySighup, Moment::DuringTheGoodbye},
                                           Case{Launch::PtyNotControlling, Moment::DuringTheGoodbye},
                                           Case{Launch::SocketClosed, Moment::DuringTheGoodbye}),
                         [](const auto& info) { return nameOf(info.param); });

}  // namespace
}  // namespace e2e
