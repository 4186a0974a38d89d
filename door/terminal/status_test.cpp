#include "door/terminal/status.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "door/core/clock.h"
#include "door/core/door_session.h"
#include "door/terminal/output.h"
#include "door/testing/door_test.h"

namespace door {
namespace {

using testing::DoorTest;

// How many rows of the main window show exactly this text.
class StatusTest : public DoorTest {
 protected:
  int rowsShowing(const std::string& text) {
    int n = 0;
    for (int row = 1; row <= 23; ++row) n += screenRow(row) == text;
    return n;
  }
};

// The caller's clock starts at a time of day with a grant; after some
// time has passed this many minutes are left (the minute under way at the
// start counts as a whole one).
struct MinutesCase {
  int hour, minute, second;
  float granted;
  std::chrono::seconds passed;
  int left;
  float endMinute;
};

class MinutesLeft : public DoorTest, public ::testing::WithParamInterface<MinutesCase> {};

TEST_P(MinutesLeft, CountsDownFromTheGrant) {
  const MinutesCase& c = GetParam();
  setTime(c.hour, c.minute, c.second);
  startCallerClock(c.granted);
  EXPECT_EQ(session().endMinute, c.endMinute);
  fake.clock.advance(c.passed);
  EXPECT_EQ(minutesLeft(), c.left);
}

using std::chrono::hours, std::chrono::minutes, std::chrono::seconds;
// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Table, MinutesLeft,
    ::testing::Values(MinutesCase{11, 30, 0, 10, minutes(5), 5, 700},       // at 11:35
                      MinutesCase{11, 30, 30, 10, seconds(29), 10, 700},    // still minute 11:30
                      MinutesCase{11, 30, 30, 10, seconds(30), 9, 700},     // 11:31
                      MinutesCase{23, 50, 0, 20, minutes(15), 5, 1450},     // 00:05, past midnight
                      MinutesCase{11, 35, 30, 0, seconds(0), 0, 695},
                      MinutesCase{12, 0, 0, 1440, seconds(0), 1440, 2160},  // a whole day
                      MinutesCase{12, 0, 0, 1440, minutes(1), 1439, 2160},
                      MinutesCase{12, 0, 0, 1443, hours(24), 3, 2163},
                      MinutesCase{12, 0, 30, 32767, hours(24) * 20, 3967, 720 + 32767},
                      MinutesCase{12, 0, 0, 30, minutes(31), 0, 750}));  // passed unseen: 0, not a new day
// clang-format on

// Neither midnight nor a change of the wall clock moves the end: only time
// that passes counts.
TEST_F(DoorTest, ClockChangesDoNotMoveTheEnd) {
  setTime(23, 59, 0);
  startCallerClock(30);
  setTime(0, 30, 0);  // a clock set forward across midnight
  EXPECT_EQ(minutesLeft(), 30);
  setTime(22, 0, 0);  // and back
  EXPECT_EQ(minutesLeft(), 30);
  fake.clock.advance(minutes(10));
  EXPECT_EQ(minutesLeft(), 20);
}

TEST_F(DoorTest, MissedEndIsTimeUpUntilMinutesAreCredited) {
  startCallerClock(10);
  fake.clock.advance(minutes(12));  // the end passed while no time check ran
  EXPECT_EQ(minutesLeft(), 0);
  session().endMinute += 100;  // credited minutes count again
  EXPECT_EQ(minutesLeft(), 98);
}

TEST_F(DoorTest, StatusLineShowsAGrantOfDays) {
  startCallerClock(32767);
  drawStatusLine();
  EXPECT_NE(screenRow(24).find("Timeleft :  32767"), std::string::npos) << screenRow(24);
}

TEST_F(StatusTest, FiveMinuteWarningOnceBeforeTheText) {
  session().endMinute = 12 * 60 + 5;
  printText("first", 0, 1, 7);
  printText("second", 0, 1, 7);
  EXPECT_EQ(rowsShowing("You have 5 minutes remaining."), 1);
  EXPECT_EQ(screenRow(1), "");
  EXPECT_EQ(screenRow(2), "You have 5 minutes remaining.");
  EXPECT_EQ(screenRow(3), "first");
  EXPECT_EQ(attrAt(2, 1), 0x0C);
  EXPECT_EQ(fake.speaker.bells, 1);
  EXPECT_EQ(terminal().lastTimeWarning, 5);
}

TEST_F(StatusTest, EnteringWithFourMinutesGivesOnlyThreeAndOne) {
  session().endMinute = 12 * 60 + 4;
  printText("a", 0, 1, 7);
  EXPECT_EQ(terminal().lastTimeWarning, 0);
  fake.clock.advance(std::chrono::minutes(1));
  printText("b", 0, 1, 7);
  fake.clock.advance(std::chrono::minutes(2));
  printText("c", 0, 1, 7);
  EXPECT_EQ(rowsShowing("You have 5 minutes remaining."), 0);
  EXPECT_EQ(rowsShowing("You have 3 minutes remaining."), 1);
  EXPECT_EQ(rowsShowing("You have 1 minute remaining."), 1);
}

TEST_F(StatusTest, TimeUpClosesTheDoorBeforeTheText) {
  session().endMinute = 12 * 60 + 2;
  fake.clock.advance(std::chrono::minutes(2));
  EXPECT_TRUE(endsProgram([] { printText("never shown", 0, 1, 7); }));
  EXPECT_EQ(rowsShowing("Sorry, but your time is up!"), 1);
  EXPECT_EQ(rowsShowing("never shown"), 0);
  EXPECT_EQ(terminal().lastTimeWarning, 99);
}

// Whole minutes of time passed, across midnight and whatever the clock on
// the wall is set to meanwhile.
TEST_F(DoorTest, AddElapsedMinutesCreditsWholeMinutesOfTimePassed) {
  session().endMinute = 100;
  setTime(23, 59, 0);
  auto start = detail::monotonicNow();
  fake.clock.advance(std::chrono::seconds(170));
  setTime(0, 1, 50);  // midnight passed
  addElapsedMinutes(start);
  EXPECT_EQ(session().endMinute, 102);
  EXPECT_EQ(session().creditMinutes, 2);
  start = detail::monotonicNow();
  fake.clock.advance(std::chrono::seconds(150));
  setTime(23, 4, 20);  // the clock set back an hour during the chat
  addElapsedMinutes(start);
  EXPECT_EQ(session().endMinute, 104);
  EXPECT_EQ(session().creditMinutes, 4);
}

TEST_F(DoorTest, StatusLineLayoutLocal) {
  session().doorName = "BAKORNA";
  session().doorVersion = "1.0";
  session().minutesShown = 42;
  drawStatusLine();
  const std::string top = screenRow(24);
  EXPECT_EQ(top.substr(0, 19), "   (Local) JOHN DOE");
  EXPECT_EQ(top.substr(39, 4), "(BA)");
  EXPECT_EQ(top.substr(45, 4), "(GR)");
  EXPECT_EQ(top.substr(61), "Timeleft :  42");
  EXPECT_EQ(attrAt(24, 1), 0x70);
  EXPECT_EQ(attrAt(24, 80), 0x70);

  const std::string bottom = screenRow(25);
  EXPECT_EQ(bottom.substr(0, 16), " Portalwerks 4.0");
  EXPECT_EQ(attrAt(25, 2), 0x71);
  EXPECT_EQ(bottom.substr(16, 29), std::string(18, ' ') + "BAKORNA 1.0");
  EXPECT_EQ(bottom.substr(67), "12:00 12:00");
  EXPECT_EQ(attrAt(25, 73), 0x70);
  EXPECT_EQ(attrAt(25, 80), 0x70);
}

TEST_F(DoorTest, StatusLineNetworkNodeAndFlags) {
  DoorSession& s = session();
  s.networkMode = 1;
  s.nodeNumber = 3;
  s.baudRate = 2400;
  s.printerOn = -1;
  s.pageBell = 0;
  s.callerAlarm = 0;
  s.graphicsMode = 0;
  s.dosExitFlag = -1;
  s.startTime = "09:15";
  drawStatusLine();
  s.baudRate = 1;
  const std::string top = screenRow(24);
  EXPECT_EQ(top.substr(0, 18), "3  (2400) JOHN DOE");
  EXPECT_EQ(attrAt(24, 1), 0x4E);
  EXPECT_EQ(attrAt(24, 2), 0x4E);
  EXPECT_EQ(attrAt(24, 3), 0x70);
  EXPECT_EQ(top.substr(39, 3), "(P)");
  EXPECT_EQ(top.substr(45, 5), "(NGR)");
  const std::string bottom = screenRow(25);
  EXPECT_EQ(bottom.substr(67), "09:15X12:00");
  EXPECT_EQ(attrAt(25, 73), 0x87);  // blinking light grey
}

TEST_F(DoorTest, StatusLineLeavesTheMainCursorAndSurvivesLongNames) {
  session().userName = std::string(200, 'N');
  session().doorName = std::string(100, 'D');
  printText("abc", 0, 0, 7);
  drawStatusLine();
  EXPECT_EQ(cursor(), std::make_pair(1, 4));
  EXPECT_EQ(session().currentWindow, 1);
  EXPECT_EQ(screenRow(25).substr(0, 16), " Portalwerks 4.0");
  EXPECT_EQ(screenRow(23), "");
}

}  // namespace
}  // namespace door
