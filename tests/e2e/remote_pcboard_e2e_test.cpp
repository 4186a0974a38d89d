// The real bakorna started as PCBoard starts it: no terminal at all (stdin
// /dev/null, stdout and stderr to files), PCBOARD.SYS in the door's
// directory and the caller's line on a tty device (LINE=). The test is the
// caller's modem: the master of a pty pair, read through an 8-bit terminal.
// Checked: what the caller sees and the exact bytes sent, the record the
// door writes back, byte by byte, and the score file; also a caller who
// hangs up at a prompt.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>

#include "tests/e2e/support/door_run.h"

namespace e2e {
namespace {

constexpr std::size_t kRecord = 128;

void putText(std::string& rec, std::size_t at, const std::string& text) { rec.replace(at, text.size(), text); }

void putInt16(std::string& rec, std::size_t at, std::int16_t v) {
  const auto u = static_cast<std::uint16_t>(v);
  rec[at] = static_cast<char>(u & 0xFF);
  rec[at + 1] = static_cast<char>(u >> 8);
}

std::int16_t int16At(const std::string& rec, std::size_t at) {
  const auto lo = static_cast<std::uint8_t>(rec[at]);
  const auto hi = static_cast<std::uint8_t>(rec[at + 1]);
  return static_cast<std::int16_t>(lo | hi << 8);
}

void putFloat32(std::string& rec, std::size_t at, float v) {
  std::uint32_t u = 0;
  std::memcpy(&u, &v, 4);
  for (std::size_t i = 0; i < 4; ++i, u >>= 8) rec[at + i] = static_cast<char>(u & 0xFF);
}

float float32At(const std::string& rec, std::size_t at) {
  std::uint32_t u = 0;
  for (int i = 3; i >= 0; --i) u = u << 8 | static_cast<std::uint8_t>(rec[at + static_cast<std::size_t>(i)]);
  float v = 0;
  std::memcpy(&v, &u, 4);
  return v;
}

std::string padded(std::string text, std::size_t width) {
  text.resize(width, ' ');
  return text;
}

// Bytes the door does not own hold a pattern of every kind of byte (NULs,
// high bytes, letters), so that a write-back that touches them shows.
std::string patternRecord() {
  std::string rec(kRecord, '\0');
  for (std::size_t i = 0; i < kRecord; ++i) rec[i] = static_cast<char>((i * 37 + 11) & 0xFF);
  return rec;
}

// A PCBOARD.SYS record of the 14.x layout for a caller on COM1 at 38400
// with ANSI and 30 minutes. Offsets:
//   0, 2, 4, 6   the switches display, printer, page bell, caller alarm
//                (number text 2: "-1", " 0", "-1", " 0")
//   8            sysop letter (blank: neither next nor exit)
//   11           graphics "Y"
//   13           speed "38400" (first choice); 18 blanks (no "L"ocal)
//   23           int16 user record number 321
//   40           password, 12 bytes
//   63           int16 byte limit 2048
//   78           int16 the BBS adds the door's credit minutes to (15)
//   84           user name, 25 bytes
//   109          int16 minutes left 30
//   111          node byte 2
//   121          4 raw bytes the door hands back unchanged
//   125          port digit '1'
std::string pcboard14Record() {
  std::string rec = patternRecord();
  putText(rec, 0, "-1 0-1 0");
  putText(rec, 8, " ");
  putText(rec, 11, "Y");
  putText(rec, 13, "38400");
  putText(rec, 18, "     ");
  putInt16(rec, 23, 321);
  putText(rec, 40, padded("SECRET", 12));
  putInt16(rec, 63, 2048);
  putInt16(rec, 78, 15);
  putText(rec, 84, padded("JOHN CALLER", 25));
  putInt16(rec, 109, 30);
  rec[111] = 2;
  putText(rec, 121, std::string("\x01\xFE\x80\x00", 4));
  putText(rec, 125, "1");
  return rec;
}

// The 12.x layout: switches 0-7, sysop field "N " at 8, speed "9600" at
// 10, name at 14 (27 bytes), graphics "Y " at 56, int16 user record at 70,
// float32 seconds left at 76 (1800.0 = 30 minutes). The port comes from
// the keyword (PCB121: COM1).
std::string pcboard12Record() {
  std::string rec = patternRecord();
  putText(rec, 0, "-1 0 0-1");
  putText(rec, 8, "N ");
  putText(rec, 10, "9600");
  putText(rec, 14, padded("MARY CALLER", 27));
  putText(rec, 56, "Y ");
  putInt16(rec, 70, 77);
  putFloat32(rec, 76, 1800.0f);
  return rec;
}

const std::string kTail = std::string("after the record\x00\xFF\r\n", 20);

// The door on a line: PCBOARD.SYS written, the pty pair made, bakorna
// started with LINE= on its slave and without a terminal.
struct LineDoor {
  ScratchDir dir{"pcb"};
  PtyPair line;
  std::unique_ptr<Process> proc;
  std::unique_ptr<Terminal> term;

  explicit LineDoor(const std::string& drop, const std::string& keyword = "") {
    prepareDoorDir(dir, "PCBOARD.SYS");
    dir.write("PCBOARD.SYS", drop);
    Process::Options o;
    o.argv = {BAKORNA_BIN, "door.cfg", "LINE=" + line.slavePath()};
    if (!keyword.empty()) o.argv.push_back(keyword);
    o.workDir = dir.path().string();
    o.stdoutPath = (dir / "stdout.txt").string();
    o.stderrPath = (dir / "stderr.txt").string();
    proc = std::make_unique<Process>(o);
    term = std::make_unique<Terminal>([this](auto t) { return line.read(t); }, false);
  }

  // Once the door talks on the line it holds the slave open itself; the
  // test's handle goes, so that closing the master is a real hang-up.
  bool connected() {
    const bool talking = term->waitFor([this](const VtermScreen&) { return !term->bytes().empty(); }, 10000ms);
    line.releaseSlave();
    return talking;
  }

  TypeKeys keys() {
    return [this](const std::string& k) { line.write(k); };
  }

  std::string record() const { return dir.read("PCBOARD.SYS"); }
  std::string localLog() const { return dir.read("stdout.txt") + dir.read("stderr.txt"); }
};

void expectNoCrash(const std::string& log) { EXPECT_EQ(crashMarkerIn(log), "") << log; }

// Every byte of the record outside the listed [from, to) ranges as before,
// and the bytes after the record untouched.
void expectUnchangedBut(const std::string& before, const std::string& after,
                        std::initializer_list<std::pair<std::size_t, std::size_t>> owned) {
  ASSERT_EQ(after.size(), before.size());
  for (std::size_t i = 0; i < kRecord; ++i) {
    bool isOwned = false;
    for (const auto& [from, to] : owned) isOwned = isOwned || (i >= from && i < to);
    if (!isOwned) {
      EXPECT_EQ(after[i], before[i]) << "byte " << i;
    }
  }
  EXPECT_EQ(after.substr(kRecord), before.substr(kRecord));
}

// The position in `bytes` where `what` starts, at or after `from`.
std::size_t at(const std::string& bytes, const std::string& what, std::size_t from = 0) {
  return bytes.find(what, from);
}

TEST(RemotePcboardE2E, CallerPlaysARoundAndTheRecordComesBackAsTheBbsLeftIt) {
  const std::string drop = pcboard14Record() + kTail;
  LineDoor door(drop);
  ASSERT_TRUE(door.connected()) << door.localLog();
  auto& term = *door.term;
  ASSERT_TRUE(passInstructions(term, door.keys())) << term.screen().text();
  const int points = winRoundFromMenu(term, door.keys());
  ASSERT_GT(points, 0) << term.screen().text();
  EXPECT_NE(term.screen().row(15).find("TOTAL Score this session is:  " + std::to_string(points)), std::string::npos);
  ASSERT_TRUE(leaveFromMenu(term, door.keys(), true)) << term.screen().text();
  const auto code = door.proc->waitExit(10000ms);
  ASSERT_TRUE(code.has_value()) << "signal " << door.proc->termSignal() << "\n" << door.localLog();
  EXPECT_EQ(*code, 0);
  term.pump(200ms);

  const std::string& b = term.bytes();
  // The game clears with ESC [2J sent as text (ECMA-48 8.3.39 ED); the
  // instructions go out in colour 3 on 0 and their prompt in 14 on 0
  // (ECMA-48 8.3.117 SGR).
  EXPECT_NE(at(b, "\x1b[2J"), std::string::npos);
  EXPECT_NE(at(b, "\x1b[0;36;40m   ******"), std::string::npos);
  EXPECT_NE(at(b, "\x1b[1;33;40mHit ENTER to Continue"), std::string::npos);
  // The guess prompt: cursor to row 22, column 20 (ECMA-48 8.3.64 HVP),
  // then colour 4 on 0, then the text.
  EXPECT_NE(at(b, "\x1b[22;20f\x1b[0;31;40mEnter 3 numbers: "), std::string::npos);
  // The goodbye, in its four colours, after the game's own farewell.
  const std::size_t bye = at(b, "Thank you for using this door....come again!!!");
  ASSERT_NE(bye, std::string::npos);
  const std::size_t closing = at(b, "\x1b[1;32;40mClosing Door ", bye);
  ASSERT_NE(closing, std::string::npos);
  EXPECT_NE(at(b, "\x1b[1;31;40mClick!", closing), std::string::npos);
  EXPECT_NE(at(b, "\x1b[1;33;40mReturning you to PCBoard ", closing), std::string::npos);
  EXPECT_NE(at(b, "\x1b[1;37;40mPlease wait \x1b[1;35;40m. . .\r\n", closing), std::string::npos);
  EXPECT_TRUE(term.screen().contains("Returning you to PCBoard . . . Please wait . . ."));

  const std::string after = door.record();
  // The switches as number text 2: "-1" stays, " 0" comes back as "0 ".
  EXPECT_EQ(after.substr(0, 8), "-10 -10 ");
  EXPECT_EQ(after[8], ' ');
  EXPECT_EQ(int16At(after, 78), 15) << "no credit minutes were given";
  EXPECT_EQ(after.substr(40, 12), drop.substr(40, 12));
  EXPECT_EQ(after.substr(121, 4), drop.substr(121, 4));
  expectUnchangedBut(drop, after, {{0, 9}});

  const std::string scores = door.dir.read("scores/BAKORNA.SCR");
  ASSERT_EQ(scores.size(), 576u);
  EXPECT_EQ(scores.substr(0, 26), "Y" + padded("JOHN CALLER", 25));
  const auto* p = reinterpret_cast<const unsigned char*>(scores.data() + 32);
  EXPECT_EQ(p[0] | p[1] << 8 | p[2] << 16 | p[3] << 24, points);
  expectNoCrash(door.localLog());
}

TEST(RemotePcboardE2E, Layout12CallerViewsTheListAndGetsTheSecondsLeftBack) {
  const std::string drop = pcboard12Record() + kTail;
  LineDoor door(drop, "PCB121");
  ASSERT_TRUE(door.connected()) << door.localLog();
  auto& term = *door.term;
  ASSERT_TRUE(passInstructions(term, door.keys())) << term.screen().text();
  door.keys()("V\r");
  ASSERT_TRUE(term.waitForText("Hit ENTER to continue", 10000ms)) << term.screen().text();
  door.keys()("\r");
  ASSERT_TRUE(term.waitForText("Command: V,P,Q:", 10000ms));
  ASSERT_TRUE(leaveFromMenu(term, door.keys(), false)) << term.screen().text();
  const auto code = door.proc->waitExit(10000ms);
  ASSERT_TRUE(code.has_value()) << "signal " << door.proc->termSignal() << "\n" << door.localLog();
  EXPECT_EQ(*code, 0);

  const std::string after = door.record();
  EXPECT_EQ(after.substr(0, 8), "-10 0 -1");
  EXPECT_EQ(after.substr(8, 2), "N ");
  const float seconds = float32At(after, 76);
  EXPECT_TRUE(seconds == 1740.0f || seconds == 1800.0f) << seconds;
  EXPECT_EQ(int16At(after, 70), 77);
  expectUnchangedBut(drop, after, {{0, 10}, {76, 80}});
  expectNoCrash(door.localLog());
}

// A score file with the marker byte of every 36-byte record blanked out.
std::string withoutMarkers(std::string scores) {
  for (std::size_t i = 0; i < scores.size(); i += 36) scores[i] = ' ';
  return scores;
}

// A caller who hangs up: at the menu prompt (noticed by the input loop),
// or during the goodbye's pauses after leaving (the pause notices it and
// the goodbye runs again for the local screen only).
struct HangUpCase {
  const char* name;
  bool leaveFirst;  // Q at the menu, hang up when "Closing Door" shows
};

class RemotePcboardHangUpE2E : public ::testing::TestWithParam<HangUpCase> {};

TEST_P(RemotePcboardHangUpE2E, DoorEndsWithTheRecordWrittenBack) {
  const HangUpCase& c = GetParam();
  const std::string drop = pcboard14Record() + kTail;
  LineDoor door(drop);
  const std::string scoresBefore = door.dir.read("scores/BAKORNA.SCR");
  ASSERT_EQ(scoresBefore.substr(0, 1), "N");
  ASSERT_TRUE(door.connected()) << door.localLog();
  ASSERT_TRUE(passInstructions(*door.term, door.keys())) << door.term->screen().text();
  if (c.leaveFirst) {
    door.keys()("Q\r");
    ASSERT_TRUE(door.term->waitForText("Hit ENTER to continue", 10000ms));
    door.keys()("\r");
    ASSERT_TRUE(door.term->waitForText("Closing Door", 10000ms));
  }

  door.line.hangUp();
  // About a second to notice, then the goodbye's three one-second pauses.
  const auto code = door.proc->waitExit(6000ms);
  ASSERT_TRUE(code.has_value()) << "signal " << door.proc->termSignal() << "\n" << door.localLog();
  EXPECT_EQ(*code, 0);

  // Written back (the switches normalised), the rest as the BBS left it.
  const std::string after = door.record();
  EXPECT_EQ(after.substr(0, 9), "-10 -10  ");
  expectUnchangedBut(drop, after, {{0, 9}});
  // Only a caller who left through the game had the score file updated
  // (with a total of 0 the update only marks the records as the game's).
  const std::string scores = door.dir.read("scores/BAKORNA.SCR");
  if (c.leaveFirst) {
    EXPECT_EQ(scores.substr(0, 1), "Y");
    EXPECT_EQ(withoutMarkers(scores), withoutMarkers(scoresBefore)) << "only the markers change";
  } else {
    EXPECT_EQ(scores, scoresBefore);
  }
  // The headless local console keeps no window text, so "Carrier
  // Dropped..." (a local window line) cannot be seen here; the log must
  // only be free of crashes.
  expectNoCrash(door.localLog());
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Moments, RemotePcboardHangUpE2E,
    ::testing::Values(HangUpCase{"AtTheMenu", false}, HangUpCase{"DuringTheGoodbye", true}),
    [](const auto& info) { return std::string(info.param.name); });
// clang-format on

}  // namespace
}  // namespace e2e
