// Where a headless door's node sockets live, and the rules such a
// directory must meet before a door listens in it or a console trusts it.
//
// Every place carries the program's name (NAME below; "bakorna" for
// BAKORNA), so doors of different names on one node never meet. Candidates
// for a door, in order:
//   1. $NAME_RUNDIR (NAME upper-cased, '-' as '_': $BAKORNA_RUNDIR), when
//      set (then the only one);
//   2. /run/NAME, when it exists and this user may write to it, or when
//      it does not exist and /run is writable (root);
//   3. $XDG_RUNTIME_DIR/NAME, when that variable names an absolute path;
//   4. /tmp/NAME-<uid>;
//   5. a private /tmp/NAME-<uid>.XXXXXX: one of this user's left by an
//      earlier door, else a new one made with mkdtemp. Any local user can
//      take the name of 4 first; nobody can take all of these.
//
// A directory is fit for a door when it is a real directory (not a
// symbolic link, looked at through an fd opened with O_NOFOLLOW), owned by
// the door's user, with mode 0700, and holds nothing of another user. A
// missing one is created 0700; one of ours with another mode is put back
// to 0700 first (so nobody can add to it meanwhile), then looked through;
// anything else is refused with a message and the next candidate is
// tried. Another user's file in our directory (planted while it was open
// to all) would outlive a door's clean-up and could hold a node's lock, so
// such a directory is not used at all.
//
// A console looks in every place a door of its user may use (a door
// started by a daemon rarely has the login session's XDG_RUNTIME_DIR), and
// root also in every /tmp/NAME-<uid>[.XXXXXX] and /run/user/<uid>/NAME.
// It trusts a directory only when it is a real directory of mode 0700
// owned by the user its place names (the <uid> of the name, the console's
// own user for its XDG_RUNTIME_DIR; /run/NAME and $NAME_RUNDIR by
// whoever owns them, as only root or the sysop chose those); a console
// that is not root trusts only its own directories. The door's uid is the
// directory's owner: the console also checks that the process listening
// on a socket there runs as that uid (attach_client).
#pragma once

#include <sys/types.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace lowio::host::attach {

// The program's name in its run directories, its messages and its
// variable: set once at start-up, before anything here is used (the door
// kit sets it from the door's name). "bakorna" until then. The name is
// taken as given: the caller has checked that it is a plain file name.
void setProgramName(std::string name);
const std::string& programName();

// The variable that names a program's only run directory: "hello-door"
// -> "HELLO_DOOR_RUNDIR".
std::string runDirVariable(const std::string& name);

struct RunDirEnvironment {
  std::optional<std::string> rundir;      // $NAME_RUNDIR
  std::optional<std::string> xdgRuntime;  // $XDG_RUNTIME_DIR
  uid_t uid = 0;
  std::string tmp = "/tmp";  // where /tmp/NAME-<uid>[.XXXXXX] live (tests pass their own)
  std::string name = programName();
};

// The environment of this process.
RunDirEnvironment currentEnvironment();

// The candidate directories for a door, in order. `runUsable` says whether
// /run/NAME qualifies (see above); tests pass their own.
std::vector<std::string> doorCandidates(const RunDirEnvironment& env, const std::function<bool()>& runUsable);
std::vector<std::string> doorCandidates(const RunDirEnvironment& env);

// A directory a console looks in, and whose it must be.
struct ConsoleDirectory {
  std::string path;
  std::optional<uid_t> owner;  // the uid its place names; nullopt: whoever owns it
  bool operator==(const ConsoleDirectory&) const = default;
};

// Every directory a console of env.uid looks in for node sockets.
std::vector<ConsoleDirectory> consoleDirectories(const RunDirEnvironment& env);

struct Prepared {
  bool ok = false;
  bool repaired = false;  // the mode was put back to 0700
  std::string problem;    // why the directory was refused
};

// Makes `path` fit for a door of user `uid` (creates, repairs or refuses).
Prepared prepareDoorDirectory(const std::string& path, uid_t uid);

// The directory a door of env.uid listens in: the first candidate it can
// prepare, else the private fallback in env.tmp (not when $NAME_RUNDIR
// is set: that is the only place then). `note` gets each refusal and
// repair; nullopt when there is no place at all.
std::optional<std::string> chooseDoorDirectory(const RunDirEnvironment& env, const std::function<bool()>& runUsable,
                                               const std::function<void(const std::string&)>& note);
std::optional<std::string> chooseDoorDirectory(const RunDirEnvironment& env,
                                               const std::function<void(const std::string&)>& note);

// What a console of user `consoleUid` makes of a directory.
struct Trust {
  bool exists = false;
  std::optional<uid_t> owner;  // set when trusted: the only uid a door there may run as
  std::string problem;         // why an existing directory is not trusted
};
Trust consoleTrust(const ConsoleDirectory& dir, uid_t consoleUid);

// The socket of a node in a directory.
std::string socketPath(const std::string& directory, int node);
// The node number of a socket file name ("node12.sock" -> 12).
std::optional<int> nodeOfSocketName(const std::string& name);
// The uid a /tmp directory's name gives for the program `program`
// ("bakorna-1000" and "bakorna-1000.Ab3dE9" -> 1000); nullopt for any
// other name, another program's included.
std::optional<uid_t> uidOfTmpName(const std::string& name, const std::string& program = programName());

}  // namespace lowio::host::attach
