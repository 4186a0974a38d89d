/*
 * Drives a door program through the master side of a pty and times its output. Construction fills
 * the scratch directory, then start() forks the program there, and the waiting calls pull output
 * through readOnce(), which appends to one growing buffer and stamps the latest read. A caller
 * takes the buffer's size as a mark before typing and waits for text beyond it, so older output
 * cannot match. Once stopped or hung up, waits can still find buffered text but otherwise give up
 * at once.
 */
#include "bench/stdio_caller.h"

#include "game/score_record.h"
#include "tests/e2e/support/pty_process.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <fstream>
#include <stdexcept>
#include <vector>

#ifndef BAKORNA_BIN
#error "BAKORNA_BIN must name the bakorna binary"
#endif

namespace bench {

namespace {

// A remote caller on COM1 with ANSI graphics and hours left, so the door
// goes straight from its start to the instructions.
std::string doorSys(long baud) {
  // Position gives each line its meaning, so empty strings must stay. The null entry is where the
  // speed goes: 19200 makes the second line "19200".
  const char* const lines[] = {
      "COM1:",    nullptr,    "8",  "1",  "N", "0",        "0",     "-1",  "-1", "BENCH CALLER", "BENCHTOWN",
      "555-0100", "555-0100", "PW", "10", "1", "01/01/26", "32760", "546", "GR", "23",           "N",
      "",         "0",        "",   "1",  "X", "0",        "0",     "0",   "0"};
  std::string text;
  for (const char* line : lines) text += (line ? std::string(line) : std::to_string(baud)) + "\r\n";
  return text;
}

// Fifteen players on the list, so the high-score screen is as long as it gets.
std::string fullScoreFile() {
  std::string bytes;
  for (int i = 0; i < game::kResetRecords; ++i) {
    game::ScoreRecord r = game::emptyScoreRecord();
    // Scores fall by 90 a place, from 1500 to 240 for the fifteenth player; the remaining records
    // stay empty.
    if (i < game::kGameRecords) {
      r = {'Y', game::fixedWidth("BENCH PLAYER " + std::to_string(i + 1), game::kScoreNameWidth), "260101",
           1500 - 90 * i};
    }
    const game::ScoreRecordBytes b = game::encodeScoreRecord(r);
    bytes.append(b.begin(), b.end());
  }
  return bytes;
}

}  // namespace

StdioCaller::StdioCaller(long baud) {
  e2e::prepareDoorDir(dir_, "DOOR.SYS");
  dir_.write("DOOR.SYS", doorSys(baud));
  dir_.write("scores/BAKORNA.SCR", fullScoreFile());
}

StdioCaller::~StdioCaller() {
  // Must precede the close, because stop() still reads the master.
  stop();
  if (master_ >= 0) close(master_);
}

Clock::time_point StdioCaller::start(const std::vector<std::string>& program) {
  std::vector<std::string> args = program;
  if (args.empty()) args = {BAKORNA_BIN, "door.cfg", "STDIO"};
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  winsize ws{};
  ws.ws_row = 25;
  ws.ws_col = 80;
  const std::string workDir = dir_.path().string();
  std::vector<std::string> env = {"PATH=/usr/bin:/bin", "LANG=C.UTF-8", "TERM=xterm"};
  env.insert(env.end(), extraEnv_.begin(), extraEnv_.end());
  std::vector<char*> envp;
  // Taken only after the insert above, since growing the vector could move the strings and leave
  // these pointers dangling.
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  const Clock::time_point forked = Clock::now();
  pid_ = forkpty(&master_, nullptr, nullptr, &ws);
  if (pid_ < 0) throw std::runtime_error(std::string("forkpty: ") + std::strerror(errno));
  if (pid_ == 0) {
    if (chdir(workDir.c_str()) != 0) _exit(126);
    // The pty is the caller's line: keep diagnostics off it.
    const int devnull = open("/dev/null", O_WRONLY);
    if (devnull >= 0) dup2(devnull, 2);
    // No PATH search happens here, and a relative program path resolves against the scratch
    // directory entered above.
    execve(argv[0], argv.data(), envp.data());
    _exit(127);
  }
  fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
  return forked;
}

bool StdioCaller::readOnce(std::chrono::milliseconds timeout) {
  if (hungUp_) return false;
  pollfd p{master_, POLLIN, 0};
  const int ready = poll(&p, 1, static_cast<int>(timeout.count()));
  if (ready <= 0) return false;
  char buf[4096];
  const ssize_t n = ::read(master_, buf, sizeof buf);
  const Clock::time_point now = Clock::now();
  if (n < 0 && (errno == EAGAIN || errno == EINTR)) return false;
  if (n <= 0) {
    // Linux reports EIO rather than end of file once the slave side is closed, so errors and zero
    // both count as a hang-up.
    hungUp_ = true;
    return false;
  }
  lastRead_ = now;
  received_.append(buf, static_cast<std::size_t>(n));
  return true;
}

std::optional<Arrival> StdioCaller::await(std::string_view text, std::size_t mark, std::chrono::milliseconds timeout) {
  const Clock::time_point end = Clock::now() + timeout;
  Arrival a;
  bool any = received_.size() > mark;
  // With bytes already waiting, this is the time of the latest read, which may be later than their
  // true arrival.
  if (any) a.first = lastRead_;
  for (;;) {
    const std::size_t at = received_.find(text, mark);
    if (at != std::string::npos) {
      a.done = lastRead_;
      // Counts from the mark: mark 100 and "V" found at 103 give 4 bytes.
      a.bytes = at + text.size() - mark;
      return a;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now());
    if (left.count() <= 0 || pid_ < 0 || hungUp_) return std::nullopt;
    if (readOnce(left) && !any) {
      any = true;
      a.first = lastRead_;
    }
  }
}

std::optional<Arrival> StdioCaller::awaitAny(std::size_t mark, std::chrono::milliseconds timeout) {
  const Clock::time_point end = Clock::now() + timeout;
  while (received_.size() <= mark) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now());
    if (left.count() <= 0 || pid_ < 0 || hungUp_) return std::nullopt;
    readOnce(left);
  }
  Arrival a;
  a.first = a.done = lastRead_;
  a.bytes = received_.size() - mark;
  return a;
}

void StdioCaller::settle(std::chrono::milliseconds quiet) {
  while (readOnce(quiet)) {
  }
}

void StdioCaller::type(std::string_view keys) { e2e::writeAll(master_, keys); }

void StdioCaller::stop() {
  if (pid_ < 0) return;
  kill(pid_, SIGTERM);
  const Clock::time_point end = Clock::now() + std::chrono::seconds(2);
  int status = 0;
  // Keep reading so a door writing its goodbye never blocks on the pty.
  while (waitpid(pid_, &status, WNOHANG) == 0) {
    if (Clock::now() >= end) {
      kill(pid_, SIGKILL);
      waitpid(pid_, &status, 0);
      break;
    }
    // After a hang-up readOnce() returns immediately, so the short sleep keeps this loop from
    // spinning until the process exits.
    if (!readOnce(std::chrono::milliseconds(10))) usleep(1000);
  }
  pid_ = -1;
}

StdioCaller::CpuTimes StdioCaller::cpuTimes() const {
  CpuTimes t;
  std::ifstream in("/proc/" + std::to_string(pid_) + "/schedstat");
  in >> t.runNs >> t.waitNs;
  return t;
}

double quantile(std::vector<double> values, double q) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  // Ranks count from 1: ten values at 0.5 give rank 5, index 4. The clamp lifts rank 0, from q =
  // 0, to the smallest value.
  const auto rank = static_cast<std::size_t>(std::ceil(q * static_cast<double>(values.size())));
  return values[std::clamp<std::size_t>(rank, 1, values.size()) - 1];
}

}  // namespace bench
