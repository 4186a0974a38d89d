#include "lowio/linux/attach_client.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <utility>

#include "lowio/hw/keyboard.h"
#include "lowio/hw/video_memory.h"
#include "lowio/linux/attach_dir.h"
#include "lowio/linux/attach_protocol.h"
#include "lowio/linux/child_shell.h"
#include "lowio/linux/clock.h"
#include "lowio/linux/console.h"
#include "lowio/linux/event_loop.h"
#include "lowio/linux/exit_hooks.h"

namespace lowio::host {

namespace {

using namespace std::chrono_literals;
namespace a = attach;

constexpr auto kAnswerWithin = 3s;
// --nodes asks every node at once and waits this long in all.
constexpr auto kListWithin = 1s;
constexpr std::size_t kReadChunk = 16 * 1024;
// Bytes for the door that may wait here before the console stops taking
// keys from the terminal (which then holds the rest): a paste never loses
// a key, and the console's memory stays bounded.
constexpr std::size_t kMaxBacklog = 16 * 1024;
// At a detach, how long the keys still waiting here may take to reach
// the door's socket.
constexpr auto kDetachFlush = 2s;

// A node socket in a directory the console trusts. The node is the one
// its name gives; what a listener says of itself is never used to pick.
struct NodeSocket {
  int node = 0;
  std::string path;
  uid_t owner = 0;  // the directory's owner: the only uid its door may run as
};

void say(const std::string& text) { std::fprintf(stderr, "%s: %s\n", a::programName().c_str(), text.c_str()); }

// "NAME --attach ...", as the sysop types it.
std::string command(const std::string& rest) { return a::programName() + " " + rest; }

// The program's name as its doors are called in a sentence: "BAKORNA".
std::string doorsName() {
  std::string name = a::programName();
  for (char& c : name)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return name;
}

// The user's name from /etc/passwd, or the number when it has none there.
// (The door is linked statically, so the name service is not asked.)
std::string userName(uid_t uid) {
  std::ifstream passwd("/etc/passwd");
  const std::string wanted = std::to_string(uid);
  for (std::string line; std::getline(passwd, line);) {
    const auto first = line.find(':');
    const auto second = first == std::string::npos ? first : line.find(':', first + 1);
    const auto third = second == std::string::npos ? second : line.find(':', second + 1);
    if (third != std::string::npos && line.compare(second + 1, third - second - 1, wanted) == 0 && first > 0)
      return a::printable(line.substr(0, first));
  }
  return wanted;
}

// Set when a run directory was not looked in because it is not this
// user's: a node missing from the list may live there.
bool g_directoryRefused = false;

// The node sockets in the directories of one trusted run directory.
void socketsIn(const std::string& dir, uid_t owner, std::vector<NodeSocket>& out) {
  const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return;
  struct stat st {};
  // The one opened is the one found trustworthy (not swapped meanwhile).
  DIR* d = ::fstat(fd, &st) == 0 && st.st_uid == owner ? ::fdopendir(fd) : nullptr;
  if (d == nullptr) {
    ::close(fd);
    return;
  }
  while (const dirent* e = readdir(d)) {
    const auto node = a::nodeOfSocketName(e->d_name);
    if (!node) continue;
    struct stat sock {};
    if (::fstatat(fd, e->d_name, &sock, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (!S_ISSOCK(sock.st_mode)) {
      say(dir + "/" + e->d_name + " is not a socket; not used");
      continue;
    }
    out.push_back({*node, dir + "/" + e->d_name, owner});
  }
  ::closedir(d);
}

// The node sockets in every directory this user may look in, by node; a
// node found twice is listed once per directory.
std::vector<NodeSocket> findSockets() {
  const a::RunDirEnvironment env = a::currentEnvironment();
  std::vector<NodeSocket> out;
  for (const a::ConsoleDirectory& dir : a::consoleDirectories(env)) {
    const a::Trust trust = a::consoleTrust(dir, env.uid);
    if (!trust.owner) {
      if (!trust.problem.empty()) {
        say(trust.problem);
        g_directoryRefused = true;
      }
      continue;
    }
    socketsIn(dir.path, *trust.owner, out);
  }
  std::stable_sort(out.begin(), out.end(), [](const auto& x, const auto& y) { return x.node < y.node; });
  return out;
}

// Connects to a node without waiting (a Unix socket connects at once or
// not at all) and checks who listens: only a process of the directory's
// owner is the node's door. The fd (non-blocking), or -1 with errno set,
// or -1 with `impostor` saying who listens instead; nothing at all is sent
// to an impostor.
int connectTo(const NodeSocket& s, std::string& impostor) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  if (s.path.size() >= sizeof addr.sun_path) {
    errno = ENAMETOOLONG;
    return -1;
  }
  std::memcpy(addr.sun_path, s.path.c_str(), s.path.size() + 1);
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
    const int err = errno;
    ::close(fd);
    errno = err;
    return -1;
  }
  ucred peer{};
  socklen_t len = sizeof peer;
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &len) != 0 || peer.uid != s.owner) {
    impostor = s.path + " is served by " +
               (len == sizeof peer ? "uid " + std::to_string(peer.uid) + " (pid " + std::to_string(peer.pid) + ")"
                                   : std::string("an unknown process")) +
               ", not by " + userName(s.owner) + " (uid " + std::to_string(s.owner) +
               ") whose directory it is in; not used";
    ::close(fd);
    errno = EPERM;
    return -1;
  }
  return fd;
}

bool sendAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// The next frame from fd within the time limit; nullopt when the door
// closed, broke the framing or did not answer.
std::optional<a::Frame> awaitFrame(int fd, a::FrameReader& reader, std::chrono::milliseconds within) {
  const auto until = std::chrono::steady_clock::now() + within;
  for (;;) {
    if (auto f = reader.next()) return f;
    if (reader.broken()) return std::nullopt;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
    if (left <= 0ms) return std::nullopt;
    pollfd p{fd, POLLIN, 0};
    const int ready = ::poll(&p, 1, static_cast<int>(left.count()));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return std::nullopt;
    char buffer[kReadChunk];
    const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return std::nullopt;
    reader.feed(std::string_view(buffer, static_cast<std::size_t>(n)));
  }
}

std::string reachProblem(const NodeSocket& s, int err) {
  const std::string node = "node " + std::to_string(s.node);
  if (err == EACCES || err == EPERM)
    return "cannot reach " + node + " (" + s.path +
           "): permission denied; the door runs as another user, "
           "so attach as that user or as root";
  if (err == ECONNREFUSED) return node + " is not running (" + s.path + " was left by a door that ended)";
  if (err == EAGAIN) return node + " does not answer (" + s.path + ": no room for another connection)";
  return "cannot reach " + node + " (" + s.path + "): " + std::strerror(err);
}

struct LiveNode {
  NodeSocket socket;
  a::Status status;
};

// Every node's status: all are asked at once and the answers taken as they
// come until one deadline, so a node that never answers costs the listing
// that deadline once, however many there are.
std::vector<LiveNode> liveNodes() {
  struct Probe {
    NodeSocket socket;
    int fd = -1;
    a::FrameReader reader{a::kMaxDoorFrame};
    bool done = false;
    std::optional<a::Status> status;
  };
  std::vector<Probe> probes;
  const std::string hello = a::encode(a::Hello{a::kProtocolVersion, a::Role::StatusOnly});
  for (const NodeSocket& s : findSockets()) {
    std::string impostor;
    const int fd = connectTo(s, impostor);
    if (fd < 0) {
      if (!impostor.empty()) say(impostor);
      continue;
    }
    // A few bytes into an empty socket buffer: all go, or the node is broken.
    if (::send(fd, hello.data(), hello.size(), MSG_DONTWAIT | MSG_NOSIGNAL) != static_cast<ssize_t>(hello.size())) {
      ::close(fd);
      continue;
    }
    Probe& p = probes.emplace_back();
    p.socket = s;
    p.fd = fd;
  }

  const auto until = std::chrono::steady_clock::now() + kListWithin;
  for (;;) {
    std::vector<pollfd> fds;
    std::vector<Probe*> waiting;
    for (Probe& p : probes)
      if (!p.done) {
        fds.push_back({p.fd, POLLIN, 0});
        waiting.push_back(&p);
      }
    const auto left = std::chrono::duration_cast<std::chrono::nanoseconds>(until - std::chrono::steady_clock::now());
    if (waiting.empty() || left <= 0ns) break;
    const timespec timeout{static_cast<time_t>(left.count() / 1'000'000'000),
                           static_cast<long>(left.count() % 1'000'000'000)};
    const int ready = ::ppoll(fds.data(), fds.size(), &timeout, nullptr);
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) break;
    for (std::size_t i = 0; i < fds.size(); ++i) {
      if (fds[i].revents == 0) continue;
      Probe& p = *waiting[i];
      char buffer[kReadChunk];
      const ssize_t n = ::recv(p.fd, buffer, sizeof buffer, MSG_DONTWAIT);
      if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) continue;
      if (n <= 0 || !p.reader.feed(std::string_view(buffer, static_cast<std::size_t>(n)))) {
        p.done = true;
        continue;
      }
      while (auto f = p.reader.next()) {
        if (f->type == a::Type::Status) {
          p.status = a::decodeStatus(f->payload);
          p.done = true;
          break;
        }
        if (f->type == a::Type::Refused) {
          if (auto text = a::decodeText(f->payload)) say(a::printable(*text));
          p.done = true;
          break;
        }
      }
    }
  }

  std::vector<LiveNode> out;
  for (Probe& p : probes) {
    if (!p.done)
      say("node " + std::to_string(p.socket.node) + " (" + p.socket.path + ") did not answer within a second");
    ::close(p.fd);
    if (p.status) out.push_back({p.socket, *p.status});
  }
  return out;
}

std::string directoriesText() {
  std::string text;
  for (const a::ConsoleDirectory& d : a::consoleDirectories(a::currentEnvironment()))
    text += (text.empty() ? "" : ", ") + d.path;
  return text;
}

void printTable(const std::vector<LiveNode>& nodes) {
  std::printf("%-5s %-10s %-30s %5s  %-8s %-5s\n", "NODE", "USER", "CALLER", "LEFT", "DOING", "SINCE");
  for (const LiveNode& n : nodes) {
    const a::Status& s = n.status;
    std::printf("%5d %-10s %-30s %5d  %-8s %-5s%s\n", n.socket.node, userName(n.socket.owner).c_str(),
                a::printable(s.caller).c_str(), s.minutesLeft, a::printable(s.activity).c_str(),
                a::printable(s.since).c_str(), s.sysopAttached ? "  (sysop attached)" : "");
  }
}

int listNodes() {
  const std::vector<LiveNode> nodes = liveNodes();
  if (nodes.empty()) {
    std::printf("No %s door is running that you can attach to (looked in %s).\n", doorsName().c_str(),
                directoriesText().c_str());
    return 0;
  }
  printTable(nodes);
  return 0;
}

std::optional<int> parseNode(const std::string& text) {
  if (text.empty() || text.size() > 5 ||
      !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return std::nullopt;
  return std::stoi(text);
}

// ---- the attached session ----------------------------------------------

// The door's side of the session as an event source of the console's
// loop: applies the door's screen changes to the mirror, notes what the
// main loop must do, and sends the door what the console has for it (keys,
// answers) as fast as the door's socket takes it, never blocking: what
// the socket does not take yet waits here in order.
class DoorLink : public EventSource {
 public:
  DoorLink(int fd, hw::VideoMemory& mirror, Console& console, a::FrameReader&& reader, a::Role role)
      : fd_(fd), mirror_(mirror), console_(console), reader_(std::move(reader)), role_(role) {}

  int pollFd() const override { return ended_ ? -1 : fd_; }
  short pollEvents() const override { return static_cast<short>(POLLIN | (outgoing_.empty() ? 0 : POLLOUT)); }
  void dispatch(short revents, std::chrono::nanoseconds) override {
    if (ended_ || revents == 0) return;
    if (revents & POLLOUT) flush();
    if (ended_ || !(revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL))) return;
    char buffer[kReadChunk];
    const ssize_t n = ::recv(fd_, buffer, sizeof buffer, MSG_DONTWAIT);
    if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) return;
    if (n <= 0) {
      end("The door on node " + std::to_string(node_) + " has gone.");
      return;
    }
    if (!reader_.feed(std::string_view(buffer, static_cast<std::size_t>(n)))) {
      end("The door sent a malformed message; detached.");
      return;
    }
    processFrames();
  }

  // Acts on every whole frame received so far.
  void processFrames() {
    while (!ended_) {
      auto f = reader_.next();
      if (!f) break;
      onFrame(*f);
    }
  }

  // Queues a frame for the door and sends what the socket takes now.
  void send(std::string_view frame) {
    if (ended_) return;
    outgoing_.append(frame);
    flush();
  }
  void sendKey(const std::string& key) { send(a::frame(a::Type::Key, key)); }
  // Bytes that wait for the door's socket.
  std::size_t backlog() const { return outgoing_.size(); }
  // At a detach: gives the socket what still waits, for a short while.
  void flushBefore(std::chrono::steady_clock::time_point until) {
    while (!ended_ && !outgoing_.empty()) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
      if (left <= 0ms) break;
      pollfd p{fd_, POLLOUT, 0};
      if (::poll(&p, 1, static_cast<int>(left.count())) < 0 && errno != EINTR) break;
      flush();
    }
  }

  void setNode(int node) { node_ = node; }
  a::Role role() const { return role_; }
  void expectShell() { shellExpected_ = true; }
  bool takeShellRequest() { return std::exchange(shellRequested_, false); }
  bool takeRoleChange() { return std::exchange(roleChanged_, false); }
  // The door asked for the running shell to end (its caller hung up).
  bool shellMustEnd() const { return endShell_ || ended_; }
  bool ended() const { return ended_; }
  const std::string& endText() const { return endText_; }
  void end(std::string text) {
    if (ended_) return;
    ended_ = true;
    endText_ = std::move(text);
  }

 private:
  void flush() {
    while (!ended_ && !outgoing_.empty()) {
      const ssize_t n = ::send(fd_, outgoing_.data(), outgoing_.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
      if (n <= 0) {
        // The door has closed its end: what it sent before (its goodbye)
        // is still read, and its end of file ends the session.
        outgoing_.clear();
        return;
      }
      outgoing_.erase(0, static_cast<std::size_t>(n));
    }
  }

  void onFrame(const a::Frame& f) {
    switch (f.type) {
      case a::Type::Screen:
        if (auto update = a::decodeScreen(f.payload)) {
          apply(*update);
          send(a::frame(a::Type::Taken));
        } else {
          end("The door sent a malformed screen; detached.");
        }
        return;
      case a::Type::Welcome:
        // The keyboard passed to this console, or was taken from it.
        if (auto welcome = a::decodeWelcome(f.payload); welcome && welcome->role != role_) {
          role_ = welcome->role;
          roleChanged_ = true;
        }
        return;
      case a::Type::Bell: console_.bell(hw::Speaker::Kind::TwoTone); return;
      case a::Type::Shell:
        // Only the shell this console asked for with F5.
        if (shellExpected_) {
          shellExpected_ = false;
          shellRequested_ = true;
        } else {
          send(a::frame(a::Type::ShellEnded));
        }
        return;
      case a::Type::EndShell: endShell_ = true; return;
      case a::Type::Goodbye:
      case a::Type::Refused: {
        const auto text = a::decodeText(f.payload);
        end("Node " + std::to_string(node_) + ": " + a::printable(text.value_or("the door has ended.")));
        return;
      }
      default: return;
    }
  }

  void apply(const a::ScreenUpdate& u) {
    std::uint8_t* page = mirror_.segment(hw::VideoMemory::kColourSegment);
    for (const a::CellRun& r : u.runs) {
      const std::size_t at = (static_cast<std::size_t>(r.row) * hw::VideoMemory::kColumns + r.col) * 2;
      for (std::size_t i = 0; i < r.bytes.size(); ++i) {
        page[at + 2 * i] = static_cast<std::uint8_t>(r.bytes[i]);
        page[at + 2 * i + 1] = r.attr;
      }
      mirror_.markDirty(hw::VideoMemory::kColourSegment, at, r.bytes.size() * 2);
    }
    mirror_.setCursor(0, u.cursor.row, u.cursor.col);
    mirror_.setCursorVisible(u.cursor.visible);
  }

  int fd_;
  hw::VideoMemory& mirror_;
  Console& console_;
  a::FrameReader reader_;
  a::Role role_;
  int node_ = 0;
  bool ended_ = false;
  bool shellExpected_ = false;
  bool shellRequested_ = false;
  bool roleChanged_ = false;
  bool endShell_ = false;
  std::string outgoing_;
  std::string endText_;
};

std::string helpLine(int node, a::Role role) {
  std::string text = "Node " + std::to_string(node) + ": ";
  text += role == a::Role::Keyboard ? "F10 chat (ESC ends), F8 sends the caller back, F5 shell. Ctrl-] detaches."
                                    : "watching only (another sysop has the keyboard). Ctrl-] detaches.";
  return text;
}

int runSession(int fd, const a::Welcome& welcome, a::FrameReader& early) {
  SystemClock clock;
  EventLoop loop(clock);
  HostExitHooks hooks(loop);
  hw::VideoMemory mirror;
  ConsoleOptions options;
  options.exitHooks = &hooks;
  Console console(loop, mirror, options);
  if (!console.terminalMode()) {
    say("the terminal cannot be used for the door's screen");
    return 1;
  }
  console.setFooter(helpLine(welcome.node, welcome.role));
  SysopShell shell(console);
  // The reader may hold frames that came right behind the welcome.
  DoorLink link(fd, mirror, console, std::move(early), welcome.role);
  link.setNode(welcome.node);
  loop.add(&link);
  link.processFrames();
  // While the shell runs, the door's messages are still read: the door may
  // ask for the shell to end (its caller hung up) or go away.
  ShellWatch watch;
  watch.fd = fd;
  watch.mustEnd = [&link] {
    link.dispatch(POLLIN, {});
    return link.shellMustEnd();
  };

  bool detached = false;
  while (!link.ended() && !detached) {
    if (link.takeRoleChange()) console.setFooter(helpLine(welcome.node, link.role()));
    // Keys are taken from the terminal only while the door keeps up; the
    // rest wait in the terminal, none is lost.
    while (link.backlog() < kMaxBacklog && !link.ended()) {
      const std::string key = console.readKey();
      if (key.empty()) break;
      if (key.size() == 1 && key[0] == kDetachKey) {
        detached = true;
        break;
      }
      if (link.role() != a::Role::Keyboard) continue;
      if (key.size() == 2 && key[0] == '\0' && static_cast<unsigned char>(key[1]) == hw::scan::F5) link.expectShell();
      link.sendKey(key);
    }
    if (detached || link.ended()) break;
    if (link.takeShellRequest()) {
      if (!link.shellMustEnd()) shell.run(watch);
      link.send(a::frame(a::Type::ShellEnded));
      continue;
    }
    loop.waitFor(std::chrono::hours(1));
  }
  // Keys typed before the detach still go to the door.
  if (detached) link.flushBefore(std::chrono::steady_clock::now() + kDetachFlush);
  loop.remove(&link);
  console.restore();
  std::printf("%s\n",
              detached ? ("Detached from node " + std::to_string(welcome.node) + ".").c_str() : link.endText().c_str());
  return 0;
}

int attachTo(const NodeSocket& s) {
  std::string impostor;
  const int fd = connectTo(s, impostor);
  if (fd < 0) {
    say(impostor.empty() ? reachProblem(s, errno) : impostor);
    return 1;
  }
  // The session waits in its own loop; the connection itself may block.
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  a::FrameReader reader(a::kMaxDoorFrame);
  std::optional<a::Welcome> welcome;
  if (sendAll(fd, a::encode(a::Hello{a::kProtocolVersion, a::Role::Keyboard}))) {
    if (auto f = awaitFrame(fd, reader, kAnswerWithin)) {
      if (f->type == a::Type::Welcome) {
        welcome = a::decodeWelcome(f->payload);
      } else if (f->type == a::Type::Refused) {
        const auto text = a::decodeText(f->payload);
        say(a::printable(text.value_or("the door refused the console")));
        ::close(fd);
        return 1;
      }
    }
  }
  if (!welcome) {
    say("node " + std::to_string(s.node) + " did not answer (" + s.path + ")");
    ::close(fd);
    return 1;
  }
  welcome->node = s.node;
  std::printf("Attached to node %d (%s, run by %s)%s. Ctrl-] detaches.\n", s.node, s.path.c_str(),
              userName(s.owner).c_str(),
              welcome->role == a::Role::Keyboard ? "" : ", watching only (another sysop has the keyboard)");
  std::fflush(stdout);
  const int status = runSession(fd, *welcome, reader);
  ::close(fd);
  return status;
}

// Several live sockets for one node number (doors of different users, or
// of one user in different directories): the sysop names the socket.
int sayAmbiguous(int node, const std::vector<NodeSocket>& sockets) {
  say("node " + std::to_string(node) + " is running more than once:");
  for (const NodeSocket& s : sockets) say("  " + s.path + " (run by " + userName(s.owner) + ")");
  say("name one by its socket: " + command("--attach SOCKET"));
  return 1;
}

// The sockets of one node that a live door of the directory's owner
// answers on; why the others cannot be used is said.
std::vector<NodeSocket> liveSocketsOf(int node, bool& found) {
  std::vector<NodeSocket> live;
  std::vector<std::string> problems;
  for (const NodeSocket& s : findSockets()) {
    if (s.node != node) continue;
    found = true;
    std::string impostor;
    const int fd = connectTo(s, impostor);
    if (fd >= 0) {
      ::close(fd);
      live.push_back(s);
    } else {
      problems.push_back(impostor.empty() ? reachProblem(s, errno) : impostor);
    }
  }
  if (live.empty())
    for (const std::string& p : problems) say(p);
  return live;
}

// Without a node: the only live one, or the sysop's choice from the list.
int attachToAny() {
  const std::vector<LiveNode> nodes = liveNodes();
  if (nodes.empty()) {
    say("no " + doorsName() + " door is running that you can attach to (looked in " + directoriesText() + ")");
    return 1;
  }
  if (nodes.size() == 1) return attachTo(nodes.front().socket);
  printTable(nodes);
  if (!isatty(STDIN_FILENO)) {
    say("several nodes are running; name one: " + command("--attach NODE"));
    return 2;
  }
  std::printf("Node to attach to (ENTER cancels)? ");
  std::fflush(stdout);
  std::string answer;
  if (!std::getline(std::cin, answer) || answer.empty()) return 0;
  std::vector<NodeSocket> chosen;
  const auto node = parseNode(answer);
  for (const LiveNode& n : nodes)
    if ((node && n.socket.node == *node) || n.socket.path == answer) chosen.push_back(n.socket);
  if (chosen.size() == 1) return attachTo(chosen.front());
  if (chosen.size() > 1) return sayAmbiguous(*node, chosen);
  say("\"" + a::printable(answer) + "\" is not one of the running nodes");
  return 2;
}

int attachToNode(int node) {
  bool found = false;
  const std::vector<NodeSocket> live = liveSocketsOf(node, found);
  if (live.size() == 1) return attachTo(live.front());
  if (live.size() > 1) return sayAmbiguous(node, live);
  if (found) return 1;  // said why above
  if (g_directoryRefused && geteuid() != 0) {
    say("node " + std::to_string(node) +
        " cannot be reached: its directory is another user's; attach as "
        "the user the door runs as, or as root");
  } else {
    say("node " + std::to_string(node) + " is not running (looked in " + directoriesText() +
        (g_directoryRefused ? "; not in the directories named above, which are not trusted)" : ")"));
  }
  return 1;
}

// A socket named by its path: only one found in a directory the console
// trusts, under the same rules as a node number.
int attachToSocket(const std::string& path) {
  for (const NodeSocket& s : findSockets())
    if (s.path == path) return attachTo(s);
  say(a::printable(path) + " is no node socket in a directory you may use (looked in " + directoriesText() + ")");
  return 1;
}

}  // namespace

bool isAttachCommand(std::string_view first) { return first == "--attach" || first == "--nodes"; }

int runAttachCommand(const std::vector<std::string>& args) {
  if (args.empty() || !isAttachCommand(args[0])) return 2;
  if (args[0] == "--nodes") {
    if (args.size() > 1) {
      say("--nodes takes no arguments");
      return 2;
    }
    return listNodes();
  }
  if (args.size() > 2) {
    say("usage: " + command("--attach [NODE | SOCKET]"));
    return 2;
  }
  if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO)) {
    say("--attach shows the door's screen and needs a terminal");
    return 2;
  }
  if (args.size() == 1) return attachToAny();
  if (args[1].starts_with('/')) return attachToSocket(args[1]);
  const auto node = parseNode(args[1]);
  if (!node) {
    say("\"" + a::printable(args[1]) + "\" is not a node number");
    return 2;
  }
  return attachToNode(*node);
}

}  // namespace lowio::host
