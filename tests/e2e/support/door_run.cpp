/*
 * Prepares a door's files, starts a program without a terminal, and plays a caller's visit from
 * what the screen shows. Terminal sits between the two: pump() takes bytes from the supplied read
 * function, stores them raw and feeds them to the screen, and waitFor() repeats that until a
 * condition holds. The visit steps depend on their order, as passInstructions() must reach the
 * menu before the other two can type commands there. Process keeps one wait status, which
 * running() collects and waitExit() and termSignal() interpret.
 */
#include "tests/e2e/support/door_run.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#ifndef SCRWIPE_BIN
#error "SCRWIPE_BIN must name the scrwipe binary"
#endif

namespace e2e {

void ScratchDir::write(const std::string& name, const std::string& bytes) const {
  std::ofstream out(path() / name, std::ios::binary);
  out << bytes;
}

std::string ScratchDir::read(const std::string& name) const {
  std::ifstream in(path() / name, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

std::vector<std::string> sysopKeys() {
  using namespace std::string_literals;
  std::vector<std::string> keys = {"\x1bOP",   "\x1bOQ",   "\x1bOR",   "\x1bOS",   "\x1b[15~", "\x1b[17~",
                                   "\x1b[18~", "\x1b[19~", "\x1b[20~", "\x1b[21~", "\x1bx",    "\x1bn"};
  // The s suffix keeps the NUL as a real one-byte string, where a plain "\0" would convert to an
  // empty one. The loop adds ten two-byte keys.
  for (char scan = 0x3B; scan <= 0x44; ++scan) keys.push_back("\0"s + scan);
  keys.push_back("\0\x2d"s);
  keys.push_back("\0\x31"s);
  return keys;
}

PtyProcess::Options stdioDoorSysDoor(const ScratchDir& dir, const std::string& runDir,
                                     const std::vector<std::string>& doorSys) {
  prepareDoorDir(dir, "DOOR.SYS");
  dir.write("DOOR.SYS", fileOf(doorSys, "\r\n"));
  PtyProcess::Options o;
  o.argv = {BAKORNA_BIN, "door.cfg", "DOORSYS", "STDIO"};
  o.workDir = dir.path().string();
  o.env.push_back("BAKORNA_RUNDIR=" + runDir);
  return o;
}

void prepareDoorDir(const ScratchDir& dir, const std::string& dropFileName) {
  dir.write("door.cfg",
            (dir.path() / dropFileName).string() + "\r\nThe Test BBS\r\nSam\r\nSysop\r\nscores/\r\n\r\n\r\n");
  std::filesystem::create_directories(dir / "scores");
  // The cd gives scrwipe the scores directory to work in, and echo sends it one empty line, then
  // end of file. A pipeline's status is that of its last command, so the check below sees
  // scrwipe's result, or a failed cd.
  const std::string cmd = "cd '" + (dir / "scores").string() + "' && echo | '" SCRWIPE_BIN "' >/dev/null";
  if (std::system(cmd.c_str()) != 0) throw std::runtime_error("scrwipe failed");
}

std::vector<std::string> doorSysLines() {
  return {"COM0:",
          "0",
          "8",
          "3",
          "N",
          "-1",
          "0",
          "-1",
          "0",
          "Jane Roe",
          "Springfield",
          "555-123-4567",
          "555-765-4321",
          "SECRET",
          "30",
          "12",
          "01/02/24",
          "1800",
          "30",
          "GR",
          "24",
          "N",
          "1,2,3",
          "1",
          "12/31/99",
          "42",
          "Z",
          "0",
          "3",
          "0",
          "1024"};
}

std::string fileOf(const std::vector<std::string>& lines, const std::string& lineEnd) {
  std::string out;
  for (const auto& l : lines) out += l + lineEnd;
  return out;
}

LoopbackConnection::LoopbackConnection() {
  const int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // The port stays 0, so bind lets the kernel pick a free one; getsockname then writes it back
  // into addr for the connect.
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  if (listener < 0 || bind(listener, reinterpret_cast<sockaddr*>(&addr), len) != 0 || listen(listener, 1) != 0 ||
      getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
    throw std::runtime_error("listen on 127.0.0.1 failed");
  client = socket(AF_INET, SOCK_STREAM, 0);
  // The kernel completes the handshake from the listener's backlog, so this returns before accept
  // is called and one thread can play both ends.
  if (connect(client, reinterpret_cast<sockaddr*>(&addr), len) != 0) throw std::runtime_error("connect failed");
  const int one = 1;
  setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  accepted = accept(listener, nullptr, nullptr);  // blocking, not close-on-exec: as a BBS hands it over
  close(listener);
  if (accepted < 0) throw std::runtime_error("accept failed");
}

LoopbackConnection::~LoopbackConnection() {
  hangUp();
  if (accepted >= 0) close(accepted);
}

void LoopbackConnection::hangUp() {
  if (client >= 0) close(client);
  client = -1;
}

namespace {

// In the child after fork: only async-signal-safe calls until exec.
void redirect(int fd, const char* path, int flags) {
  const int f = ::open(path, flags | O_CLOEXEC, 0644);
  if (f >= 0) dup2(f, fd);
}

}  // namespace

// Relative output paths are opened before the chdir and so belong to the test's directory, while a
// relative argv[0] is looked up afterwards, in workDir. The child reports failure only by exit
// code: 126 when workDir cannot be entered, 127 when exec fails.
Process::Process(const Options& options) {
  pid_ = fork();
  if (pid_ < 0) throw std::runtime_error("fork failed");
  if (pid_ == 0) {
    setsid();
    redirect(0, "/dev/null", O_RDONLY);
    redirect(1, options.stdoutPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC);
    redirect(2, options.stderrPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC);
    // Nothing of the test's own (a pty master above all) leaks into the
    // door: a line the test closes must be closed for the door too. The
    // inherited fds are first moved out of the way (their sources may sit
    // on each other's targets), then put in place.
    int moved[16];
    const std::size_t inherited = std::min<std::size_t>(options.inherit.size(), 16);
    // F_DUPFD picks a free number from 64 up. For the pairs {5,6} and {6,5} the copies may be 64
    // and 65, and dup2 then swaps them; a direct dup2(5,6) would have overwritten the second
    // pair's source.
    for (std::size_t i = 0; i < inherited; ++i) moved[i] = fcntl(options.inherit[i].first, F_DUPFD, 64);
    for (int fd = 3; fd < 64; ++fd) ::close(fd);
    for (std::size_t i = 0; i < inherited; ++i) dup2(moved[i], options.inherit[i].second);
    // This must come last, as it closes the moved copies too. It is also why a target number has
    // to stay below 64.
    for (int fd = 64; fd < 1024; ++fd) ::close(fd);
    if (chdir(options.workDir.c_str()) != 0) _exit(126);
    execProgram(options.argv, options.env);
  }
}

Process::~Process() {
  if (running()) {
    kill(pid_, SIGKILL);
    waitExit(std::chrono::milliseconds(2000));
  }
}

void Process::signal(int sig) {
  // A dead child keeps its pid until it is reaped; after that the kernel may give the number to
  // another process.
  if (!reaped_) kill(pid_, sig);
}

bool Process::running() {
  if (reaped_) return false;
  // The first call that finds the child dead reaps it and fills status_ for good. The early return
  // above keeps a later call from waiting on a pid that is gone.
  if (waitpid(pid_, &status_, WNOHANG) == pid_) reaped_ = true;
  return !reaped_;
}

std::optional<int> Process::waitExit(std::chrono::milliseconds timeout) {
  const auto end = std::chrono::steady_clock::now() + timeout;
  // The child is checked before the clock, so even a timeout of 0 reports a program that has
  // already ended.
  while (running()) {
    if (std::chrono::steady_clock::now() >= end) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  if (WIFEXITED(status_)) return WEXITSTATUS(status_);
  return std::nullopt;
}

int Process::termSignal() const { return reaped_ && WIFSIGNALED(status_) ? WTERMSIG(status_) : 0; }

Terminal::Terminal(std::function<std::string(std::chrono::milliseconds)> read, bool utf8, int rows)
    : read_(std::move(read)), screen_(rows, 80, utf8) {}

void Terminal::pump(std::chrono::milliseconds timeout) {
  const std::string got = read_(timeout);
  bytes_ += got;
  screen_.feed(got);
}

bool Terminal::waitFor(const std::function<bool(const VtermScreen&)>& done, std::chrono::milliseconds timeout) {
  const auto end = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    // Testing before the clock and after each pump means a screen that already fits returns at
    // once, without reading, and the last bytes pumped still count.
    if (done(screen_)) return true;
    if (std::chrono::steady_clock::now() >= end) return false;
    pump(20ms);
  }
}

// Text left on the screen by an earlier step matches too. Rows are joined by newlines, so a phrase
// that wraps is not found.
bool Terminal::waitForText(const std::string& text, std::chrono::milliseconds timeout) {
  return waitFor([&](const VtermScreen& s) { return s.contains(text); }, timeout);
}

namespace {

struct Clue {
  int cheese = 0;
  int meatballs = 0;
  bool operator==(const Clue&) const = default;
};

// The game's rule: each guessed digit by itself, CHEESE for the right
// place, MEATBALLS for another secret position.
Clue clueFor(const std::string& secret, const std::string& guess) {
  // With secret 012, guess 105 gives two meatballs. Repeated digits each count: guess 022 gives
  // two cheeses and one meatball.
  Clue c;
  for (int i = 0; i < 3; ++i) {
    if (guess[i] == secret[i]) {
      ++c.cheese;
    } else if (guess[i] == secret[(i + 1) % 3] || guess[i] == secret[(i + 2) % 3]) {
      ++c.meatballs;
    }
  }
  return c;
}

Clue parseClue(const std::string& text) {
  Clue c;
  for (std::size_t p = text.find("CHEESE"); p != std::string::npos; p = text.find("CHEESE", p + 1)) ++c.cheese;
  for (std::size_t p = text.find("MEATBALLS"); p != std::string::npos; p = text.find("MEATBALLS", p + 1)) ++c.meatballs;
  return c;
}

// Yields 9 * 8 * 7 = 504 strings of three different digits in rising order, so the solver opens
// with 012.
std::vector<std::string> allSecrets() {
  std::vector<std::string> all;
  for (char a = '0'; a <= '8'; ++a)
    for (char b = '0'; b <= '8'; ++b)
      for (char c = '0'; c <= '8'; ++c)
        if (a != b && b != c && a != c) all.push_back({a, b, c});
  return all;
}

}  // namespace

// Types the first secret that fits every clue so far, then strikes out those the new clue
// contradicts. A screen that does not come within waitFor's default timeout throws; -1 is left for
// twelve guesses without a win, or no candidate remaining.
int playRoundBySolving(Terminal& term, const std::function<void(const std::string&)>& type) {
  std::vector<std::string> candidates = allSecrets();
  for (int guess = 1; guess <= 12 && !candidates.empty(); ++guess) {
    const int row = 5 + guess;
    if (!term.waitFor([&](const VtermScreen& s) {
          return s.row(22).find("Enter 3 numbers:") != std::string::npos &&
                 s.row(row).find(std::to_string(guess)) != std::string::npos;
        }))
      throw std::runtime_error("no guess prompt for guess " + std::to_string(guess));
    const std::string g = candidates.front();
    type(g + "\r");
    // The answer is complete once the door has moved on: the next table
    // row (or the end of the round) is on the screen.
    if (!term.waitFor([&](const VtermScreen& s) {
          return s.row(20).find("YUM") != std::string::npos || s.row(20).find("NOODLES!!") != std::string::npos ||
                 (s.row(row).find(g, 20) != std::string::npos &&
                  s.row(row + 1).find(std::to_string(guess + 1)) != std::string::npos);
        }))
      throw std::runtime_error("no answer to guess " + g);
    if (term.screen().row(20).find("YUM") != std::string::npos) {
      // Row 21 follows row 20, so once it is there the score is complete.
      term.waitForText("The numbers are:");
      const std::string win = term.screen().row(20);
      return std::stoi(win.substr(win.find('=') + 1));
    }
    const std::string line = term.screen().row(row);
    // row() drops trailing blanks, so the line may be shorter than 30 bytes, and substr throws
    // when it starts past the end.
    const Clue clue = parseClue(line.substr(std::min<std::size_t>(30, line.size())));
    // A candidate stays only if, as the secret, it would have drawn the same clue. After 012 with
    // one CHEESE, 034 stays, while 340 (one meatball) and 012 itself (three cheeses) go, so a
    // losing guess is not typed again.
    std::erase_if(candidates, [&](const std::string& s) { return !(clueFor(s, g) == clue); });
  }
  return -1;
}

std::string crashMarkerIn(const std::string& output) {
  for (const char* marker : {"AddressSanitizer", "runtime error:", "terminate called", "Segmentation fault", "Aborted"})
    if (output.find(marker) != std::string::npos) return marker;
  return "";
}

bool passInstructions(Terminal& term, const TypeKeys& type, std::chrono::milliseconds timeout) {
  if (!term.waitForText("Hit ENTER to Continue", timeout)) return false;
  type("\r");
  return term.waitForText("Command: V,P,Q:", timeout);
}

// A lost round goes back through the menu like a won one, then the next begins. The timeout covers
// only the waits made here; playRoundBySolving() uses its own and throws when one runs out.
int winRoundFromMenu(Terminal& term, const TypeKeys& type, std::chrono::milliseconds timeout) {
  for (int round = 0; round < 3; ++round) {
    type("P\r");
    const int points = playRoundBySolving(term, type);
    if (!term.waitForText("Hit Enter to continue:", timeout)) return -1;
    type("\r");
    if (!term.waitForText("Command: V,P,Q:", timeout)) return -1;
    if (points > 0) return points;
  }
  return -1;
}

bool leaveFromMenu(Terminal& term, const TypeKeys& type, bool listComes, std::chrono::milliseconds timeout) {
  type("Q\r");
  if (listComes) {
    // The match is case-sensitive: the instructions end in "Continue", and the prompt after a
    // round begins "Hit Enter".
    if (!term.waitForText("Hit ENTER to continue", timeout)) return false;
    type("\r");
  }
  return term.waitForText("Thank you for using this door....come again!!!", timeout);
}

}  // namespace e2e
