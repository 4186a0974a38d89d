// The door's end of the attached console, on real sockets and the real
// event loop: a test plays the console with a raw socket and pumps the
// door's loop in between.
#include "lowio/linux/attach_server.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <functional>

#include "lowio/hw/fake/fake_platform.h"
#include "lowio/linux/attach_dir.h"
#include "tests/support/scratch_dir.h"

namespace lowio::host {
namespace {

namespace fs = std::filesystem;
namespace a = attach;
using namespace std::chrono_literals;

int connectTo(const std::string& path) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

// A console as the test plays it. Like the real one it says Taken for
// every screen update it reads, unless told to be a console that has
// stopped reading.
class TestConsole {
 public:
  explicit TestConsole(const std::string& path) : fd_(connectTo(path)) {}
  ~TestConsole() { hangUp(); }
  bool connected() const { return fd_ >= 0; }
  int fd() const { return fd_; }
  void send(const std::string& bytes) {
    ASSERT_EQ(::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL), static_cast<ssize_t>(bytes.size()));
  }
  void hangUp() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
  }
  // Takes what the door sent; false once the door closed the connection.
  bool receive() {
    char buffer[65536];
    for (;;) {
      const ssize_t n = recv(fd_, buffer, sizeof buffer, MSG_DONTWAIT);
      if (n > 0) {
        reader_.feed(std::string_view(buffer, static_cast<std::size_t>(n)));
        continue;
      }
      if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) closedByDoor_ = true;
      return !closedByDoor_;
    }
  }
  std::vector<a::Frame> frames() {
    receive();
    std::vector<a::Frame> out;
    while (auto f = reader_.next()) {
      if (f->type == a::Type::Screen) {
        const std::string taken = a::frame(a::Type::Taken);
        ::send(fd_, taken.data(), taken.size(), MSG_NOSIGNAL | MSG_DONTWAIT);  // the door may be gone
      }
      out.push_back(*f);
    }
    return out;
  }
  // The roles the door gave this console so far, in order.
  std::vector<a::Role> roles() {
    std::vector<a::Role> out;
    for (const a::Frame& f : frames())
      if (f.type == a::Type::Welcome) out.push_back(a::decodeWelcome(f.payload)->role);
    return out;
  }
  bool closedByDoor() {
    receive();
    return closedByDoor_;
  }

 private:
  int fd_;
  a::FrameReader reader_{a::kMaxDoorFrame};
  bool closedByDoor_ = false;
};

class AttachServerTest : public ::testing::Test {
 protected:
  AttachServerTest() {
    server_ = std::make_unique<AttachServer>(
        loop_, video_, clock_,
        [] {
          a::Status s;
          s.caller = "JANE ROE";
          s.minutesLeft = 42;
          s.activity = "menu";
          s.since = "10:15";
          return s;
        },
        [this](std::string_view text) { log_ += std::string(text) + "\n"; });
  }
  ~AttachServerTest() override { server_.reset(); }

  std::string socket() const { return a::socketPath(dir_, 3); }

  // A few passes of the door's loop.
  void pump(int passes = 3) {
    for (int i = 0; i < passes; ++i) loop_.waitFor(5ms);
  }

  void write(int row, int col, const std::string& text, std::uint8_t attr = 0x1E) {
    std::uint8_t* page = video_.segment(hw::VideoMemory::kColourSegment);
    const std::size_t at = (static_cast<std::size_t>(row) * 80 + col) * 2;
    for (std::size_t i = 0; i < text.size(); ++i) {
      page[at + 2 * i] = static_cast<std::uint8_t>(text[i]);
      page[at + 2 * i + 1] = attr;
    }
    video_.markDirty(hw::VideoMemory::kColourSegment, at, text.size() * 2);
  }

  // Connects and says hello; the frames of the welcome.
  std::unique_ptr<TestConsole> attachConsole(a::Role wants = a::Role::Keyboard) {
    auto c = std::make_unique<TestConsole>(socket());
    EXPECT_TRUE(c->connected());
    c->send(a::encode(a::Hello{a::kProtocolVersion, wants}));
    pump();
    return c;
  }

  // Time moves only when a test moves it.
  hw::fake::FakeClock clock_;
  EventLoop loop_{clock_};
  hw::VideoMemory video_;
  testsupport::ScratchDir scratch_{"attach-srv"};
  std::string dir_ = scratch_.path().string();
  std::string log_;
  std::unique_ptr<AttachServer> server_;
};

std::vector<a::ScreenUpdate> screens(const std::vector<a::Frame>& frames) {
  std::vector<a::ScreenUpdate> out;
  for (const a::Frame& f : frames)
    if (f.type == a::Type::Screen) out.push_back(*a::decodeScreen(f.payload));
  return out;
}

TEST_F(AttachServerTest, AttachGetsTheWholeScreenThenOnlyChanges) {
  write(23, 0, "  3 (38400) JANE ROE");
  ASSERT_TRUE(server_->startIn(dir_, 3));
  EXPECT_EQ(fs::status(socket()).type(), fs::file_type::socket);
  EXPECT_EQ(fs::status(socket()).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);

  auto console = attachConsole();
  auto frames = console->frames();
  ASSERT_GE(frames.size(), 2u);
  ASSERT_EQ(frames[0].type, a::Type::Welcome);
  const auto welcome = a::decodeWelcome(frames[0].payload);
  EXPECT_EQ(welcome->role, a::Role::Keyboard);
  EXPECT_EQ(welcome->node, 3);
  auto first = screens(frames);
  ASSERT_EQ(first.size(), 1u);
  int cells = 0;
  std::string row24;
  for (const a::CellRun& r : first[0].runs) {
    cells += static_cast<int>(r.bytes.size());
    if (r.row == 23 && r.attr == 0x1E) row24 += r.bytes;
  }
  EXPECT_EQ(cells, 80 * 25);
  EXPECT_EQ(row24, "  3 (38400) JANE ROE");
  EXPECT_TRUE(server_->sysopAttached());
  EXPECT_NE(log_.find("sysop console attached"), std::string::npos) << log_;

  write(5, 10, "CHEESE", 0x0E);
  video_.setCursor(0, 5, 16);
  pump();
  auto next = screens(console->frames());
  ASSERT_EQ(next.size(), 1u);
  ASSERT_EQ(next[0].runs.size(), 1u);
  EXPECT_EQ(next[0].runs[0], (a::CellRun{5, 10, 0x0E, "CHEESE"}));
  EXPECT_EQ(next[0].cursor, (a::CursorState{5, 16, true}));

  pump();
  EXPECT_TRUE(console->frames().empty()) << "nothing changed, nothing sent";
}

// With nobody attached the pass leaves the screen's change marks alone:
// no diffing, nothing sent.
TEST_F(AttachServerTest, NobodyAttachedCostsNoRendering) {
  ASSERT_TRUE(server_->startIn(dir_, 3));
  write(0, 0, "x");
  pump();
  EXPECT_TRUE(video_.anyDirty());
  EXPECT_EQ(server_->consoles(), 0);
}

TEST_F(AttachServerTest, KeyboardConsoleKeysAreReadInOrderAndWatchersAreReadOnly) {
  ASSERT_TRUE(server_->startIn(dir_, 3));
  auto sysop = attachConsole();
  sysop->frames();
  auto watcher = attachConsole();
  const auto frames = watcher->frames();
  ASSERT_FALSE(frames.empty());
  EXPECT_EQ(a::decodeWelcome(frames[0].payload)->role, a::Role::Watcher);

  sysop->send(a::frame(a::Type::Key, std::string("\0D", 2)) + a::frame(a::Type::Key, "x"));
  watcher->send(a::frame(a::Type::Key, std::string("\0B", 2)));
  pump();
  EXPECT_EQ(server_->readKey(), std::string("\0D", 2));  // F10
  EXPECT_EQ(server_->readKey(), "x");
  EXPECT_EQ(server_->readKey(), "");

  // Both are sent the screen.
  write(1, 1, "hi");
  pump();
  EXPECT_EQ(screens(sysop->frames()).size(), 1u);
  EXPECT_EQ(screens(watcher->frames()).size(), 1u);
}

// The keyboard console leaves with keys still unread: they are read first,
// then the console that has waited for the keyboard has it (and is told);
// one that asked only to watch never gets it, so when the last keyboard
// goes nobody can type and the door says so.
TEST_F(AttachServerTest, KeyboardPassesToTheNextConsoleWhenItsHolderLeaves) {
  ASSERT_TRUE(server_->startIn(dir_, 3));
  auto sysop = attachConsole();
  auto onlooker = attachConsole(a::Role::Watcher);
  auto next = attachConsole();
  EXPECT_EQ(onlooker->roles(), std::vector<a::Role>{a::Role::Watcher});
  EXPECT_EQ(next->roles(), std::vector<a::Role>{a::Role::Watcher});

  sysop->send(a::frame(a::Type::Key, "a") + a::frame(a::Type::Key, "b"));
  sysop->hangUp();
  pump();
  EXPECT_EQ(next->roles(), std::vector<a::Role>{a::Role::Keyboard});
  EXPECT_TRUE(onlooker->roles().empty());
  next->send(a::frame(a::Type::Key, "c"));
  onlooker->send(a::frame(a::Type::Key, "z"));
  pump();
  std::string typed;
  for (std::string k = server_->readKey(); !k.empty(); k = server_->readKey()) typed += k;
  EXPECT_EQ(typed, "abc");
  EXPECT_NE(log_.find("sysop console detached"), std::string::npos) << log_;
  EXPECT_NE(log_.find("has the keyboard now"), std::string::npos) << log_;

  // Keys sent just before leaving keep the keyboard "attended" until read.
  next->send(a::frame(a::Type::Key, "d"));
  next->hangUp();
  pump();
  EXPECT_FALSE(server_->sysopAttached());
  EXPECT_TRUE(server_->attended());
  EXPECT_EQ(server_->readKey(), "d");
  EXPECT_FALSE(server_->attended());
  EXPECT_TRUE(onlooker->roles().empty());
  EXPECT_EQ(server_->consoles(), 1);
}

TEST_F(AttachServerTest, StatusQueryAnswersAndCloses) {
  ASSERT_TRUE(server_->startIn(dir_, 3));
  auto sysop = attachConsole();
  TestConsole query(socket());
  query.send(a::encode(a::Hello{a::kProtocolVersion, a::Role::StatusOnly}));
  pump();
  const auto frames = query.frames();
  ASSERT_EQ(frames.size(), 1u);
  const auto status = a::decodeStatus(frames[0].payload);
  ASSERT_TRUE(status);
  EXPECT_EQ(status->node, 3);
  EXPECT_EQ(status->caller, "JANE ROE");
  EXPECT_EQ(status->minutesLeft, 42);
  EXPECT_EQ(status->activity, "menu");
  EXPECT_TRUE(status->sysopAttached);
  EXPECT_TRUE(query.closedByDoor());
  EXPECT_EQ(server_->consoles(), 1);
}

// A console that breaks the framing, sends a key that is no key, or never
// says hello is dropped; the door carries on and the next console is
// served.
TEST_F(AttachServerTest, HostileConsolesAreDropped) {
  ASSERT_TRUE(server_->startIn(dir_, 3));
  {
    auto c = attachConsole();
    c->send(std::string("\xff\xff\xff\x7f", 4));  // a 2 GB frame
    pump();
    EXPECT_TRUE(c->closedByDoor());
    EXPECT_NE(log_.find("malformed"), std::string::npos) << log_;
  }
  {
    TestConsole c(socket());
    c.send(a::frame(a::Type::Key, "x"));  // no hello
    pump();
    EXPECT_TRUE(c.closedByDoor());
  }
  {
    TestConsole c(socket());
    c.send(a::encode(a::Hello{9, a::Role::Keyboard}));
    pump();
    const auto frames = c.frames();
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].type, a::Type::Refused);
    EXPECT_TRUE(c.closedByDoor());
  }
  auto ok = attachConsole();
  ok->send(a::frame(a::Type::Key, "abc") + a::frame(a::Type::Key, "y"));  // a key of three bytes is ignored
  pump();
  EXPECT_EQ(server_->readKey(), "y");
  EXPECT_TRUE(server_->sysopAttached());
}

TEST_F(AttachServerTest, ShellWaitsForTheConsoleOrItsDeparture) {
  ASSERT_TRUE(server_->startIn(dir_, 3));
  EXPECT_FALSE(server_->runShell()) << "nobody to run it";

  auto sysop = attachConsole();
  sysop->frames();
  sysop->send(a::frame(a::Type::ShellEnded));  // already waiting in the socket
  EXPECT_TRUE(server_->runShell());
  bool asked = false;
  for (const a::Frame& f : sysop->frames()) asked |= f.type == a::Type::Shell;
  EXPECT_TRUE(asked);

  sysop->hangUp();  // a console that goes away ends the wait too
  EXPECT_TRUE(server_->runShell());
}

// A paste: the console sends keys far faster than the door reads them.
// The door takes kTypeAhead keys and reads no more of the socket, whose
// buffer then holds the console back (its send would block); as the door
// reads, every key arrives, in order.
TEST_F(AttachServerTest, PastedKeysAreHeldBackNeverDropped) {
  ASSERT_TRUE(server_->startIn(dir_, 3));
  auto sysop = attachConsole();
  sysop->frames();
  const int small = 4096;  // the socket pushes back sooner
  ASSERT_EQ(setsockopt(sysop->fd(), SOL_SOCKET, SO_SNDBUF, &small, sizeof small), 0);
  std::string expected, stream;
  for (int i = 0; i < 3000; ++i) {
    const std::string key = i % 100 == 99 ? std::string("\0D", 2) : std::string(1, static_cast<char>('!' + i % 90));
    expected += key;
    stream += a::frame(a::Type::Key, key);
  }
  std::size_t at = 0;
  auto sendMore = [&] {
    while (at < stream.size()) {
      const ssize_t n = ::send(sysop->fd(), stream.data() + at, stream.size() - at, MSG_DONTWAIT | MSG_NOSIGNAL);
      if (n <= 0) return false;
      at += static_cast<std::size_t>(n);
    }
    return true;
  };
  for (int i = 0; i < 20; ++i) {
    sendMore();
    loop_.waitFor(1ms);
  }
  EXPECT_LT(at, stream.size()) << "the console was never held back";
  EXPECT_FALSE(sendMore()) << "the door took more than it reads";
  std::string typed;
  for (std::string k = server_->readKey(); !k.empty(); k = server_->readKey()) typed += k;
  EXPECT_EQ(typed.size(), AttachServer::kTypeAhead);

  for (int i = 0; i < 10000 && typed.size() < expected.size(); ++i) {
    sendMore();
    loop_.waitFor(1ms);
    for (std::string k = server_->readKey(); !k.empty(); k = server_->readKey()) typed += k;
  }
  EXPECT_EQ(typed, expected);
  EXPECT_TRUE(server_->sysopAttached());
}

// A keyboard console that stops reading (stopped with Ctrl-Z) keeps the
// keyboard while nobody else waits for it. One that has left an update
// untaken for kStallLimit loses it at once to a console that comes; one
// with nothing untaken is pinged, and loses it kStallLimit after the ping.
// When it reads again it learns that it only watches.
TEST_F(AttachServerTest, KeyboardLeavesAConsoleThatStoppedReading) {
  ASSERT_TRUE(server_->startIn(dir_, 3));
  auto sysop = attachConsole();
  sysop->frames();  // and from here on it reads nothing
  write(2, 0, "a change it does not take");
  pump();
  clock_.advance(std::chrono::minutes(2));
  pump();
  EXPECT_TRUE(server_->sysopAttached()) << "nobody waits for the keyboard";

  auto next = attachConsole();
  EXPECT_EQ(next->roles(), (std::vector<a::Role>{a::Role::Watcher, a::Role::Keyboard}));
  next->send(a::frame(a::Type::Key, "n"));
  sysop->send(a::frame(a::Type::Key, "s"));
  pump();
  EXPECT_EQ(server_->readKey(), "n");
  EXPECT_EQ(server_->readKey(), "");
  EXPECT_NE(log_.find("has stopped reading"), std::string::npos) << log_;

  // The new holder stops too, with every update taken. The first console
  // has waited longer than the third, but it does not read.
  auto third = attachConsole();
  EXPECT_EQ(third->roles(), std::vector<a::Role>{a::Role::Watcher});
  pump();
  clock_.advance(AttachServer::kPingEvery);
  pump();  // the ping goes out
  clock_.advance(AttachServer::kStallLimit - 1s);
  pump();
  EXPECT_TRUE(third->roles().empty()) << "not yet";
  clock_.advance(1s);
  pump();
  EXPECT_EQ(third->roles(), std::vector<a::Role>{a::Role::Keyboard});
  EXPECT_EQ(sysop->roles(), std::vector<a::Role>{a::Role::Watcher});
}

// Eight consoles that never read take every place, but not for good: the
// ninth is refused only while they might still read, then it takes the
// place of the one that has read nothing the longest, and the keyboard.
TEST_F(AttachServerTest, ConsolesThatNeverReadLockNobodyOut) {
  ASSERT_TRUE(server_->startIn(dir_, 3));
  std::vector<std::unique_ptr<TestConsole>> silent;
  for (std::size_t i = 0; i < AttachServer::kMaxConnections; ++i) {
    silent.push_back(std::make_unique<TestConsole>(socket()));
    silent.back()->send(a::encode(a::Hello{a::kProtocolVersion, a::Role::Keyboard}));
    pump(1);
  }
  pump();
  {
    TestConsole early(socket());
    pump();
    const auto frames = early.frames();
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].type, a::Type::Refused);
  }
  clock_.advance(AttachServer::kStallLimit);
  auto late = attachConsole();
  pump();
  const auto roles = late->roles();
  ASSERT_FALSE(roles.empty());
  EXPECT_EQ(roles.back(), a::Role::Keyboard);
  late->send(a::frame(a::Type::Key, "k"));
  pump();
  EXPECT_EQ(server_->readKey(), "k");
  EXPECT_NE(log_.find("to make room"), std::string::npos) << log_;
}

// Steps a test runs while the door waits in runShell: the door's check
// of the caller, called after every wake-up.
struct ShellScript {
  std::vector<std::function<bool()>> steps;
  std::size_t next = 0;
  bool step() { return next < steps.size() ? steps[next++]() : true; }
  AttachServer::CallerCheck check() { return AttachServer::CallerCheck::to<&ShellScript::step>(*this); }
};

// The caller hangs up while the shell runs: the console is told to end
// the shell and the door stops waiting at once.
TEST_F(AttachServerTest, CallerHangingUpDuringTheShellTellsTheConsole) {
  ASSERT_TRUE(server_->startIn(dir_, 3));
  auto sysop = attachConsole();
  sysop->frames();
  ShellScript script;
  script.steps = {[] { return true; }, [] { return false; }};
  EXPECT_TRUE(server_->runShell(script.check()));
  EXPECT_EQ(script.next, 2u);
  std::vector<a::Type> types;
  for (const a::Frame& f : sysop->frames()) types.push_back(f.type);
  EXPECT_EQ(types, (std::vector<a::Type>{a::Type::Shell, a::Type::EndShell}));
  EXPECT_NE(log_.find("the caller hung up while the sysop was in the shell"), std::string::npos) << log_;
}

// The console in the shell reads nothing, but keeps the keyboard however
// long the shell runs and whoever waits; its "shell ended" is read even
// behind more keys than the door keeps while it reads none.
TEST_F(AttachServerTest, ShellConsoleKeepsTheKeyboardAndIsHeardBehindItsKeys) {
  ASSERT_TRUE(server_->startIn(dir_, 3));
  auto sysop = attachConsole();
  sysop->frames();
  std::unique_ptr<TestConsole> next;
  std::vector<a::Role> nextRoles;
  // The console that waits reads what it is sent, and says so, which also
  // wakes the door for the next step.
  auto nextReads = [&] {
    for (a::Role r : next->roles()) nextRoles.push_back(r);
    next->send(a::frame(a::Type::Taken));
    return true;
  };
  std::string typedAhead;
  for (int i = 0; i < 300; ++i) typedAhead += a::frame(a::Type::Key, std::string(1, static_cast<char>('a' + i % 26)));
  ShellScript script;
  script.steps = {
      [&] {
        next = attachConsole();
        return nextReads();
      },
      [&] {
        clock_.advance(std::chrono::minutes(10));
        return nextReads();
      },
      [&] {
        clock_.advance(std::chrono::minutes(10));
        return nextReads();
      },
      [&] {
        sysop->send(typedAhead + a::frame(a::Type::ShellEnded));
        return true;
      },
  };
  EXPECT_TRUE(server_->runShell(script.check()));
  EXPECT_EQ(nextRoles, std::vector<a::Role>{a::Role::Watcher});
  EXPECT_TRUE(server_->sysopAttached());
  std::string typed;
  for (std::string k = server_->readKey(); !k.empty(); k = server_->readKey()) typed += k;
  EXPECT_EQ(typed.size(), 300u);
  EXPECT_NE(log_.find("sysop's shell ended"), std::string::npos) << log_;
}

// A node held by a live door: the second door tries for two seconds in
// its loop (a few wake-ups, no spinning), then runs on without a console.
TEST_F(AttachServerTest, NodeInUseIsRefusedAndStaleSocketReplaced) {
  ASSERT_TRUE(server_->startIn(dir_, 3));
  {
    AttachServer second(loop_, video_, clock_, nullptr, [this](std::string_view t) { log_ += std::string(t) + "\n"; });
    EXPECT_FALSE(second.startIn(dir_, 3));
    EXPECT_TRUE(second.waitingForNode());
    EXPECT_NE(log_.find("node 3 is held by another door"), std::string::npos) << log_;
    const long wakeupsBefore = loop_.wakeups();
    const auto until = clock_.monotonic() + 3s;
    // The clock is the test's: it moves only as the test moves it.
    while (second.waitingForNode() && clock_.monotonic() < until) {
      clock_.advance(100ms);
      loop_.waitFor(0ms);
    }
    EXPECT_FALSE(second.waitingForNode());
    EXPECT_LT(loop_.wakeups() - wakeupsBefore, 60);
    EXPECT_FALSE(second.listening());
    EXPECT_NE(log_.find("node 3 is in use by another running door"), std::string::npos) << log_;
  }
  EXPECT_TRUE(fs::exists(socket())) << "the refused door left the live one's socket alone";
  server_->stop();
  EXPECT_FALSE(fs::exists(socket()));
  EXPECT_FALSE(fs::exists(dir_ + "/node3.lock"));

  // A socket left by a door that was killed: bound, never removed.
  {
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, socket().c_str(), sizeof addr.sun_path - 1);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_EQ(bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr), 0);
    close(fd);
  }
  AttachServer again(loop_, video_, clock_, nullptr, nullptr);
  ASSERT_TRUE(again.startIn(dir_, 3));
  TestConsole c(socket());
  EXPECT_TRUE(c.connected());
}

// The BBS gives the node to the next caller while the old door is still
// ending: the new door waits, and once the old one gives the node up
// (stop) the new one listens there and a console reaches it.
TEST_F(AttachServerTest, NodeGivenUpByAnEndingDoorIsClaimedAfterAWait) {
  ASSERT_TRUE(server_->startIn(dir_, 3));
  AttachServer next(
      loop_, video_, clock_,
      [] {
        a::Status st;
        st.caller = "JOHN DOE";
        return st;
      },
      [this](std::string_view t) { log_ += std::string(t) + "\n"; });
  EXPECT_FALSE(next.startIn(dir_, 3));
  pump();
  EXPECT_TRUE(next.waitingForNode());
  server_->stop();
  const auto until = clock_.monotonic() + 1s;
  while (!next.listening() && clock_.monotonic() < until) {
    clock_.advance(100ms);
    loop_.waitFor(0ms);
  }
  ASSERT_TRUE(next.listening()) << log_;
  EXPECT_FALSE(next.waitingForNode());
  EXPECT_EQ(log_.find("in use by another running door"), std::string::npos) << log_;
  TestConsole status(socket());
  ASSERT_TRUE(status.connected());
  status.send(a::encode(a::Hello{a::kProtocolVersion, a::Role::StatusOnly}));
  pump();
  const auto frames = status.frames();
  ASSERT_FALSE(frames.empty());
  const auto answer = a::decodeStatus(frames.front().payload);
  ASSERT_TRUE(answer.has_value());
  EXPECT_EQ(answer->caller, "JOHN DOE");
  // The door that ends while it still waits stops waiting.
  AttachServer third(loop_, video_, clock_, nullptr, nullptr);
  EXPECT_FALSE(third.startIn(dir_, 3));
  EXPECT_TRUE(third.waitingForNode());
  third.stop();
  EXPECT_FALSE(third.waitingForNode());
  EXPECT_TRUE(next.listening());
}

// The goodbye: the last screen, then the reason, then the end.
TEST_F(AttachServerTest, StopSendsTheLastScreenAndAGoodbye) {
  ASSERT_TRUE(server_->startIn(dir_, 3));
  auto sysop = attachConsole();
  sysop->frames();
  write(10, 0, "Returning you to PCBoard");
  server_->stop("The door has ended.");
  const auto frames = sysop->frames();
  ASSERT_GE(frames.size(), 2u);
  EXPECT_EQ(screens(frames).at(0).runs.at(0).bytes, "Returning you to PCBoard");
  EXPECT_EQ(frames.back().type, a::Type::Goodbye);
  EXPECT_EQ(a::decodeText(frames.back().payload), "The door has ended.");
  EXPECT_TRUE(sysop->closedByDoor());
}

// Another local user cannot attach, even with the socket's own permission
// opened up: the door checks the peer's uid. Needs root to be another uid.
TEST_F(AttachServerTest, AnotherUsersConsoleIsRefused) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to connect as another uid";
  ASSERT_TRUE(server_->startIn(dir_, 3));
  chmod(dir_.c_str(), 0711);
  chmod(socket().c_str(), 0666);
  const pid_t child = fork();
  if (child == 0) {
    if (setgid(65534) != 0 || setuid(65534) != 0) _exit(3);
    // The door refuses at once, before any hello.
    TestConsole c(a::socketPath(dir_, 3));
    if (!c.connected()) _exit(4);
    for (int i = 0; i < 50; ++i) {
      poll(nullptr, 0, 20);
      for (const a::Frame& f : c.frames())
        if (f.type == a::Type::Refused) _exit(0);
      if (c.closedByDoor()) _exit(5);
    }
    _exit(6);
  }
  int status = 0;
  for (int i = 0; i < 500 && waitpid(child, &status, WNOHANG) == 0; ++i) loop_.waitFor(10ms);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_FALSE(server_->sysopAttached());
  EXPECT_NE(log_.find("refused uid 65534"), std::string::npos) << log_;
}

}  // namespace
}  // namespace lowio::host
