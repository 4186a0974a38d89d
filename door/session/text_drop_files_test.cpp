// DOOR.SYS, CALLINFO.BBS and DORINFOx.DEF: fixture files read into the
// session and written back line by line.
#include <gtest/gtest.h>

#include "door/session/drop_formats.h"
#include "door/session/session_test_support.h"

namespace door {
namespace {

using testing::dropFixture;
using Lines = std::vector<std::string>;

// Gives the same count on every call, so the time written back can be compared exactly and no
// clock takes part.
MinutesFn minutes(int m) {
  return [m] { return m; };
}

// The rewritten file as lines, after checking that every line ends in CR LF.
Lines linesOf(const std::optional<std::string>& text) {
  EXPECT_TRUE(text.has_value());
  // The check above only records its failure, and gtest's ASSERT macros cannot be used in a
  // function that returns a value, so this return keeps an empty optional from being read below.
  if (!text) return {};
  EXPECT_TRUE(text->ends_with("\r\n"));
  Lines lines;
  std::size_t from = 0;
  // `from` is where the current line starts and `at` where its CR LF starts: "A\r\nB\r\n" gives
  // "A" (at 1, then from 3) and "B" (at 4, then from 6). An empty line has both equal and is kept
  // as "".
  for (auto at = text->find("\r\n"); at != std::string::npos; at = text->find("\r\n", from)) {
    lines.push_back(text->substr(from, at - from));
    from = at + 2;
  }
  // Characters after the last line end never reach `lines`: "A\r\nB" would leave `from` at 3 with
  // a length of 4.
  EXPECT_EQ(from, text->size());
  return lines;
}

std::string padded(const std::string& text, std::size_t width) { return fixedWidth(text, width); }

TEST(DoorSys, Reads52LineFile) {
  DoorSession s;
  const DropFileResult r = parseDoorSys(dropFixture("door_52.sys"), s);
  // missingLine is 0 when no needed line is lacking. The minutes come back in the result, while
  // the caller's data go into the session.
  EXPECT_EQ(r.missingLine, 0);
  EXPECT_EQ(r.minutes, 12);
  EXPECT_EQ(s.commPort, 2);
  EXPECT_EQ(s.baudRate, 19200);  // line 5 "Y": the port is locked
  EXPECT_EQ(s.dataBits, 7);
  EXPECT_EQ(s.graphicsMode, 0);
  EXPECT_EQ(s.nodeNumber, 3);
  EXPECT_EQ(s.displayOn, -1);
  EXPECT_EQ(s.pageBell, -1);
  EXPECT_EQ(s.userName, "JOHN Q PUBLIC");
  EXPECT_EQ(s.firstName, "JOHN");
  // Text fields have fixed widths here: the city ends in mid-word at 24 characters, the home phone
  // takes 13, and the password is filled with blanks to 12.
  EXPECT_EQ(s.city, "A VERY LONG CITY NAME TH");
  EXPECT_EQ(s.homePhone, "(555) 111-222");
  EXPECT_EQ(s.password, "SECRETPASS  ");
  EXPECT_EQ(s.securityLevel, 100);
  EXPECT_EQ(s.conferences.size(), 50u);
  EXPECT_EQ(s.userRecordNumber, 77);
  EXPECT_EQ(s.byteLimit, 999999);
}

TEST(DoorSys, RewritesAs31LinesWithTimeLeft) {
  const std::string current = dropFixture("door_52.sys");
  DoorSession s;
  parseDoorSys(current, s);
  // clang-format off
  const Lines expected{"COM2:", " 38400 ", " 7 ", " 3 ", "Y", "-1 ", " 0 ", "-1 ", " 0 ", "JOHN Q PUBLIC",
                       "A VERY LONG CITY NAME TH", "(555) 111-222", "(555) 333-444", "SECRETPASS  ", " 100 ", " 42 ",
                       padded("12/31/25", 20), " 720 ", " 12 ", "7E", " 24 ", "Y", padded("1,2,3", 50), " 5 ",
                       "12/31/99  ", " 77 ", "Z    ", " 3 ", " 4 ", " 12345 ", " 999999 "};
  // clang-format on
  EXPECT_EQ(linesOf(formatDoorSys(current, s, minutes(12))), expected);
}

TEST(DoorSys, LocalPortWithLfLineEnds) {
  DoorSession s;
  const DropFileResult r = parseDoorSys(dropFixture("door_31_lf.sys"), s);
  EXPECT_EQ(r.missingLine, 0);
  EXPECT_EQ(r.minutes, 546);
  // The speed line is still reported in the result, but baudRate 1 together with commPort 0 marks
  // a local caller in the session.
  EXPECT_EQ(r.speed, 19200);
  EXPECT_EQ(s.baudRate, 1);
  EXPECT_EQ(s.commPort, 0);
  EXPECT_EQ(s.graphicsMode, 1);
  EXPECT_EQ(s.userName, "CHER");
  EXPECT_EQ(s.firstName, "CHER");
  EXPECT_EQ(s.city, padded("PARIS", 24));
}

TEST(DoorSys, MixedLineEndsAndHugeTime) {
  DoorSession s;
  const DropFileResult r = parseDoorSys(dropFixture("door_mixed.sys"), s);
  EXPECT_EQ(r.missingLine, 0);
  // The expected time is the upper bound itself, so this follows kMaxGrantedMinutes if that
  // constant changes.
  EXPECT_EQ(r.minutes, kMaxGrantedMinutes);
  EXPECT_EQ(s.commPort, 1);
  EXPECT_EQ(s.baudRate, 2400);
}

TEST(DoorSys, ShortFileNamesTheMissingLine) {
  DoorSession s;
  EXPECT_EQ(parseDoorSys(dropFixture("door_short.sys"), s).missingLine, 21);
  EXPECT_EQ(parseDoorSys("", s).missingLine, 1);
}

TEST(DoorSys, Line20OutsideTheStatedCases) {
  const std::string current = dropFixture("door_31_lf.sys");
  struct Case {
    float graphics, dataBits;
    const char* line20;
  };
  // Any graphics mode tried here other than 0 gives "GR". With mode 0 the data bits decide: 7
  // gives "7E", while 8 and 5 both give "NG".
  for (const Case c : {Case{1, 8, "GR"}, Case{2, 8, "GR"}, Case{0, 7, "7E"}, Case{0, 8, "NG"}, Case{0, 5, "NG"}}) {
    DoorSession s;
    parseDoorSys(current, s);
    s.graphicsMode = c.graphics;
    std::string file = current;
    file.replace(file.find("\n8\n"), 3, "\n" + plainNumber(c.dataBits) + "\n");
    EXPECT_EQ(linesOf(formatDoorSys(file, s, minutes(1)))[19], c.line20) << c.graphics << "/" << c.dataBits;
  }
}

TEST(DoorSys, WriteBackNeedsTheBbsLines) {
  DoorSession s;
  // Four lines are too few to rewrite from: the result is no text at all, not a file filled up
  // with defaults.
  EXPECT_FALSE(formatDoorSys("COM1:\r\n2400\r\n8\r\n1\r\n", s, minutes(5)).has_value());
}

TEST(CallinfoBbs, ReadsRemoteFileWithExtraLines) {
  DoorSession s;
  const DropFileResult r = parseCallinfoBbs(dropFixture("callinfo_remote.bbs"), s);
  EXPECT_EQ(r.missingLine, 0);
  EXPECT_EQ(r.minutes, 30);
  EXPECT_EQ(s.baudRate, 9600);
  EXPECT_EQ(s.commPort, 2);
  EXPECT_EQ(s.dataBits, 7);
  EXPECT_EQ(s.graphicsMode, 1);
  EXPECT_EQ(s.expertMode, "N");
  EXPECT_EQ(s.userName, "JANE DOE");
  EXPECT_EQ(s.firstName, "JANE");
  EXPECT_EQ(s.logonTime, "13:45");
  // The item is kept as a fraction, which the rewrite must show again as " 14.5 ".
  EXPECT_EQ(s.callinfoItem14, 14.5);
  EXPECT_EQ(s.byteLimit, 1000000);
}

TEST(CallinfoBbs, RewritesTheTable) {
  const std::string current = dropFixture("callinfo_remote.bbs");
  DoorSession s;
  parseCallinfoBbs(current, s);
  const Lines expected{"JANE DOE",     " 3 ",           padded("SPRINGFIELD", 24),
                       " 50 ",         " 28 ",          "COLOR",
                       "PASSWORD    ", " 17 ",          " 9 ",
                       "13:45",        "11:11",         padded("CONF-LIST", 50),
                       " 13 ",         " 14.5 ",        " 1000000 ",
                       " 2500 ",       "555-1234     ", padded("01/02/26", 20),
                       "NOVICE",       "Z    ",         "ITEM21    ",
                       " 7 ",          " 24 ",          " 24 ",
                       " 2 ",          " 1 ",           " 7",
                       "REMOTE",       "COM2"};
  EXPECT_EQ(linesOf(formatCallinfoBbs(current, s, minutes(28))), expected);
}

TEST(CallinfoBbs, LocalBeatsThePortLine) {
  const std::string current = dropFixture("callinfo_local.bbs");
  DoorSession s;
  parseCallinfoBbs(current, s);
  EXPECT_EQ(s.baudRate, 1);
  EXPECT_EQ(s.commPort, 0);
  EXPECT_EQ(s.dataBits, 8);
  const Lines out = linesOf(formatCallinfoBbs(current, s, minutes(3)));
  ASSERT_EQ(out.size(), 29u);
  EXPECT_EQ(out[5], "MONO");
  EXPECT_EQ(out[18], "EXPERT");
  EXPECT_EQ(out[26], " 8");
  EXPECT_EQ(out[27], "LOCAL");
  EXPECT_EQ(out[28], "COM0");
}

TEST(CallinfoBbs, UnknownSpeedCodeLeavesSpeedZero) {
  DoorSession s;
  parseCallinfoBbs(dropFixture("callinfo_badspeed.bbs"), s);
  // A speed that is not understood stays 0, distinct from the 1 that marks a local caller, and the
  // port line is still read.
  EXPECT_EQ(s.baudRate, 0);
  EXPECT_EQ(s.commPort, 2);
}

// One fixture and what it must put in the session. The member order matters, since the table fills
// the members by position; values that all the fixtures share are checked in the test body.
struct DorinfoCase {
  const char* file;
  std::int32_t baudRate;
  float commPort, dataBits, graphicsMode;
  const char* userName;
};

class DorinfoSpeedLines : public ::testing::TestWithParam<DorinfoCase> {};

TEST_P(DorinfoSpeedLines, PortSpeedAndName) {
  const DorinfoCase& c = GetParam();
  DoorSession s;
  const DropFileResult r = parseDorinfo(dropFixture(c.file), s);
  EXPECT_EQ(r.missingLine, 0);
  EXPECT_EQ(r.minutes, 45);
  EXPECT_EQ(s.baudRate, c.baudRate);
  EXPECT_EQ(s.commPort, c.commPort);
  EXPECT_EQ(s.dataBits, c.dataBits);
  EXPECT_EQ(s.graphicsMode, c.graphicsMode);
  // With an empty last-name line the name is the first name alone, with no blank after it: "ALICE"
  // and "" in dorinfo_9600.def give "ALICE".
  EXPECT_EQ(s.userName, c.userName);
  EXPECT_EQ(s.firstName, "ALICE");
  EXPECT_EQ(s.securityLevel, 30);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Files, DorinfoSpeedLines,
                         ::testing::Values(DorinfoCase{"dorinfo_local.def", 1, 0, 8, 1, "ALICE SMITH"},
                                           DorinfoCase{"dorinfo_9600.def", 9600, 1, 7, 1, "ALICE"},
                                           DorinfoCase{"dorinfo_19200.def", 19200, 2, 8, 2, "ALICE SMITH"},
                                           DorinfoCase{"dorinfo_noblank.def", 2400, 1, 7, 1, "ALICE SMITH"}));
// clang-format on

TEST(Dorinfo, PortZeroWithSpeedIsLocal) {
  DoorSession s;
  std::string file = dropFixture("dorinfo_19200.def");
  // Five characters become four, so the port name must also be understood without its colon. The
  // speed line stays as it was, yet port 0 alone makes the caller local.
  file.replace(file.find("COM2:"), 5, "COM0");
  parseDorinfo(file, s);
  EXPECT_EQ(s.baudRate, 1);
  EXPECT_EQ(s.commPort, 0);
}

TEST(Dorinfo, RewritesTwelveLinesFromTheCurrentFile) {
  const std::string current = dropFixture("dorinfo_9600.def");
  DoorSession s;
  parseDorinfo(current, s);
  s.firstName = "CHANGED";
  s.graphicsMode = 0;
  s.securityLevel = 31;
  const Lines expected{"THE BOARD",         "SYSOP", "NAME", "COM1", "9600 BAUD,E,7,1", " 0 ", "ALICE", "",
                       padded("SHORT", 24), " 1 ",   " 31 ", " 44 "};
  EXPECT_EQ(linesOf(formatDorinfo(current, s, minutes(44))), expected);
  EXPECT_EQ(s.firstName, "CHANGED");  // the BBS's lines are copied, the session is left alone
  EXPECT_EQ(s.graphicsMode, 0);
  EXPECT_FALSE(formatDorinfo("A\r\nB\r\n", s, minutes(1)).has_value());
}

TEST(TextDropFiles, EveryFormatNamesItsMissingLine) {
  DoorSession s;
  EXPECT_EQ(parseCallinfoBbs("ONE\r\nTWO\r\n", s).missingLine, 3);
  EXPECT_EQ(parseDorinfo(std::string(11, '\n'), s).missingLine, 12);
  EXPECT_EQ(parseDorinfo(std::string(12, '\n'), s).missingLine, 0);
}

}  // namespace
}  // namespace door
