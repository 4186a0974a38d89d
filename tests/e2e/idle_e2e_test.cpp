// The real door waiting at its menu with its port open costs nothing: it
// sleeps until the caller types, apart from one wake-up when the clock's
// minute turns (the status line and the time warnings). Checked on both
// kinds of caller's line a Linux BBS uses, the door's own stdio (a pty)
// and LINE= on a pty, by the door's voluntary context switches over a few
// seconds, and by the door still answering its caller at once afterwards.
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>
#include <thread>

#include "tests/e2e/support/door_run.h"

namespace e2e {
namespace {

// A remote caller on COM1 at 19200 with hours left.
const std::vector<std::string> kDoorSys = {
    "COM1:",    "19200",    "8",  "1",  "N", "0",        "0",     "-1",  "-1", "IDLE CALLER", "SPRINGFIELD",
    "555-0100", "555-0100", "PW", "10", "1", "01/01/26", "32760", "546", "GR", "23",          "N",
    "",         "0",        "",   "1",  "X", "0",        "0",     "0",   "0"};

// Times the process has gone to sleep and been woken up again.
long wakeUps(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind("voluntary_ctxt_switches:", 0) == 0) return std::stol(line.substr(24));
  return -1;
}

enum class Line { Stdio, Device };

class IdleDoorE2E : public ::testing::TestWithParam<Line> {};

TEST_P(IdleDoorE2E, SleepsAtTheMenuAndStillAnswersAtOnce) {
  ScratchDir dir{"idle"};
  prepareDoorDir(dir, "DOOR.SYS");
  dir.write("DOOR.SYS", fileOf(kDoorSys, "\r\n"));

  // A run directory of its own: a door of another test on the same node
  // would make this one wait for the node (and wake up while it waits).
  const std::string runDir = "BAKORNA_RUNDIR=" + (dir.path() / "run").string();
  std::unique_ptr<PtyProcess> stdioDoor;
  std::unique_ptr<PtyPair> line;
  std::unique_ptr<Process> lineDoor;
  std::unique_ptr<Terminal> term;
  TypeKeys type;
  pid_t pid = -1;
  if (GetParam() == Line::Stdio) {
    PtyProcess::Options o;
    o.argv = {BAKORNA_BIN, "door.cfg", "DOORSYS", "STDIO"};
    o.workDir = dir.path().string();
    o.env.push_back(runDir);
    stdioDoor = std::make_unique<PtyProcess>(o);
    term = std::make_unique<Terminal>([&](auto t) { return stdioDoor->read(t); }, false);
    type = [&](const std::string& k) { stdioDoor->write(k); };
    pid = stdioDoor->pid();
  } else {
    line = std::make_unique<PtyPair>();
    Process::Options o;
    o.argv = {BAKORNA_BIN, "door.cfg", "DOORSYS", "LINE=" + line->slavePath()};
    o.workDir = dir.path().string();
    o.env.push_back(runDir);
    lineDoor = std::make_unique<Process>(o);
    term = std::make_unique<Terminal>([&](auto t) { return line->read(t); }, false);
    type = [&](const std::string& k) { line->write(k); };
    pid = lineDoor->pid();
  }
  ASSERT_TRUE(passInstructions(*term, type)) << term->screen().text();
  term->pump(300ms);  // the menu's last bytes, and the door back in its wait

  const long before = wakeUps(pid);
  std::this_thread::sleep_for(2500ms);
  const long after = wakeUps(pid);
  ASSERT_GE(before, 0);
  // A tick-driven door would have woken about 45 times; the clock's minute
  // may turn once in the interval.
  EXPECT_LE(after - before, 1) << "wake-ups while idle at the menu";

  const std::size_t seen = term->bytes().size();
  type("V");
  ASSERT_TRUE(
      term->waitFor([&](const VtermScreen&) { return term->bytes().find('V', seen) != std::string::npos; }, 2000ms));
}

INSTANTIATE_TEST_SUITE_P(PortOpen, IdleDoorE2E, ::testing::Values(Line::Stdio, Line::Device),
                         [](const auto& info) { return info.param == Line::Stdio ? "Stdio" : "LineDevice"; });

}  // namespace
}  // namespace e2e
