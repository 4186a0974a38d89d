/*
 * Checks the run-directory rules from both sides: which places a door tries and a console looks
 * in, what prepareDoorDirectory makes of good and planted paths, and what consoleTrust accepts.
 * Most tests walk a table of cases and name the failing one through its `what` text. Environments
 * are mostly built by hand, with the uid, the temporary directory and the answer about /run passed
 * in, so one user can play another. Cases that need files really owned by someone else run only as
 * root. The program name is process-wide, so the test that changes it puts it back.
 */
#include "lowio/linux/attach_dir.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>

#include "tests/support/scratch_dir.h"

namespace lowio::host::attach {
namespace {

// Paths in the test's scratch directory, as strings like the run-directory
// functions take them.
class TempDir {
 public:
  // Joining an empty name gives the directory with a trailing slash; pop_back takes it off where
  // the resulting paths are compared.
  std::string operator/(const std::string& name) const { return (dir_ / name).string(); }

 private:
  testsupport::ScratchDir dir_{"attach-dir"};
};

// lstat keeps a link from being reported with its target's mode. A path that cannot be examined
// gives 0, which is none of the modes expected below.
mode_t modeOf(const std::string& path) {
  struct stat st {};
  lstat(path.c_str(), &st);
  return st.st_mode & 07777;
}

// The environments leave out `tmp` and `name`, so the defaults "/tmp" and "bakorna" apply. In the
// last case the empty variable counts as unset and the relative one is dropped, which leaves the
// /tmp name alone.
TEST(AttachRunDirectory, CandidatesInOrder) {
  struct Case {
    const char* what;
    RunDirEnvironment env;
    bool runUsable;
    std::vector<std::string> expected;
  } cases[] = {
      {"BAKORNA_RUNDIR alone", {"/srv/bbs/run", "/run/user/1000", 1000}, true, {"/srv/bbs/run"}},
      {"root", {std::nullopt, std::nullopt, 0}, true, {"/run/bakorna", "/tmp/bakorna-0"}},
      {"login session", {std::nullopt, "/run/user/1000", 1000}, false, {"/run/user/1000/bakorna", "/tmp/bakorna-1000"}},
      {"shared /run/bakorna",
       {std::nullopt, "/run/user/1000", 1000},
       true,
       {"/run/bakorna", "/run/user/1000/bakorna", "/tmp/bakorna-1000"}},
      {"empty and relative variables", {"", "relative/dir", 7}, false, {"/tmp/bakorna-7"}},
  };
  // The lambda stands in for the look at /run, so the result does not depend on the machine.
  for (const Case& c : cases) EXPECT_EQ(doorCandidates(c.env, [&] { return c.runUsable; }), c.expected) << c.what;
}

// Another program keeps to places of its own name, so two different doors
// on one node never claim the same socket, and its console never looks
// into BAKORNA's directories.
TEST(AttachRunDirectory, AnotherProgramsPlacesCarryItsName) {
  struct Case {
    const char* what;
    RunDirEnvironment env;
    bool runUsable;
    std::vector<std::string> expected;
  } cases[] = {
      {"its variable alone", {"/srv/bbs/run", "/run/user/1000", 1000, "/tmp", "kit-test-door"}, true, {"/srv/bbs/run"}},
      {"root",
       {std::nullopt, std::nullopt, 0, "/tmp", "kit-test-door"},
       true,
       {"/run/kit-test-door", "/tmp/kit-test-door-0"}},
      {"login session",
       {std::nullopt, "/run/user/1000", 1000, "/tmp", "hello_door"},
       true,
       {"/run/hello_door", "/run/user/1000/hello_door", "/tmp/hello_door-1000"}},
  };
  for (const Case& c : cases) EXPECT_EQ(doorCandidates(c.env, [&] { return c.runUsable; }), c.expected) << c.what;

  TempDir t;
  // Names of three programs side by side: "kit" is also the beginning of "kit-test-door", which
  // the second listing below relies on.
  for (const char* name : {"bakorna-7", "bakorna-7.Ab3dE9", "kit-test-door-7", "kit-test-door-7.Zz9yY8", "kit-8"})
    ASSERT_EQ(mkdir((t / name).c_str(), 0700), 0) << name;
  std::string tmp = t / "";
  tmp.pop_back();
  std::vector<std::string> seen;
  // Uid 0 makes the scan take in every user's directories. The real /run places are listed too, so
  // only paths in the scratch directory are kept.
  for (const ConsoleDirectory& d : consoleDirectories({std::nullopt, std::nullopt, 0, tmp, "kit-test-door"}))
    if (d.path.starts_with(tmp)) seen.push_back(d.path);
  // kit-test-door-0 was never made: the console's own place is listed whether it exists or not,
  // and ahead of the scanned ones.
  EXPECT_EQ(seen,
            (std::vector<std::string>{t / "kit-test-door-0", t / "kit-test-door-7", t / "kit-test-door-7.Zz9yY8"}));
  seen.clear();
  // "kit-test-door-7" does begin with "kit-", but what follows is "test-door-7", which is no
  // number, so it is passed over.
  for (const ConsoleDirectory& d : consoleDirectories({std::nullopt, std::nullopt, 0, tmp, "kit"}))
    if (d.path.starts_with(tmp)) seen.push_back(d.path);
  EXPECT_EQ(seen, (std::vector<std::string>{t / "kit-0", t / "kit-8"})) << "a longer name is not this program's";

  EXPECT_EQ(uidOfTmpName("kit-test-door-7", "kit-test-door"), 7u);
  EXPECT_FALSE(uidOfTmpName("bakorna-7", "kit-test-door").has_value());
  EXPECT_FALSE(uidOfTmpName("kit-test-door-7", "kit").has_value());
  EXPECT_FALSE(uidOfTmpName("kit-test-door-7", "bakorna").has_value());
}

// The variable that moves a program's run directory, and that it alone is read.
TEST(AttachRunDirectory, EachProgramReadsItsOwnVariable) {
  EXPECT_EQ(runDirVariable("bakorna"), "BAKORNA_RUNDIR");
  EXPECT_EQ(runDirVariable("hello-door"), "HELLO_DOOR_RUNDIR");
  EXPECT_EQ(runDirVariable("kit_test-door9"), "KIT_TEST_DOOR9_RUNDIR");

  // The tests that use the default name expect "bakorna", so the name has to be restored.
  const std::string before = programName();
  setenv("BAKORNA_RUNDIR", "/srv/bakorna", 1);
  setenv("KIT_TEST_DOOR_RUNDIR", "/srv/kit", 1);
  setProgramName("kit-test-door");
  // Both variables are set at this point; which one is read depends on the program name at the
  // time of the call.
  const RunDirEnvironment kit = currentEnvironment();
  setProgramName(before);
  const RunDirEnvironment bakorna = currentEnvironment();
  // Both environments hold their own copies by now, so the variables can go before the checks and
  // do not reach later tests.
  unsetenv("BAKORNA_RUNDIR");
  unsetenv("KIT_TEST_DOOR_RUNDIR");
  EXPECT_EQ(kit.name, "kit-test-door");
  EXPECT_EQ(kit.rundir, "/srv/kit");
  EXPECT_EQ(bakorna.name, "bakorna");
  EXPECT_EQ(bakorna.rundir, "/srv/bakorna");
}

TEST(AttachRunDirectory, MissingDirectoryIsCreatedPrivate) {
  TempDir t;
  const std::string dir = t / "run";
  const Prepared p = prepareDoorDirectory(dir, geteuid());
  EXPECT_TRUE(p.ok) << p.problem;
  // A new directory gets 0700 from mkdir itself, so there is no mode to put right and nothing to
  // report.
  EXPECT_FALSE(p.repaired);
  EXPECT_EQ(modeOf(dir), 0700u);
  // This time mkdir fails with EEXIST, and the directory passes by its owner, mode and contents.
  EXPECT_TRUE(prepareDoorDirectory(dir, geteuid()).ok);  // and again, as it is
}

TEST(AttachRunDirectory, OwnDirectoryWithAnotherModeIsRepaired) {
  TempDir t;
  const std::string dir = t / "run";
  ASSERT_EQ(mkdir(dir.c_str(), 0755), 0);
  // mkdir's mode is cut down by the umask; chmod sets exactly 0777, the value looked for in the
  // message.
  chmod(dir.c_str(), 0777);
  const Prepared p = prepareDoorDirectory(dir, geteuid());
  EXPECT_TRUE(p.ok);
  EXPECT_TRUE(p.repaired);
  // The text is filled although `ok` is true: it tells the sysop which mode was found.
  EXPECT_NE(p.problem.find("0777"), std::string::npos) << p.problem;
  EXPECT_EQ(modeOf(dir), 0700u);
}

// Another uid for files the tests plant as "another user" (root only).
constexpr uid_t kOther = 4242;

// Giving a file to another user takes root's rights, so the cases with kOther depend on this.
bool canChown() { return geteuid() == 0; }

// What another user could plant where a door looks: a symbolic link to a
// directory of theirs (or ours), a file, a directory of theirs, and (in a
// directory of ours that was open to all) a file of theirs, such as a
// node's lock. None is used, and nothing behind a link is changed.
TEST(AttachRunDirectory, PlantedPathsAreRefused) {
  TempDir t;
  const std::string target = t / "elsewhere";
  ASSERT_EQ(mkdir(target.c_str(), 0755), 0);
  const std::string link = t / "link";
  ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
  const std::string file = t / "file";
  std::ofstream(file) << "x";
  const std::string theirs = t / "theirs";
  ASSERT_EQ(mkdir(theirs.c_str(), 0700), 0);
  // Without root no directory can be given away, so the door's uid is varied instead: the
  // directory is ours and the door claims to be someone else.
  const uid_t someoneElse = geteuid() + 4242;

  // `says` is a part of the expected message, so each case must be refused for its own reason and
  // not just refused.
  struct Case {
    const char* what;
    std::string path;
    uid_t uid;
    const char* says;
    mode_t modeAfter;  // 0: not looked at
  };
  std::vector<Case> cases = {
      {"symbolic link", link, geteuid(), "symbolic link", 0},
      {"file", file, geteuid(), "not a directory", 0},
      {"another user's directory", theirs, someoneElse, "belongs to uid", 0},
      {"relative path", "run/bakorna", geteuid(), "not an absolute path", 0},
      {"missing parent", t / "no/such", geteuid(), "cannot create", 0},
  };
  if (canChown()) {
    // Ours, but another user's lock file inside: open to all, or already
    // closed again.
    for (const mode_t mode : {0777u, 0700u}) {
      // The mode is written in decimal: 0777 gives "planted511" and 0700 gives "planted448", two
      // separate directories.
      const std::string dir = t / ("planted" + std::to_string(mode));
      ASSERT_EQ(mkdir(dir.c_str(), 0700), 0);
      chmod(dir.c_str(), mode);
      const std::string lock = dir + "/node3.lock";
      std::ofstream(lock) << "";
      ASSERT_EQ(chown(lock.c_str(), kOther, kOther), 0);
      // In the 0777 case the mode is changed before the contents are read, so the refused
      // directory ends at 0700 as well.
      cases.push_back({mode == 0777 ? "another user's lock in our 0777 directory" : "another user's lock file", dir,
                       geteuid(), "node3.lock (uid 4242) of another user", 0700});
    }
  }
  for (const Case& c : cases) {
    const Prepared p = prepareDoorDirectory(c.path, c.uid);
    EXPECT_FALSE(p.ok) << c.what;
    EXPECT_NE(p.problem.find(c.says), std::string::npos) << c.what << ": " << p.problem;
    if (c.modeAfter != 0) {
      EXPECT_EQ(modeOf(c.path), c.modeAfter) << c.what << ": closed to others all the same";
    }
  }
  // Had the link been followed, the target would have been set to 0700.
  EXPECT_EQ(modeOf(target), 0755u);
  // The refusal by owner comes before any change of mode.
  EXPECT_EQ(modeOf(theirs), 0700u);
  // Placed last so that the cases any user can make have been checked before the test is marked as
  // skipped.
  if (!canChown()) GTEST_SKIP() << "the cases of another user's files need root to make them";
}

// Where a door goes when /tmp/bakorna-<uid> cannot be used: a private
// bakorna-<uid>.XXXXXX beside it, kept for the next door; never into
// another user's one, and never when the sysop named the only place.
TEST(AttachRunDirectory, DoorFallsBackToAPrivateDirectory) {
  const uid_t me = geteuid();
  const std::string mine = "bakorna-" + std::to_string(me);
  struct Case {
    const char* what;
    // A function that returns void, as ASSERT_* needs. A failed ASSERT leaves only this function,
    // not the test.
    std::function<void(const TempDir&)> plant;
    bool fallback;  // false: bakorna-<uid> itself is used
    bool needsRoot;
  } cases[] = {
      {"nothing planted", [](const TempDir&) {}, false, false},
      {"a symbolic link", [&](const TempDir& t) { ASSERT_EQ(symlink("/", (t / mine).c_str()), 0); }, true, false},
      {"a file", [&](const TempDir& t) { std::ofstream(t / mine) << "x"; }, true, false},
      {"another user's directory",
       [&](const TempDir& t) {
         // The directory is made by root first and then given away, so the door meets an existing
         // one with a foreign owner.
         ASSERT_EQ(mkdir((t / mine).c_str(), 0777), 0);
         ASSERT_EQ(chown((t / mine).c_str(), kOther, kOther), 0);
         // and a look-alike of the fallback, theirs too
         ASSERT_EQ(mkdir((t / (mine + ".AAAAAA")).c_str(), 0700), 0);
         ASSERT_EQ(chown((t / (mine + ".AAAAAA")).c_str(), kOther, kOther), 0);
       },
       true, true},
  };
  for (const Case& c : cases) {
    // Leaves out this case only; the others need no special rights.
    if (c.needsRoot && !canChown()) continue;
    TempDir t;
    c.plant(t);
    // With no variables set and /run answered with false, the one candidate is bakorna-<uid> in
    // the scratch directory; refusing it leads straight to the fallback.
    RunDirEnvironment env{std::nullopt, std::nullopt, me, t / ""};
    env.tmp.pop_back();  // no trailing slash
    std::vector<std::string> notes;
    const auto note = [&](const std::string& n) { notes.push_back(n); };
    const auto chosen = chooseDoorDirectory(
        env, [] { return false; }, note);
    ASSERT_TRUE(chosen.has_value()) << c.what;
    if (!c.fallback) {
      EXPECT_EQ(*chosen, t / mine) << c.what;
      // notes.front() is evaluated only when the check fails, that is, when there is a note to
      // show.
      EXPECT_TRUE(notes.empty()) << c.what << ": " << notes.front();
      continue;
    }
    EXPECT_TRUE(chosen->starts_with(t / (mine + "."))) << c.what << ": " << *chosen;
    // The look-alike fits the pattern and names our uid, so only its owner tells it apart.
    EXPECT_NE(*chosen, t / (mine + ".AAAAAA")) << c.what;
    // The name must read back to our uid, or neither the next door nor a console would find the
    // directory again.
    EXPECT_EQ(uidOfTmpName(std::filesystem::path(*chosen).filename()), me) << *chosen;
    EXPECT_EQ(modeOf(*chosen), 0700u);
    ASSERT_FALSE(notes.empty()) << c.what << ": the refusal of " << mine << " is noted";
    EXPECT_NE(notes.front().find(t / mine), std::string::npos) << notes.front();
    // The next door takes the same one, and a console of this user trusts it.
    EXPECT_EQ(chooseDoorDirectory(
                  env, [] { return false; }, note),
              chosen)
        << c.what;
    const auto listed = consoleDirectories(env);
    // Found by the scan of `tmp`, since the random suffix cannot be predicted; the uid in its name
    // becomes the expected owner.
    EXPECT_NE(std::find(listed.begin(), listed.end(), ConsoleDirectory{*chosen, me}), listed.end()) << c.what;
    // Closes the circle: what a door prepared meets the console's rules as well.
    EXPECT_EQ(consoleTrust({*chosen, me}, me).owner, me) << c.what;
  }

  // $BAKORNA_RUNDIR is the only place when it is set.
  TempDir t;
  std::ofstream(t / "named") << "x";
  RunDirEnvironment env{t / "named", std::nullopt, me, t / ""};
  // /run is answered with true and the scratch directory could hold a fallback, yet the result is
  // nullopt: the named place, a file here, is not replaced by another.
  EXPECT_EQ(chooseDoorDirectory(
                env, [] { return true; }, [](const std::string&) {}),
            std::nullopt);
  EXPECT_EQ(consoleDirectories(env), (std::vector<ConsoleDirectory>{{t / "named", std::nullopt}}));
}

// Where a console looks: root in every user's numbered /tmp directories
// (each to be owned by the uid in its name), anyone else in its own only.
TEST(AttachRunDirectory, ConsoleLooksInTheDirectoriesItsUserMayHave) {
  TempDir t;
  // Two of these names belong to uid 7 and one to uid 8. The rest fail on one point each: no
  // number, a suffix of seven characters, a '-' in the suffix, the reserved uid 4294967295, and a
  // word where the uid belongs.
  for (const char* name : {"bakorna-7", "bakorna-7.Ab3dE9", "bakorna-8", "bakorna-x", "bakorna-7.toolong",
                           "bakorna-7.Ab3-E9", "bakorna-4294967295", "bakorna-attach-XXXXXX"})
    ASSERT_EQ(mkdir((t / name).c_str(), 0700), 0) << name;
  std::string tmp = t / "";
  tmp.pop_back();
  // Drops places that depend on the machine, such as /run/bakorna and, for root, other users'
  // directories under /run/user.
  const auto inScratch = [&](uid_t uid) {
    std::vector<ConsoleDirectory> out;
    for (const ConsoleDirectory& d : consoleDirectories({std::nullopt, "/run/user/" + std::to_string(uid), uid, tmp}))
      if (d.path.starts_with(tmp) || d.path.starts_with("/run/user/" + std::to_string(uid))) out.push_back(d);
    return out;
  };
  // bakorna-7 is both the user's own place and a result of the scan, but appears once.
  EXPECT_EQ(inScratch(7), (std::vector<ConsoleDirectory>{
                              {"/run/user/7/bakorna", 7}, {t / "bakorna-7", 7}, {t / "bakorna-7.Ab3dE9", 7}}));
  // The order is part of the check: the runtime directory, the own /tmp name, then the scanned
  // names sorted. bakorna-0 is listed without existing.
  EXPECT_EQ(inScratch(0), (std::vector<ConsoleDirectory>{{"/run/user/0/bakorna", 0},
                                                         {t / "bakorna-0", 0},
                                                         {t / "bakorna-7", 7},
                                                         {t / "bakorna-7.Ab3dE9", 7},
                                                         {t / "bakorna-8", 8}}));
  const auto root = consoleDirectories({std::nullopt, std::nullopt, 0, tmp});
  EXPECT_EQ(root.front(), (ConsoleDirectory{"/run/bakorna", std::nullopt}));
}

// Which directories a console trusts, and whose door it then expects.
TEST(AttachRunDirectory, ConsoleTrustsOnlyPrivateDirectoriesOfTheRightUser) {
  TempDir t;
  const uid_t me = geteuid();
  // Must not be 0, since consoleTrust lets uid 0 past the first ownership check.
  const uid_t someoneElse = me == 0 ? 4242 : me + 4242;
  const std::string dir = t / "run";
  ASSERT_EQ(mkdir(dir.c_str(), 0700), 0);
  const std::string open = t / "open";
  ASSERT_EQ(mkdir(open.c_str(), 0700), 0);
  chmod(open.c_str(), 0777);
  const std::string link = t / "link";
  ASSERT_EQ(symlink(dir.c_str(), link.c_str()), 0);

  // The console's uid is only an argument, so root's view is tested without being root. `trusted`
  // is the owner expected back, nullopt for a refusal.
  struct Case {
    const char* what;
    ConsoleDirectory dir;
    uid_t console;
    std::optional<uid_t> trusted;
    const char* says;
  } cases[] = {
      {"own directory", {dir, me}, me, me, ""},
      {"root, a place of any owner", {dir, std::nullopt}, 0, me, ""},
      {"root, a place named for this uid", {dir, me}, 0, me, ""},
      {"root, a place named for another uid", {dir, someoneElse}, 0, std::nullopt, "where only uid"},
      {"another user's", {dir, std::nullopt}, someoneElse, std::nullopt, "not to you"},
      {"open to all", {open, me}, me, std::nullopt, "mode 0777, not 0700"},
      {"symbolic link", {link, me}, me, std::nullopt, "not a directory of its own"},
  };
  for (const Case& c : cases) {
    const Trust trust = consoleTrust(c.dir, c.console);
    EXPECT_TRUE(trust.exists) << c.what;
    EXPECT_EQ(trust.owner, c.trusted) << c.what;
    // An empty `says` is found in any text, so for the trusted cases the owner above is the real
    // check.
    EXPECT_NE(trust.problem.find(c.says), std::string::npos) << c.what << ": " << trust.problem;
  }
  // Missing differs from refused: no owner, but no complaint either.
  const Trust missing = consoleTrust({t / "missing", me}, me);
  EXPECT_FALSE(missing.exists);
  EXPECT_FALSE(missing.owner.has_value());
  EXPECT_EQ(missing.problem, "");
}

TEST(AttachRunDirectory, SocketAndDirectoryNames) {
  EXPECT_EQ(socketPath("/run/bakorna", 3), "/run/bakorna/node3.sock");
  EXPECT_EQ(nodeOfSocketName("node3.sock"), 3);
  EXPECT_EQ(nodeOfSocketName("node65535.sock"), 65535);
  // Each name breaks one rule: no digits, a letter, another ending, something in front, a sign,
  // and six digits where five are the limit.
  for (const char* bad : {"node.sock", "nodex.sock", "node3.lock", "xnode3.sock", "node-1.sock", "node123456.sock"})
    EXPECT_FALSE(nodeOfSocketName(bad).has_value()) << bad;
  EXPECT_EQ(uidOfTmpName("bakorna-0"), 0u);
  EXPECT_EQ(uidOfTmpName("bakorna-1000.Ab3dE9"), 1000u);
  // The highest uid accepted; one more is (uid_t)-1 and stands among the bad names below.
  EXPECT_EQ(uidOfTmpName("bakorna-4294967294"), 4294967294u);
  // Covers a missing or non-numeric uid, suffixes that are empty, too short, too long or hold a
  // '/', numbers out of range or of eleven digits, a foreign prefix, and "bakorna--1", which
  // leaves "-1" and fails on the sign.
  for (const char* bad :
       {"bakorna-", "bakorna-x", "bakorna-1000.", "bakorna-1000.abc", "bakorna-1000.Ab3dE9x", "bakorna-1000.Ab/dE9",
        "bakorna-4294967295", "bakorna-99999999999", "bakorna-e2e-attach-Ab3dE9", "xbakorna-1", "bakorna--1"})
    EXPECT_FALSE(uidOfTmpName(bad).has_value()) << bad;
}

}  // namespace
}  // namespace lowio::host::attach
