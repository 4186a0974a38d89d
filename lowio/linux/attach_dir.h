// Where a headless door's node sockets live, and the rules such a
// directory must meet before a door listens in it or a console trusts it.
//
// Candidates, in order:
//   1. $BAKORNA_RUNDIR, when set (then the only one);
//   2. /run/bakorna, when it exists and this user may write to it, or when
//      it does not exist and /run is writable (root);
//   3. $XDG_RUNTIME_DIR/bakorna, when that variable names an absolute path;
//   4. /tmp/bakorna-<uid>.
// A door takes the first candidate it can prepare. A console looks in all
// of them (a door started by a daemon rarely has the login session's
// XDG_RUNTIME_DIR), and root also in every user's /tmp/bakorna-<uid> and
// /run/user/<uid>/bakorna.
//
// A directory is fit for a door when it is a real directory (not a
// symbolic link, looked at through an fd opened with O_NOFOLLOW), owned by
// the door's user, with mode 0700. A missing one is created 0700; one of
// ours with another mode is repaired to 0700; anything else is refused
// with a message. A console uses a directory owned by itself, or any when
// it is root, and never one that is a symbolic link.
#pragma once

#include <sys/types.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace lowio::host::attach {

struct RunDirEnvironment {
  std::optional<std::string> rundir;      // $BAKORNA_RUNDIR
  std::optional<std::string> xdgRuntime;  // $XDG_RUNTIME_DIR
  uid_t uid = 0;
};

// The environment of this process.
RunDirEnvironment currentEnvironment();

// The candidate directories for a door, in order. `runUsable` says whether
// /run/bakorna qualifies (see above); tests pass their own.
std::vector<std::string> doorCandidates(const RunDirEnvironment& env, const std::function<bool()>& runUsable);
std::vector<std::string> doorCandidates(const RunDirEnvironment& env);

// Every directory a console looks in for node sockets (candidates that
// exist, and root's extra places).
std::vector<std::string> consoleDirectories(const RunDirEnvironment& env);

struct Prepared {
  bool ok = false;
  bool repaired = false;  // the mode was put back to 0700
  std::string problem;    // why the directory was refused
};

// Makes `path` fit for a door of user `uid` (creates, repairs or refuses).
Prepared prepareDoorDirectory(const std::string& path, uid_t uid);

// Why a console of user `uid` may not use `path` (an empty text when it
// does not exist); std::nullopt when it may.
std::optional<std::string> consoleRefuses(const std::string& path, uid_t uid);

// The socket of a node in a directory.
std::string socketPath(const std::string& directory, int node);
// The node number of a socket file name ("node12.sock" -> 12).
std::optional<int> nodeOfSocketName(const std::string& name);

}  // namespace lowio::host::attach
