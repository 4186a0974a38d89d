// The door's end of an attached sysop console.
//
// A door without a sysop terminal of its own (started by a BBS daemon with
// the caller on STDIO or a LINE= device) listens on a Unix-domain socket,
// node<N>.sock in the run directory (attach_dir.h), for `NAME --attach`
// and `NAME --nodes` (NAME: attach::programName()). The node is claimed
// with a lock file beside the socket, held until the door gives the node
// up (stop(), as soon as the door is ending with its caller gone) or
// ends: a socket left behind by a door that died is replaced. A BBS may
// give the node to its next caller while the old door there is still
// ending, so a node held by another door is tried again, in the event
// loop while the door runs on, for up to two seconds; a node still held
// then (a live door) is refused. The socket and the lock file are removed
// however the door ends (exit cleanup).
//
// Who may connect: the directory is 0700, and every connection is checked
// with SO_PEERCRED: the door's own uid or root, anybody else gets a
// refusal and is logged.
//
// Consoles and the keyboard: the first console that asks for the keyboard
// gets it; later ones watch read-only. The keyboard passes on, to the
// console that has waited for it longest, when its holder leaves (detach,
// crash, kill) or stops reading while another console waits (it has not
// taken a screen update, or a ping, for kStallLimit: a console stopped
// with Ctrl-Z, or hung); each console is sent its new role. The console
// running the sysop's shell keeps the keyboard until the shell ends. The
// keyboard console's keys are this door's local keyboard (readKey), so
// they take the same path as the keys of a local console: F3..F8, Alt-X,
// Alt-N to sysopKey, F10 and ESC to the chat, ordinary keys into the line.
// Nothing the caller sends reaches a console except as screen cells.
//
// No key is dropped: while kTypeAhead keys wait unread, the keyboard
// console's socket is not read, so its sender is held back by the socket
// and queues (attach_protocol.h); the door's memory per console stays
// bounded. Keys already taken from a console that then leaves are still
// read, in order. attended() says whether a sysop can still type: a
// chat ends (as ESC would end it) once the keyboard console has left, its
// keys are read and no other console has taken the keyboard.
//
// Consoles that do not read never lock others out: at most kMaxConnections
// are kept, and a newcomer that finds them all taken closes the one that
// has not read the longest (if any has stopped reading) to make room.
//
// Everything runs in the event loop: the listening socket and each
// connection are event sources of the one ppoll wait, no thread. Once per
// pass (before each wait) every console is sent the cells that changed
// since it was last sent anything, as runs of cells; a console that has
// not taken its last update yet is skipped (its changes pile up as dirty
// rows, so a slow console costs the door nothing and never blocks it).
// With nobody attached the pass does nothing at all.
//
// F5: runShell asks the keyboard console to run the sysop's shell in its
// own terminal and waits until the console says the shell ended or goes
// away. The door's serial port stays in service meanwhile: the runner asks
// the door after every wake-up whether the caller is still there, and when
// the caller has hung up (the line's end of file as much as SIGHUP) it
// tells the console to end the shell and returns at once, so the door can
// close as on any carrier loss.
#pragma once

#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lowio/hw/callback.h"
#include "lowio/hw/clock.h"
#include "lowio/hw/keyboard.h"
#include "lowio/hw/machine.h"
#include "lowio/hw/video_memory.h"
#include "lowio/linux/attach_protocol.h"
#include "lowio/linux/event_loop.h"

namespace lowio::host {

class AttachServer : public hw::Keyboard, public hw::Speaker {
 public:
  // What `NAME --nodes` shows; the server fills in the node, whether a
  // sysop is attached, and the shell while it runs.
  using StatusProvider = std::function<attach::Status()>;
  using Log = std::function<void(std::string_view)>;

  AttachServer(EventLoop& loop, hw::VideoMemory& video, const hw::Clock& clock, StatusProvider status, Log log);
  ~AttachServer() override;
  AttachServer(const AttachServer&) = delete;
  AttachServer& operator=(const AttachServer&) = delete;

  // Claims node `node` in the first usable run directory and listens
  // there. False (and a log line saying why) when it cannot; the door then
  // runs on without. False too while another door holds the node: it is
  // then tried again for a while (waitingForNode()), and listening() turns
  // true once it is claimed.
  bool start(int node);
  // The same in a given directory (tests).
  bool startIn(const std::string& directory, int node);
  bool waitingForNode() const;
  // Sends the last screen and a goodbye to every console, closes them and
  // removes the socket and the lock file (the node is free for the next
  // door). Runs once.
  void stop(std::string_view goodbye = "The door has ended.");
  // Registers stop() as an exit cleanup; the destructor takes it back, so
  // the hooks must outlive the server.
  void registerCleanup(hw::ExitHooks& hooks);

  // Keys kept waiting from the keyboard console before its socket is no
  // longer read; while the shell runs, the larger figure (the console may
  // have keys typed before F5 queued ahead of its "shell ended").
  static constexpr std::size_t kTypeAhead = 64;
  static constexpr std::size_t kShellTypeAhead = 16384;
  static constexpr std::size_t kMaxConnections = 8;
  // A console that has not taken an update for this long has stopped
  // reading; a keyboard console others wait for is pinged this often.
  static constexpr std::chrono::seconds kStallLimit{5};
  static constexpr std::chrono::seconds kPingEvery{1};

  bool listening() const { return listenFd_ >= 0; }
  const std::string& socketPath() const { return socketPath_; }
  bool sysopAttached() const;
  int consoles() const;

  // Whether the caller is still on the line (true while the door should
  // wait on); the door's own check, called after every wake-up.
  using CallerCheck = hw::Callback<bool()>;
  // F5 with a console attached: asks the keyboard console to run the
  // sysop's shell in its own terminal and waits (in the event loop) until
  // it says the shell ended or goes away, or until callerHere() says the
  // caller hung up (the console is then told to end the shell). False at
  // once when no console has the keyboard.
  bool runShell(CallerCheck callerHere = {});

  // hw::Keyboard: the keyboard console's next key, or "".
  std::string readKey() override;
  // hw::Keyboard: a console holds the keyboard, or keys it sent still wait.
  bool attended() const override;
  // hw::Speaker: rings the bell of every console.
  void bell(Kind kind) override;

  // Runs once per pass of the foreground (the loop calls it before each
  // wait): drops closed connections and sends each console its update.
  void pass();

 private:
  class Listener;
  class Connection;
  friend class Listener;
  friend class Connection;

  // Claiming the node: the lock file, then the socket.
  class NodeWait;
  friend class NodeWait;
  enum class Claim { Listening, Held, Failed };
  Claim claim(const std::string& directory, int node);
  void retryClaim(std::chrono::nanoseconds now);
  void endNodeWait();
  std::unique_ptr<NodeWait> nodeWait_;

  void stopAtExit() { stop(); }

  void accept();
  void makeRoom(std::chrono::nanoseconds now);
  void onHello(Connection& c, const attach::Hello& hello);
  void onFrame(Connection& c, const attach::Frame& f, std::chrono::nanoseconds now);
  void sendUpdate(Connection& c, std::chrono::nanoseconds now, bool ping = false);
  Connection* keyboardConsole() const;
  bool keysFull(const Connection& c) const;
  bool keyboardWanted(const Connection* holder, std::chrono::nanoseconds now) const;
  std::optional<std::chrono::nanoseconds> keyboardDeadline(const Connection& c) const;
  void settleKeyboard(std::chrono::nanoseconds now);
  void setRole(Connection& c, attach::Role role);
  attach::Status status() const;
  void closeListener();
  void log(const std::string& text) const;

  EventLoop& loop_;
  hw::VideoMemory& video_;
  const hw::Clock& clock_;
  StatusProvider statusProvider_;
  Log log_;
  std::shared_ptr<AttachServer*> self_;
  std::unique_ptr<Listener> listener_;
  std::vector<std::unique_ptr<Connection>> connections_;
  int listenFd_ = -1;
  int lockFd_ = -1;
  int node_ = 0;
  int nextId_ = 1;
  std::string socketPath_;
  std::string lockPath_;
  std::deque<std::string> keys_;
  bool shellPending_ = false;
  int shellConsole_ = 0;  // the id of the console running the shell
  std::string shellSince_;
  bool stopped_ = false;
  hw::ExitHooks* cleanupHooks_ = nullptr;  // where stop() is registered
};

}  // namespace lowio::host
