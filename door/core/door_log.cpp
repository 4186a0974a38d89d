#include "door/core/door_log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <syslog.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>

#include "door/core/door_session.h"
#include "lowio/hw/platform.h"

namespace door {

namespace {

// A longer event text is cut here (a path or a name gone wild must not
// make one event a megabyte).
constexpr std::size_t kMaxText = 2000;

void writeSyslog(std::string_view line);

struct LogState {
  std::string name = "bakorna";
  std::string path;  // empty: no log file yet
  LogPlace place = LogPlace::configLineFive();
  // The ident syslog was opened with: openlog keeps the pointer, so the
  // text stays here, unchanged, until syslog is opened again.
  std::string syslogIdent;
  bool syslogOpened = false;
  SyslogWriter syslogWriter = &writeSyslog;
};

LogState& state() {
  static LogState s;
  return s;
}

void writeSyslog(std::string_view line) {
  LogState& s = state();
  if (!s.syslogOpened || s.syslogIdent != s.name) {
    s.syslogIdent = s.name;
    ::openlog(s.syslogIdent.c_str(), LOG_PID, LOG_USER);
    s.syslogOpened = true;
  }
  ::syslog(LOG_WARNING, "%.*s", static_cast<int>(line.size()), line.data());
}

// Control characters (line ends, escape sequences from a name or a path)
// would split the event or act on the terminal of whoever reads the log.
std::string printable(std::string_view text) {
  std::string out(text.substr(0, kMaxText));
  for (char& c : out) {
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7F) c = '?';
  }
  if (text.size() > kMaxText) out += "...";
  return out;
}

// Node and caller, as far as they are known.
std::string who() {
  const DoorSession& s = session();
  std::string node = "-";
  if (s.nodeNumber > 0 && std::isfinite(s.nodeNumber)) node = std::to_string(std::lround(s.nodeNumber));
  std::string name = s.userName;
  name.erase(name.find_last_not_of(' ') + 1);
  return "node " + node + " \"" + printable(name) + "\"";
}

std::string dateTime() {
  const lowio::hw::WallTime t = lowio::hw::platform().clock->wallTime();
  char text[32];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", t.year % 10000, t.month % 100, t.day % 100,
                t.hour % 100, t.minute % 100, t.second % 100);
  return text;
}

// How long an append waits for another node's: one write takes far less.
constexpr auto kAppendLockWait = std::chrono::seconds(1);

// One write of the whole line to the end of the log file, under a lock on
// the file: nodes on other machines append to the same file through a
// network file system, which may split one write (a FUSE client does, at a
// page boundary) and let another machine's line land inside it. A lock not
// had within the wait (or not supported) still leaves the line written.
// Only a regular file will do: a FIFO or a device put there must not block
// the door.
bool appendToLogFile(const std::string& line) {
  const std::string& path = state().path;
  if (path.empty()) return false;
  int fd;
  do fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0666);
  while (fd < 0 && errno == EINTR);
  if (fd < 0) return false;
  struct stat st {};
  bool written = false;
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
    (void)lowio::hw::platform().dos->lockWholeFile(fd, kAppendLockWait, lowio::hw::Dos::LockWait::Quiet);
    ssize_t n;
    do n = ::write(fd, line.data(), line.size());
    while (n < 0 && errno == EINTR);
    written = n == static_cast<ssize_t>(line.size());
  }
  ::close(fd);  // lets go of the lock
  return written;
}

bool sameFile(const struct stat& a, const struct stat& b) {
  if (a.st_dev == b.st_dev && a.st_ino == b.st_ino) return true;
  // The same terminal reached through another name (/dev/tty, a second open).
  return S_ISCHR(a.st_mode) && S_ISCHR(b.st_mode) && a.st_rdev == b.st_rdev;
}

// True when standard error leads to the caller: with STDIO when it is the
// same terminal, socket or pipe as standard input or output; with LINE=
// when it is that device; on an inherited handle when it is that socket or
// terminal. A closed standard error counts as unusable too.
bool stderrIsCallersLine() {
  struct stat err {};
  if (::fstat(STDERR_FILENO, &err) != 0) return true;
  const DoorSession& s = session();
  struct stat other {};
  if (s.stdioCaller) {
    for (int fd : {STDIN_FILENO, STDOUT_FILENO})
      if (::fstat(fd, &other) == 0 && sameFile(err, other)) return true;
  }
  if (!s.linePath.empty() && ::stat(s.linePath.c_str(), &other) == 0 && sameFile(err, other)) return true;
  if (s.callerHandle >= 0 && ::fstat(s.callerHandle, &other) == 0 && sameFile(err, other)) return true;
  return false;
}

void toStandardError(std::string_view text) {
  if (!stderrIsCallersLine()) lowio::hw::platform().console->report(text);
}

}  // namespace

void logEvent(std::string_view text, LogShown shown) {
  const std::string body = who() + " " + printable(text);
  const std::string line = dateTime() + " " + body + "\n";
  if (appendToLogFile(line)) {
    if (shown == LogShown::LocalScreen) toStandardError(printable(text));
    return;
  }
  state().syslogWriter(body);
  if (shown != LogShown::Console) toStandardError(std::string_view(line).substr(0, line.size() - 1));
}

std::string scoreDirectoryPrefix(std::string_view lineFive) {
  std::string dir(lineFive);
  dir.erase(dir.find_last_not_of(' ') + 1);
  std::error_code ec;
  if (!dir.empty() && dir.back() != '/' && std::filesystem::is_directory(dir, ec)) dir += '/';
  return dir;
}

void setLogDirectory(std::string_view lineFive) {
  state().path = scoreDirectoryPrefix(lineFive) + state().name + ".log";
}

void setDoorName(std::string_view name) { state().name = name; }

const std::string& doorName() { return state().name; }

LogPlace LogPlace::besideConfigFile() { return LogPlace(Kind::BesideConfigFile, ""); }
LogPlace LogPlace::configLineFive() { return LogPlace(Kind::ConfigLineFive, ""); }
LogPlace LogPlace::directory(std::string path) { return LogPlace(Kind::Directory, std::move(path)); }

std::optional<std::string> LogPlace::prefixFor(std::string_view configName,
                                               const std::optional<std::string>& lineFive) const {
  switch (kind_) {
    case Kind::BesideConfigFile: {
      const auto slash = configName.rfind('/');
      if (slash == std::string_view::npos) return std::string();
      return std::string(configName.substr(0, slash + 1));
    }
    case Kind::ConfigLineFive:
      if (!lineFive) return std::nullopt;
      return scoreDirectoryPrefix(*lineFive);
    case Kind::Directory: return scoreDirectoryPrefix(path_);
  }
  return std::nullopt;
}

void setLogPlace(LogPlace place) { state().place = std::move(place); }

void placeLog(std::string_view configName, const std::optional<std::string>& lineFive) {
  if (const auto prefix = state().place.prefixFor(configName, lineFive)) setLogDirectory(*prefix);
}

const std::string& logFilePath() { return state().path; }

SyslogWriter setSyslogWriter(SyslogWriter writer) {
  const SyslogWriter old = state().syslogWriter;
  state().syslogWriter = writer;
  return old;
}

void resetDoorLog() {
  state().path.clear();
  state().name = "bakorna";
  state().place = LogPlace::configLineFive();
}

}  // namespace door
