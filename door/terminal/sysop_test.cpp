/*
 * Hands function keys to sysopKey and checks what changes: session flags, status line, screen, the
 * caller's port and the save file. Many tests build the key and pass it in directly, while two go
 * through inputLine to check which typed keys get that far. The shell tests install a runner
 * before pressing F5, so the runner sees the door between saveScreen and restoreScreen. Those
 * runners are lambdas without captures, so what they record leaves through globals. The runner and
 * the save directory outlive a test, and the fixture resets both.
 */
#include "door/terminal/sysop.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <string>
#include <vector>

#include "door/core/clock.h"
#include "door/core/door_session.h"
#include "door/terminal/line_input.h"
#include "door/terminal/output.h"
#include "door/testing/door_test.h"
#include "door/testing/remote_caller.h"
#include "lowio/hw/keyboard.h"
#include "lowio/serial/serial.h"
#include "tests/support/scratch_dir.h"

namespace door {
namespace {

namespace fs = std::filesystem;
namespace scan = lowio::hw::scan;
using testing::DoorTest;
using testing::RemoteCaller;

// The NUL needs a counted string, since a C literal would end at it. sysopKey ignores keys that
// are not exactly two characters long.
std::string key(unsigned char scanCode) { return std::string(1, '\0') + static_cast<char>(scanCode); }

// Runs each test in a fresh directory, since the shell writes its
// screen-save file into the current one until a directory is named.
class SysopTest : public DoorTest {
 protected:
  void SetUp() override {
    old_ = fs::current_path();
    fs::current_path(dir_);
  }
  void TearDown() override {
    // The default place comes back with the null runner, so neither a lambda nor
    // ShellPlace::Attached carries over into the next test.
    setShellRunner(nullptr);
    setScreenSaveDirectory("");
    fs::current_path(old_);
  }
  // The deadline is thrown away here; tests that check it call sysopKey themselves.
  void press(unsigned char scanCode) {
    int deadline = 0;
    sysopKey(key(scanCode), deadline);
  }
  testsupport::ScratchDir scratch_{"door-sysop"};
  // Initialised from scratch_, so it must stay declared after it.
  const fs::path& dir_ = scratch_.path();
  fs::path old_;
};

struct ToggleCase {
  const char* name;
  unsigned char scan;
  // A pointer to member, so that one test body can reach a different flag for each row.
  float DoorSession::*flag;
  float before, after;
};

class Toggles : public DoorTest, public ::testing::WithParamInterface<ToggleCase> {};

TEST_P(Toggles, FlipsMinusOneAndZeroOnly) {
  const ToggleCase& c = GetParam();
  session().*c.flag = c.before;
  int deadline = 0;
  sysopKey(key(c.scan), deadline);
  EXPECT_EQ(session().*c.flag, c.after);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Table, Toggles,
    ::testing::Values(ToggleCase{"PrinterOn", scan::F3, &DoorSession::printerOn, 0, -1},
                      ToggleCase{"PrinterOff", scan::F3, &DoorSession::printerOn, -1, 0},
                      ToggleCase{"PageBell", scan::F4, &DoorSession::pageBell, -1, 0},
                      ToggleCase{"CallerAlarm", scan::F7, &DoorSession::callerAlarm, 0, -1},
                      ToggleCase{"OddValueStays", scan::F3, &DoorSession::printerOn, 5, 5},
                      ToggleCase{"DosExit", scan::AltX, &DoorSession::dosExitFlag, 0, -1},
                      ToggleCase{"SysopNext", scan::AltN, &DoorSession::sysopNextFlag, -1, 0}),
    [](const auto& info) { return std::string(info.param.name); });
// clang-format on

TEST_F(SysopTest, F3TwiceShowsAndRemovesThePrinterFlag) {
  // Turning the flag on lengthens the group from four characters to five, so the closing bracket
  // in each comparison shows that no gap or leftover letter remains.
  session().printerOn = 0;
  press(scan::F3);
  EXPECT_EQ(screenRow(24).substr(39, 5), "(PBA)");
  press(scan::F3);
  EXPECT_EQ(session().printerOn, 0);
  EXPECT_EQ(screenRow(24).substr(39, 4), "(BA)");
}

TEST_F(SysopTest, ExitFlagsAreNeverBothOn) {
  // Alt-X clears sysopNextFlag whatever it held, so Alt-N then takes it from 0 to -1 and clears
  // dosExitFlag in turn.
  press(scan::AltX);
  press(scan::AltN);
  EXPECT_EQ(session().sysopNextFlag, -1);
  EXPECT_EQ(session().dosExitFlag, 0);
  EXPECT_EQ(charAt(25, 73), 'N');
  EXPECT_EQ(attrAt(25, 73), 0x87);
}

TEST_F(SysopTest, F8SendsTheCallerBack) {
  RemoteCaller caller(fake);
  // F8 does not return to its caller, so the key has to be pressed inside endsProgram.
  EXPECT_TRUE(endsProgram([this] { press(scan::F8); }));
  EXPECT_NE(caller.received().find("Sysop requested you return to PCBoard...\a"), std::string::npos);
}

TEST_F(SysopTest, F8DuringLineInputInLocalMode) {
  // Queued before inputLine starts, so the key takes the local keyboard's way through line input
  // to sysopKey.
  fake.keyboard.pressExtended(scan::F8);
  EXPECT_TRUE(endsProgram([] { inputLine("? ", 0, 5, 7); }));
  bool shown = false;
  for (int row = 1; row <= 23; ++row) shown |= screenRow(row) == "Sysop requested you return to PCBoard...";
  EXPECT_TRUE(shown);
  EXPECT_GE(fake.speaker.bells, 1);
}

TEST_F(SysopTest, F10AndUnknownKeysDoNothingHere) {
  const DoorSession before = session();
  for (unsigned char k : {scan::F10, scan::F1, static_cast<unsigned char>(0)}) press(k);
  int deadline = 7;
  sysopKey("", deadline);
  // Neither this lone NUL nor the empty string has a second character; the size check returns
  // before key[1] is read. The deadline stays 7 because F5 alone renews it.
  sysopKey(std::string(1, '\0'), deadline);
  EXPECT_EQ(deadline, 7);
  EXPECT_EQ(session().printerOn, before.printerOn);
  EXPECT_EQ(screenRow(1), "");
}

TEST_F(SysopTest, CallersExtendedKeysNeverReachTheSysopKeys) {
  RemoteCaller caller(fake);
  // The length is given because of the NULs inside. 'B' and '-' are the scan codes of F8 and Alt-X
  // read as characters, so the result "B-" shows that the NULs were dropped and the rest taken as
  // plain typing.
  caller.type(std::string("\0B\0-\r", 5));  // NUL F8, NUL Alt-X, Enter
  inputLine("", 0, 0, 7);
  EXPECT_EQ(input().inputResult, "B-");
  EXPECT_EQ(session().dosExitFlag, 0);
}

// A file that cannot be opened gives an empty vector, so a missing save shows up as a wrong size.
std::vector<unsigned char> fileBytes(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Keeps its bytes from one test to the next; clear it before a test relies on its size.
std::vector<unsigned char> g_savedDuringShell;

TEST_F(SysopTest, ShellSavesAndRestoresTheScreen) {
  printText("before the shell", 0, 1, 14);
  setShellRunner([](CallerCheck) {
    // Has to be read while the shell runs, because restoreScreen deletes the file afterwards.
    g_savedDuringShell = fileBytes(screenSavePath());
    // The shell scribbles all over the screen.
    auto& video = *lowio::hw::platform().video;
    std::uint8_t* cells = video.segment(video.displayedSegment());
    // Steps by two to overwrite the characters and leave the attribute bytes between them: 80 x 25
    // cells of two bytes make 4000.
    for (int i = 0; i < 4000; i += 2) cells[i] = '#';
  });
  int deadline = 0;
  // Moves the clock well away from its start, so that the renewed deadline cannot be mistaken for
  // the 0 passed in.
  fake.clock.advance(std::chrono::seconds(1000));
  sysopKey(key(scan::F5), deadline);

  // Seven header bytes and 4000 of cells. An assertion that stops the test, since the lines below
  // index into the vector.
  ASSERT_EQ(g_savedDuringShell.size(), 4007u);
  EXPECT_EQ(g_savedDuringShell[0], 0xFD);
  EXPECT_EQ(g_savedDuringShell[1], 0x00);  // segment B800h, little-endian
  EXPECT_EQ(g_savedDuringShell[2], 0xB8);
  EXPECT_EQ(g_savedDuringShell[3], 0x00);  // offset 0
  EXPECT_EQ(g_savedDuringShell[4], 0x00);
  // Low byte first: 0xA0 is 160 and 0x0F counts 15 x 256 = 3840, together 4000.
  EXPECT_EQ(g_savedDuringShell[5], 0xA0);  // length 4000
  EXPECT_EQ(g_savedDuringShell[6], 0x0F);
  EXPECT_EQ(g_savedDuringShell[7], 'b');

  EXPECT_EQ(screenRow(1), "before the shell");
  EXPECT_NE(screenRow(24).find("JOHN DOE"), std::string::npos);
  EXPECT_FALSE(fs::exists(screenSavePath()));
  EXPECT_EQ(deadline, detail::inactivityDeadline());
  bool thanked = false;
  for (int row = 1; row <= 23; ++row) thanked |= screenRow(row) == "Thank you for waiting!";
  EXPECT_TRUE(thanked);
}

TEST_F(SysopTest, ShellSuspendsAndResumesTheCallersPort) {
  RemoteCaller caller(fake);
  setShellRunner([](CallerCheck) {
    // Starts at the opposite of the expected answer, so a query that leaves it untouched fails the
    // test. The check after the shell does the same with true.
    bool suspended = false;
    lowio::serialIsSuspended(1, suspended);
    EXPECT_TRUE(suspended);
  });
  press(scan::F5);
  bool suspended = true;
  lowio::serialIsSuspended(1, suspended);
  EXPECT_FALSE(suspended);
  const std::string sent = caller.received();
  EXPECT_NE(sent.find("Sysop has exited to DOS, please wait..."), std::string::npos);
  EXPECT_NE(sent.find("Thank you for waiting!"), std::string::npos);
}

// Counts the looks that found the caller present. The limit of 100 ends the runner's loop should
// the hang-up go unnoticed.
int g_looksAtTheCaller = 0;

// A shell in an attached console's terminal: the port stays in service,
// and a caller who hangs up meanwhile (an end of file on the line is no
// signal) ends the wait and closes the door as any carrier loss does, with
// no screen save left behind and no thanks for waiting.
TEST_F(SysopTest, CallerHangingUpDuringAnAttachedShellClosesTheDoor) {
  RemoteCaller caller(fake);
  g_looksAtTheCaller = 0;
  setShellRunner(
      [](CallerCheck callerHere) {
        bool suspended = true;
        lowio::serialIsSuspended(1, suspended);
        EXPECT_FALSE(suspended);
        while (callerHere() && ++g_looksAtTheCaller < 100) lowio::hw::platform().wait->waitFor(std::chrono::seconds(1));
      },
      ShellPlace::Attached);
  // Arranged beforehand, because F5 will not return. With waits of one second the caller is gone
  // after about five looks; the bound of 10 leaves room for early wake-ups.
  caller.hangUpAfter(std::chrono::seconds(5));
  EXPECT_TRUE(endsProgram([this] { press(scan::F5); }));
  EXPECT_LT(g_looksAtTheCaller, 10);
  // runShell drops the save before it calls carrierLost, which ends the door.
  EXPECT_FALSE(fs::exists(screenSavePath()));
  const std::string sent = caller.received();
  EXPECT_NE(sent.find("Sysop has exited to DOS, please wait..."), std::string::npos);
  EXPECT_EQ(sent.find("Thank you for waiting!"), std::string::npos);
  bool dropped = false;
  for (int row = 1; row <= 23; ++row) dropped |= screenRow(row) == "Carrier Dropped...";
  EXPECT_TRUE(dropped);
}

void scribbleOverTheScreen() {
  auto& video = *lowio::hw::platform().video;
  std::uint8_t* cells = video.segment(video.displayedSegment());
  for (int i = 0; i < 4000; i += 2) cells[i] = '#';
}

TEST_F(SysopTest, EachNodeSavesItsScreenInTheScoreDirectory) {
  const fs::path scores = dir_ / "scores";
  fs::create_directories(scores);
  session().nodeNumber = 3;
  setScreenSaveDirectory(scores.string());  // no trailing separator
  EXPECT_EQ(screenSavePath(), (scores / "PW40-node3.BSV").string());
  setScreenSaveDirectory(scores.string() + "/");
  EXPECT_EQ(screenSavePath(), (scores / "PW40-node3.BSV").string());
  // The node changes after a path was already asked for: the name is worked out afresh at each
  // call.
  session().nodeNumber = 12;
  setShellRunner([](CallerCheck) { g_savedDuringShell = fileBytes(screenSavePath()); });
  g_savedDuringShell.clear();
  press(scan::F5);
  EXPECT_EQ(g_savedDuringShell.size(), 4007u);
  // The 4007 bytes seen during the shell were here and are deleted again. The count below finds
  // just the scores directory itself, so nothing went into the current directory.
  EXPECT_TRUE(fs::is_empty(scores));
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 1);
}

TEST_F(SysopTest, NodeNumbersNoBbsGivesNameNodeZero) {
  // -1 and NaN both fail node >= 0, and 1e9 exceeds 99999. The range is tested before the cast
  // because converting a NaN to an integer is undefined.
  for (float odd : {-1.0f, 1e9f, std::numeric_limits<float>::quiet_NaN()}) {
    session().nodeNumber = odd;
    EXPECT_EQ(screenSavePath(), "PW40-node0.BSV") << odd;
  }
}

// The file is gone, damaged, or cannot be written at all: the caller stays
// on and the sysop gets the screen back from memory.
struct LostFileCase {
  const char* name;
  // Null leaves the save file alone.
  void (*duringShell)();
  bool unwritableDirectory;
};
// GoogleTest finds this by argument-dependent lookup and prints the row's name instead of its raw
// bytes, so it must stay in the type's namespace.
void PrintTo(const LostFileCase& c, std::ostream* os) { *os << c.name; }

class LostSaveFile : public SysopTest, public ::testing::WithParamInterface<LostFileCase> {};

// The rows fail restoreScreen's checks in different ways: no file to open, seven bytes with the
// right first byte, or the full 4007 with a wrong one.
TEST_P(LostSaveFile, ScreenComesBackFromMemory) {
  const LostFileCase& c = GetParam();
  if (c.unwritableDirectory) setScreenSaveDirectory((dir_ / "no-such-directory").string());
  printText("before the shell", 0, 1, 14);
  // Static so that the lambda can use it without a capture. It keeps the previous row's value,
  // hence the separate assignment.
  static void (*duringShell)();
  duringShell = c.duringShell;
  setShellRunner([](CallerCheck) {
    if (duringShell) duringShell();
    scribbleOverTheScreen();
  });
  press(scan::F5);
  EXPECT_EQ(screenRow(1), "before the shell");
  EXPECT_NE(screenRow(24).find("JOHN DOE"), std::string::npos);
  // A damaged file is deleted too: restoreScreen removes whatever it managed to open, even when
  // the cells came from memory.
  EXPECT_FALSE(fs::exists(screenSavePath()));
  bool thanked = false;
  for (int row = 1; row <= 23; ++row) thanked |= screenRow(row) == "Thank you for waiting!";
  EXPECT_TRUE(thanked);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Table, LostSaveFile,
    ::testing::Values(
        LostFileCase{"RemovedDuringTheShell", [] { fs::remove(screenSavePath()); }, false},
        LostFileCase{"CutShortDuringTheShell",
                     [] { std::ofstream(screenSavePath(), std::ios::binary) << "\xFD short"; }, false},
        LostFileCase{"NotAScreenSave",
                     [] { std::ofstream(screenSavePath(), std::ios::binary) << std::string(4007, 'x'); },
                     false},
        LostFileCase{"DirectoryNotWritable", nullptr, true}),
    [](const auto& info) { return std::string(info.param.name); });
// clang-format on

TEST_F(SysopTest, RestoreWithNeitherFileNorSaveLeavesTheScreen) {
  printText("keep me", 0, 0, 7);
  // The fresh directory holds no file and no copy is marked valid, so this call just logs.
  restoreScreen();
  EXPECT_EQ(screenRow(1), "keep me");
}

}  // namespace
}  // namespace door
