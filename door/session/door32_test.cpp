// DOOR32.SYS as BBS packages write it, which line the caller ends up on,
// and the whole start-up with the fake platform's lines.
#include <gtest/gtest.h>

#include <map>

#include "door/session/caller_line.h"
#include "door/session/drop_formats.h"
#include "door/session/startup_test_fixture.h"
#include "door/terminal/status.h"
#include "lowio/serial/serial.h"

namespace door {
namespace {

using HandleKind = lowio::hw::SerialLines::HandleKind;
using Telnet = lowio::hw::SerialLines::Telnet;

// Eleven lines joined with the given line end.
std::string door32(const std::vector<std::string>& lines, const std::string& end = "\r\n") {
  std::string text;
  for (const auto& l : lines) text += l + end;
  return text;
}

struct ParseCase {
  const char* name;
  std::string bytes;
  std::int32_t type, handle;
  const char* userName;
  const char* firstName;
  float graphics;
  float minutes;
  float node;
  std::int32_t baudRate;
};

class Door32Parse : public ::testing::TestWithParam<ParseCase> {};

TEST_P(Door32Parse, ReadsTheCallerAndTheCommLines) {
  const ParseCase& c = GetParam();
  DoorSession s;
  const DropFileResult r = parseDoor32Sys(c.bytes, s);
  ASSERT_EQ(r.missingLine, 0);
  ASSERT_TRUE(r.comm.has_value());
  EXPECT_EQ(r.comm->type, c.type);
  EXPECT_EQ(r.comm->handle, c.handle);
  EXPECT_EQ(s.userName, c.userName);
  EXPECT_EQ(s.firstName, c.firstName);
  EXPECT_EQ(s.graphicsMode, c.graphics);
  EXPECT_EQ(r.minutes, c.minutes);
  EXPECT_EQ(s.nodeNumber, c.node);
  EXPECT_EQ(s.baudRate, c.baudRate);
  EXPECT_EQ(s.commPort, 1);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    AsBbsesWriteIt, Door32Parse,
    ::testing::Values(
        // Comm type 0 as a stdio door's BBS writes it, CR LF; it never
        // makes the caller local.
        ParseCase{"CommTypeZeroNoHandle",
                  door32({"0", "-1", "0", "Mystic BBS v1.12 A48", "1", "Sam Sysop", "Sam", "255", "120", "1", "1"}),
                  0, -1, "Sam Sysop", "Sam", 1, 120, 1, 0},
        // Comm type 0 with the caller's socket number, LF line ends (a
        // remote caller on a pty).
        ParseCase{"CommTypeZeroWithAnFd",
                  door32({"0", "5", "38400", "Talisman v0.53", "12", "Jane Roe", "jroe", "20", "60", "1", "2"}, "\n"),
                  0, 5, "Jane Roe", "Jane", 1, 60, 2, 38400},
        ParseCase{"TelnetNoHandle",
                  door32({"2", "-1", "115200", "WWIV 5.9", "3", "Ann Smith", "annie", "30", "2700", "3", "4"}, "\n"), 2,
                  -1, "Ann Smith", "Ann", 1, 45, 4, 115200},
        // A one-word real name and Avatar.
        ParseCase{"TelnetHandleZero",
                  door32({"2", "0", "57600", "Magicka 0.15", "7", "Cher", "cher", "10", "30", "2", "5"}), 2, 0, "Cher",
                  "Cher", 2, 30, 5, 57600},
        // An empty real name gives the alias; max graphics is ANSI; mixed
        // line ends and trailing blanks.
        ParseCase{"TelnetSocket",
                  "2\r\n7\n0\r\nSynchronet 3.19\r\n44\n\r\nDarkStar  \r\n50\r\n999\n4\r\n1\r\n", 2, 7, "DarkStar",
                  "DarkStar", 1, 999, 1, 0},
        ParseCase{"AsciiCallerGetsNoGraphics",
                  door32({"2", "6", "0", "x", "1", "Bob Jones", "bob", "1", "40000", "0", "9"}), 2, 6, "Bob Jones",
                  "Bob", 0, 32767, 9, 0},
        ParseCase{"RipIsAnsi", door32({"1", "4", "2400", "x", "1", "Al", "al", "1", "-5", "3", "1"}), 1, 4, "Al", "Al",
                  1, 0, 1, 2400}),
    [](const auto& info) { return std::string(info.param.name); });
// clang-format on

// --- WWIV's seconds -----------------------------------------------------------

// DOOR.SYS as WWIV writes it beside its DOOR32.SYS: 52 lines, LF, "COM1"
// without a colon, the real name on line 10, the seconds and minutes left
// on lines 18 and 19.
std::string wwivDoorSys(const std::string& seconds, const std::string& minutes) {
  std::vector<std::string> lines = {"COM1",     "38400",    "8",           "1",        "N",        "Y", "N",  "Y",
                                    "Y",        "Jane Roe", "Springfield", "555-1212", "555-1212", "",  "30", "12",
                                    "12/16/26", seconds,    minutes,       "GR",       "25",       "N", "",   "0",
                                    "00/00/00", "7",        "Z",           "0",        "0",        "0", "0"};
  while (lines.size() < 52) lines.push_back("0");
  return door32(lines, "\n");
}

struct WwivCase {
  const char* name;
  const char* software;  // line 4
  const char* timeLine;  // line 9
  std::optional<std::string> doorSys;
  float minutes;
  const char* note;  // a part of the log note; "" for none
};

class Door32Wwiv : public ::testing::TestWithParam<WwivCase> {};

TEST_P(Door32Wwiv, TimeLineIsSecondsCheckedAgainstDoorSys) {
  const WwivCase& c = GetParam();
  DoorSession s;
  DropFileResult r =
      parseDoor32Sys(door32({"0", "4", "38400", c.software, "1", "Jane Roe", "jroe", "30", c.timeLine, "1", "1"}), s);
  checkWwivMinutes(r, c.doorSys ? std::optional<std::string_view>(*c.doorSys) : std::nullopt);
  EXPECT_FLOAT_EQ(r.minutes, c.minutes);
  if (*c.note == '\0') {
    EXPECT_EQ(r.timeNote, "");
  } else {
    EXPECT_NE(r.timeNote.find(c.note), std::string::npos) << r.timeNote;
  }
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    AsWwivWritesIt, Door32Wwiv,
    ::testing::Values(
        WwivCase{"NinetyEightMinutesAsSeconds", "WWIV 5.9.0.3692", "5880", std::nullopt, 98,
                 "DOOR32.SYS line 9 from WWIV read as seconds: 5880 s = 98 minutes (no door.sys beside it to check)"},
        WwivCase{"DoorSysAgrees", "WWIV 5.9", "5880", wwivDoorSys("5880", "98"), 98,
                 "5880 s = 98 minutes; the door.sys beside it agrees (98 minutes)"},
        // Part of a minute is kept; DOOR.SYS rounds it down and still agrees.
        WwivCase{"SecondsKept", "wwiv", "5899", wwivDoorSys("5899", "98"), 5899.0f / 60, "agrees (98 minutes)"},
        // A WWIV that writes minutes after all: its DOOR.SYS says so.
        WwivCase{"DoorSysDisagreesAndWins", "WWIV 5.10", "98", wwivDoorSys("5880", "98"), 98,
                 "DOOR32.SYS line 9 from WWIV says 98, the door.sys beside it 98 minutes: the door takes door.sys's 98 minutes"},
        WwivCase{"ShortDoorSysIsNotTrusted", "WWIV", "5880", std::string("COM1\n38400\n"), 98, "has no minutes line"},
        WwivCase{"GarbledMinutesLineIsNotTrusted", "WWIV", "5880", wwivDoorSys("x", "none"), 98, "has no minutes line"},
        WwivCase{"NegativeSecondsAreNoTime", "WWIV", "-60", std::nullopt, 0, "-60 s = 0 minutes"},
        // Other software, or WWIV only as part of a word: minutes.
        WwivCase{"OtherBbsWritesMinutes", "Mystic BBS v1.12 A48", "120", wwivDoorSys("60", "1"), 120, ""},
        WwivCase{"WordContainingWwivIsNotWwiv", "NotWWIVish 1.0", "120", std::nullopt, 120, ""}),
    [](const auto& info) { return std::string(info.param.name); });
// clang-format on

TEST(Door32Parse, FileEndingEarlyNamesTheMissingLine) {
  DoorSession s;
  EXPECT_EQ(parseDoor32Sys("2\n7\n38400\nBBS\n1\nName\n", s).missingLine, 7);
  EXPECT_EQ(parseDoor32Sys("", s).missingLine, 1);
}

// --- which line ------------------------------------------------------------

struct LineCase {
  const char* name;
  LineRequest request;
  CallerLine::Kind kind;
  int handle;
  const char* why;  // a part of the log text
};

// fd 4 and 7 are connected sockets, 5 a listening one, 6 is a terminal, 9
// a plain file; the rest are not open.
HandleKind probe(int fd) {
  static const std::map<int, HandleKind> fds{{0, HandleKind::Tty},         {4, HandleKind::Socket},
                                             {5, HandleKind::Unconnected}, {6, HandleKind::Tty},
                                             {7, HandleKind::Socket},      {9, HandleKind::Other}};
  const auto it = fds.find(fd);
  return it == fds.end() ? HandleKind::Closed : it->second;
}

class WhichLine : public ::testing::TestWithParam<LineCase> {};

TEST_P(WhichLine, Decides) {
  const LineCase& c = GetParam();
  const CallerLine line = chooseCallerLine(c.request, probe);
  EXPECT_EQ(line.kind, c.kind);
  EXPECT_EQ(line.handle, c.handle);
  EXPECT_NE(line.why.find(c.why), std::string::npos) << line.why;
}

using K = CallerLine::Kind;
LineRequest comm(std::int32_t type, std::int32_t handle) {
  return {false, std::nullopt, false, CommHandle{type, handle}};
}
LineRequest withStdio(LineRequest r) {
  r.stdio = true;
  return r;
}
LineRequest withSocket(LineRequest r, std::int32_t fd) {
  r.socket = fd;
  return r;
}
LineRequest local(DropLocal how) {
  LineRequest r;
  r.local = how;
  return r;
}
LineRequest withLinePath(LineRequest r) {
  r.linePath = true;
  return r;
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Rules, WhichLine,
    ::testing::Values(
        LineCase{"NoDoor32IsThePort", {}, K::Port, -1, ""},
        LineCase{"CommTypeZeroIsStdio", comm(0, -1), K::Stdio, -1, "standard input and output (DOOR32.SYS comm type 0, handle -1)"},
        LineCase{"CommTypeZeroLeavesTheSocket", comm(0, 4), K::Stdio, -1, "comm type 0, handle 4"},
        LineCase{"CommTypeZeroWithLinePath", withLinePath(comm(0, 4)), K::Port, -1, "the LINE= device"},
        LineCase{"TelnetMinusOneIsStdio", comm(2, -1), K::Stdio, -1, "standard input and output (DOOR32.SYS"},
        LineCase{"TelnetZeroIsStdio", comm(2, 0), K::Stdio, -1, "handle 0"},
        LineCase{"TelnetSocket", comm(2, 7), K::Handle, 7, "socket 7 (DOOR32.SYS comm type 2, handle 7)"},
        LineCase{"TelnetHandleNotOpen", comm(2, 12), K::Stdio, -1, "which is not open"},
        LineCase{"TelnetHandleIsATerminal", comm(2, 6), K::Stdio, -1, "which is a terminal"},
        LineCase{"TelnetHandleIsAFile", comm(2, 9), K::Stdio, -1, "neither a socket nor a terminal"},
        LineCase{"SerialTerminal", comm(1, 6), K::Handle, 6, "terminal 6"},
        LineCase{"SerialHandleIsASocket", comm(1, 4), K::Stdio, -1, "which is a socket"},
        LineCase{"UnknownCommType", comm(5, 4), K::Stdio, -1, "no such comm type"},
        LineCase{"StdioWinsAndLeavesTheHandle", withStdio(comm(2, 4)), K::Stdio, -1, "STDIO; DOOR32.SYS handle 4 left alone"},
        LineCase{"StdioWinsOverCommTypeZero", withStdio(comm(0, -1)), K::Stdio, -1, "STDIO"},
        LineCase{"SocketKeyword", withSocket({}, 4), K::Handle, 4, "socket 4 (SOCKET=4)"},
        LineCase{"SocketKeywordOverDoor32", withSocket(comm(0, -1), 7), K::Handle, 7, "SOCKET=7"},
        LineCase{"SocketKeywordNotASocket", withSocket({}, 6), K::Stdio, -1, "SOCKET=6 is a terminal"},
        LineCase{"SocketKeywordListening", withSocket({}, 5), K::Stdio, -1, "SOCKET=5 is a socket with no connection"},
        LineCase{"SocketKeywordNoNumber", withSocket({}, -1), K::Stdio, -1, "SOCKET= names no handle"},
        LineCase{"TelnetHandleListening", comm(2, 5), K::Stdio, -1, "which is a socket with no connection"},
        LineCase{"DoorSysComZeroIsTheSysop", local(DropLocal::AtKeyboard), K::Local, -1, ""},
        LineCase{"DorinfoPortZeroIsStdio", local(DropLocal::Unproven), K::Stdio, -1, "names no port"},
        LineCase{"StdioWinsOverComZero", withStdio(local(DropLocal::AtKeyboard)), K::Stdio, -1, "STDIO"},
        LineCase{"LinePathOverDoor32Handle", withLinePath(comm(2, 4)), K::Port, -1, "the LINE= device"}),
    [](const auto& info) { return std::string(info.param.name); });
// clang-format on

// --- start-up ---------------------------------------------------------------

bool portOpen(int port) {
  std::uint16_t count = 0;
  return lowio::serialReceiveCount(port, count) == lowio::LowioResult::Ok;
}

class Door32StartUp : public testing::StartUpTest {
 protected:
  // Writes door32.sys (lower case, as Linux BBSes name it) with the given
  // comm type, handle and speed, and a configuration naming it.
  std::string configWith(const std::string& type, const std::string& handle, const std::string& speed = "0") {
    testing::writeBytes(
        dir / "door32.sys",
        door32({type, handle, speed, "Mystic BBS v1.12 A48", "3", "Jane Roe", "jroe", "20", "60", "1", "2"}, "\n"));
    return writeConfig((dir / "door32.sys").string());
  }
};

TEST_F(Door32StartUp, KindFromTheLowerCaseNameAndCallerOnTheSocket) {
  fake.lines.handles[7] = HandleKind::Socket;
  ASSERT_FALSE(open(configWith("2", "7")));
  const DoorSession& s = session();
  EXPECT_EQ(s.bbsType, "DOOR32");
  EXPECT_EQ(s.userName, "Jane Roe");
  EXPECT_EQ(s.nodeNumber, 2);
  EXPECT_EQ(s.baudRate, 38400);  // no usable speed in the file
  EXPECT_EQ(s.commPort, 1);
  EXPECT_EQ(fake.lines.devices.at(0x3F8), "<fd 7>");
  EXPECT_EQ(fake.lines.telnet.at(0x3F8), Telnet::Auto);
  EXPECT_TRUE(portOpen(1));
}

TEST_F(Door32StartUp, TelnetWithoutASocketIsStdio) {
  ASSERT_FALSE(open(configWith("2", "-1", "19200") + " DOOR32 TELNET"));
  EXPECT_EQ(session().baudRate, 19200);
  EXPECT_EQ(fake.lines.devices.at(0x3F8), "<stdio>");
  EXPECT_EQ(fake.lines.telnet.at(0x3F8), Telnet::On);
}

// STDIO wins, and the socket the BBS leaked into the door is not used.
TEST_F(Door32StartUp, StdioNeverTouchesTheHandle) {
  fake.lines.handles[4] = HandleKind::Socket;
  ASSERT_FALSE(open(configWith("2", "4") + " STDIO 4"));
  EXPECT_EQ(fake.lines.devices.at(0x3F8), "<stdio>");
}

// Comm type 0 is a remote caller on standard input and output; the socket
// it names (the caller's own, leaked to the door) is left alone.
TEST_F(Door32StartUp, CommTypeZeroIsACallerOnStdio) {
  fake.lines.handles[5] = HandleKind::Socket;
  ASSERT_FALSE(open(configWith("0", "5")));
  EXPECT_FALSE(localMode());
  EXPECT_EQ(session().commPort, 1);
  EXPECT_EQ(fake.lines.devices.at(0x3F8), "<stdio>");
  EXPECT_TRUE(portOpen(1));
}

TEST_F(Door32StartUp, SerialHandleIsThatTerminal) {
  fake.lines.handles[6] = HandleKind::Tty;
  ASSERT_FALSE(open(configWith("1", "6", "9600")));
  EXPECT_EQ(session().baudRate, 9600);
  EXPECT_EQ(fake.lines.devices.at(0x3F8), "<fd 6>");
}

// SOCKET=n works with any kind of drop file; RAW turns telnet off.
TEST_F(Door32StartUp, SocketKeywordWithDoorSys) {
  fake.lines.handles[9] = HandleKind::Socket;
  ASSERT_FALSE(open(configFor("DOOR.SYS", "door_31_lf.sys") + " SOCKET=9 RAW"));
  EXPECT_EQ(session().bbsType, "DOORSYS");
  EXPECT_FALSE(localMode());  // although line 1 says COM0:
  EXPECT_EQ(fake.lines.devices.at(0x3F8), "<fd 9>");
  EXPECT_EQ(fake.lines.telnet.at(0x3F8), Telnet::Off);
}

// Nothing is written back; closing goes on as for any kind.
TEST_F(Door32StartUp, NothingIsWrittenBack) {
  fake.lines.handles[7] = HandleKind::Socket;
  ASSERT_FALSE(open(configWith("2", "7")));
  const std::string before = dropBytes("door32.sys");
  EXPECT_TRUE(endsProgram([] { closeDoor(); }));
  EXPECT_EQ(dropBytes("door32.sys"), before);
}

// WWIV's files in its instance's temp directory: the caller gets the
// minutes, and the log says how they were found.
TEST_F(Door32StartUp, WwivSecondsBecomeMinutes) {
  testing::writeBytes(
      dir / "door32.sys",
      door32({"0", "4", "38400", "WWIV 5.9.0.3692", "1", "Jane Roe", "jroe", "30", "5880", "1", "1"}, "\n"));
  testing::writeBytes(dir / "door.sys", wwivDoorSys("5880", "98"));
  ASSERT_FALSE(open(writeConfig((dir / "door32.sys").string())));
  EXPECT_EQ(minutesLeft(), 98);
  EXPECT_NE(syslogged().find("from WWIV 5.9.0.3692 read: Jane Roe, 98 minutes"), std::string::npos) << syslogged();
  EXPECT_NE(syslogged().find("5880 s = 98 minutes; the door.sys beside it agrees"), std::string::npos) << syslogged();
}

TEST_F(Door32StartUp, ShortFileStopsStartUp) {
  testing::writeBytes(dir / "DOOR32.SYS", "2\n7\n");
  EXPECT_TRUE(open(writeConfig((dir / "DOOR32.SYS").string())));
  EXPECT_NE(screenText().find("ends before line 3"), std::string::npos) << screenText();
}

// What main() asks before the sysop's console exists: only a proven local
// log-on puts the sysop's keys on the terminal the door was started on.
TEST_F(Door32StartUp, OnlyALocalLogOnGetsTheTerminal) {
  fake.lines.handles[7] = HandleKind::Socket;
  const std::string socketCfg = configWith("2", "7");
  EXPECT_FALSE(sysopAtTheTerminal(parseCommandLine(socketCfg)));
  EXPECT_TRUE(sysopAtTheTerminal(parseCommandLine(socketCfg + " LOCAL")));
  EXPECT_FALSE(sysopAtTheTerminal(parseCommandLine(configWith("2", "-1"))));
  EXPECT_FALSE(sysopAtTheTerminal(parseCommandLine(configWith("0", "-1"))));
  EXPECT_FALSE(sysopAtTheTerminal(parseCommandLine(configWith("0", "5"))));
  const std::string doorSys = configFor("DOOR.SYS", "door_31_lf.sys");  // COM0:
  EXPECT_TRUE(sysopAtTheTerminal(parseCommandLine(doorSys)));
  EXPECT_FALSE(sysopAtTheTerminal(parseCommandLine(doorSys + " stdio")));
  EXPECT_FALSE(sysopAtTheTerminal(parseCommandLine(doorSys + " SOCKET=7")));
  EXPECT_FALSE(sysopAtTheTerminal(parseCommandLine(doorSys + " SOCKET=-1")));
  EXPECT_FALSE(sysopAtTheTerminal(parseCommandLine("/nonexistent.cfg")));
}

}  // namespace
}  // namespace door
