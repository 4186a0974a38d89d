// The real bakorna started as a BBS starts a socket door: a real TCP
// connection on 127.0.0.1 is accepted, the accepted socket is left open for
// the door (blocking, not close-on-exec) at the number door32.sys names,
// stdin is /dev/null and stdout/stderr are files, and the BBS appends an
// argument of its own. The test is the caller's telnet client: it sends
// negotiation between its keystrokes, Enter as CR NUL or CR LF, reads the
// door's text with the telnet commands taken out, plays a round, and hangs
// up at the menu.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>

#include "tests/e2e/support/door_run.h"

namespace e2e {
namespace {

using namespace std::string_literals;

constexpr int kDoorSocketFd = 5;  // the handle door32.sys names
const std::string kIac = "\xff";
const std::string kDoNaws = "\xff\xfd\x1f", kWillTtype = "\xff\xfb\x18", kNop = "\xff\xf1";
const std::string kNaws = "\xff\xfa\x1f\x00\x50\x00\x19\xff\xf0"s;  // 80 x 25
const std::string kWontNaws = "\xff\xfc\x1f", kDontTtype = "\xff\xfe\x18";

// The caller's side of telnet: the door's text without the commands, and
// the commands kept apart.
class TelnetClient {
 public:
  explicit TelnetClient(int fd) : fd_(fd) {}

  std::string read(std::chrono::milliseconds timeout) {
    std::string text;
    pollfd p{fd_, POLLIN, 0};
    if (fd_ < 0 || poll(&p, 1, static_cast<int>(timeout.count())) <= 0) return text;
    char buf[4096];
    const long n = recv(fd_, buf, sizeof buf, MSG_DONTWAIT);
    for (long i = 0; i < n; ++i) take(static_cast<unsigned char>(buf[i]), text);
    return text;
  }

  void send(const std::string& bytes) { writeAll(fd_, bytes); }
  const std::string& commands() const { return commands_; }

 private:
  // The door sends only IAC IAC and three-byte refusals.
  void take(unsigned char b, std::string& text) {
    if (pending_.empty() && b != 0xFF) {
      text += static_cast<char>(b);
      return;
    }
    pending_ += static_cast<char>(b);
    if (pending_ == kIac + kIac) {
      text += kIac;
      pending_.clear();
    } else if (pending_.size() == 3) {
      commands_ += pending_;
      pending_.clear();
    }
  }

  int fd_;
  std::string pending_;
  std::string commands_;
};

struct SocketDoor {
  ScratchDir dir{"door32"};
  LoopbackConnection conn;
  std::unique_ptr<Process> proc;
  TelnetClient client{conn.client};
  Terminal term{[this](auto t) { return client.read(t); }, false};
  int keys = 0;

  SocketDoor() {
    prepareDoorDir(dir, "door32.sys");
    dir.write("door32.sys",
              "2\n" + std::to_string(kDoorSocketFd) + "\n38400\nThe Test BBS 1.0\n7\nJane Roe\njroe\n30\n30\n1\n3\n");
    Process::Options o;
    o.argv = {BAKORNA_BIN, "door.cfg", "DOOR32", "3"};
    o.workDir = dir.path().string();
    o.stdoutPath = (dir / "stdout.txt").string();
    o.stderrPath = (dir / "stderr.txt").string();
    o.inherit = {{conn.accepted, kDoorSocketFd}};
    proc = std::make_unique<Process>(o);
  }

  // Each keystroke comes with some negotiation before it, as clients send
  // their answers and window sizes whenever they like; Enter alternates
  // between the two telnet forms.
  TypeKeys typer() {
    return [this](const std::string& k) {
      for (char c : k) {
        static const std::string kBefore[] = {kDoNaws, kNaws, kWillTtype, kNop, ""};
        std::string out = kBefore[keys % 5];
        out += c == '\r' ? (keys % 2 ? std::string("\r\n") : std::string("\r\0", 2)) : std::string(1, c);
        ++keys;
        client.send(out);
      }
    };
  }
};

TEST(RemoteDoor32E2E, TelnetCallerOnAnInheritedSocketPlaysAndHangsUp) {
  SocketDoor door;
  const std::string scoresBefore = door.dir.read("scores/BAKORNA.SCR");
  const int flagsBefore = fcntl(door.conn.accepted, F_GETFL);
  ASSERT_TRUE(passInstructions(door.term, door.typer(), 15000ms)) << door.term.screen().text();
  const int points = winRoundFromMenu(door.term, door.typer());
  ASSERT_GT(points, 0) << door.term.screen().text();
  // No telnet byte of the door's reached the screen as text.
  EXPECT_EQ(door.term.bytes().find('\xff'), std::string::npos);

  door.conn.hangUp();
  const auto code = door.proc->waitExit(6000ms);
  ASSERT_TRUE(code.has_value()) << "still running or killed by signal " << door.proc->termSignal();
  EXPECT_EQ(*code, 0);

  // Each refusal once, however often the client asked.
  EXPECT_EQ(door.client.commands(), kWontNaws + kDontTtype);
  // The BBS's socket is as it was handed over, and DOOR32.SYS untouched.
  EXPECT_EQ(fcntl(door.conn.accepted, F_GETFL), flagsBefore);
  EXPECT_EQ(door.dir.read("door32.sys").substr(0, 2), "2\n");
  EXPECT_EQ(door.dir.read("scores/BAKORNA.SCR"), scoresBefore);  // hung up: the leaving sequence did not run
  const std::string log = door.dir.read("stderr.txt") + door.dir.read("scores/bakorna.log");
  EXPECT_NE(log.find("Caller's line: socket 5 (DOOR32.SYS comm type 2, handle 5), telnet on"), std::string::npos)
      << log;
  EXPECT_EQ(crashMarkerIn(log), "") << log;
}

}  // namespace
}  // namespace e2e
