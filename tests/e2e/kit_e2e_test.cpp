// Two different doors on one node: the real bakorna and kit-test-door (a
// door built from the door kit alone), each for a remote caller on node 1
// (STDIO, DOOR.SYS), both with the same default run-directory setting:
// XDG_RUNTIME_DIR at one private directory and no *_RUNDIR. Each door is
// attachable by its own name, each name lists its own node only, both end
// with 0 and their drop files written back, each logs to NAME.log in its
// own place.
//
// As root the doors and consoles run as a throwaway uid: root's first
// place, /run/NAME, would be shared with any other test's door on node 1.
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <memory>

#include "tests/e2e/support/door_run.h"

namespace e2e {
namespace {

namespace fs = std::filesystem;

const std::string kF8 = "\x1b[19~";

// The uid the test runs the programs as: a fresh one as root (no account,
// nothing in /tmp named after it), else the test's own.
uid_t programsUid() {
  if (geteuid() != 0 || access("/usr/bin/setpriv", X_OK) != 0) return geteuid();
  for (uid_t uid = 43000;; ++uid) {
    if (getpwuid(uid) != nullptr) continue;
    bool used = false;
    for (const auto& e : fs::directory_iterator("/tmp")) {
      const std::string name = e.path().filename().string();
      for (const char* program : {"bakorna-", "kit-test-door-"})
        if (name.starts_with(program + std::to_string(uid))) used = true;
    }
    if (!used) return uid;
  }
}

// Hands a scratch directory and everything in it to `uid`.
void giveTo(const ScratchDir& dir, uid_t uid) {
  if (uid == geteuid()) return;
  for (const auto& e : fs::recursive_directory_iterator(dir.path())) ASSERT_EQ(chown(e.path().c_str(), uid, uid), 0);
  ASSERT_EQ(chown(dir.path().c_str(), uid, uid), 0);
}

class TwoDoors : public ::testing::Test {
 protected:
  void SetUp() override {
    uid_ = programsUid();
    // BAKORNA's node: the score directory of line 5 holds its log.
    prepareDoorDir(bakornaDir_, "DOOR.SYS");
    std::vector<std::string> lines = doorSysLines();
    lines[3] = "1";
    bakornaDir_.write("DOOR.SYS", fileOf(lines, "\n"));  // written back with CR LF
    // The kit door's node: its log goes beside its configuration file,
    // whatever line 5 says and wherever the door runs.
    fs::create_directories(kitDir_ / "work");
    kitDir_.write("kit.cfg", (kitDir_ / "DOOR.SYS").string() + "\nThe Test BBS\nSam\nSysop\nelsewhere/\n");
    lines[9] = "Kit Caller";
    kitDir_.write("DOOR.SYS", fileOf(lines, "\n"));
    for (const ScratchDir* d : {&bakornaDir_, &kitDir_, &xdgDir_}) giveTo(*d, uid_);
    xdg_ = xdgDir_.path().string();

    bakorna_ = start({BAKORNA_BIN, "door.cfg", "DOORSYS", "STDIO"}, bakornaDir_.path().string());
    kit_ = start({KIT_DOOR_BIN, (kitDir_ / "kit.cfg").string(), "DOORSYS", "STDIO"}, (kitDir_ / "work").string());
    bakornaCaller_ = std::make_unique<Terminal>([this](auto t) { return bakorna_->read(t); }, false);
    kitCaller_ = std::make_unique<Terminal>([this](auto t) { return kit_->read(t); }, false);
  }

  std::vector<std::string> asUser(std::vector<std::string> argv) const {
    if (uid_ == geteuid()) return argv;
    const std::string id = std::to_string(uid_);
    argv.insert(argv.begin(), {"/usr/bin/setpriv", "--reuid=" + id, "--regid=" + id, "--clear-groups"});
    return argv;
  }

  // A program as the doors' user on a terminal of its own, in the one
  // run-directory setting of the test.
  std::unique_ptr<PtyProcess> start(std::vector<std::string> argv, const std::string& workDir, int rows = 25) const {
    PtyProcess::Options o;
    o.argv = asUser(std::move(argv));
    o.workDir = workDir;
    o.rows = rows;
    o.env.push_back("XDG_RUNTIME_DIR=" + xdg_);
    return std::make_unique<PtyProcess>(o);
  }

  // What `PROGRAM --nodes` prints.
  std::string nodesOf(const std::string& program) {
    const std::string name = "nodes-" + fs::path(program).filename().string();
    Process::Options o;
    o.argv = asUser({program, "--nodes"});
    o.stdoutPath = (outDir_ / name).string();
    o.env.push_back("XDG_RUNTIME_DIR=" + xdg_);
    Process list(o);
    EXPECT_EQ(list.waitExit(5000ms), 0) << program;
    return outDir_.read(name);
  }

  bool socketsAppear() {
    for (int i = 0; i < 250; ++i) {
      if (fs::exists(xdg_ + "/bakorna/node1.sock") && fs::exists(xdg_ + "/kit-test-door/node1.sock")) return true;
      bakornaCaller_->pump(10ms);
      kitCaller_->pump(10ms);
    }
    return false;
  }

  static void endsWithZero(PtyProcess& p, Terminal& screen, const char* what) {
    const auto code = p.waitExit(15000ms);
    ASSERT_TRUE(code.has_value()) << what << " is still running or was killed";
    EXPECT_EQ(*code, 0) << what;
    screen.pump(100ms);
    EXPECT_EQ(crashMarkerIn(screen.bytes()), "") << what << ":\n" << screen.bytes();
  }

  ScratchDir bakornaDir_{"kit-bakorna"}, kitDir_{"kit-door"}, xdgDir_{"kit-xdg"}, outDir_{"kit-out"};
  uid_t uid_ = 0;
  std::string xdg_;
  std::unique_ptr<PtyProcess> bakorna_, kit_;
  std::unique_ptr<Terminal> bakornaCaller_, kitCaller_;
};

TEST_F(TwoDoors, EachIsAttachableAndListedByItsOwnName) {
  ASSERT_TRUE(bakornaCaller_->waitForText("Hit ENTER to Continue", 10000ms)) << bakornaCaller_->screen().text();
  ASSERT_TRUE(kitCaller_->waitForText("The kit test door greets Kit Caller.", 10000ms)) << kitCaller_->screen().text();
  ASSERT_TRUE(socketsAppear()) << "no node 1 socket for each door in " << xdg_;

  const std::string bakornaNodes = nodesOf(BAKORNA_BIN), kitNodes = nodesOf(KIT_DOOR_BIN);
  EXPECT_NE(bakornaNodes.find("Jane Roe"), std::string::npos) << bakornaNodes;
  EXPECT_EQ(bakornaNodes.find("Kit Caller"), std::string::npos) << bakornaNodes;
  EXPECT_NE(kitNodes.find("Kit Caller"), std::string::npos) << kitNodes;
  EXPECT_EQ(kitNodes.find("Jane Roe"), std::string::npos) << kitNodes;
  EXPECT_NE(kitNodes.find("    1 "), std::string::npos) << kitNodes;

  // Each console shows its own door's screen, status line included.
  auto bakornaSysop = start({BAKORNA_BIN, "--attach", "1"}, outDir_.path().string(), 26);
  Terminal bakornaView([&](auto t) { return bakornaSysop->read(t); }, true, 26);
  auto kitSysop = start({KIT_DOOR_BIN, "--attach", "1"}, outDir_.path().string(), 26);
  Terminal kitView([&](auto t) { return kitSysop->read(t); }, true, 26);
  ASSERT_TRUE(bakornaView.waitFor(
      [](const VtermScreen& s) {
        return s.contains("Hit ENTER to Continue") && s.row(25).find("BAKORNA 1.0") != std::string::npos;
      },
      10000ms))
      << bakornaView.screen().text();
  ASSERT_TRUE(kitView.waitFor(
      [](const VtermScreen& s) {
        return s.contains("The kit test door greets Kit Caller.") &&
               s.row(25).find("KIT TEST DOOR 0.1") != std::string::npos;
      },
      10000ms))
      << kitView.screen().text();
  EXPECT_FALSE(bakornaView.screen().contains("Kit Caller")) << bakornaView.screen().text();
  EXPECT_FALSE(kitView.screen().contains("Jane Roe")) << kitView.screen().text();

  // The sysop's F8 reaches BAKORNA's caller only.
  bakornaSysop->write(kF8);
  ASSERT_TRUE(bakornaCaller_->waitForText("Sysop requested you return to PCBoard...", 10000ms));
  endsWithZero(*bakorna_, *bakornaCaller_, "bakorna");
  EXPECT_TRUE(kit_->running());
  EXPECT_EQ(kitCaller_->bytes().find("Sysop requested"), std::string::npos);

  // The kit door's body returns after the key: runDoor closes the door.
  kit_->write("x");
  endsWithZero(*kit_, *kitCaller_, "kit-test-door");
  for (auto* sysop : {bakornaSysop.get(), kitSysop.get()}) EXPECT_EQ(sysop->waitExit(5000ms), 0);
  EXPECT_FALSE(fs::exists(xdg_ + "/bakorna/node1.sock"));
  EXPECT_FALSE(fs::exists(xdg_ + "/kit-test-door/node1.sock"));

  // Both drop files written back (in DOOR.SYS's CR LF form).
  EXPECT_NE(bakornaDir_.read("DOOR.SYS").find("\r\nJane Roe\r\n"), std::string::npos);
  EXPECT_NE(kitDir_.read("DOOR.SYS").find("\r\nKit Caller\r\n"), std::string::npos);

  // Each log under its name in its place, and nowhere else.
  const std::string bakornaLog = bakornaDir_.read("scores/bakorna.log");
  EXPECT_NE(bakornaLog.find("listening on " + xdg_ + "/bakorna/node1.sock (bakorna --attach 1)"), std::string::npos)
      << bakornaLog;
  EXPECT_NE(bakornaLog.find("\"Jane Roe\" The door closes: "), std::string::npos) << bakornaLog;
  const std::string kitLog = kitDir_.read("kit-test-door.log");
  EXPECT_NE(kitLog.find("listening on " + xdg_ + "/kit-test-door/node1.sock (kit-test-door --attach 1)"),
            std::string::npos)
      << kitLog;
  EXPECT_NE(kitLog.find("\"Kit Caller\" The door closes: closed by the door;"), std::string::npos) << kitLog;
  for (const char* stray : {"scores/kit-test-door.log", "kit-test-door.log"})
    EXPECT_FALSE(fs::exists(bakornaDir_ / stray)) << stray;
  for (const char* stray : {"bakorna.log", "work/kit-test-door.log", "work/bakorna.log", "elsewhere"})
    EXPECT_FALSE(fs::exists(kitDir_ / stray)) << stray;
}

// A door whose body lets an error out: runDoor logs it, closes the door the
// usual way (the drop file written back) and exits with 1, not 0.
TEST(KitDoorFault, AnErrorTheDoorLetsOutIsLoggedAndTheCallerHandedBack) {
  ScratchDir dir("kit-fault");
  std::vector<std::string> lines = doorSysLines();
  lines[3] = "1";
  lines[9] = "Kit Caller";
  dir.write("DOOR.SYS", fileOf(lines, "\n"));
  dir.write("kit.cfg", (dir / "DOOR.SYS").string() + "\nThe Test BBS\nSam\nSysop\n");
  fs::create_directories(dir / "run");
  ASSERT_EQ(chmod((dir / "run").c_str(), 0700), 0);
  PtyProcess::Options o;
  o.argv = {KIT_DOOR_BIN, (dir / "kit.cfg").string(), "DOORSYS", "STDIO"};
  o.workDir = dir.path().string();
  o.env.push_back("KIT_TEST_DOOR_FAULT=1");
  o.env.push_back("KIT_TEST_DOOR_RUNDIR=" + (dir / "run").string());
  PtyProcess door(o);
  Terminal caller([&](auto t) { return door.read(t); }, false);
  ASSERT_TRUE(caller.waitForText("The kit test door greets Kit Caller.", 10000ms)) << caller.screen().text();
  door.write("x");
  const auto code = door.waitExit(15000ms);
  ASSERT_TRUE(code.has_value()) << "the door is still running";
  EXPECT_EQ(*code, 1);
  caller.pump(100ms);
  EXPECT_EQ(crashMarkerIn(caller.bytes()), "") << caller.bytes();
  EXPECT_NE(dir.read("DOOR.SYS").find("\r\nKit Caller\r\n"), std::string::npos) << "DOOR.SYS not written back";
  const std::string log = dir.read("kit-test-door.log");
  EXPECT_NE(log.find("The door stopped on an error it did not handle: the test door's own fault"), std::string::npos)
      << log;
  EXPECT_NE(log.find("The door closes: an error the door did not handle"), std::string::npos) << log;
}

}  // namespace
}  // namespace e2e
