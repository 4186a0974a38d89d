/*
 * Works out where a door may listen and where a console may look, and checks those places on disk.
 * For a door, chooseDoorDirectory walks doorCandidates, lets prepareDoorDirectory create, repair
 * or refuse each, and ends with a mkdtemp directory under e.tmp. For a console, consoleDirectories
 * pairs each path with the uid that should own it, and consoleTrust judges one without changing
 * it. Both sides share the names that tmpName builds and uidOfTmpName reads back, so those two
 * must change together. The program name is the one piece of state kept between calls; a
 * RunDirEnvironment copies it when constructed.
 */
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

// Built on first use, so it is ready even during static initialisation. programName hands out this
// same string, so a later setProgramName changes what earlier callers refer to.
std::string& nameSetting() {
  static std::string name = "bakorna";
  return name;
}

std::string runDir(const std::string& name) { return "/run/" + name; }

std::optional<std::string> env(const char* name) {
  const char* v = std::getenv(name);
  if (v == nullptr) return std::nullopt;
  return std::string(v);
}

bool runDirUsable(const std::string& name) {
  const std::string dir = runDir(name);
  struct stat st {};
  if (lstat(dir.c_str(), &st) == 0) return S_ISDIR(st.st_mode) && access(dir.c_str(), W_OK | X_OK) == 0;
  // errno is still lstat's: only a missing entry lets /run itself decide, any other failure means
  // no.
  return errno == ENOENT && access("/run", W_OK | X_OK) == 0;
}

// Drops the file type bits: 040777 becomes "0777".
std::string describeMode(mode_t mode) {
  char text[8];
  std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
  return text;
}

// An fd on the directory itself, never on what a symbolic link points to.
int openDirectory(const std::string& path) {
  return open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

// Reads errno itself, so call it straight after the call that failed.
std::string errnoText(const std::string& path, const char* what) {
  return path + ": " + what + ": " + std::strerror(errno);
}

// False for an empty string or a sign, so the number conversions below get plain digits.
bool allDigits(const std::string& s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Names in `parent` (the names only).
std::vector<std::string> entriesOf(const std::string& parent) {
  std::vector<std::string> out;
  DIR* d = opendir(parent.c_str());
  // A directory that cannot be read counts as empty: the callers then find no further places
  // there.
  if (d == nullptr) return out;
  while (const dirent* e = readdir(d)) out.emplace_back(e->d_name);
  closedir(d);
  // readdir promises no order; sorting makes the console's list and the choice of an old fallback
  // repeatable.
  std::sort(out.begin(), out.end());
  return out;
}

// Compares paths only, so the first entry keeps its owner. Root with XDG_RUNTIME_DIR=/run/user/0
// gets that place once, though the scan of /run/user can meet it again.
void addOnce(std::vector<ConsoleDirectory>& list, ConsoleDirectory dir) {
  for (const ConsoleDirectory& d : list)
    if (d.path == dir.path) return;
  list.push_back(std::move(dir));
}

std::string tmpName(const std::string& name, uid_t uid) { return name + "-" + std::to_string(uid); }

// The first entry of the open directory `fd` that belongs to another user
// than `uid`, as "name (uid N)"; empty when there is none.
std::string foreignEntry(int fd, uid_t uid) {
  // closedir will close the descriptor it was given, so it gets a copy; `fd` stays open for
  // fstatat and for the caller.
  const int copy = dup(fd);
  // A failure is returned as text, not as empty, so a directory that cannot be looked through is
  // refused.
  if (copy < 0) return "(cannot be read: " + std::string(std::strerror(errno)) + ")";
  DIR* d = fdopendir(copy);
  if (d == nullptr) {
    close(copy);
    return "(cannot be read: " + std::string(std::strerror(errno)) + ")";
  }
  std::string found;
  while (const dirent* e = readdir(d)) {
    const std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    struct stat st {};
    // A link is judged by its own owner, not by that of its target.
    if (fstatat(fd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;  // gone meanwhile
    if (st.st_uid != uid) {
      found = name + " (uid " + std::to_string(st.st_uid) + ")";
      break;
    }
  }
  closedir(d);
  return found;
}

}  // namespace

void setProgramName(std::string name) { nameSetting() = std::move(name); }

const std::string& programName() { return nameSetting(); }

std::string runDirVariable(const std::string& name) {
  std::string out;
  // Digits and '_' stay as they are. "a-b" and "a_b" therefore share the variable A_B_RUNDIR.
  for (char c : name) out += c == '-' ? '_' : c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
  return out + "_RUNDIR";
}

RunDirEnvironment currentEnvironment() {
  RunDirEnvironment e;
  // e.name was filled from programName() when `e` was constructed, so it already selects the right
  // variable.
  e.rundir = env(runDirVariable(e.name).c_str());
  e.xdgRuntime = env("XDG_RUNTIME_DIR");
  e.uid = geteuid();
  return e;
}

std::vector<std::string> doorCandidates(const RunDirEnvironment& e, const std::function<bool()>& runUsable) {
  // An empty value counts as unset. The path is passed on unchecked; prepareDoorDirectory refuses
  // a relative one.
  if (e.rundir && !e.rundir->empty()) return {*e.rundir};
  std::vector<std::string> out;
  if (runUsable()) out.push_back(runDir(e.name));
  if (e.xdgRuntime && !e.xdgRuntime->empty() && (*e.xdgRuntime)[0] == '/') out.push_back(*e.xdgRuntime + "/" + e.name);
  out.push_back(e.tmp + "/" + tmpName(e.name, e.uid));
  return out;
}

std::vector<std::string> doorCandidates(const RunDirEnvironment& e) {
  return doorCandidates(e, [&e] { return runDirUsable(e.name); });
}

std::vector<ConsoleDirectory> consoleDirectories(const RunDirEnvironment& e) {
  if (e.rundir && !e.rundir->empty()) return {{*e.rundir, std::nullopt}};
  std::vector<ConsoleDirectory> out;
  // Listed whether or not it exists; consoleTrust reports a missing place without a problem text.
  addOnce(out, {runDir(e.name), std::nullopt});
  if (e.xdgRuntime && !e.xdgRuntime->empty() && (*e.xdgRuntime)[0] == '/')
    addOnce(out, {*e.xdgRuntime + "/" + e.name, e.uid});
  addOnce(out, {e.tmp + "/" + tmpName(e.name, e.uid), e.uid});
  for (const std::string& name : entriesOf(e.tmp)) {
    const auto uid = uidOfTmpName(name, e.name);
    // For uid 7, bakorna-7.Ab3dE9 is added and bakorna-8 is not; root gets both, each with the uid
    // of its name as owner.
    if (uid && (e.uid == 0 || *uid == e.uid)) addOnce(out, {e.tmp + "/" + name, *uid});
  }
  if (e.uid == 0) {
    for (const std::string& name : entriesOf("/run/user"))
      if (allDigits(name) && name.size() <= 10) {
        const unsigned long uid = std::stoul(name);
        // Ten digits can exceed a uid_t, so the range is checked before the cast.
        if (uid <= 0xfffffffeUL) addOnce(out, {"/run/user/" + name + "/" + e.name, static_cast<uid_t>(uid)});
      }
  }
  return out;
}

Prepared prepareDoorDirectory(const std::string& path, uid_t uid) {
  Prepared r;
  if (path.empty() || path[0] != '/') {
    r.problem = "\"" + path + "\" is not an absolute path";
    return r;
  }
  // Creating first and accepting EEXIST leaves no gap between a look and the mkdir; whatever
  // already stands there is judged below.
  if (mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) {
    r.problem = errnoText(path, "cannot create the directory");
    return r;
  }
  // From here on the checks and the mode change go through this fd, so they concern one directory
  // even if the path is replaced meanwhile.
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
  } else {
    // Closed to others first, so that nothing is added while we look.
    if ((st.st_mode & 07777) != 0700) {
      if (fchmod(fd, 0700) != 0) {
        r.problem = errnoText(path, "cannot set mode 0700");
      } else {
        r.repaired = true;
        r.problem = path + " had mode " + describeMode(st.st_mode) + "; set to 0700";
      }
    }
    if (r.problem.empty() || r.repaired) {
      if (const std::string foreign = foreignEntry(fd, uid); !foreign.empty()) {
        // `ok` is derived from this flag, so it must be cleared to refuse. The mode stays at 0700
        // all the same.
        r.repaired = false;
        r.problem =
            (r.problem.empty() ? path : r.problem + ", but it") + " holds " + foreign + " of another user; not used";
      }
    }
  }
  close(fd);
  // A problem text with `repaired` set is a notice, not a refusal.
  r.ok = r.problem.empty() || r.repaired;
  return r;
}

std::optional<std::string> chooseDoorDirectory(const RunDirEnvironment& e, const std::function<bool()>& runUsable,
                                               const std::function<void(const std::string&)>& note) {
  const auto tryOne = [&](const std::string& dir) {
    const Prepared p = prepareDoorDirectory(dir, e.uid);
    // A repaired directory is noted too, although it is accepted.
    if (!p.problem.empty()) note(p.problem);
    return p.ok;
  };
  for (const std::string& dir : doorCandidates(e, runUsable))
    if (tryOne(dir)) return dir;
  if (e.rundir && !e.rundir->empty()) return std::nullopt;

  // A private directory of ours left by an earlier door, else a new one.
  // Names of another user's are not even looked into.
  const std::string prefix = tmpName(e.name, e.uid) + ".";
  for (const std::string& name : entriesOf(e.tmp)) {
    // The prefix ends in a dot, so for uid 100 the name bakorna-1000.Ab3dE9 does not match.
    if (!name.starts_with(prefix) || uidOfTmpName(name, e.name) != e.uid) continue;
    const std::string dir = e.tmp + "/" + name;
    struct stat st {};
    // Looking at the owner first keeps another user's look-alike out of the notes.
    if (lstat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == e.uid && tryOne(dir)) return dir;
  }
  std::string made = e.tmp + "/" + prefix + "XXXXXX";
  // mkdtemp writes the final name into `made`, so the message spells out the template again.
  if (mkdtemp(made.data()) == nullptr) {
    note(errnoText(e.tmp + "/" + prefix + "XXXXXX", "cannot create a private directory"));
    return std::nullopt;
  }
  if (tryOne(made)) return made;
  rmdir(made.c_str());
  return std::nullopt;
}

std::optional<std::string> chooseDoorDirectory(const RunDirEnvironment& e,
                                               const std::function<void(const std::string&)>& note) {
  return chooseDoorDirectory(
      e, [&e] { return runDirUsable(e.name); }, note);
}

Trust consoleTrust(const ConsoleDirectory& dir, uid_t consoleUid) {
  Trust t;
  struct stat st {};
  // No problem text here: a place that is not there is no cause for a warning.
  if (lstat(dir.path.c_str(), &st) != 0) return t;
  t.exists = true;
  if (S_ISLNK(st.st_mode) || !S_ISDIR(st.st_mode)) {
    t.problem = dir.path + " is not a directory of its own; not used";
  } else if (consoleUid != 0 && st.st_uid != consoleUid) {
    t.problem = dir.path + " belongs to uid " + std::to_string(st.st_uid) + ", not to you; not used";
  } else if (dir.owner && st.st_uid != *dir.owner) {
    t.problem = dir.path + " belongs to uid " + std::to_string(st.st_uid) + " where only uid " +
                std::to_string(*dir.owner) + "'s doors listen; not used";
  } else if ((st.st_mode & 07777) != 0700) {
    t.problem = dir.path + " has mode " + describeMode(st.st_mode) + ", not 0700; not used";
  } else {
    t.owner = st.st_uid;
  }
  return t;
}

std::string socketPath(const std::string& directory, int node) {
  return directory + "/node" + std::to_string(node) + ".sock";
}

std::optional<int> nodeOfSocketName(const std::string& name) {
  constexpr std::string_view prefix = "node", suffix = ".sock";
  if (name.size() <= prefix.size() + suffix.size() || !name.starts_with(prefix) || !name.ends_with(suffix))
    return std::nullopt;
  const std::string digits = name.substr(prefix.size(), name.size() - prefix.size() - suffix.size());
  // Five digits at most keep stoi in range.
  if (!allDigits(digits) || digits.size() > 5) return std::nullopt;
  return std::stoi(digits);
}

std::optional<uid_t> uidOfTmpName(const std::string& name, const std::string& program) {
  const std::string prefix = program + "-";
  if (!name.starts_with(prefix)) return std::nullopt;
  std::string digits = name.substr(prefix.size());
  // "bakorna-1000.Ab3dE9" leaves "1000.Ab3dE9" here: the dot is at 4, the suffix has six
  // characters, and "1000" remains as the uid.
  if (const auto dot = digits.find('.'); dot != std::string::npos) {
    const std::string suffix = digits.substr(dot + 1);
    // What mkdtemp puts in place of XXXXXX.
    if (suffix.size() != 6 || !std::all_of(suffix.begin(), suffix.end(), [](char c) {
          return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
        }))
      return std::nullopt;
    digits.resize(dot);
  }
  // Ten digits always fit the 64-bit value below, so 4294967295 reaches the range check instead of
  // overflowing.
  if (!allDigits(digits) || digits.size() > 10) return std::nullopt;
  const unsigned long long uid = std::stoull(digits);
  if (uid > 0xfffffffeULL) return std::nullopt;  // (uid_t)-1 is no user
  return static_cast<uid_t>(uid);
}

}  // namespace lowio::host::attach
