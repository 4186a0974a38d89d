#include "lowio/linux/attach_server.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "lowio/linux/attach_dir.h"
#include "lowio/linux/console_render.h"

namespace lowio::host {

namespace {

using namespace std::chrono_literals;

constexpr std::size_t kMaxQueued = 256 * 1024;  // a console this far behind is dropped
constexpr std::size_t kReadChunk = 4096;
constexpr int kReadsPerDispatch = 16;
constexpr auto kHelloWithin = 5s;      // a connection must say what it wants
constexpr auto kGoodbyeFlush = 200ms;  // at the end, for the last screen
constexpr std::uint32_t kAllRows = (1u << hw::VideoMemory::kRows) - 1;

// Sends what it can without waiting; the number of bytes taken, or -1
// when the peer is gone.
long sendSome(int fd, std::string_view bytes) {
  for (;;) {
    const ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n >= 0) return n;
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) return 0;
    return -1;
  }
}

std::string timeText(const hw::Clock& clock) {
  const hw::WallTime t = clock.wallTime();
  char text[8];
  std::snprintf(text, sizeof text, "%02d:%02d", t.hour % 100, t.minute % 100);
  return text;
}

}  // namespace

// ---- the listening socket ----------------------------------------------

class AttachServer::Listener : public EventSource {
 public:
  explicit Listener(AttachServer& server) : server_(server) {}
  int pollFd() const override { return server_.listenFd_; }
  short pollEvents() const override { return POLLIN; }
  void dispatch(short revents, std::chrono::nanoseconds) override {
    if (revents != 0) server_.accept();
  }

 private:
  AttachServer& server_;
};

// ---- one console's connection ------------------------------------------

class AttachServer::Connection : public EventSource {
 public:
  Connection(AttachServer& server, int fd, const ucred& peer, std::chrono::nanoseconds helloBy, int id)
      : server_(server), fd_(fd), peer_(peer), helloBy_(helloBy), id_(id) {}
  ~Connection() override { closeNow(); }

  int pollFd() const override { return fd_; }
  short pollEvents() const override {
    if (fd_ < 0) return 0;
    return static_cast<short>((heldBack_ ? 0 : POLLIN) | (out_.empty() ? 0 : POLLOUT));
  }
  std::optional<std::chrono::nanoseconds> deadline() const override {
    if (fd_ < 0) return std::nullopt;
    if (!role_) return helloBy_;
    // Keys held back until the door read some: go on at once.
    if (heldBack_ && !server_.keysFull(*this)) return std::chrono::nanoseconds(0);
    return server_.keyboardDeadline(*this);
  }

  void dispatch(short revents, std::chrono::nanoseconds now) override {
    if (fd_ < 0) return;
    if (!role_ && now >= helloBy_) {
      closeNow();
      return;
    }
    if (revents & POLLOUT) flush();
    const bool readable = (revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL)) != 0;
    if (fd_ >= 0 && (readable || (heldBack_ && !server_.keysFull(*this)))) readSome(now);
    server_.settleKeyboard(now);
  }

  // Queues bytes and sends what the socket takes now.
  void queue(std::string_view bytes) {
    if (fd_ < 0) return;
    if (out_.size() + bytes.size() > kMaxQueued) {
      server_.log("sysop console (pid " + std::to_string(peer_.pid) + ") fell too far behind; disconnected");
      closeNow();
      return;
    }
    out_.append(bytes);
    flush();
  }

  void flush() {
    if (fd_ < 0) return;
    if (!out_.empty()) {
      const long n = sendSome(fd_, out_);
      if (n < 0) {
        closeNow();
        return;
      }
      out_.erase(0, static_cast<std::size_t>(n));
    }
    if (out_.empty() && closeWhenSent_) closeNow();
  }

  // At the end of the door: waits a little for the socket to take the rest.
  void drain(std::chrono::milliseconds within) {
    const auto until = std::chrono::steady_clock::now() + within;
    while (fd_ >= 0 && !out_.empty()) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
      if (left <= 0ms) break;
      pollfd p{fd_, POLLOUT, 0};
      if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
      flush();
    }
  }

  void closeNow() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

  bool open() const { return fd_ >= 0; }
  bool viewing() const { return open() && role_ && *role_ != attach::Role::StatusOnly; }
  bool hasKeyboard() const { return open() && role_ == attach::Role::Keyboard; }
  // Has not taken its last update for kStallLimit, while nothing of it was
  // held back by the door.
  bool stalled(std::chrono::nanoseconds now) const {
    return viewing() && awaiting_ && !heldBack_ && now - waitingSince_ >= kStallLimit;
  }
  // Sent an update (or a ping) that the console must say it has taken.
  void sentUpdate(std::chrono::nanoseconds now) {
    awaiting_ = true;
    waitingSince_ = now;
  }

  AttachServer& server_;
  int fd_;
  ucred peer_;
  std::chrono::nanoseconds helloBy_;
  int id_;
  std::optional<attach::Role> role_;
  bool wantsKeyboard_ = false;
  bool closeWhenSent_ = false;
  bool logged_ = false;    // its attach was logged, so its detach is too
  bool awaiting_ = false;  // an update was sent and not yet taken
  std::chrono::nanoseconds waitingSince_{};
  std::chrono::nanoseconds lastAnswer_{};  // when it last said Taken
  bool heldBack_ = false;                  // its frames wait for room in the key queue
  attach::FrameReader reader_{attach::kMaxConsoleFrame};
  std::string out_;
  ShownScreen shown_;
  std::uint32_t dirty_ = kAllRows;
  std::optional<attach::CursorState> lastCursor_;

 private:
  // Acts on the frames received so far, as far as the door can take them:
  // a keyboard console's keys stay in the reader while the key queue is
  // full, and the socket is then not read (the console is held back).
  void takeFrames(std::chrono::nanoseconds now) {
    while (fd_ >= 0 && reader_.ready()) {
      if (server_.keysFull(*this)) {
        heldBack_ = true;
        return;
      }
      if (heldBack_) {
        heldBack_ = false;
        // Its answers waited behind its keys: the stall clock starts again.
        if (awaiting_) waitingSince_ = now;
      }
      server_.onFrame(*this, *reader_.next(), now);
    }
    if (heldBack_) {
      heldBack_ = false;
      if (awaiting_) waitingSince_ = now;
    }
  }

  void readSome(std::chrono::nanoseconds now) {
    takeFrames(now);
    char buffer[kReadChunk];
    for (int i = 0; i < kReadsPerDispatch && fd_ >= 0 && !heldBack_; ++i) {
      const ssize_t n = ::recv(fd_, buffer, sizeof buffer, MSG_DONTWAIT);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
      if (n <= 0) {
        closeNow();
        return;
      }
      if (!reader_.feed(std::string_view(buffer, static_cast<std::size_t>(n)))) {
        server_.log("sysop console (pid " + std::to_string(peer_.pid) + ") sent a malformed message; disconnected");
        closeNow();
        return;
      }
      takeFrames(now);
    }
  }
};

// ---- the server --------------------------------------------------------

AttachServer::AttachServer(EventLoop& loop, hw::VideoMemory& video, const hw::Clock& clock, StatusProvider status,
                           Log log)
    : loop_(loop),
      video_(video),
      clock_(clock),
      statusProvider_(std::move(status)),
      log_(std::move(log)),
      self_(std::make_shared<AttachServer*>(this)),
      listener_(std::make_unique<Listener>(*this)) {
  loop_.addBeforeWait([self = self_] {
    if (*self != nullptr) (*self)->pass();
  });
}

AttachServer::~AttachServer() {
  stop();
  *self_ = nullptr;
  if (cleanupHooks_ != nullptr)
    cleanupHooks_->removeCleanup(hw::ExitHooks::Cleanup::to<&AttachServer::stopAtExit>(*this));
}

void AttachServer::log(const std::string& text) const {
  if (log_) log_(text);
}

bool AttachServer::start(int node) {
  const auto dir = attach::chooseDoorDirectory(attach::currentEnvironment(),
                                               [this](const std::string& note) { log("sysop console: " + note); });
  if (dir) return startIn(*dir, node);
  log("sysop console: no usable run directory; this door cannot be attached");
  return false;
}

// ---- claiming the node ----------------------------------------------------

// Tries the claim again while another door holds the node: every
// kClaimRetry until kNodeWait has passed, as a deadline of the one wait.
class AttachServer::NodeWait : public EventSource {
 public:
  explicit NodeWait(AttachServer& server) : server_(server) {}
  std::optional<std::chrono::nanoseconds> deadline() const override { return nextTry; }
  void dispatch(short, std::chrono::nanoseconds now) override {
    if (nextTry && now >= *nextTry) server_.retryClaim(now);
  }

  std::string directory;
  std::chrono::nanoseconds giveUpAt{};
  std::optional<std::chrono::nanoseconds> nextTry;

 private:
  AttachServer& server_;
};

namespace {
constexpr auto kNodeWait = 2s;  // a door that is ending gives its node up well within this
constexpr auto kClaimRetry = 50ms;
}  // namespace

bool AttachServer::waitingForNode() const { return nodeWait_ && nodeWait_->nextTry.has_value(); }

bool AttachServer::startIn(const std::string& directory, int node) {
  if (listening() || stopped_ || waitingForNode()) return false;
  node_ = node;
  const Claim c = claim(directory, node);
  if (c != Claim::Held) return c == Claim::Listening;
  if (!nodeWait_) nodeWait_ = std::make_unique<NodeWait>(*this);
  const auto now = clock_.monotonic();
  nodeWait_->directory = directory;
  nodeWait_->giveUpAt = now + kNodeWait;
  nodeWait_->nextTry = now + kClaimRetry;
  loop_.add(nodeWait_.get());
  log("sysop console: node " + std::to_string(node) + " is held by another door (" +
      attach::socketPath(directory, node) + "); waiting up to 2 seconds for it to end");
  return false;
}

void AttachServer::retryClaim(std::chrono::nanoseconds now) {
  const Claim c = claim(nodeWait_->directory, node_);
  if (c == Claim::Held && now < nodeWait_->giveUpAt) {
    nodeWait_->nextTry = now + kClaimRetry;
    return;
  }
  const std::string socketPath = attach::socketPath(nodeWait_->directory, node_);
  endNodeWait();
  if (c == Claim::Held)
    log("sysop console: node " + std::to_string(node_) + " is in use by another running door (" + socketPath +
        "); this door cannot be attached");
}

void AttachServer::endNodeWait() {
  if (!nodeWait_) return;
  nodeWait_->nextTry.reset();
  loop_.remove(nodeWait_.get());
}

AttachServer::Claim AttachServer::claim(const std::string& directory, int node) {
  const std::string socketPath = attach::socketPath(directory, node);
  const std::string lockPath = directory + "/node" + std::to_string(node) + ".lock";
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  if (socketPath.size() >= sizeof addr.sun_path) {
    log("sysop console: the socket path " + socketPath + " is too long; this door cannot be attached");
    return Claim::Failed;
  }
  std::memcpy(addr.sun_path, socketPath.c_str(), socketPath.size() + 1);

  // The lock file claims the node for as long as this process lives. It is
  // removed at the end, so a door that wins the lock re-checks that the
  // file it locked is still the one at the path.
  int lock = -1;
  for (int attempt = 0; attempt < 3 && lock < 0; ++attempt) {
    lock = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (lock < 0) {
      log("sysop console: cannot create " + lockPath + ": " + std::strerror(errno));
      return Claim::Failed;
    }
    if (::flock(lock, LOCK_EX | LOCK_NB) != 0) {
      ::close(lock);
      return Claim::Held;
    }
    struct stat held {
    }, there{};
    if (::fstat(lock, &held) != 0 || ::stat(lockPath.c_str(), &there) != 0 || held.st_ino != there.st_ino ||
        held.st_dev != there.st_dev) {
      ::close(lock);
      lock = -1;
    }
  }
  if (lock < 0) {
    log("sysop console: cannot claim node " + std::to_string(node) + " in " + directory);
    return Claim::Failed;
  }

  // A socket left by a door that died without cleaning up.
  ::unlink(socketPath.c_str());
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0 || ::bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0 ||
      ::chmod(socketPath.c_str(), 0600) != 0 || ::listen(fd, static_cast<int>(kMaxConnections)) != 0) {
    log("sysop console: cannot listen on " + socketPath + ": " + std::strerror(errno));
    if (fd >= 0) ::close(fd);
    ::unlink(socketPath.c_str());
    ::unlink(lockPath.c_str());
    ::close(lock);
    return Claim::Failed;
  }
  listenFd_ = fd;
  lockFd_ = lock;
  socketPath_ = socketPath;
  lockPath_ = lockPath;
  loop_.add(listener_.get());
  log("sysop console: listening on " + socketPath_ + " (" + attach::programName() + " --attach " +
      std::to_string(node) + ")");
  return Claim::Listening;
}

// ---- end of claiming the node ---------------------------------------------

void AttachServer::registerCleanup(hw::ExitHooks& hooks) {
  if (cleanupHooks_ != nullptr)
    cleanupHooks_->removeCleanup(hw::ExitHooks::Cleanup::to<&AttachServer::stopAtExit>(*this));
  cleanupHooks_ = &hooks;
  hooks.registerCleanup(hw::ExitHooks::Cleanup::to<&AttachServer::stopAtExit>(*this));
}

void AttachServer::stop(std::string_view goodbye) {
  if (stopped_) return;
  stopped_ = true;
  endNodeWait();
  const std::uint32_t dirty = video_.takeDirtyRows();
  for (auto& c : connections_) {
    if (!c->viewing()) continue;
    c->flush();
    c->dirty_ |= dirty;
    c->awaiting_ = false;  // the last screen goes whatever the console took
    sendUpdate(*c, clock_.monotonic());
    c->queue(attach::frame(attach::Type::Goodbye, attach::encodeText(goodbye)));
    c->drain(kGoodbyeFlush);
  }
  for (auto& c : connections_) {
    c->closeNow();
    loop_.remove(c.get());
  }
  connections_.clear();
  closeListener();
}

void AttachServer::closeListener() {
  if (listenFd_ < 0) return;
  loop_.remove(listener_.get());
  ::close(listenFd_);
  listenFd_ = -1;
  ::unlink(socketPath_.c_str());
  ::unlink(lockPath_.c_str());
  ::close(lockFd_);
  lockFd_ = -1;
}

bool AttachServer::sysopAttached() const { return keyboardConsole() != nullptr; }

int AttachServer::consoles() const {
  return static_cast<int>(
      std::count_if(connections_.begin(), connections_.end(), [](const auto& c) { return c->viewing(); }));
}

AttachServer::Connection* AttachServer::keyboardConsole() const {
  for (const auto& c : connections_)
    if (c->hasKeyboard()) return c.get();
  return nullptr;
}

void AttachServer::accept() {
  for (;;) {
    const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) {
      if (errno == EINTR) continue;
      return;  // EAGAIN, or out of descriptors: try again at the next wake-up
    }
    ucred peer{};
    socklen_t len = sizeof peer;
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &len) != 0) {
      ::close(fd);
      continue;
    }
    std::string refusal;
    const bool ownUser = peer.uid == ::geteuid() || peer.uid == 0;
    if (ownUser) makeRoom(clock_.monotonic());
    const auto open = static_cast<std::size_t>(
        std::count_if(connections_.begin(), connections_.end(), [](const auto& c) { return c->open(); }));
    if (!ownUser) {
      refusal = "Node " + std::to_string(node_) + " belongs to another user; only that user or root may attach.";
      log("sysop console: refused uid " + std::to_string(peer.uid) + " (pid " + std::to_string(peer.pid) +
          "): not this door's user");
    } else if (open >= kMaxConnections) {
      refusal = "Node " + std::to_string(node_) + " has too many consoles attached.";
      log("sysop console: refused pid " + std::to_string(peer.pid) + ": too many consoles");
    }
    if (!refusal.empty()) {
      sendSome(fd, attach::frame(attach::Type::Refused, attach::encodeText(refusal)));
      ::close(fd);
      continue;
    }
    connections_.push_back(std::make_unique<Connection>(*this, fd, peer, clock_.monotonic() + kHelloWithin, nextId_++));
    loop_.add(connections_.back().get());
  }
}

// All places taken: the console that has not read for the longest goes,
// if one has stopped reading at all (never the one running the shell).
void AttachServer::makeRoom(std::chrono::nanoseconds now) {
  std::size_t open = 0;
  Connection* oldest = nullptr;
  for (const auto& c : connections_) {
    if (!c->open()) continue;
    ++open;
    if (!c->stalled(now) || (shellPending_ && c->id_ == shellConsole_)) continue;
    if (oldest == nullptr || c->waitingSince_ < oldest->waitingSince_) oldest = c.get();
  }
  if (open < kMaxConnections || oldest == nullptr) return;
  log("sysop console (pid " + std::to_string(oldest->peer_.pid) + ") has read nothing for " +
      std::to_string(std::chrono::duration_cast<std::chrono::seconds>(now - oldest->waitingSince_).count()) +
      " seconds; disconnected to make room for another");
  oldest->closeNow();
}

void AttachServer::onFrame(Connection& c, const attach::Frame& f, std::chrono::nanoseconds now) {
  using attach::Type;
  if (!c.role_) {
    const auto hello = f.type == Type::Hello ? attach::decodeHello(f.payload) : std::nullopt;
    if (!hello) {
      c.closeNow();
      return;
    }
    onHello(c, *hello);
    return;
  }
  switch (f.type) {
    case Type::Key:
      // Only the keyboard's keys; its reader is not read on while the
      // queue is full, so none is dropped here.
      if (!c.hasKeyboard()) return;
      if (auto key = attach::decodeKey(f.payload)) keys_.push_back(std::move(*key));
      return;
    case Type::ShellEnded:
      if (c.hasKeyboard()) shellPending_ = false;
      return;
    case Type::Taken:
      c.awaiting_ = false;
      c.lastAnswer_ = now;
      return;
    default: return;  // not for the door, or from a newer console
  }
}

void AttachServer::onHello(Connection& c, const attach::Hello& hello) {
  if (hello.version != attach::kProtocolVersion) {
    c.queue(attach::frame(attach::Type::Refused, attach::encodeText("This door speaks attach protocol " +
                                                                    std::to_string(attach::kProtocolVersion) +
                                                                    ", the console " + std::to_string(hello.version) +
                                                                    "; use the same " + attach::programName() + ".")));
    c.closeWhenSent_ = true;
    c.flush();
    return;
  }
  if (hello.wants == attach::Role::StatusOnly) {
    c.role_ = attach::Role::StatusOnly;
    c.closeWhenSent_ = true;
    c.queue(attach::encode(status()));
    return;
  }
  c.wantsKeyboard_ = hello.wants == attach::Role::Keyboard;
  const bool keyboard = c.wantsKeyboard_ && keyboardConsole() == nullptr;
  c.role_ = keyboard ? attach::Role::Keyboard : attach::Role::Watcher;
  c.logged_ = true;
  c.lastAnswer_ = clock_.monotonic();
  log("sysop console attached (pid " + std::to_string(c.peer_.pid) + ", uid " + std::to_string(c.peer_.uid) +
      (keyboard ? ", keyboard)" : ", watching)"));
  c.queue(attach::encode(attach::Welcome{attach::kProtocolVersion, *c.role_, node_}));
  c.dirty_ = kAllRows;
  c.shown_.knownRows = 0;
  c.lastCursor_.reset();
}

// The cells that changed since the console was last sent anything, once
// it has taken the last update; a ping is an update even when nothing
// changed.
void AttachServer::sendUpdate(Connection& c, std::chrono::nanoseconds now, bool ping) {
  if (!c.viewing() || c.awaiting_) return;
  const std::uint8_t* page = video_.segment(video_.displayedSegment());
  const std::vector<DrawRun> runs = diffScreen(c.shown_, page, c.dirty_, View{});
  c.dirty_ = 0;
  const hw::VideoMemory::Cursor hc = video_.cursor();
  attach::CursorState cursor;
  cursor.row = std::clamp(hc.row, 0, hw::VideoMemory::kRows - 1);
  cursor.col = std::clamp(hc.col, 0, hw::VideoMemory::kColumns - 1);
  cursor.visible = hc.visible && hc.page == 0;
  if (runs.empty() && c.lastCursor_ == cursor && !ping) return;
  attach::ScreenUpdate update;
  update.cursor = cursor;
  update.runs.reserve(runs.size());
  for (const DrawRun& r : runs) update.runs.push_back(attach::CellRun{r.row, r.col, r.attr, r.bytes});
  c.lastCursor_ = cursor;
  c.sentUpdate(now);
  c.queue(attach::encode(update));
}

void AttachServer::pass() {
  // Closed connections go here, never inside a dispatch of the loop.
  for (auto it = connections_.begin(); it != connections_.end();) {
    if ((*it)->open()) {
      ++it;
      continue;
    }
    if ((*it)->logged_) log("sysop console detached (pid " + std::to_string((*it)->peer_.pid) + ")");
    loop_.remove(it->get());
    it = connections_.erase(it);
  }
  if (consoles() == 0) return;
  const auto now = clock_.monotonic();
  settleKeyboard(now);
  const std::uint32_t dirty = video_.takeDirtyRows();
  video_.takeCursorMoved();
  Connection* holder = keyboardConsole();
  const bool watched = holder != nullptr && keyboardWanted(holder, now);
  for (auto& c : connections_) {
    if (!c->viewing()) continue;
    c->dirty_ |= dirty;
    // The keyboard console others wait for is asked now and then whether
    // it still reads.
    const bool ping = watched && c.get() == holder && now - c->lastAnswer_ >= kPingEvery;
    sendUpdate(*c, now, ping);
  }
}

bool AttachServer::keysFull(const Connection& c) const {
  return c.hasKeyboard() && keys_.size() >= (shellPending_ ? kShellTypeAhead : kTypeAhead);
}

// Another console waits for the keyboard and reads its updates.
bool AttachServer::keyboardWanted(const Connection* holder, std::chrono::nanoseconds now) const {
  return std::any_of(connections_.begin(), connections_.end(), [&](const auto& c) {
    return c.get() != holder && c->viewing() && c->wantsKeyboard_ && !c->hasKeyboard() && !c->stalled(now);
  });
}

// When the keyboard console must be looked at again: its next ping, or
// when its silence makes it stalled, while another console waits.
std::optional<std::chrono::nanoseconds> AttachServer::keyboardDeadline(const Connection& c) const {
  if (!c.hasKeyboard() || (shellPending_ && c.id_ == shellConsole_)) return std::nullopt;
  const auto now = clock_.monotonic();
  if (!keyboardWanted(&c, now)) return std::nullopt;
  if (c.awaiting_) return c.heldBack_ ? std::nullopt : std::optional(c.waitingSince_ + kStallLimit);
  return c.lastAnswer_ + kPingEvery;
}

// The keyboard goes from a holder that stopped reading to a console that
// waits for it, and from nobody to the console that has waited longest.
void AttachServer::settleKeyboard(std::chrono::nanoseconds now) {
  Connection* holder = keyboardConsole();
  const bool shellHolder = holder != nullptr && shellPending_ && holder->id_ == shellConsole_;
  if (holder != nullptr && !shellHolder && holder->stalled(now) && keyboardWanted(holder, now)) {
    log("sysop console (pid " + std::to_string(holder->peer_.pid) + ") has stopped reading; it watches now");
    setRole(*holder, attach::Role::Watcher);
    holder = nullptr;
  }
  if (holder != nullptr) return;
  for (auto& c : connections_) {
    if (!c->viewing() || !c->wantsKeyboard_ || c->stalled(now)) continue;
    log("sysop console (pid " + std::to_string(c->peer_.pid) + ") has the keyboard now");
    setRole(*c, attach::Role::Keyboard);
    return;
  }
}

void AttachServer::setRole(Connection& c, attach::Role role) {
  c.role_ = role;
  c.queue(attach::encode(attach::Welcome{attach::kProtocolVersion, role, node_}));
}

attach::Status AttachServer::status() const {
  attach::Status s = statusProvider_ ? statusProvider_() : attach::Status{};
  s.node = node_;
  s.sysopAttached = sysopAttached();
  if (shellPending_) {
    s.activity = "shell";
    s.since = shellSince_;
  }
  return s;
}

bool AttachServer::runShell(CallerCheck callerHere) {
  Connection* console = keyboardConsole();
  if (console == nullptr) return false;
  const int id = console->id_;
  console->queue(attach::frame(attach::Type::Shell));
  shellPending_ = true;
  shellConsole_ = id;
  shellSince_ = timeText(clock_);
  log("sysop's shell started in the attached console");
  struct Reset {
    bool& flag;
    ~Reset() { flag = false; }
  } reset{shellPending_};
  for (;;) {
    Connection* now = keyboardConsole();
    if (!shellPending_ || now == nullptr || now->id_ != id) break;
    if (callerHere && !callerHere()) {
      log("the caller hung up while the sysop was in the shell; the console is told to end it");
      now->queue(attach::frame(attach::Type::EndShell));
      now->flush();
      return true;
    }
    loop_.waitFor(std::chrono::minutes(1));
  }
  log("sysop's shell ended");
  return true;
}

std::string AttachServer::readKey() {
  if (keys_.empty()) return "";
  std::string key = std::move(keys_.front());
  keys_.pop_front();
  return key;
}

bool AttachServer::attended() const { return keyboardConsole() != nullptr || !keys_.empty(); }

void AttachServer::bell(Kind) {
  const std::string bellFrame = attach::frame(attach::Type::Bell);
  for (auto& c : connections_)
    if (c->viewing()) c->queue(bellFrame);
}

}  // namespace lowio::host
