// The real bakorna started as a Linux BBS starts a native door: the
// caller's pty is the door's stdin and stdout (STDIO), the drop file is a
// 52-line DOOR.SYS with LF line ends, "COM0:" and speed 0 (what Linux BBS
// packages write for doors on standard I/O). The test is the caller's
// terminal on the pty's master, read through an 8-bit terminal. Checked:
// a round played and the rewritten DOOR.SYS, line by line; a hang-up and
// a SIGHUP at a prompt.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <sstream>

#include "tests/e2e/support/door_run.h"

namespace e2e {
namespace {

// Lines 1 to 31 as the door reads them, then 21 lines of the long form
// that the door drops. Line 4 is the node, 19 the minutes left, 20 "GR".
const std::vector<std::string> kDoorSys52 = {"COM0:", "0", "8", "3", "N", "-1", "0", "-1", "0", "Jane Roe",
                                             "Springfield", "555-123-4567", "555-765-4321", "SECRET", "30", "12",
                                             "01/02/24", "1800", "30", "GR", "24", "N", "1,2,3", "1", "12/31/99", "42",
                                             "Z", "0", "3", "0", "1024",
                                             // 32..52
                                             "Z", "0", "0", "0", "0", "0", "The Sysop", "Sam Sysop", "00:05", "Y", "N",
                                             "Y", "7", "100", "01/01/24", "00:00", "00:00", "0", "0", "0", "0"};

// The lines of a CR LF file; nullopt when a line end is not CR LF or the
// file does not end with one.
std::optional<std::vector<std::string>> crlfLines(const std::string& bytes) {
  std::vector<std::string> lines;
  std::size_t from = 0;
  while (from < bytes.size()) {
    const std::size_t lf = bytes.find('\n', from);
    if (lf == std::string::npos || lf == from || bytes[lf - 1] != '\r') return std::nullopt;
    lines.push_back(bytes.substr(from, lf - 1 - from));
    from = lf + 1;
  }
  return lines;
}

struct StdioDoor {
  ScratchDir dir{"doorsys"};
  std::unique_ptr<PtyProcess> proc;
  std::unique_ptr<Terminal> term;

  // throughScript: started by a BBS's door script that notes the caller's
  // terminal settings and the file status flags of its stdin before and
  // after the door (the BBS goes on using that terminal afterwards).
  // dropName: the drop file's name; words: the command line after the
  // configuration file's name.
  explicit StdioDoor(const std::vector<std::string>& drop = kDoorSys52, bool throughScript = false,
                     const std::string& dropName = "DOOR.SYS",
                     const std::vector<std::string>& words = {"DOORSYS", "STDIO"}) {
    prepareDoorDir(dir, dropName);
    dir.write(dropName, fileOf(drop, "\n"));
    PtyProcess::Options o;
    o.argv = {BAKORNA_BIN, "door.cfg"};
    o.argv.insert(o.argv.end(), words.begin(), words.end());
    if (throughScript) {
      const std::string note = "stty -g >tty-$1.txt; grep flags /proc/self/fdinfo/0 >fd-$1.txt";
      o.argv = {"/bin/sh", "-c",
                "note() { " + note +
                    "; }; note before; '" BAKORNA_BIN "' door.cfg DOORSYS STDIO; rc=$?; note after; exit $rc"};
    }
    o.workDir = dir.path().string();
    proc = std::make_unique<PtyProcess>(o);
    term = std::make_unique<Terminal>([this](auto t) { return proc->read(t); }, false);
  }

  TypeKeys keys() {
    return [this](const std::string& k) { proc->write(k); };
  }

  void atMenu() { ASSERT_TRUE(passInstructions(*term, keys())) << term->screen().text(); }

  // The door ended by itself, exit code 0, within the timeout.
  void endsWithin(std::chrono::milliseconds timeout) {
    const auto code = proc->waitExit(timeout);
    ASSERT_TRUE(code.has_value()) << "still running or killed by a signal";
    EXPECT_EQ(*code, 0);
    // stderr is the caller's pty too: a sanitizer report would land there.
    term->pump(100ms);
    EXPECT_EQ(crashMarkerIn(term->bytes()), "") << term->bytes();
  }

  std::vector<std::string> dropLines(const std::string& dropName = "DOOR.SYS") const {
    const auto lines = crlfLines(dir.read(dropName));
    EXPECT_TRUE(lines.has_value()) << "DOOR.SYS has a line end other than CR LF";
    return lines.value_or(std::vector<std::string>{});
  }
};

// What every rewrite holds whether the caller left or hung up; the
// minutes left are those granted or one less (a minute may turn meanwhile).
void expectRewritten(const std::vector<std::string>& lines, int granted = 30) {
  ASSERT_EQ(lines.size(), 31u);
  EXPECT_EQ(lines[0], "COM0:");
  EXPECT_EQ(lines[1], " 0 ");
  EXPECT_EQ(lines[2], " 8 ");
  EXPECT_EQ(lines[3], " 3 ");
  EXPECT_EQ(lines[4], "N");
  EXPECT_EQ(lines[5], "-1 ");
  EXPECT_EQ(lines[6], " 0 ");
  EXPECT_EQ(lines[9], "Jane Roe");
  EXPECT_EQ(lines[10], "Springfield             ");  // 24 wide
  EXPECT_EQ(lines[14], " 30 ");
  const int minutes = std::stoi(lines[18]);
  EXPECT_TRUE(minutes == granted || minutes == std::max(granted - 1, 0)) << lines[18];
  EXPECT_EQ(lines[18], " " + std::to_string(minutes) + " ");
  EXPECT_EQ(lines[17], " " + std::to_string(minutes * 60) + " ");
  EXPECT_EQ(lines[19], "GR");
  EXPECT_EQ(lines[25], " 42 ");
  EXPECT_EQ(lines[30], " 1024 ");
}

TEST(RemoteDoorSysE2E, StdioCallerPlaysARoundAndTheDropFileIsRewritten) {
  StdioDoor door(kDoorSys52, true);
  door.atMenu();
  const int points = winRoundFromMenu(*door.term, door.keys());
  ASSERT_GT(points, 0) << door.term->screen().text();
  ASSERT_TRUE(leaveFromMenu(*door.term, door.keys(), true)) << door.term->screen().text();
  door.endsWithin(10000ms);
  door.term->pump(200ms);
  EXPECT_TRUE(door.term->screen().contains("Returning you to PCBoard . . . Please wait . . ."));

  expectRewritten(door.dropLines());
  // The caller's terminal is handed back to the BBS as it was found.
  EXPECT_FALSE(door.dir.read("tty-before.txt").empty());
  EXPECT_EQ(door.dir.read("tty-after.txt"), door.dir.read("tty-before.txt"));
  EXPECT_FALSE(door.dir.read("fd-before.txt").empty());
  EXPECT_EQ(door.dir.read("fd-after.txt"), door.dir.read("fd-before.txt"));
  const std::string scores = door.dir.read("scores/BAKORNA.SCR");
  ASSERT_EQ(scores.size(), 576u);
  EXPECT_EQ(scores.substr(0, 26), "YJane Roe                 ");
  const auto* p = reinterpret_cast<const unsigned char*>(scores.data() + 32);
  EXPECT_EQ(p[0] | p[1] << 8 | p[2] << 16 | p[3] << 24, points);
}

// Linux telnet clients and most terminals send DEL for Backspace: the
// caller's P is rubbed out on the caller's screen, and the Q typed after
// it is the command.
TEST(RemoteDoorSysE2E, CallersDeleteKeyRubsOutAtAPrompt) {
  StdioDoor door;
  door.atMenu();
  const std::size_t seen = door.term->bytes().size();
  door.keys()("P\x7f");
  ASSERT_TRUE(leaveFromMenu(*door.term, door.keys(), true)) << door.term->screen().text();
  door.endsWithin(10000ms);
  EXPECT_NE(door.term->bytes().find("P\b \bQ", seen), std::string::npos);
  expectRewritten(door.dropLines());
}

// A caller whose time is already used up is told so (bell, light red) at
// the first text and sent back; the time written back is 0, also when the
// clock's minute turns during the goodbye, never a count that wrapped
// round to the next day.
TEST(RemoteDoorSysE2E, CallerWithNoTimeLeftIsToldAndSentBack) {
  std::vector<std::string> drop = kDoorSys52;
  drop[17] = "0";
  drop[18] = "0";
  StdioDoor door(drop);
  const std::string scoresBefore = door.dir.read("scores/BAKORNA.SCR");
  ASSERT_TRUE(door.term->waitForText("Sorry, but your time is up!", 10000ms)) << door.term->screen().text();
  door.endsWithin(6000ms);
  const std::string& b = door.term->bytes();
  const std::size_t sorry = b.find("\x1b[1;31;40mSorry, but your time is up!\x07\r\n");
  ASSERT_NE(sorry, std::string::npos) << b;
  EXPECT_NE(b.find("Closing Door", sorry), std::string::npos);
  EXPECT_EQ(b.find("Command: V,P,Q:"), std::string::npos);
  expectRewritten(door.dropLines(), 0);
  EXPECT_EQ(door.dir.read("scores/BAKORNA.SCR"), scoresBefore);
}

// A caller who is gone at a prompt: by a hang-up of the pty (the kernel's
// SIGHUP and end of input) or by a SIGHUP alone from the BBS. The door
// ends at once, says goodbye only locally, writes DOOR.SYS and keeps the
// score file as it was.
enum class Gone { HangUp, Sighup };

class RemoteDoorSysGoneE2E : public ::testing::TestWithParam<Gone> {};

TEST_P(RemoteDoorSysGoneE2E, DoorEndsAndWritesTheDropFileBack) {
  StdioDoor door;
  const std::string scoresBefore = door.dir.read("scores/BAKORNA.SCR");
  door.atMenu();
  const std::size_t seen = door.term->bytes().size();
  if (GetParam() == Gone::HangUp) door.proc->hangUp();
  else door.proc->signal(SIGHUP);
  // No goodbye pauses for a caller who is gone (hang_up_e2e_test.cpp
  // measures the time).
  door.endsWithin(3000ms);
  if (GetParam() == Gone::Sighup) {
    door.term->pump(200ms);
    EXPECT_EQ(door.term->bytes().find("Closing Door", seen), std::string::npos)
        << "the goodbye went to a caller who is gone";
  }
  expectRewritten(door.dropLines());
  EXPECT_EQ(door.dir.read("scores/BAKORNA.SCR"), scoresBefore);
}

// Linux BBSes write door.sys in lower case and often pass no kind keyword:
// the file is still read and written back as DOOR.SYS (not as a
// PCBOARD.SYS record over the BBS's file), and the caller plays.
TEST(RemoteDoorSysE2E, LowerCaseDoorSysWithoutAKeyword) {
  StdioDoor door(kDoorSys52, false, "door.sys", {"STDIO"});
  door.atMenu();
  ASSERT_GT(winRoundFromMenu(*door.term, door.keys()), 0) << door.term->screen().text();
  ASSERT_TRUE(leaveFromMenu(*door.term, door.keys(), true)) << door.term->screen().text();
  door.endsWithin(10000ms);
  expectRewritten(door.dropLines("door.sys"));
  EXPECT_FALSE(std::filesystem::exists(door.dir / "DOOR.SYS"));
}

// A grant of a whole day (or more) counts down from there: the caller
// plays and gets 1440 minutes back (1439 if a minute turned meanwhile).
TEST(RemoteDoorSysE2E, CallerWithADayOfTimePlaysAndGetsItBack) {
  std::vector<std::string> drop = kDoorSys52;
  drop[17] = "86400";
  drop[18] = "1440";
  StdioDoor door(drop);
  door.atMenu();
  ASSERT_GT(winRoundFromMenu(*door.term, door.keys()), 0) << door.term->screen().text();
  ASSERT_TRUE(leaveFromMenu(*door.term, door.keys(), true)) << door.term->screen().text();
  door.endsWithin(10000ms);
  EXPECT_EQ(door.term->bytes().find("Sorry, but your time is up!"), std::string::npos);
  expectRewritten(door.dropLines(), 1440);
  // The log has the grant and the end.
  const std::string log = door.dir.read("scores/bakorna.log");
  EXPECT_NE(log.find("node 3 \"Jane Roe\" Drop file DOOR.SYS ( " + (door.dir / "DOOR.SYS").string() +
                     " ) read: Jane Roe, 1440 minutes, 38400 bps\n"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("\" The door closes: the caller left; 14"), std::string::npos) << log;
}

// A node whose DOOR.SYS is missing sends the caller straight back; the
// sysop finds why in bakorna.log in the score directory. Standard error is
// the caller's pty here, so the log's line never goes there.
TEST(RemoteDoorSysE2E, MissingDropFileIsInTheLog) {
  ScratchDir dir{"missing"};
  prepareDoorDir(dir, "DOOR.SYS");
  PtyProcess::Options o;
  o.argv = {BAKORNA_BIN, "door.cfg", "DOORSYS", "STDIO", "/bbs/extra"};
  o.workDir = dir.path().string();
  PtyProcess proc(o);
  Terminal term([&proc](auto t) { return proc.read(t); }, false);
  const auto code = proc.waitExit(5000ms);
  ASSERT_TRUE(code.has_value());
  EXPECT_EQ(*code, 0);
  term.pump(100ms);
  EXPECT_EQ(crashMarkerIn(term.bytes()), "") << term.bytes();
  const std::string log = dir.read("scores/bakorna.log");
  EXPECT_NE(log.find("node - \"\" Unknown words on the command line ignored: /BBS/EXTRA\n"), std::string::npos) << log;
  EXPECT_NE(log.find("node - \"\" Could not find ( " + (dir / "DOOR.SYS").string() + " )!\n"), std::string::npos)
      << log;
  EXPECT_EQ(term.bytes().find("node -"), std::string::npos) << term.bytes();
}

INSTANTIATE_TEST_SUITE_P(AtTheMenu, RemoteDoorSysGoneE2E, ::testing::Values(Gone::HangUp, Gone::Sighup),
                         [](const auto& info) { return info.param == Gone::HangUp ? "HangUp" : "Sighup"; });

}  // namespace
}  // namespace e2e
