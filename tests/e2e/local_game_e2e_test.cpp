// The real bakorna in LOCAL mode on a pseudo-terminal, played as a sysop
// at the keyboard: log on, read the instructions, win a round by reading
// the clues, view the list, leave; then the score file's bytes. Also: the
// sysop's terminal comes back clean after SIGTERM.
#include <gtest/gtest.h>
#include <signal.h>

#include <ctime>

#include "tests/e2e/support/door_run.h"

namespace e2e {
namespace {

std::string todayStamp() {
  const std::time_t t = std::time(nullptr);
  std::tm tm{};
  localtime_r(&t, &tm);
  char buf[8];
  std::strftime(buf, sizeof buf, "%y%m%d", &tm);
  return buf;
}

struct LocalDoor {
  ScratchDir dir{"local"};
  std::unique_ptr<PtyProcess> proc;
  std::unique_ptr<Terminal> term;

  LocalDoor() {
    prepareDoorDir(dir, "PCBOARD.SYS");
    PtyProcess::Options o;
    o.argv = {BAKORNA_BIN, "door.cfg", "LOCAL"};
    o.workDir = dir.path().string();
    proc = std::make_unique<PtyProcess>(o);
    term = std::make_unique<Terminal>([this](auto t) { return proc->read(t); }, true);
  }

  void type(const std::string& keys) { proc->write(keys); }

  void logOn(const std::string& name) {
    ASSERT_TRUE(term->waitForText("Please enter your full complete name?"));
    type(name + "\r");
    ASSERT_TRUE(term->waitForText("Do you want ANSI graphics (Y/N)?"));
    type("Y\r");
    ASSERT_TRUE(term->waitForText("Hit ENTER to Continue"));
  }
};

TEST(LocalGameE2E, SysopPlaysWinsAndLeavesWithTheScoreStored) {
  LocalDoor door;
  door.logOn("John Doe");
  const auto& s = door.term->screen();
  // The console draws once per pass: wait for the status line's last part.
  ASSERT_TRUE(
      door.term->waitFor([](const VtermScreen& v) { return v.row(25).find("BAKORNA 1.0") != std::string::npos; }));
  EXPECT_NE(s.row(5).find("BAKORNA... Guess the 3 numbers correctly  v1.0"), std::string::npos);
  // The status line: rows 24-25, the caller and the door's name.
  EXPECT_NE(s.row(24).find("(Local) JOHN DOE"), std::string::npos) << s.row(24);
  EXPECT_NE(s.row(25).find("BAKORNA 1.0"), std::string::npos) << s.row(25);

  door.type("\r");
  ASSERT_TRUE(door.term->waitForText("Command: V,P,Q:"));
  EXPECT_NE(s.row(15).find("TOTAL Score this session is:  0"), std::string::npos);

  int points = -1;
  for (int round = 0; round < 3 && points < 0; ++round) {
    door.type("P\r");
    points = playRoundBySolving(*door.term, [&](const std::string& k) { door.type(k); });
    ASSERT_TRUE(door.term->waitForText("Hit Enter to continue:")) << s.text();
    door.type("\r");
    ASSERT_TRUE(door.term->waitForText("Command: V,P,Q:"));
  }
  ASSERT_GT(points, 0) << "three rounds lost in a row";
  EXPECT_NE(s.row(15).find("TOTAL Score this session is:  " + std::to_string(points)), std::string::npos) << s.row(15);

  door.type("Q\r");  // the list was not shown since the round: it comes now
  ASSERT_TRUE(door.term->waitForText("Hit ENTER to continue"));
  EXPECT_NE(s.text().find("JOHN DOE"), std::string::npos);
  door.type("\r");
  ASSERT_TRUE(door.term->waitForText("Thank you for using this door....come again!!!"));
  const auto code = door.proc->waitExit(10000ms);
  ASSERT_TRUE(code.has_value());
  EXPECT_EQ(*code, 0);
  // The goodbye was drawn before the terminal was given back.
  door.term->pump(200ms);
  EXPECT_NE(door.term->bytes().find("Returning you to PCBoard"), std::string::npos);
  EXPECT_NE(door.term->bytes().find("Click!"), std::string::npos);

  const std::string scores = door.dir.read("scores/BAKORNA.SCR");
  ASSERT_EQ(scores.size(), 576u);
  std::string name = "JOHN DOE";
  name.resize(25, ' ');
  EXPECT_EQ(scores.substr(0, 1), "Y");
  EXPECT_EQ(scores.substr(1, 25), name);
  EXPECT_EQ(scores.substr(26, 6), todayStamp());
  const auto* b = reinterpret_cast<const unsigned char*>(scores.data() + 32);
  EXPECT_EQ(b[0] | b[1] << 8 | b[2] << 16 | b[3] << 24, points);
  // Record 2 is still an empty entry; record 16 untouched by the game.
  EXPECT_EQ(scores.substr(36 + 26, 6), "000000");
  EXPECT_EQ(scores.substr(15 * 36, 1), "N");
}

TEST(LocalGameE2E, TerminalComesBackCleanAfterSigterm) {
  LocalDoor door;
  door.logOn("Jane");
  door.proc->signal(SIGTERM);
  const auto code = door.proc->waitExit(10000ms);
  ASSERT_TRUE(code.has_value());
  EXPECT_EQ(*code, 0);
  door.term->pump(200ms);
  const std::string& out = door.term->bytes();
  // curses left the alternate screen and showed the cursor again.
  EXPECT_NE(out.rfind("\x1b[?1049l"), std::string::npos);
  EXPECT_GT(out.rfind("\x1b[?1049l"), out.rfind("\x1b[?1049h"));
  // The score file is untouched: the door ended inside the door library.
  EXPECT_EQ(door.dir.read("scores/BAKORNA.SCR").substr(0, 1), "N");
}

}  // namespace
}  // namespace e2e
