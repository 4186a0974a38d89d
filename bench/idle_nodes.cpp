// Many idle nodes on one machine: N real doors, each on a pseudo-terminal
// of its own with a caller waiting at the menu prompt ("Command: V,P,Q:"),
// and beside them N bare `cat` processes on ptys in raw mode, the least a
// process on a pty can cost. For both it prints, over the same interval:
//
//   - the CPU of all N processes together (utime+stime and the finer
//     schedstat run time) as a share of one core, and their wake-ups
//     (voluntary context switches) per second;
//   - the echo latency across the nodes while all of them are up: each
//     node in turn gets a key and the time until its echo arrives is
//     taken (the door echoes V and rubs it out again, cat echoes any byte);
//     p50, p99 and max over all samples;
//   - the proportional set size (Pss of /proc/PID/smaps_rollup) per node;
//   - start-up to the first byte on the line, headless: a fresh process,
//     one at a time, from the fork to the read that brings its first byte
//     (for cat, the echo of a byte written right after the fork).
//
// Modes: "stdio" starts `bakorna door.cfg DOORSYS STDIO` with the pty as
// its stdin and stdout (how Linux BBS packages start native doors);
// "line" starts `bakorna door.cfg DOORSYS LINE=/dev/pts/N` with stdin and
// stdout on /dev/null, so the door opens the pty as its serial line and
// has no sysop terminal. Every door has a node directory of its own
// (configuration and DOOR.SYS, a remote caller at 19200 bit/s with hours
// left); all share one score file.
//
//   idle_nodes [--nodes N] [--seconds S] [--mode stdio|line] [--door PATH]
//              [--keys K] [--startups M] [--no-cat]
//
// Defaults: 100 nodes, 60 s, stdio, the door built beside this program, 2
// keys per node, 30 start-ups. Raises its open-file limit to the hard
// limit (each node takes one pty master here). Prints the figures and
// "result:" lines for bench/run.sh; asserts nothing.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "game/score_record.h"

#ifndef BAKORNA_BIN
#error "BAKORNA_BIN must name the bakorna binary"
#endif

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr std::string_view kInstructions = "Hit ENTER to Continue";
constexpr std::string_view kMenuPrompt = "Command: V,P,Q:";
constexpr int kStartingAtOnce = 16;  // doors brought to the menu at the same time

struct Options {
  int nodes = 100;
  int seconds = 60;
  std::string mode = "stdio";
  std::string door = BAKORNA_BIN;
  int keys = 2;
  int startups = 30;
  bool cat = true;
};

[[noreturn]] void fail(const std::string& what) {
  std::fprintf(stderr, "idle_nodes: %s\n", what.c_str());
  std::exit(1);
}

Options parse(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    auto value = [&]() -> std::string {
      if (i + 1 >= argc) fail("missing value after " + a);
      return argv[++i];
    };
    if (a == "--nodes") o.nodes = std::stoi(value());
    else if (a == "--seconds") o.seconds = std::stoi(value());
    else if (a == "--mode") o.mode = value();
    else if (a == "--door") o.door = value();
    else if (a == "--keys") o.keys = std::stoi(value());
    else if (a == "--startups") o.startups = std::stoi(value());
    else if (a == "--no-cat") o.cat = false;
    else fail("unknown argument " + a);
  }
  if (o.mode != "stdio" && o.mode != "line") fail("--mode is stdio or line");
  if (o.nodes < 1 || o.seconds < 1 || o.keys < 0 || o.startups < 0) fail("counts must be positive");
  return o;
}

void raiseFileLimit() {
  rlimit r{};
  if (getrlimit(RLIMIT_NOFILE, &r) == 0 && r.rlim_cur < r.rlim_max) {
    r.rlim_cur = r.rlim_max;
    setrlimit(RLIMIT_NOFILE, &r);
  }
}

double micros(Clock::duration d) { return std::chrono::duration<double, std::micro>(d).count(); }

double quantile(std::vector<double> v, double q) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  const auto rank = static_cast<std::size_t>(std::ceil(q * static_cast<double>(v.size())));
  return v[std::clamp<std::size_t>(rank, 1, v.size()) - 1];
}

void writeFile(const std::filesystem::path& p, const std::string& bytes) {
  std::ofstream out(p, std::ios::binary);
  out << bytes;
  if (!out) fail("cannot write " + p.string());
}

// ---------------------------------------------------------------------------
// The nodes' files

std::string doorSys() {
  const char* const lines[] = {
      "COM1:",    "19200",    "8",  "1",  "N", "0",        "0",     "-1",  "-1", "BENCH CALLER", "BENCHTOWN",
      "555-0100", "555-0100", "PW", "10", "1", "01/01/26", "32760", "546", "GR", "23",           "N",
      "",         "0",        "",   "1",  "X", "0",        "0",     "0",   "0"};
  std::string text;
  for (const char* line : lines) text += std::string(line) + "\r\n";
  return text;
}

std::string emptyScoreFile() {
  std::string bytes;
  for (int i = 0; i < game::kResetRecords; ++i) {
    const game::ScoreRecordBytes b = game::encodeScoreRecord(game::emptyScoreRecord());
    bytes.append(b.begin(), b.end());
  }
  return bytes;
}

class Scratch {
 public:
  Scratch() {
    char name[] = "/tmp/bakorna-nodes.XXXXXX";
    if (mkdtemp(name) == nullptr) fail("mkdtemp failed");
    root_ = name;
    std::filesystem::create_directory(root_ / "scores");
    writeFile(root_ / "scores" / "BAKORNA.SCR", emptyScoreFile());
  }
  ~Scratch() {
    std::error_code ec;
    std::filesystem::remove_all(root_, ec);
  }
  // node<i>/door.cfg and node<i>/DOOR.SYS; returns the directory.
  std::filesystem::path node(int i) const {
    const std::filesystem::path dir = root_ / ("node" + std::to_string(i));
    if (!std::filesystem::exists(dir)) {
      std::filesystem::create_directory(dir);
      writeFile(dir / "DOOR.SYS", doorSys());
      writeFile(dir / "door.cfg", (dir / "DOOR.SYS").string() + "\r\nThe Bench BBS\r\nSam\r\nSysop\r\n" +
                                      (root_ / "scores").string() + "/\r\n\r\n\r\n");
    }
    return dir;
  }

 private:
  std::filesystem::path root_;
};

// ---------------------------------------------------------------------------
// A process on a pty

struct Proc {
  pid_t pid = -1;
  int master = -1;
  std::string tail;  // the last bytes received, enough to find a prompt
  std::size_t received = 0;
  bool ready = false;
  bool sentEnter = false;
  Clock::time_point forked{};
  Clock::time_point firstByte{};
};

int openMaster(std::string& slaveName) {
  const int m = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (m < 0 || grantpt(m) != 0 || unlockpt(m) != 0) fail(std::string("posix_openpt: ") + std::strerror(errno));
  slaveName = ptsname(m);
  winsize ws{};
  ws.ws_row = 25;
  ws.ws_col = 80;
  ioctl(m, TIOCSWINSZ, &ws);
  fcntl(m, F_SETFL, fcntl(m, F_GETFL) | O_NONBLOCK);
  return m;
}

// kind "door" (with mode) or "cat". The child gets a session of its own;
// with the pty as its stdio it is also the pty's controlling process.
Proc spawn(const Options& o, const std::string& kind, const std::filesystem::path& dir) {
  Proc p;
  std::string slave;
  p.master = openMaster(slave);
  const bool onStdio = kind == "cat" || o.mode == "stdio";
  std::vector<std::string> args;
  if (kind == "cat") args = {"/bin/cat"};
  else if (onStdio) args = {o.door, "door.cfg", "DOORSYS", "STDIO"};
  else args = {o.door, "door.cfg", "DOORSYS", "LINE=" + slave};
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  const std::string workDir = dir.string();
  p.forked = Clock::now();
  p.pid = fork();
  if (p.pid < 0) fail(std::string("fork: ") + std::strerror(errno));
  if (p.pid == 0) {
    setsid();
    const int devnull = open("/dev/null", O_RDWR);
    if (onStdio) {
      const int s = open(slave.c_str(), O_RDWR);
      if (s < 0) _exit(126);
      if (kind == "cat") {
        termios t{};
        tcgetattr(s, &t);
        cfmakeraw(&t);
        tcsetattr(s, TCSANOW, &t);
      }
      dup2(s, 0);
      dup2(s, 1);
      if (s > 2) close(s);
    } else {
      dup2(devnull, 0);
      dup2(devnull, 1);
    }
    dup2(devnull, 2);
    if (devnull > 2) close(devnull);
    if (chdir(workDir.c_str()) != 0) _exit(126);
    char* envp[] = {const_cast<char*>("PATH=/usr/bin:/bin"), const_cast<char*>("LANG=C.UTF-8"),
                    const_cast<char*>("TERM=xterm"), nullptr};
    execve(argv[0], argv.data(), envp);
    _exit(127);
  }
  return p;
}

// Reads what is waiting; false when the process closed its end.
bool drain(Proc& p) {
  char buf[4096];
  for (;;) {
    const ssize_t n = read(p.master, buf, sizeof buf);
    if (n > 0) {
      if (p.received == 0) p.firstByte = Clock::now();
      p.received += static_cast<std::size_t>(n);
      p.tail.append(buf, static_cast<std::size_t>(n));
      if (p.tail.size() > 256) p.tail.erase(0, p.tail.size() - 256);
      continue;
    }
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) return true;
    return false;
  }
}

// Sends sig to every process and reaps them, reading their ptys meanwhile
// (a door saying goodbye must not block on a full pty); SIGKILL for those
// still there after five seconds.
void stop(std::vector<Proc>& procs, int sig) {
  for (Proc& p : procs)
    if (p.pid > 0) kill(p.pid, sig);
  const Clock::time_point end = Clock::now() + 5s;
  for (;;) {
    std::vector<pollfd> fds;
    std::vector<Proc*> running;
    for (Proc& p : procs) {
      if (p.pid <= 0) continue;
      int status = 0;
      if (waitpid(p.pid, &status, WNOHANG) != 0) {
        p.pid = -1;
        continue;
      }
      if (Clock::now() >= end) {
        kill(p.pid, SIGKILL);
        waitpid(p.pid, &status, 0);
        p.pid = -1;
        continue;
      }
      fds.push_back({p.master, POLLIN, 0});
      running.push_back(&p);
    }
    if (running.empty()) break;
    if (poll(fds.data(), fds.size(), 20) > 0)
      for (std::size_t i = 0; i < fds.size(); ++i)
        if (fds[i].revents) drain(*running[i]);
  }
  for (Proc& p : procs)
    if (p.master >= 0) {
      close(p.master);
      p.master = -1;
    }
}

// Waits until the process's latest bytes show `text`; false on time-out
// or hang-up.
bool waitForText(Proc& p, std::string_view text, Clock::duration timeout) {
  const Clock::time_point end = Clock::now() + timeout;
  while (p.tail.find(text) == std::string::npos) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now());
    if (left.count() <= 0) return false;
    pollfd f{p.master, POLLIN, 0};
    if (poll(&f, 1, static_cast<int>(left.count())) <= 0) continue;
    if (!drain(p)) return false;
  }
  return true;
}

// Brings the doors to the menu prompt, at most kStartingAtOnce at a time.
void startDoors(const Options& o, const Scratch& scratch, std::vector<Proc>& doors) {
  int next = 0, starting = 0, ready = 0;
  const Clock::time_point end = Clock::now() + std::chrono::seconds(60 + o.nodes / 5);
  while (ready < o.nodes) {
    while (starting < kStartingAtOnce && next < o.nodes) {
      doors[next] = spawn(o, "door", scratch.node(next));
      ++next;
      ++starting;
    }
    if (Clock::now() > end) fail("the doors did not all reach the menu (" + std::to_string(ready) + " did)");
    std::vector<pollfd> fds;
    std::vector<Proc*> which;
    for (Proc& d : doors)
      if (d.pid > 0 && !d.ready) {
        fds.push_back({d.master, POLLIN, 0});
        which.push_back(&d);
      }
    if (poll(fds.data(), fds.size(), 100) <= 0) continue;
    for (std::size_t i = 0; i < fds.size(); ++i) {
      if (fds[i].revents == 0) continue;
      Proc& d = *which[i];
      if (!drain(d)) fail("a door ended before its menu:\n" + d.tail);
      if (!d.sentEnter && d.tail.find(kInstructions) != std::string::npos) {
        d.sentEnter = true;
        d.tail.clear();
        if (write(d.master, "\r", 1) != 1) fail("cannot type Enter");
      } else if (d.sentEnter && d.tail.find(kMenuPrompt) != std::string::npos) {
        d.ready = true;
        d.tail.clear();
        ++ready;
        --starting;
      }
    }
  }
}

// ---------------------------------------------------------------------------
// /proc figures

struct Usage {
  double cpuSeconds = 0;  // utime + stime
  double runSeconds = 0;  // schedstat
  double wakeups = 0;     // voluntary context switches
};

Usage usageOf(pid_t pid) {
  Usage u;
  const std::string dir = "/proc/" + std::to_string(pid);
  {
    std::ifstream in(dir + "/stat");
    std::string s((std::istreambuf_iterator<char>(in)), {});
    const auto close = s.rfind(')');
    if (close != std::string::npos) {
      std::istringstream rest(s.substr(close + 2));
      std::string field;
      std::vector<std::string> f;
      while (rest >> field) f.push_back(field);
      // Fields 14 and 15 of the line are 12 and 13 after the name.
      if (f.size() > 12)
        u.cpuSeconds = (std::stod(f[11]) + std::stod(f[12])) / static_cast<double>(sysconf(_SC_CLK_TCK));
    }
  }
  {
    std::ifstream in(dir + "/schedstat");
    double ns = 0;
    if (in >> ns) u.runSeconds = ns / 1e9;
  }
  {
    std::ifstream in(dir + "/status");
    std::string line;
    while (std::getline(in, line))
      if (line.rfind("voluntary_ctxt_switches:", 0) == 0) u.wakeups = std::stod(line.substr(24));
  }
  return u;
}

Usage totalUsage(const std::vector<Proc>& procs) {
  Usage t;
  for (const Proc& p : procs) {
    const Usage u = usageOf(p.pid);
    t.cpuSeconds += u.cpuSeconds;
    t.runSeconds += u.runSeconds;
    t.wakeups += u.wakeups;
  }
  return t;
}

struct Memory {
  double pssKiB = 0, rssKiB = 0, privateKiB = 0;
};

Memory memoryOf(pid_t pid) {
  Memory m;
  std::ifstream in("/proc/" + std::to_string(pid) + "/smaps_rollup");
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string key;
    double kib = 0;
    if (!(fields >> key >> kib)) continue;  // the first line names the range
    if (key == "Pss:") m.pssKiB = kib;
    else if (key == "Rss:") m.rssKiB = kib;
    else if (key == "Private_Clean:" || key == "Private_Dirty:") m.privateKiB += kib;
  }
  return m;
}

Memory meanMemory(const std::vector<Proc>& procs) {
  Memory sum;
  for (const Proc& p : procs) {
    const Memory m = memoryOf(p.pid);
    sum.pssKiB += m.pssKiB;
    sum.rssKiB += m.rssKiB;
    sum.privateKiB += m.privateKiB;
  }
  const double n = static_cast<double>(procs.size());
  return {sum.pssKiB / n, sum.rssKiB / n, sum.privateKiB / n};
}

// ---------------------------------------------------------------------------
// Echo

// Types `key` and waits for `echo` on this node; microseconds, or -1.
double echoSample(Proc& p, std::string_view key, std::string_view echo) {
  drain(p);
  p.tail.clear();
  const Clock::time_point t0 = Clock::now();
  if (write(p.master, key.data(), key.size()) != static_cast<ssize_t>(key.size())) return -1;
  if (!waitForText(p, echo, 2s)) return -1;
  return micros(Clock::now() - t0);
}

struct Latency {
  std::vector<double> samples;
  int missing = 0;
  void add(double us) {
    if (us < 0) ++missing;
    else samples.push_back(us);
  }
};

// ---------------------------------------------------------------------------
// Start-up

// Run time and run-queue wait of a process so far (schedstat), in ms.
std::pair<double, double> schedMs(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/schedstat");
  double run = 0, wait = 0;
  in >> run >> wait;
  return {run / 1e6, wait / 1e6};
}

struct Startups {
  std::vector<double> wallMs, runMs, waitMs;
};

Startups startups(const Options& o, const Scratch& scratch, const std::string& kind) {
  Startups ms;
  for (int i = 0; i < o.startups; ++i) {
    std::vector<Proc> one{spawn(o, kind, scratch.node(0))};
    Proc& p = one[0];
    if (kind == "cat") {
      // The byte waits in the pty until cat reads it.
      if (write(p.master, "x", 1) != 1) fail("cannot write to cat");
    }
    pollfd f{p.master, POLLIN, 0};
    const Clock::time_point end = p.forked + 5s;
    while (p.received == 0 && Clock::now() < end) {
      if (poll(&f, 1, 50) > 0 && !drain(p)) break;
    }
    if (p.received > 0) {
      // Up to the first byte, give or take what the process did since.
      const auto [run, wait] = schedMs(p.pid);
      ms.wallMs.push_back(micros(p.firstByte - p.forked) / 1000);
      ms.runMs.push_back(run);
      ms.waitMs.push_back(wait);
    }
    stop(one, SIGKILL);
  }
  return ms;
}

// ---------------------------------------------------------------------------

struct Figures {
  double cpuPct = 0;
  double wakeupsPerNode = 0;
  Memory memory;
  Latency echo;
  Startups start;
};

void print(const char* who, const Options& o, const Figures& f, double wall) {
  std::printf(
      "%-4s %d nodes, %.1f s idle: CPU of all together %.3f%% of one core (%.4f%% a node), "
      "%.2f wake-ups/s a node\n",
      who, o.nodes, wall, f.cpuPct, f.cpuPct / o.nodes, f.wakeupsPerNode);
  std::printf("%-4s PSS %.0f KiB a node (RSS %.0f KiB, private %.0f KiB)\n", who, f.memory.pssKiB, f.memory.rssKiB,
              f.memory.privateKiB);
  if (!f.echo.samples.empty() || f.echo.missing)
    std::printf("%-4s echo across the nodes, %zu samples: p50 %.0f us, p99 %.0f us, max %.0f us%s\n", who,
                f.echo.samples.size(), quantile(f.echo.samples, 0.5), quantile(f.echo.samples, 0.99),
                quantile(f.echo.samples, 1.0),
                f.echo.missing ? (" (" + std::to_string(f.echo.missing) + " never came)").c_str() : "");
  if (!f.start.wallMs.empty())
    std::printf(
        "%-4s start-up to the first byte, %zu starts: median %.2f ms, p90 %.2f ms, min %.2f ms; "
        "of it the process ran %.2f ms and waited for a CPU %.2f ms (medians)\n",
        who, f.start.wallMs.size(), quantile(f.start.wallMs, 0.5), quantile(f.start.wallMs, 0.9),
        quantile(f.start.wallMs, 0), quantile(f.start.runMs, 0.5), quantile(f.start.waitMs, 0.5));
}

}  // namespace

int main(int argc, char** argv) {
  const Options o = parse(argc, argv);
  raiseFileLimit();
  signal(SIGPIPE, SIG_IGN);
  Scratch scratch;
  const std::string label = o.mode == "stdio" ? "STDIO" : "LINE=";

  Figures door, cat;
  door.start = startups(o, scratch, "door");
  if (o.cat) cat.start = startups(o, scratch, "cat");

  std::vector<Proc> doors(static_cast<std::size_t>(o.nodes));
  startDoors(o, scratch, doors);
  std::vector<Proc> cats;
  if (o.cat)
    for (int i = 0; i < o.nodes; ++i) cats.push_back(spawn(o, "cat", scratch.node(0)));
  usleep(2'000'000);  // let the last screens and start-ups settle
  for (Proc& p : doors) drain(p);

  // The idle interval: nothing is typed; whatever arrives is read.
  const Usage d0 = totalUsage(doors), c0 = totalUsage(cats);
  const Clock::time_point t0 = Clock::now();
  const Clock::time_point tEnd = t0 + std::chrono::seconds(o.seconds);
  std::size_t idleBytes = 0;
  while (Clock::now() < tEnd) {
    std::vector<pollfd> fds;
    for (const Proc& p : doors) fds.push_back({p.master, POLLIN, 0});
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(tEnd - Clock::now());
    if (poll(fds.data(), fds.size(), static_cast<int>(std::max<long>(1, left.count()))) > 0)
      for (std::size_t i = 0; i < fds.size(); ++i)
        if (fds[i].revents) {
          const std::size_t before = doors[i].received;
          drain(doors[i]);
          idleBytes += doors[i].received - before;
        }
  }
  const double wall = std::chrono::duration<double>(Clock::now() - t0).count();
  const Usage d1 = totalUsage(doors), c1 = totalUsage(cats);
  auto pct = [&](const Usage& a, const Usage& b) {
    return 100 * std::max(b.cpuSeconds - a.cpuSeconds, b.runSeconds - a.runSeconds) / wall;
  };
  door.cpuPct = pct(d0, d1);
  door.wakeupsPerNode = (d1.wakeups - d0.wakeups) / wall / o.nodes;
  if (o.cat) {
    cat.cpuPct = pct(c0, c1);
    cat.wakeupsPerNode = (c1.wakeups - c0.wakeups) / wall / o.nodes;
  }

  door.memory = meanMemory(doors);
  if (o.cat) cat.memory = meanMemory(cats);

  // Echo across the nodes, a door and a cat in turn, in a shuffled order.
  std::vector<int> order(static_cast<std::size_t>(o.nodes));
  for (int i = 0; i < o.nodes; ++i) order[static_cast<std::size_t>(i)] = i;
  std::mt19937 rng(12345);
  for (int round = 0; round < o.keys; ++round) {
    std::shuffle(order.begin(), order.end(), rng);
    for (int i : order) {
      Proc& d = doors[static_cast<std::size_t>(i)];
      door.echo.add(echoSample(d, "V", "V"));
      door.echo.add(echoSample(d, "\b", "\b \b"));
      if (o.cat) {
        cat.echo.add(echoSample(cats[static_cast<std::size_t>(i)], "V", "V"));
        cat.echo.add(echoSample(cats[static_cast<std::size_t>(i)], "\b", "\b"));
      }
    }
  }

  std::printf("idle_nodes: %d doors (%s) and %d cats on ptys, %s; %zu bytes came from the doors while idle\n", o.nodes,
              label.c_str(), o.cat ? o.nodes : 0, o.door.c_str(), idleBytes);
  print("door", o, door, wall);
  if (o.cat) print("cat", o, cat, wall);

  // result: title | measured | target | verdict
  const std::string n = std::to_string(o.nodes);
  auto verdict = [](bool ok) { return ok ? "ok" : "MISSED"; };
  auto catNote = [&](const std::string& text) { return o.cat ? " (cat: " + text + ")" : std::string(); };
  char buf[512];
  if (o.nodes == 1) {
    std::snprintf(buf, sizeof buf,
                  "result: idle door at the menu, %s, port open (%d s) | %.2f wake-ups/min, %.4f%% of one core%s | <= "
                  "1 wake-up/min | %s\n",
                  label.c_str(), o.seconds, door.wakeupsPerNode * 60, door.cpuPct,
                  catNote(std::to_string(cat.wakeupsPerNode * 60).substr(0, 4) + "/min").c_str(),
                  verdict(door.wakeupsPerNode * 60 <= 1.0 + 1e-9));
    std::fputs(buf, stdout);
  } else {
    char c[64];
    std::snprintf(c, sizeof c, "%.3f%%", cat.cpuPct);
    std::snprintf(buf, sizeof buf,
                  "result: %s idle doors, %s: CPU of all (%d s) | %.3f%% of one core, %.2f wake-ups/min a node%s | < "
                  "2%% (500) | %s\n",
                  n.c_str(), label.c_str(), o.seconds, door.cpuPct, door.wakeupsPerNode * 60, catNote(c).c_str(),
                  verdict(door.cpuPct < 2));
    std::fputs(buf, stdout);
    std::snprintf(c, sizeof c, "p99 %.0f us", quantile(cat.echo.samples, 0.99));
    std::snprintf(
        buf, sizeof buf,
        "result: %s idle doors, %s: echo across the nodes | p50 %.0f us, p99 %.0f us%s%s | p99 < 2 ms (500) | %s\n",
        n.c_str(), label.c_str(), quantile(door.echo.samples, 0.5), quantile(door.echo.samples, 0.99),
        catNote(c).c_str(), door.echo.missing ? " SOME MISSING" : "",
        verdict(!door.echo.missing && quantile(door.echo.samples, 0.99) < 2000));
    std::fputs(buf, stdout);
    std::snprintf(c, sizeof c, "%.0f KiB", cat.memory.pssKiB);
    std::snprintf(buf, sizeof buf,
                  "result: %s idle doors, %s: PSS a node | %.0f KiB (RSS %.0f KiB)%s | < 2048 KiB (500) | %s\n",
                  n.c_str(), label.c_str(), door.memory.pssKiB, door.memory.rssKiB, catNote(c).c_str(),
                  verdict(door.memory.pssKiB < 2048));
    std::fputs(buf, stdout);
  }
  if (!door.start.wallMs.empty()) {
    char c[64];
    std::snprintf(c, sizeof c, "median %.2f ms, ran %.2f ms", quantile(cat.start.wallMs, 0.5),
                  quantile(cat.start.runMs, 0.5));
    const double median = quantile(door.start.wallMs, 0.5);
    std::snprintf(buf, sizeof buf,
                  "result: start-up to the first byte, %s, headless (%zu starts) | median %.2f ms (ran %.2f ms), p90 "
                  "%.2f ms%s | < 3 ms | %s\n",
                  label.c_str(), door.start.wallMs.size(), median, quantile(door.start.runMs, 0.5),
                  quantile(door.start.wallMs, 0.9), catNote(c).c_str(), verdict(median < 3));
    std::fputs(buf, stdout);
  }

  stop(doors, SIGTERM);
  stop(cats, SIGKILL);
  return 0;
}
