/*
 * Runs a one-brick GlusterFS volume by passing shell commands to glusterd, gluster and glusterfs,
 * with its files under one temporary root directory. start() goes from namespaces to private
 * directories, watchdog, daemon, volume and then the two clients, returning at the first failure
 * with a text that becomes the error. The started_ flag separates the two ways of cleaning up:
 * before the namespaces exist only the root directory is removed, afterwards processes are killed
 * too. The same process scan serves the destructor and the watchdog child. Slow steps are polled
 * with a limit rather than waited for indefinitely.
 */
#include "tests/dfs/gluster_volume.h"

#include <fcntl.h>
#include <net/if.h>
#include <sched.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/statfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace dfs {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

constexpr const char* kHost = "bakorna-dfs-host";
constexpr const char* kVolume = "bkvol";
constexpr long kFuseMagic = 0x65735546;

std::string linkOf(const std::string& path) {
  char buf[256];
  // readlink does not terminate the buffer, so the string is built from the returned length; a
  // failure gives an empty string.
  const ssize_t n = ::readlink(path.c_str(), buf, sizeof buf - 1);
  return n > 0 ? std::string(buf, static_cast<std::size_t>(n)) : std::string();
}

// Every process in this network namespace but the given ones.
std::vector<pid_t> othersInNetns(const std::vector<pid_t>& except) {
  // The link text names the namespace, so equal texts mean the same network namespace.
  const std::string mine = linkOf("/proc/self/ns/net");
  std::vector<pid_t> pids;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator("/proc", ec)) {
    const std::string name = entry.path().filename().string();
    // Directories in /proc with an all-digit name are processes; skipping the others also keeps
    // stol from throwing on names such as "self".
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    const pid_t pid = static_cast<pid_t>(std::stol(name));
    bool skip = false;
    for (pid_t e : except) skip = skip || e == pid;
    if (!skip && linkOf("/proc/" + name + "/ns/net") == mine) pids.push_back(pid);
  }
  return pids;
}

// SIGTERM to every other process of the namespace, SIGKILL after 3 s.
void endNamespace(const std::vector<pid_t>& except) {
  for (pid_t p : othersInNetns(except)) ::kill(p, SIGTERM);
  // 30 rounds of 100 ms make the 3 s; the scan is repeated each round, so the wait stops early
  // once nothing is left.
  for (int i = 0; i < 30 && !othersInNetns(except).empty(); ++i) {
    // This reaps any child of the calling process, so no other code may still need a child's exit
    // status when this runs.
    while (::waitpid(-1, nullptr, WNOHANG) > 0) {
    }
    std::this_thread::sleep_for(100ms);
  }
  for (pid_t p : othersInNetns(except)) ::kill(p, SIGKILL);
  while (::waitpid(-1, nullptr, WNOHANG) > 0) {
  }
}

bool isFuseMount(const fs::path& p) {
  struct statfs st {};
  return ::statfs(p.c_str(), &st) == 0 && st.f_type == kFuseMagic;
}

std::string readText(const fs::path& p) {
  std::ifstream f(p);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

bool loopbackUp() {
  const int s = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (s < 0) return false;
  struct ifreq ifr {};
  std::strncpy(ifr.ifr_name, "lo", IFNAMSIZ - 1);
  // The current flags are read first so that setting the two new ones keeps the rest.
  bool ok = ::ioctl(s, SIOCGIFFLAGS, &ifr) == 0;
  ifr.ifr_flags |= IFF_UP | IFF_RUNNING;
  ok = ok && ::ioctl(s, SIOCSIFFLAGS, &ifr) == 0;
  ::close(s);
  return ok;
}

bool bindOver(const fs::path& from, const fs::path& onto) {
  std::error_code ec;
  // The directory created here is in the underlying filesystem and outlives the namespace; the
  // mount on top of it is what stays private.
  if (!fs::exists(onto, ec)) fs::create_directories(onto, ec);
  return ::mount(from.c_str(), onto.c_str(), nullptr, MS_BIND, nullptr) == 0;
}

}  // namespace

GlusterVolume::GlusterVolume(std::vector<std::string> volumeOptions) : options_(std::move(volumeOptions)) {}

GlusterVolume::~GlusterVolume() { stopEverything(); }

std::string GlusterVolume::unavailableReason() {
  if (::geteuid() != 0) return "not root (mounting FUSE and making namespaces needs root)";
  for (const char* tool : {"/usr/sbin/glusterd", "/usr/sbin/gluster", "/usr/sbin/glusterfs"}) {
    if (::access(tool, X_OK) != 0) return std::string("GlusterFS is not installed (no ") + tool + ")";
  }
  const int fuse = ::open("/dev/fuse", O_RDWR | O_CLOEXEC);
  if (fuse < 0) return std::string("/dev/fuse cannot be opened: ") + std::strerror(errno);
  ::close(fuse);
  // Namespaces, tried in a child so that this process stays as it is.
  const pid_t pid = ::fork();
  // _exit skips the exit handlers and stdio buffers inherited from the test process, which would
  // otherwise run or be flushed twice.
  if (pid == 0) _exit(::unshare(CLONE_NEWNS | CLONE_NEWNET) == 0 ? 0 : 1);
  int status = 0;
  if (pid < 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    return "this machine does not allow new mount and network namespaces";
  }
  return "";
}

bool GlusterVolume::run(const std::string& command, std::string* output) const {
  // The command goes to a shell, so its arguments need their own quoting; its output is appended
  // to the log after the "$ " line, which is already flushed by then.
  const std::string full = command + " >>'" + (root_ / "commands.log").string() + "' 2>&1";
  { std::ofstream(root_ / "commands.log", std::ios::app) << "$ " << command << "\n"; }
  const int status = std::system(full.c_str());
  // The caller gets the whole log so far, including earlier commands.
  if (output) *output = readText(root_ / "commands.log");
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

std::string GlusterVolume::start() {
  std::string pattern = (fs::temp_directory_path() / "bakorna-dfs-XXXXXX").string();
  // mkdtemp replaces the X's in place, so pattern holds the real name afterwards.
  if (::mkdtemp(pattern.data()) == nullptr) return "mkdtemp failed";
  root_ = pattern;
  if (::unshare(CLONE_NEWNS | CLONE_NEWNET) != 0) return std::string("unshare: ") + std::strerror(errno);
  // Set only after unshare succeeded: the full cleanup kills whatever shares the network
  // namespace, which until then is the machine's own.
  started_ = true;
  // Without this, the bind mounts below could propagate to the machine's mount namespace where /
  // is shared.
  if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return "cannot make / private";
  if (!loopbackUp()) return "cannot bring up the loopback interface";
  for (const char* d : {"state", "run", "log", "brick", "m0", "m1"}) fs::create_directories(root_ / d);
  std::ofstream(root_ / "hosts") << "127.0.0.1 localhost " << kHost << "\n::1 localhost\n";
  if (!bindOver(root_ / "state", "/var/lib/glusterd") || !bindOver(root_ / "run", "/run/gluster") ||
      !bindOver(root_ / "log", "/var/log/glusterfs") ||
      ::mount((root_ / "hosts").c_str(), "/etc/hosts", nullptr, MS_BIND, nullptr) != 0) {
    return "cannot bind GlusterFS's directories";
  }
  // Forked after unshare, so the watchdog is in the same namespaces and its scan finds the same
  // processes.
  startWatchdog();
  mounts_[0] = root_ / "m0";
  mounts_[1] = root_ / "m1";

  if (!run("/usr/sbin/glusterd -p '" + (root_ / "glusterd.pid").string() + "'")) return "glusterd:\n" + logs();
  bool answering = false;
  for (int i = 0; i < 100 && !answering; ++i) {
    // The daemon may not accept commands at once, so a harmless query is repeated up to 100 times
    // with 100 ms pauses.
    answering = run("/usr/sbin/gluster --mode=script volume list");
    if (!answering) std::this_thread::sleep_for(100ms);
  }
  if (!answering) return "glusterd does not answer:\n" + logs();
  const std::string gluster = "/usr/sbin/gluster --mode=script volume ";
  // force lets gluster accept a brick on the root filesystem, where the temporary directory may
  // be.
  if (!run(gluster + "create " + kVolume + " " + kHost + ":" + brick().string() + "/b force")) {
    return "volume create:\n" + logs();
  }
  for (const std::string& option : options_) {
    // The option is left unquoted so that the shell splits "performance.quick-read off" into key
    // and value.
    if (!run(gluster + "set " + kVolume + " " + option)) return "volume set " + option + ":\n" + logs();
  }
  if (!run(gluster + "start " + kVolume)) return "volume start:\n" + logs();
  for (int m = 0; m < 2; ++m) {
    const std::string pid = (root_ / ("client" + std::to_string(m) + ".pid")).string();
    if (!run(std::string("/usr/sbin/glusterfs --process-name fuse --volfile-server=") + kHost + " --volfile-id=/" +
             kVolume + " -p '" + pid + "' '" + mounts_[m].string() + "'")) {
      return "mount:\n" + logs();
    }
    bool mounted = false;
    for (int i = 0; i < 100 && !mounted; ++i) {
      // The filesystem type tells the real mount from the plain directory beneath it; the lookup
      // of "." then goes through the client.
      mounted = isFuseMount(mounts_[m]) && fs::exists(mounts_[m] / ".");
      if (!mounted) std::this_thread::sleep_for(100ms);
    }
    if (!mounted) return "the mount did not appear:\n" + logs();
  }
  return "";
}

void GlusterVolume::startWatchdog() {
  int p[2];
  // Close-on-exec keeps programs started later from holding the write end open, which would hide
  // the test process's death from the watchdog.
  if (::pipe2(p, O_CLOEXEC) != 0) return;
  const pid_t parent = ::getpid();
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(p[1]);
    char c;
    // Nothing is ever written, so read blocks until the write end closes and returns 0; an error
    // such as an interrupted call just loops.
    while (::read(p[0], &c, 1) != 0) {
    }
    // The test process is gone without cleaning up: end what it left.
    endNamespace({::getpid(), parent});
    std::error_code ec;
    fs::remove_all(root_, ec);
    _exit(0);
  }
  ::close(p[0]);
  watchdogPipe_ = p[1];
}

bool GlusterVolume::killBrick() {
  std::error_code ec;
  for (const auto& e : fs::recursive_directory_iterator("/run/gluster/vols", ec)) {
    if (e.path().extension() != ".pid") continue;
    const long pid = std::atol(readText(e.path()).c_str());
    // Unreadable or empty text gives 0, and kill with 0 or a negative number would signal whole
    // groups, so only pids above 1 pass.
    if (pid > 1 && ::kill(static_cast<pid_t>(pid), SIGKILL) == 0) {
      // Signal 0 only tests for existence; the wait for the pid to vanish lasts at most 50 times
      // 20 ms, or 1 s.
      for (int i = 0; i < 50 && ::kill(static_cast<pid_t>(pid), 0) == 0; ++i) std::this_thread::sleep_for(20ms);
      return true;
    }
  }
  return false;
}

bool GlusterVolume::restartBrick() {
  // force starts the missing brick of a volume that already counts as started.
  if (!run(std::string("/usr/sbin/gluster --mode=script volume start ") + kVolume + " force")) return false;
  // The clients reconnect on their own; wait until a mount answers again.
  for (int i = 0; i < 150; ++i) {
    std::error_code ec;
    {
      // The inner scope closes the file before the check; while the brick is down the stream just
      // fails without throwing, and the next round tries again.
      std::ofstream probe(mounts_[0] / ".probe");
      probe << "x";
    }
    // Seeing the file through the second mount as well shows that both clients have reached the
    // brick.
    if (fs::exists(mounts_[0] / ".probe", ec) && fs::exists(mounts_[1] / ".probe", ec)) {
      fs::remove(mounts_[0] / ".probe", ec);
      return true;
    }
    std::this_thread::sleep_for(100ms);
  }
  return false;
}

std::string GlusterVolume::logs() const {
  std::string text = readText(root_ / "commands.log");
  std::error_code ec;
  for (const auto& e : fs::recursive_directory_iterator(root_ / "log", ec)) {
    if (!e.is_regular_file()) continue;
    std::string body = readText(e.path());
    // Keeps the tail, where the latest messages are: a 10000-byte log is cut to start at offset
    // 6000.
    if (body.size() > 4000) body = body.substr(body.size() - 4000);
    text += "\n--- " + e.path().filename().string() + " (end)\n" + body;
  }
  return text;
}

void GlusterVolume::stopEverything() {
  if (!started_) {
    std::error_code ec;
    if (!root_.empty()) fs::remove_all(root_, ec);
    return;
  }
  started_ = false;
  for (const auto& m : mounts_) {
    // MNT_DETACH takes the mount out of the tree even while files on it are open.
    if (!m.empty()) ::umount2(m.c_str(), MNT_DETACH);
  }
  std::vector<pid_t> except{::getpid()};
  endNamespace(except);
  // Closing the pipe earlier would wake the watchdog and start its own cleanup alongside this one.
  if (watchdogPipe_ >= 0) ::close(watchdogPipe_);  // the watchdog was ended above
  std::error_code ec;
  fs::remove_all(root_, ec);
}

}  // namespace dfs
