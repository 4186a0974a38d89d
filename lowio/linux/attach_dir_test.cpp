#include "lowio/linux/attach_dir.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "tests/support/scratch_dir.h"

namespace lowio::host::attach {
namespace {

// Paths in the test's scratch directory, as strings like the run-directory
// functions take them.
class TempDir {
 public:
  std::string operator/(const std::string& name) const { return (dir_ / name).string(); }

 private:
  testsupport::ScratchDir dir_{"attach-dir"};
};

mode_t modeOf(const std::string& path) {
  struct stat st {};
  lstat(path.c_str(), &st);
  return st.st_mode & 07777;
}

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
  for (const Case& c : cases) EXPECT_EQ(doorCandidates(c.env, [&] { return c.runUsable; }), c.expected) << c.what;
}

TEST(AttachRunDirectory, MissingDirectoryIsCreatedPrivate) {
  TempDir t;
  const std::string dir = t / "run";
  const Prepared p = prepareDoorDirectory(dir, geteuid());
  EXPECT_TRUE(p.ok) << p.problem;
  EXPECT_FALSE(p.repaired);
  EXPECT_EQ(modeOf(dir), 0700u);
  EXPECT_TRUE(prepareDoorDirectory(dir, geteuid()).ok);  // and again, as it is
}

TEST(AttachRunDirectory, OwnDirectoryWithAnotherModeIsRepaired) {
  TempDir t;
  const std::string dir = t / "run";
  ASSERT_EQ(mkdir(dir.c_str(), 0755), 0);
  chmod(dir.c_str(), 0777);
  const Prepared p = prepareDoorDirectory(dir, geteuid());
  EXPECT_TRUE(p.ok);
  EXPECT_TRUE(p.repaired);
  EXPECT_NE(p.problem.find("0777"), std::string::npos) << p.problem;
  EXPECT_EQ(modeOf(dir), 0700u);
}

// What another user could plant where a door looks: a symbolic link to a
// directory of theirs (or ours), a file, a directory of theirs. None is
// used, and nothing behind a link is changed.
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
  const uid_t someoneElse = geteuid() + 4242;

  struct Case {
    const char* what;
    std::string path;
    uid_t uid;
    const char* says;
  } cases[] = {
      {"symbolic link", link, geteuid(), "symbolic link"},
      {"file", file, geteuid(), "not a directory"},
      {"another user's directory", theirs, someoneElse, "belongs to uid"},
      {"relative path", "run/bakorna", geteuid(), "not an absolute path"},
      {"missing parent", t / "no/such", geteuid(), "cannot create"},
  };
  for (const Case& c : cases) {
    const Prepared p = prepareDoorDirectory(c.path, c.uid);
    EXPECT_FALSE(p.ok) << c.what;
    EXPECT_NE(p.problem.find(c.says), std::string::npos) << c.what << ": " << p.problem;
  }
  EXPECT_EQ(modeOf(target), 0755u);
  EXPECT_EQ(modeOf(theirs), 0700u);
}

TEST(AttachRunDirectory, ConsoleTrustsOwnDirectoriesAndRootAny) {
  TempDir t;
  const std::string dir = t / "run";
  ASSERT_EQ(mkdir(dir.c_str(), 0700), 0);
  const std::string link = t / "link";
  ASSERT_EQ(symlink(dir.c_str(), link.c_str()), 0);
  const uid_t me = geteuid();
  EXPECT_FALSE(consoleRefuses(dir, me).has_value());
  EXPECT_FALSE(consoleRefuses(dir, 0).has_value());
  const uid_t someoneElse = me == 0 ? 4242 : me + 4242;
  EXPECT_TRUE(consoleRefuses(dir, someoneElse).has_value());
  EXPECT_TRUE(consoleRefuses(link, me).has_value());
  EXPECT_EQ(consoleRefuses(t / "missing", me), std::string());
}

TEST(AttachRunDirectory, SocketNames) {
  EXPECT_EQ(socketPath("/run/bakorna", 3), "/run/bakorna/node3.sock");
  EXPECT_EQ(nodeOfSocketName("node3.sock"), 3);
  EXPECT_EQ(nodeOfSocketName("node65535.sock"), 65535);
  for (const char* bad : {"node.sock", "nodex.sock", "node3.lock", "xnode3.sock", "node-1.sock", "node123456.sock"})
    EXPECT_FALSE(nodeOfSocketName(bad).has_value()) << bad;
}

}  // namespace
}  // namespace lowio::host::attach
