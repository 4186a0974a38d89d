// Nodes on two machines sharing one score directory over GlusterFS: two
// FUSE mounts of one volume, each with its own client caches, stand for the
// two machines. The real doors and the real scrwipe run against them with
// the volume set up as the README's "Several machines" section says.
// Checked at the caller's screen, the score file as the server keeps it
// and the door log: no record or point lost, the wipe holds, no caller
// sees an error (or, with the brick killed, the right one), every log line
// whole.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <iostream>
#include <regex>
#include <set>
#include <sstream>
#include <thread>

#include "tests/dfs/dfs_callers.h"
#include "tests/dfs/gluster_volume.h"
#include "tests/support/scratch_dir.h"

namespace dfs {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::string readFile(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

class GlusterTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    reason_ = GlusterVolume::unavailableReason();
    if (!reason_.empty()) return;
    volume_ = new GlusterVolume(readmeVolumeOptions());
    const std::string failed = volume_->start();
    if (!failed.empty()) reason_ = "the volume could not be set up and mounted (FUSE not allowed?): " + failed;
  }
  static void TearDownTestSuite() {
    delete volume_;
    volume_ = nullptr;
  }
  void SetUp() override {
    if (!reason_.empty()) GTEST_SKIP() << "SKIPPED: no GlusterFS test on this machine: " << reason_;
  }

  // The settings the README asks of the sysop.
  // BAKORNA_DFS_VOLUME_OPTIONS ("name value;name value") replaces them, to
  // measure other settings (a volume with default options: "").
  static std::vector<std::string> readmeVolumeOptions() {
    std::vector<std::string> options = {"client.strict-locks on"};
    if (const char* given = std::getenv("BAKORNA_DFS_VOLUME_OPTIONS")) {
      options.clear();
      std::istringstream in(given);
      for (std::string o; std::getline(in, o, ';');) {
        if (!o.empty()) options.push_back(o);
      }
    }
    return options;
  }

  // A fresh score directory on the volume, reset with the real scrwipe
  // through machine 0; its path through machine `m`.
  fs::path scoreDir(const std::string& name, int m = 0) {
    const fs::path dir = volume_->mount(0) / name;
    if (!fs::exists(dir)) {
      fs::create_directories(dir);
      scrwipe(dir);
    }
    return volume_->mount(m) / name;
  }
  static void scrwipe(const fs::path& dir) {
    const std::string cmd = "cd '" + dir.string() + "' && echo | '" SCRWIPE_BIN "' >/dev/null";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << "scrwipe in " << dir;
  }
  // The score file as the server has it.
  std::map<std::string, long> serverTable(const std::string& name) {
    std::string problem;
    auto table = tableOf(readFile(volume_->brick() / "b" / name / "BAKORNA.SCR"), problem);
    EXPECT_EQ(problem, "") << "BAKORNA.SCR in " << name;
    return table;
  }
  static std::map<std::string, long> pointsByName(const std::vector<Caller*>& callers) {
    std::map<std::string, long> sum;
    for (const Caller* c : callers) sum[c->name] += c->points;
    return sum;
  }
  static void playAll(const std::vector<Caller*>& callers) {
    for (Caller* c : callers) ASSERT_EQ(Callers::play(*c), "");
  }
  static void expectNoErrorScreen(const std::vector<Caller*>& callers) {
    for (const Caller* c : callers) {
      EXPECT_TRUE(c->thanked) << c->name << " (node " << c->node << "):\n" << c->term->screen().text();
      EXPECT_FALSE(c->problem) << c->name << ": " << c->errorLine;
    }
  }
  // Every line of the door log is one whole event.
  void expectWholeLogLines(const std::string& name, std::size_t atLeast) {
    const std::string log = readFile(volume_->brick() / "b" / name / "bakorna.log");
    static const std::regex line(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d node (\d+|-) "[^"]*" [^\n]*)");
    std::istringstream in(log);
    std::size_t lines = 0, torn = 0;
    for (std::string l; std::getline(in, l); ++lines) {
      if (!std::regex_match(l, line) || l.find('\0') != std::string::npos) {
        if (++torn <= 3) ADD_FAILURE() << "torn log line: " << l;
      }
    }
    EXPECT_EQ(torn, 0u);
    EXPECT_GE(lines, atLeast);
    EXPECT_TRUE(log.empty() || log.back() == '\n');
  }

  testsupport::ScratchDir work_{"dfs"};
  Callers callers_{work_.path()};
  static inline GlusterVolume* volume_ = nullptr;
  static inline std::string reason_;
};

TEST_F(GlusterTest, CallersLeavingOneAtATimeOnAlternatingMachines) {
  std::vector<Caller*> order;
  for (int i = 0; i < 8; ++i) {
    order.push_back(&callers_.start(i % 4 < 2 ? "Ann Alternate" : "Bob Alternate", scoreDir("alternate", i % 2)));
  }
  playAll(order);
  for (Caller* c : order) {
    Callers::leaveTogether({c});
    std::this_thread::sleep_for(300ms);
  }
  expectNoErrorScreen(order);
  EXPECT_EQ(serverTable("alternate"), pointsByName(order));
  EXPECT_EQ(callers_.endAll(), "");
}

TEST_F(GlusterTest, SixtyFourCallersOnTwoMachinesLeavingAtOnceKeepEveryPoint) {
  std::vector<Caller*> all;
  for (int i = 0; i < 64; ++i) {
    all.push_back(&callers_.start("Caller " + std::to_string(i % 15 + 10), scoreDir("crowd", i % 2)));
  }
  playAll(all);
  Callers::leaveTogether(all, 120s);
  expectNoErrorScreen(all);
  EXPECT_EQ(serverTable("crowd"), pointsByName(all));
  std::vector<double> times;
  for (const Caller* c : all) times.push_back(c->leaveSeconds);
  const Spread s = spreadOf(times);
  std::cout << "64 callers leaving at once on two mounts: Q to goodbye median " << s.median << " s, worst " << s.worst
            << " s\n";
  EXPECT_EQ(callers_.endAll(), "");
  expectWholeLogLines("crowd", 64 * 2);
}

TEST_F(GlusterTest, ScrwipeOnOneMachineHoldsAgainstTheOthersNodes) {
  std::vector<Caller*> before, after;
  for (int i = 0; i < 8; ++i) {
    (i < 4 ? before : after).push_back(&callers_.start(i % 2 ? "Cy Wiped" : "Di Wiped", scoreDir("wipe", 1)));
  }
  playAll(before);
  playAll(after);
  for (Caller* c : before) Callers::leaveTogether({c});
  expectNoErrorScreen(before);
  EXPECT_EQ(serverTable("wipe"), pointsByName(before));
  // The sysop wipes the table on machine 0; machine 1 has it cached.
  scrwipe(scoreDir("wipe", 0));
  EXPECT_TRUE(serverTable("wipe").empty());
  for (Caller* c : after) Callers::leaveTogether({c});
  expectNoErrorScreen(after);
  EXPECT_EQ(serverTable("wipe"), pointsByName(after));  // nothing from before the wipe
  EXPECT_EQ(callers_.endAll(), "");
}

TEST_F(GlusterTest, LogLinesFromBothMachinesStayWhole) {
  // Two appenders per machine, 300 long lines each, all at once.
  const fs::path dirs[2] = {scoreDir("log", 0), scoreDir("log", 1)};
  std::vector<pid_t> appenders;
  for (int a = 0; a < 4; ++a) {
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      const std::string node = std::to_string(a + 1);
      ::execl(LOG_APPENDER_BIN, LOG_APPENDER_BIN, dirs[a % 2].c_str(), node.c_str(), "300", nullptr);
      _exit(127);
    }
    appenders.push_back(pid);
  }
  for (pid_t pid : appenders) {
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "an appender fell back to syslog or failed";
  }
  expectWholeLogLines("log", 1200);
  std::istringstream in(readFile(volume_->brick() / "b" / "log" / "bakorna.log"));
  std::size_t lines = 0;
  for (std::string l; std::getline(in, l);) ++lines;
  EXPECT_EQ(lines, 1200u);  // none lost or doubled
}

TEST_F(GlusterTest, GuestBookLinesFromBothMachinesLandWholeAndOnce) {
  // Two appenders per machine, 300 long lines each to one shared file, all
  // at once: each append must find the end the other machine left.
  const fs::path dirs[2] = {scoreDir("book", 0), scoreDir("book", 1)};
  std::vector<pid_t> appenders;
  for (int a = 0; a < 4; ++a) {
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      const std::string node = std::to_string(a + 1);
      ::execl(LOG_APPENDER_BIN, LOG_APPENDER_BIN, dirs[a % 2].c_str(), node.c_str(), "300", "shared", nullptr);
      _exit(127);
    }
    appenders.push_back(pid);
  }
  for (pid_t pid : appenders) {
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "an appender failed";
  }
  std::set<std::string> expected;
  for (int node = 1; node <= 4; ++node)
    for (int i = 1; i <= 300; ++i)
      expected.insert("node " + std::to_string(node) + " line " + std::to_string(i) + " " +
                      std::string(static_cast<std::size_t>(300 + i % 97), static_cast<char>('a' + i % 26)));
  const std::string book = readFile(volume_->brick() / "b" / "book" / "guestbook.txt");
  std::istringstream in(book);
  std::multiset<std::string> lines;
  for (std::string l; std::getline(in, l);) lines.insert(l);
  EXPECT_EQ(lines.size(), 1200u);  // none lost, torn in two or doubled
  std::size_t missing = 0;
  for (const std::string& l : expected) missing += lines.count(l) == 1 ? 0 : 1;
  EXPECT_EQ(missing, 0u) << "lines lost, torn or doubled";
  EXPECT_TRUE(!book.empty() && book.back() == '\n');
}

// Runs last: it restarts the brick.
TEST_F(GlusterTest, ZBrickKilledWhileCallersLeave) {
  std::vector<Caller*> all;
  for (int i = 0; i < 12; ++i) {
    all.push_back(&callers_.start("Crash " + std::string(1, char('A' + i)), scoreDir("crash", i % 2)));
  }
  playAll(all);
  // The brick dies while the updates run, and comes back 2 s later.
  bool killed = false, restarted = false;
  std::thread crash([&] {
    std::this_thread::sleep_for(60ms);
    killed = volume_->killBrick();
    std::this_thread::sleep_for(2s);
    restarted = volume_->restartBrick();
  });
  Callers::leaveTogether(all, 60s);
  crash.join();
  ASSERT_TRUE(killed);
  ASSERT_TRUE(restarted) << volume_->logs();
  EXPECT_EQ(callers_.endAll(), "");
  // The file is whole, and every score a caller was told is saved is there.
  const auto table = serverTable("crash");
  int confirmed = 0;
  for (const Caller* c : all) {
    EXPECT_TRUE(c->thanked || c->problem) << c->name << ":\n" << c->term->screen().text();
    // A file system gone away: "mount it again".
    if (c->problem) {
      EXPECT_NE(c->errorLine.find(" 71"), std::string::npos) << c->name << ": " << c->errorLine;
    }
    if (c->thanked || c->toldSaved) {
      ++confirmed;
      EXPECT_EQ(table.count(c->name), 1u) << c->name << " was told the score is saved";
      if (table.count(c->name)) {
        EXPECT_EQ(table.at(c->name), c->points) << c->name;
      }
    }
  }
  std::cout << confirmed << " of 12 callers told their score is saved with the brick killed\n";
}

}  // namespace
}  // namespace dfs
