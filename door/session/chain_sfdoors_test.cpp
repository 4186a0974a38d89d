// CHAIN.TXT and SFDOORS.DAT as each BBS package writes them, read into the
// session; then the whole start-up and close with the fake platform: where
// the caller ends up, what is logged, what is left on disk.
#include <gtest/gtest.h>

#include <map>

#include "door/session/caller_line.h"
#include "door/session/drop_formats.h"
#include "door/session/startup_test_fixture.h"
#include "door/terminal/status.h"
#include "lowio/serial/serial.h"

namespace door {
namespace {

using Lines = std::vector<std::string>;
using Changes = std::map<int, std::string>;  // 1-based line -> text

// `lines` joined with `end`; line `crlfAt` (1-based, 0: none) ends in CR LF
// whatever `end` is, as WWIV on Linux writes its line 20.
std::string fileOf(const Lines& lines, const std::string& end, int crlfAt = 0) {
  std::string text;
  for (std::size_t i = 0; i < lines.size(); ++i) text += lines[i] + (static_cast<int>(i) + 1 == crlfAt ? "\r\n" : end);
  return text;
}

Lines changed(Lines lines, const Changes& changes) {
  for (const auto& [line, text] : changes) {
    if (lines.size() < static_cast<std::size_t>(line)) lines.resize(static_cast<std::size_t>(line));
    lines[static_cast<std::size_t>(line - 1)] = text;
  }
  return lines;
}

// Synchronet 3.22's CHAIN.TXT for Ruth Baker (alias Ruth), 2712 seconds
// left, ANSI: both names upper-cased, a 64-bit credit count on line 7, the
// logon time and seconds on so far on lines 24-25.
Lines synchronetChain() {
  return {"7",
          "RUTH",
          "RUTH BAKER",
          "",
          "41",
          "F",
          "18446744073709551615",
          "08/20/26",
          "80",
          "24",
          "50",
          "0",
          "0",
          "1",
          "1",
          "2712",
          "/sbbs/node3/",
          "/sbbs/data/",
          "node.log",
          "38400",
          "1",
          "Test BBS",
          "Sam Sysop",
          "76050",
          "450",
          "100",
          "3",
          "200",
          "5",
          "8N1"};
}

// WWIV 5's chain.txt: 37 lines, padded numbers, "Never." for a first call,
// the handle upper case, the WWIVnet number (not the node) on line 32.
Lines wwivChain() {
  return changed(synchronetChain(), {{3, "Ruth Baker"},
                                     {7, "      0.00"},
                                     {8, "Never."},
                                     {10, "25"},
                                     {16, "    2700.00"},
                                     {17, "/home/wwiv/gfiles"},
                                     {18, "/home/wwiv/data"},
                                     {19, "inst-003.log"},
                                     {31, "38400"},
                                     {32, "1234"},
                                     {33, "N"},
                                     {34, "N"},
                                     {35, "N"},
                                     {36, "0"},
                                     {37, "0"}});
}

// Mystic 1.10: the handle as typed, minutes x 60, no seconds on so far.
Lines mysticChain() {
  return changed(synchronetChain(),
                 {{2, "Ruth"}, {3, "Ruth Baker"}, {7, "0"}, {16, "2700"}, {19, "SYSOP.3"}, {25, "0"}});
}

// icy_board: 32 lines, CR LF, an empty alias, a log name with a trailing
// blank, its session limit (52 minutes) as the seconds, its 0-based node
// on line 32.
Lines icyChain() {
  return changed(synchronetChain(), {{2, ""},
                                     {3, "Ruth Baker"},
                                     {6, ""},
                                     {7, "0"},
                                     {16, "3120"},
                                     {17, "C:\\WWIV\\GFILES\\"},
                                     {18, "C:\\WWIV\\DATA\\"},
                                     {19, "890519.LOG "},
                                     {20, "57600"},
                                     {31, "57600"},
                                     {32, "2"}});
}

// Talisman (32 lines) and Envy (30): constants for most lines.
Lines talismanChain() {
  return changed(synchronetChain(), {{2, "ruth"},
                                     {3, "UNKNOWN"},
                                     {4, "NONE"},
                                     {5, "21"},
                                     {6, "M"},
                                     {7, "0"},
                                     {8, "01/01/71"},
                                     {11, "0"},
                                     {19, "NOLOG"},
                                     {20, "115200"},
                                     {24, "0"},
                                     {25, "0"},
                                     {31, "115200"},
                                     {32, "0"}});
}
Lines envyChain() { return changed(talismanChain(), {{16, "2700"}, {20, "9600"}}); }

// Synchronet's SFDOORS.DAT: the name's case kept, the password in clear on
// line 3, an unlimited files-per-day of 4294967295 on line 25.
Lines synchronetSfdoors() {
  return {
      "7", "Ruth", "SWORDFISH",  "Ruth",  "38400",    "1",     "45",    "76500", "/sbbs/node3/", "TRUE",           "50",
      "3", "5",    "240",        "76050", "0",        "FALSE", "FALSE", "FALSE", "38400",        "FALSE",          "0",
      "0", "3",    "4294967295", "0",     "10240000", "0",     "100",   "200",   "217-555-0142", "Springfield, IL"};
}

// icy_board's SFDOORS.DAT: 39 lines, "FALS" and the bytes C8 A8 on lines
// 17-18, TRUE on line 19 for a local session.
Lines icySfdoors(bool local) {
  return changed(synchronetSfdoors(), {{2, "Ruth Baker"},
                                       {3, "SECRET"},
                                       {5, "57600"},
                                       {7, "52"},
                                       {9, "C:\\SFBBS\\"},
                                       {17, "FALS\xC8\xA8"},
                                       {18, "FALS\xC8\xA8"},
                                       {19, local ? "TRUE" : "FALSE"},
                                       {20, "57600"},
                                       {25, "32768"},
                                       {27, "1000000"},
                                       {33, "3600"},
                                       {34, "FALSE"},
                                       {35, "FALSE"},
                                       {36, "32767"},
                                       {37, "1"},
                                       {38, "1000"},
                                       {39, "00-00-80"}});
}

enum class Format { Chain, Sfdoors };

DropFileResult parse(Format f, std::string_view bytes, DoorSession& s) {
  return f == Format::Chain ? parseChainTxt(bytes, s) : parseSfdoorsDat(bytes, s);
}

struct SampleCase {
  const char* name;
  Format format;
  std::string bytes;
  const char* userName;
  const char* firstName;
  float minutes;
  float graphics;
  bool local;
  float node;
  std::int32_t speed;
};

void PrintTo(const SampleCase& c, std::ostream* os) { *os << c.name; }

class AsBbsesWriteThem : public ::testing::TestWithParam<SampleCase> {};

TEST_P(AsBbsesWriteThem, CallerTimeGraphicsLocalAndNode) {
  const SampleCase& c = GetParam();
  DoorSession s;
  const DropFileResult r = parse(c.format, c.bytes, s);
  ASSERT_EQ(r.missingLine, 0);
  EXPECT_FALSE(r.binary);
  EXPECT_TRUE(r.noPort);
  EXPECT_EQ(s.userName, c.userName);
  EXPECT_EQ(s.firstName, c.firstName);
  EXPECT_FLOAT_EQ(r.minutes, c.minutes);
  EXPECT_EQ(s.graphicsMode, c.graphics);
  EXPECT_EQ(s.baudRate == 1, c.local);
  EXPECT_EQ(s.commPort, c.local ? 0 : 1);
  EXPECT_EQ(s.nodeNumber, c.node);
  EXPECT_EQ(r.speed, c.speed);
  EXPECT_EQ(s.password, "");  // SFDOORS.DAT's line 3 is never taken
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Samples, AsBbsesWriteThem,
    ::testing::Values(
        SampleCase{"Synchronet322Chain", Format::Chain, fileOf(synchronetChain(), "\n"), "RUTH", "RUTH", 2712.0f / 60, 1, false, 1, 38400},
        SampleCase{"Synchronet321Chain", Format::Chain, fileOf(changed(synchronetChain(), {{7, "10240000"}, {24, "0"}, {25, "0"}}), "\n"),
                   "RUTH", "RUTH", 2712.0f / 60, 1, false, 1, 38400},
        // A DOS program under Synchronet gets CR LF.
        SampleCase{"SynchronetChainForDos", Format::Chain, fileOf(synchronetChain(), "\r\n"), "RUTH", "RUTH", 2712.0f / 60, 1, false, 1, 38400},
        SampleCase{"Wwiv5LinuxChain", Format::Chain, fileOf(wwivChain(), "\n", 20), "RUTH", "RUTH", 45, 1, false, 1, 38400},
        SampleCase{"Wwiv5LocalChain", Format::Chain, fileOf(changed(wwivChain(), {{15, "0"}, {20, "KB"}}), "\n", 20),
                   "RUTH", "RUTH", 45, 1, true, 1, 0},
        // WWIV before August 2016: %10.2f.
        SampleCase{"WwivOldSecondsFormat", Format::Chain, fileOf(changed(wwivChain(), {{16, "   2700.00"}}), "\n", 20),
                   "RUTH", "RUTH", 45, 1, false, 1, 38400},
        SampleCase{"MysticLocalChain", Format::Chain, fileOf(changed(mysticChain(), {{15, "0"}, {20, "KB"}}), "\n"),
                   "Ruth", "Ruth", 45, 1, true, 1, 0},
        // Line 20 KB alone marks a local log-on.
        SampleCase{"KbAloneIsLocal", Format::Chain, fileOf(changed(mysticChain(), {{20, "KB"}}), "\n"), "Ruth", "Ruth", 45, 1, true, 1, 0},
        SampleCase{"MysticDosChain", Format::Chain, fileOf(mysticChain(), "\r\n"), "Ruth", "Ruth", 45, 1, false, 1, 38400},
        SampleCase{"IcyBoardChain", Format::Chain, fileOf(icyChain(), "\r\n"), "Ruth Baker", "Ruth", 52, 1, false, 1, 57600},
        SampleCase{"IcyBoardLocalCttyChain", Format::Chain, fileOf(changed(icyChain(), {{14, "0"}, {15, "0"}}), "\r\n"),
                   "Ruth Baker", "Ruth", 52, 0, true, 1, 57600},
        SampleCase{"TalismanChain", Format::Chain, fileOf(talismanChain(), "\r\n"), "ruth", "ruth", 2712.0f / 60, 1, false, 1, 115200},
        SampleCase{"EnvyChain", Format::Chain, fileOf(envyChain(), "\r\n"), "ruth", "ruth", 45, 1, false, 1, 9600},
        // ANSI only for exactly 1; a blank name line falls back to line 3.
        SampleCase{"AnsiOnlyForOne", Format::Chain, fileOf(changed(synchronetChain(), {{2, "   "}, {14, "2"}}), "\n"),
                   "RUTH BAKER", "RUTH", 2712.0f / 60, 0, false, 1, 38400},
        SampleCase{"SynchronetSfdoors", Format::Sfdoors, fileOf(synchronetSfdoors(), "\n"), "Ruth", "Ruth", 45, 1, false, 3, 38400},
        SampleCase{"SynchronetSfdoorsRealName", Format::Sfdoors,
                   fileOf(changed(synchronetSfdoors(), {{2, "Ruth Baker"}}), "\r\n"), "Ruth Baker", "Ruth", 45, 1, false, 3, 38400},
        // Spitfire's own local mark.
        SampleCase{"SpeedZeroIsLocal", Format::Sfdoors, fileOf(changed(synchronetSfdoors(), {{5, "0"}}), "\n"), "Ruth", "Ruth", 45, 1, true, 3, 0},
        // TRUE on line 19 means software flow control in a 32-line file.
        SampleCase{"FlowControlIsNotLocal", Format::Sfdoors, fileOf(changed(synchronetSfdoors(), {{19, "TRUE"}}), "\n"),
                   "Ruth", "Ruth", 45, 1, false, 3, 38400},
        SampleCase{"IcyBoardSfdoors", Format::Sfdoors, fileOf(icySfdoors(false), "\r\n"), "Ruth Baker", "Ruth", 52, 1, false, 3, 57600},
        SampleCase{"IcyBoardLocalSfdoors", Format::Sfdoors, fileOf(icySfdoors(true), "\r\n"), "Ruth Baker", "Ruth", 52, 1, true, 3, 57600},
        SampleCase{"SfdoorsAnsiOnlyForTrue", Format::Sfdoors, fileOf(changed(synchronetSfdoors(), {{10, "true"}}), "\n"),
                   "Ruth", "Ruth", 45, 0, false, 3, 38400}),
    [](const auto& info) { return std::string(info.param.name); });
// clang-format on

// Numbers out of any range and junk: clamped or ignored, never a failed read.
TEST(ChainSfdoorsParse, HugeAndJunkNumbers) {
  struct Case {
    Format format;
    Changes changes;
    float minutes;
  };
  for (const Case& c :
       {Case{Format::Chain, {{16, "99999999999999999999999"}, {7, "-99999999999999999999"}}, kMaxGrantedMinutes},
        Case{Format::Chain, {{16, "-120"}}, 0}, Case{Format::Chain, {{16, "abc"}, {1, "x"}, {11, "99999999"}}, 0},
        Case{Format::Chain, {{16, "90.99"}}, 1.5},  // whole seconds only
        Case{Format::Sfdoors, {{7, "1e9"}, {24, "4294967295"}, {25, "18446744073709551616"}}, 1},
        Case{Format::Sfdoors, {{7, "99999999999"}}, kMaxGrantedMinutes}}) {
    const Lines base = c.format == Format::Chain ? synchronetChain() : synchronetSfdoors();
    DoorSession s;
    const DropFileResult r = parse(c.format, fileOf(changed(base, c.changes), "\n"), s);
    EXPECT_EQ(r.missingLine, 0);
    EXPECT_FLOAT_EQ(r.minutes, c.minutes) << c.changes.begin()->second;
    EXPECT_GE(s.securityLevel, 0);
  }
}

TEST(ChainSfdoorsParse, ShortEmptyAndBinaryFiles) {
  DoorSession s;
  const Lines chain = synchronetChain();
  EXPECT_EQ(parseChainTxt(fileOf(Lines(chain.begin(), chain.end() - 1), "\n"), s).missingLine, 30);
  EXPECT_EQ(parseChainTxt("", s).missingLine, 1);
  const Lines sf = synchronetSfdoors();
  EXPECT_EQ(parseSfdoorsDat(fileOf(Lines(sf.begin(), sf.end() - 1), "\r\n"), s).missingLine, 32);
  // A Ctrl-Z ends a DOS text file.
  EXPECT_EQ(parseSfdoorsDat(fileOf(sf, "\n").insert(0, "\x1a"), s).missingLine, 1);
  std::string binary =
      "\x7f"
      "ELF\x02\x01\x01";
  binary += std::string(3, '\0');
  for (int i = 0; i < 40; ++i) binary += "\n\x01\x02";
  EXPECT_TRUE(parseChainTxt(binary, s).binary);
  EXPECT_TRUE(parseSfdoorsDat(binary, s).binary);
}

// --- start-up and close ------------------------------------------------------

using HandleKind = lowio::hw::SerialLines::HandleKind;

bool portOpen(int port) {
  std::uint16_t count = 0;
  return lowio::serialReceiveCount(port, count) == lowio::LowioResult::Ok;
}

class ChainSfdoorsStartUp : public testing::StartUpTest {
 protected:
  ChainSfdoorsStartUp() { resetDoorState(); }  // no caller yet, as at a real start

  // The drop file under `name` in the scratch directory, and a
  // configuration naming it whose line 5 puts the log there too.
  std::string configWith(const std::string& name, const std::string& bytes) {
    testing::writeBytes(dir / name, bytes);
    return configNaming((dir / name).string());
  }
  std::string configNaming(const std::string& dropPath) {
    testing::writeBytes(dir / "door.cfg", dropPath + "\nTHE BOARD\nSAM\nSYSOP\n" + dir.path().string() + "/\n6\n7\n");
    return (dir / "door.cfg").string();
  }
  std::string logFile() { return testing::readBytes(dir / "bakorna.log"); }
  bool logged(const std::string& text) { return logFile().find(text) != std::string::npos; }
};

// A remote caller's file and no line keyword: the caller is on standard
// input and output, never on the serial device the constant COM1 maps to.
TEST_F(ChainSfdoorsStartUp, RemoteChainIsACallerOnStdio) {
  const std::string path = (dir / "CHAIN.TXT").string();
  ASSERT_FALSE(open(configWith("CHAIN.TXT", fileOf(synchronetChain(), "\n"))));
  const DoorSession& s = session();
  EXPECT_EQ(s.bbsType, "CHAIN");
  EXPECT_FALSE(localMode());
  EXPECT_EQ(s.nodeNumber, 1);
  EXPECT_EQ(s.baudRate, 38400);
  EXPECT_EQ(minutesLeft(), 46);  // 2712 s: 45 minutes and the one under way
  EXPECT_EQ(fake.lines.devices.at(0x3F8), "<stdio>");
  EXPECT_TRUE(portOpen(1));
  EXPECT_TRUE(logged("node 1 \"RUTH\" Drop file CHAIN.TXT ( " + path + " ) read: RUTH, 45 minutes, 38400 bps\n"))
      << logFile();
  EXPECT_TRUE(logged("Caller's line: standard input and output (the drop file's port line names no port), telnet off"))
      << logFile();
}

// A file that says local (WWIV's or Mystic's local log-on, icy_board's
// local session) proves no sysop at the keyboard: the caller is played on
// standard input and output, and the terminal gives no sysop keys.
TEST_F(ChainSfdoorsStartUp, LocalFilesAreCallersOnStdio) {
  struct Case {
    const char* name;
    std::string bytes;
  };
  for (const Case& c : {Case{"chain.txt", fileOf(changed(mysticChain(), {{15, "0"}, {20, "KB"}}), "\n")},
                        Case{"SFDOORS.DAT", fileOf(icySfdoors(true), "\r\n")}}) {
    resetDoorState();
    lowio::serialResetAll();
    std::filesystem::remove(dir / "bakorna.log");
    const std::string cfg = configWith(c.name, c.bytes);
    EXPECT_FALSE(sysopAtTheTerminal(parseCommandLine(cfg))) << c.name;
    ASSERT_FALSE(open(cfg)) << c.name;
    EXPECT_FALSE(localMode()) << c.name;
    EXPECT_TRUE(session().stdioCaller) << c.name;
    EXPECT_EQ(session().commPort, 1) << c.name;
    EXPECT_EQ(fake.lines.devices.at(0x3F8), "<stdio>") << c.name;
    EXPECT_TRUE(portOpen(1)) << c.name;
    EXPECT_TRUE(logged("standard input and output (the drop file says local, which proves no sysop at the keyboard)"))
        << logFile();
  }
}

// The command line decides the line: LINE= (even for a file that says
// local), SOCKET=.
TEST_F(ChainSfdoorsStartUp, LineAndSocketKeywords) {
  ASSERT_FALSE(open(configWith("CHAIN.TXT", fileOf(changed(wwivChain(), {{15, "0"}, {20, "KB"}}), "\n", 20)) +
                    " LINE=/dev/ttyUSB0"));
  EXPECT_FALSE(localMode());
  EXPECT_EQ(session().baudRate, 38400);
  EXPECT_EQ(fake.lines.devices.at(0x3F8), "/dev/ttyUSB0");
  EXPECT_TRUE(portOpen(1));
  EXPECT_TRUE(logged("Caller's line: COM1 on /dev/ttyUSB0, telnet off")) << logFile();

  resetDoorState();
  lowio::serialResetAll();
  fake.lines.handles[7] = HandleKind::Socket;
  ASSERT_FALSE(open(configWith("SFDOORS.DAT", fileOf(synchronetSfdoors(), "\n")) + " SOCKET=7"));
  EXPECT_EQ(session().nodeNumber, 3);
  EXPECT_EQ(fake.lines.devices.at(0x3F8), "<fd 7>");
}

// One BBS hands an SFDOORS.DAT door the path of an XTRN.DAT it never
// writes: the SFDOORS.DAT beside it is read, whatever its case.
TEST_F(ChainSfdoorsStartUp, XtrnDatFindsTheSfdoorsDatBesideIt) {
  const std::string xtrn = (dir / "XTRN.DAT").string();
  testing::writeBytes(dir / "sfdoors.dat", fileOf(synchronetSfdoors(), "\n"));
  ASSERT_FALSE(open(configNaming((dir / "nodir" / "DOOR.SYS").string()) + " SFDOORS DROP=" + xtrn));
  EXPECT_EQ(session().userName, "Ruth");
  EXPECT_EQ(session().dropFilePath, (dir / "sfdoors.dat").string());
  EXPECT_TRUE(logged("No ( " + xtrn + " ): the door reads the SFDOORS.DAT beside it ( " +
                     (dir / "sfdoors.dat").string() + " )"))
      << logFile();

  // Nothing beside it: the usual message names the path given.
  resetDoorState();
  std::filesystem::remove(dir / "sfdoors.dat");
  EXPECT_TRUE(open(configNaming(xtrn) + " SFDOORS"));
  EXPECT_NE(screenText().find("Could not find ( " + xtrn + " )!"), std::string::npos) << screenText();
}

// The caller's password in SFDOORS.DAT reaches neither the session, the
// log, nor the screen, from start-up to close; nothing is written back
// and the close reports no problem.
TEST_F(ChainSfdoorsStartUp, PasswordNeverShownAndNothingWrittenBack) {
  for (const char* name : {"SFDOORS.DAT", "chain.txt"}) {
    resetDoorState();
    lowio::serialResetAll();
    const std::string bytes =
        std::string(name) == "chain.txt" ? fileOf(wwivChain(), "\n", 20) : fileOf(synchronetSfdoors(), "\n");
    ASSERT_FALSE(open(configWith(name, bytes) + " STDIO")) << name;
    EXPECT_EQ(session().password, "");
    EXPECT_TRUE(endsProgram([] { closeDoor(); }));
    EXPECT_EQ(testing::readBytes(dir / name), bytes) << name;
    EXPECT_EQ(screenText().find("Could not"), std::string::npos) << screenText();
    EXPECT_TRUE(logged(upperCase(name) + " is not written back: no BBS reads it after the door")) << logFile();
  }
  EXPECT_EQ(logFile().find("SWORDFISH"), std::string::npos) << logFile();
  EXPECT_EQ(screenText().find("SWORDFISH"), std::string::npos);
}

// Bad files stop start-up with the usual message, shown and logged; huge
// numbers do not.
TEST_F(ChainSfdoorsStartUp, BadFiles) {
  struct Case {
    const char* name;
    std::string bytes;
    const char* message;  // "" when the door starts
  };
  const Lines chain = synchronetChain();
  for (const Case& c :
       {Case{"CHAIN.TXT", fileOf(Lines(chain.begin(), chain.begin() + 29), "\n"), "ends before line 30!"},
        Case{"CHAIN.TXT", "", "ends before line 1!"}, Case{"SFDOORS.DAT", "7\r\nRuth\r\n", "ends before line 3!"},
        Case{"SFDOORS.DAT", std::string("\0\0\0\n", 4) + fileOf(synchronetSfdoors(), "\n"), "is not a text file!"},
        Case{"CHAIN.TXT", fileOf(changed(chain, {{16, std::string(400, '9')}, {20, "99999999999999"}}), "\n"), ""},
        Case{"SFDOORS.DAT", fileOf(changed(synchronetSfdoors(), {{7, "1e99"}, {24, std::string(60, '9')}}), "\n"),
             ""}}) {
    resetDoorState();
    lowio::serialResetAll();
    const std::string path = (dir / c.name).string();
    const bool ended = open(configWith(c.name, c.bytes));
    if (*c.message == '\0') {
      EXPECT_FALSE(ended) << screenText();
      EXPECT_GE(minutesLeft(), 0);
      EXPECT_EQ(session().baudRate, 38400);
      continue;
    }
    EXPECT_TRUE(ended) << c.message;
    const std::string message = "Drop file ( " + path + " ) " + c.message;
    EXPECT_NE(screenText().find(message), std::string::npos) << screenText();
    EXPECT_TRUE(logFile().ends_with(message + "\n")) << logFile();
  }
}

}  // namespace
}  // namespace door
