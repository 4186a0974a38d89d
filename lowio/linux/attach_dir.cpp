#include "lowio/linux/attach_dir.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace lowio::host::attach {

namespace {

constexpr const char* kRunDir = "/run/bakorna";

std::optional<std::string> env(const char* name) {
  const char* v = std::getenv(name);
  if (v == nullptr) return std::nullopt;
  return std::string(v);
}

bool runDirUsable() {
  struct stat st {};
  if (lstat(kRunDir, &st) == 0) return S_ISDIR(st.st_mode) && access(kRunDir, W_OK | X_OK) == 0;
  return errno == ENOENT && access("/run", W_OK | X_OK) == 0;
}

std::string describeMode(mode_t mode) {
  char text[8];
  std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
  return text;
}

// An fd on the directory itself, never on what a symbolic link points to.
int openDirectory(const std::string& path) {
  return open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

std::string errnoText(const std::string& path, const char* what) {
  return path + ": " + what + ": " + std::strerror(errno);
}

bool allDigits(const std::string& s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Subdirectories of `parent` whose names are `prefix` + digits.
std::vector<std::string> numberedEntries(const std::string& parent, const std::string& prefix) {
  std::vector<std::string> out;
  DIR* d = opendir(parent.c_str());
  if (d == nullptr) return out;
  while (const dirent* e = readdir(d)) {
    const std::string name = e->d_name;
    if (name.rfind(prefix, 0) == 0 && allDigits(name.substr(prefix.size()))) out.push_back(parent + "/" + name);
  }
  closedir(d);
  std::sort(out.begin(), out.end());
  return out;
}

void addOnce(std::vector<std::string>& list, const std::string& path) {
  if (std::find(list.begin(), list.end(), path) == list.end()) list.push_back(path);
}

}  // namespace

RunDirEnvironment currentEnvironment() {
  RunDirEnvironment e;
  e.rundir = env("BAKORNA_RUNDIR");
  e.xdgRuntime = env("XDG_RUNTIME_DIR");
  e.uid = geteuid();
  return e;
}

std::vector<std::string> doorCandidates(const RunDirEnvironment& e, const std::function<bool()>& runUsable) {
  if (e.rundir && !e.rundir->empty()) return {*e.rundir};
  std::vector<std::string> out;
  if (runUsable()) out.push_back(kRunDir);
  if (e.xdgRuntime && !e.xdgRuntime->empty() && (*e.xdgRuntime)[0] == '/') out.push_back(*e.xdgRuntime + "/bakorna");
  out.push_back("/tmp/bakorna-" + std::to_string(e.uid));
  return out;
}

std::vector<std::string> doorCandidates(const RunDirEnvironment& e) { return doorCandidates(e, runDirUsable); }

std::vector<std::string> consoleDirectories(const RunDirEnvironment& e) {
  if (e.rundir && !e.rundir->empty()) return {*e.rundir};
  std::vector<std::string> out;
  for (const std::string& c : doorCandidates(e, [] { return true; })) addOnce(out, c);
  if (e.uid == 0) {
    for (const std::string& d : numberedEntries("/tmp", "bakorna-")) addOnce(out, d);
    for (const std::string& d : numberedEntries("/run/user", "")) addOnce(out, d + "/bakorna");
  }
  return out;
}

Prepared prepareDoorDirectory(const std::string& path, uid_t uid) {
  Prepared r;
  if (path.empty() || path[0] != '/') {
    r.problem = "\"" + path + "\" is not an absolute path";
    return r;
  }
  if (mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) {
    r.problem = errnoText(path, "cannot create the directory");
    return r;
  }
  const int fd = openDirectory(path);
  if (fd < 0) {
    r.problem = errno == ELOOP || errno == ENOTDIR
                    ? path + " is not a directory of its own (a symbolic link or a file); not used"
                    : errnoText(path, "cannot open");
    return r;
  }
  struct stat st {};
  if (fstat(fd, &st) != 0) {
    r.problem = errnoText(path, "cannot examine");
  } else if (st.st_uid != uid) {
    r.problem = path + " belongs to uid " + std::to_string(st.st_uid) + ", not to this user (uid " +
                std::to_string(uid) + "); not used";
  } else if ((st.st_mode & 07777) != 0700) {
    if (fchmod(fd, 0700) != 0) {
      r.problem = errnoText(path, "cannot set mode 0700");
    } else {
      r.repaired = true;
      r.problem = path + " had mode " + describeMode(st.st_mode) + "; set to 0700";
    }
  }
  close(fd);
  r.ok = r.problem.empty() || r.repaired;
  return r;
}

std::optional<std::string> consoleRefuses(const std::string& path, uid_t uid) {
  struct stat st {};
  if (lstat(path.c_str(), &st) != 0) return std::string();
  if (S_ISLNK(st.st_mode) || !S_ISDIR(st.st_mode)) return path + " is not a directory of its own; not used";
  if (uid != 0 && st.st_uid != uid)
    return path + " belongs to uid " + std::to_string(st.st_uid) + ", not to you; not used";
  return std::nullopt;
}

std::string socketPath(const std::string& directory, int node) {
  return directory + "/node" + std::to_string(node) + ".sock";
}

std::optional<int> nodeOfSocketName(const std::string& name) {
  constexpr std::string_view prefix = "node", suffix = ".sock";
  if (name.size() <= prefix.size() + suffix.size() || !name.starts_with(prefix) || !name.ends_with(suffix))
    return std::nullopt;
  const std::string digits = name.substr(prefix.size(), name.size() - prefix.size() - suffix.size());
  if (!allDigits(digits) || digits.size() > 5) return std::nullopt;
  return std::stoi(digits);
}

}  // namespace lowio::host::attach
