// One configuration file for every node: two nodes of a Linux BBS start
// the real bakorna at the same time with the same configuration file, each
// naming its own DOOR.SYS with DROP= (line 1 of the configuration names a
// file that does not exist). Each caller is on the door's stdin/stdout
// (a pty). Checked: each door greets and plays with its own caller, writes
// back its own node's DOOR.SYS, and both share the one score file.
#include <gtest/gtest.h>

#include <memory>

#include "tests/e2e/support/door_run.h"

namespace e2e {
namespace {

// DOOR.SYS lines 1 to 31 for a caller on standard I/O: node on line 4,
// name on line 10, 30 minutes on line 19, ANSI on line 20.
std::string doorSys(int node, const std::string& name) {
  std::vector<std::string> lines = doorSysLines();
  lines[3] = std::to_string(node);
  lines[9] = name;
  lines[22] = "1";
  lines[25] = std::to_string(40 + node);
  lines[28] = "0";
  return fileOf(lines, "\n");
}

std::vector<std::string> crlfLines(const std::string& bytes) {
  std::vector<std::string> lines;
  std::size_t from = 0;
  for (auto at = bytes.find("\r\n"); at != std::string::npos; at = bytes.find("\r\n", from)) {
    lines.push_back(bytes.substr(from, at - from));
    from = at + 2;
  }
  return lines;
}

struct Node {
  std::unique_ptr<PtyProcess> proc;
  std::unique_ptr<Terminal> term;

  Node(const ScratchDir& dir, const std::string& dropPath) {
    PtyProcess::Options o;
    o.argv = {BAKORNA_BIN, "door.cfg", "DOORSYS", "STDIO", "DROP=" + dropPath};
    o.workDir = dir.path().string();
    proc = std::make_unique<PtyProcess>(o);
    term = std::make_unique<Terminal>([this](auto t) { return proc->read(t); }, false);
  }

  TypeKeys keys() {
    return [this](const std::string& k) { proc->write(k); };
  }

  void endsWithExitZero() {
    const auto code = proc->waitExit(10000ms);
    ASSERT_TRUE(code.has_value()) << "still running or killed by a signal";
    EXPECT_EQ(*code, 0);
    term->pump(100ms);
    EXPECT_EQ(crashMarkerIn(term->bytes()), "") << term->bytes();
  }
};

TEST(DropNodesE2E, OneConfigurationServesTwoNodesAtOnce) {
  ScratchDir dir{"drop-nodes"};
  prepareDoorDir(dir, "no-such-node/DOOR.SYS");
  const std::string config = dir.read("door.cfg");
  std::filesystem::create_directories(dir / "node1");
  std::filesystem::create_directories(dir / "node2");
  dir.write("node1/DOOR.SYS", doorSys(1, "Jane Roe"));
  dir.write("node2/DOOR.SYS", doorSys(2, "John Doe"));

  Node one(dir, (dir / "node1" / "DOOR.SYS").string());
  Node two(dir, (dir / "node2" / "DOOR.SYS").string());
  ASSERT_TRUE(passInstructions(*one.term, one.keys())) << one.term->screen().text();
  ASSERT_TRUE(passInstructions(*two.term, two.keys())) << two.term->screen().text();

  // Node 1 wins a round while node 2 waits at its menu; then both leave.
  const int points = winRoundFromMenu(*one.term, one.keys());
  ASSERT_GT(points, 0) << one.term->screen().text();
  ASSERT_TRUE(leaveFromMenu(*one.term, one.keys(), true)) << one.term->screen().text();
  one.endsWithExitZero();
  // Node 2's list already holds node 1's caller.
  two.keys()("Q\r");
  ASSERT_TRUE(two.term->waitForText("Hit ENTER to continue", 10000ms)) << two.term->screen().text();
  EXPECT_TRUE(two.term->screen().contains("Jane Roe")) << two.term->screen().text();
  two.keys()("\r");
  ASSERT_TRUE(two.term->waitForText("Thank you for using this door", 10000ms)) << two.term->screen().text();
  two.endsWithExitZero();

  // Each node's own drop file came back, in the 31-line form.
  for (int node : {1, 2}) {
    const auto lines = crlfLines(dir.read("node" + std::to_string(node) + "/DOOR.SYS"));
    ASSERT_EQ(lines.size(), 31u) << "node " << node;
    EXPECT_EQ(lines[3], " " + std::to_string(node) + " ");
    EXPECT_EQ(lines[9], node == 1 ? "Jane Roe" : "John Doe");
    EXPECT_EQ(lines[25], " " + std::to_string(40 + node) + " ");
  }
  // Line 1's file was never made, and the shared configuration is as it was.
  EXPECT_FALSE(std::filesystem::exists(dir / "no-such-node"));
  EXPECT_EQ(dir.read("door.cfg"), config);
  const std::string scores = dir.read("scores/BAKORNA.SCR");
  ASSERT_EQ(scores.size(), 576u);
  EXPECT_EQ(scores.substr(0, 26), "YJane Roe                 ");
}

}  // namespace
}  // namespace e2e
