// openDoor end to end on the fake machine: command line and configuration
// failures, the kind of BBS, the local log-on, the drop-file readers with
// the port opening, and the Linux line routing (STDIO, LINE=).
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "door/core/door_session.h"
#include "door/core/program_end.h"
#include "door/session/closing.h"
#include "door/session/comm_port.h"
#include "door/session/startup_test_fixture.h"
#include "lowio/serial/serial.h"

namespace door {
namespace {

using testing::StartUpTest;

// The driver answers Ok only for an open port; the count itself is of no interest.
bool portOpen(int port) {
  std::uint16_t count = 0;
  return lowio::serialReceiveCount(port, count) == lowio::LowioResult::Ok;
}

class OpenDoorTest : public StartUpTest {};

// open gives true when openDoor ended the program and false when start-up ran through. The three
// example lines share one colour tag because the fake console notes a colour only where it
// changes.
TEST_F(OpenDoorTest, UsageMessages) {
  const std::string examples =
      "<c:14>Example: DOOR DOORCONF.CFG        (for local or remote use)\r\n"
      "         DOOR DOORCONF.CFG LOCAL  (for local mode use)\r\n"
      "         DOOR --help              (every keyword and option)\r\n";
  // A blank tail leaves the configuration name empty.
  EXPECT_TRUE(open("   "));
  EXPECT_EQ(fake.console.output, "<c:12>No configuration file given!\r\n" + examples);
  // The first word is taken as the configuration file, so LOCAL in that place is refused in either
  // case, even with a real name after it.
  for (const char* tail : {"LOCAL", "local door.cfg"}) {
    fake.console.output.clear();
    EXPECT_TRUE(open(tail));
    EXPECT_EQ(fake.console.output, "<c:12>Must still include a configuration file for local mode use!\r\n" + examples)
        << tail;
  }
  fake.console.output.clear();
  // A missing file gets its one message without the examples, since checkConfigName ends the
  // program itself instead of going through usage.
  EXPECT_TRUE(open("nothere.cfg LOCAL"));
  EXPECT_EQ(fake.console.output, "<c:12>Configuration file ( nothere.cfg ) not found!\r\n");
}

TEST_F(OpenDoorTest, UnusableConfigurationFilesAreRefused) {
  struct Case {
    const char* file;
    const char* problem;
  };
  // Light red, as every start-up failure.
  EXPECT_TRUE(open((testing::dataDir() / "config" / "empty.cfg").string()));
  EXPECT_TRUE(fake.console.output.starts_with("<c:12>Configuration file ( "));
  for (const Case c : {Case{"empty.cfg", "is empty!"}, Case{"short.cfg", "has only 3 of its 4 lines!"},
                       Case{"ctrlz.cfg", "has only 2 of its 4 lines!"}, Case{"binary.cfg", "is not a text file!"},
                       Case{"longline.cfg", "has a line 2 that is too long!"}}) {
    // Output gathers over the calls, so it is emptied before the next file is tried.
    fake.console.output.clear();
    const std::string name = (testing::dataDir() / "config" / c.file).string();
    EXPECT_TRUE(open(name + " LOCAL")) << c.file;
    // Matching the end leaves out the colour tag, which need not appear again while the colour
    // stays light red.
    EXPECT_TRUE(fake.console.output.ends_with("Configuration file ( " + name + " ) " + c.problem + "\r\n"))
        << fake.console.output;
  }
  // A directory passes the existence check, so the refusal comes from opening the configuration
  // file and not from checkConfigName.
  EXPECT_TRUE(open(dir.path().string()));
  EXPECT_TRUE(fake.console.output.ends_with("( " + dir.path().string() + " ) is not a regular file!\r\n"));
  const std::string unreadable = (dir / "secret.cfg").string();
  testing::writeBytes(unreadable, "x\n");
  std::filesystem::permissions(unreadable, std::filesystem::perms::none);
  if (::access(unreadable.c_str(), R_OK) != 0) {  // not when the tests run as root
    EXPECT_TRUE(open(unreadable));
    EXPECT_TRUE(fake.console.output.ends_with("( " + unreadable + " ) could not be read!\r\n"));
    // The system's reason, in parentheses, goes to the log only; the console line above ends
    // without it.
    EXPECT_TRUE(syslogged().ends_with("could not be read! (Permission denied)\n")) << syslogged();
  }
}

struct KindCase {
  const char* dropName;
  const char* keywords;
  const char* kind;
};

class KindOfBbs : public StartUpTest, public ::testing::WithParamInterface<KindCase> {};

// The drop file does not exist, so the reader stops right after the kind
// is decided.
TEST_P(KindOfBbs, FromNameAndKeywords) {
  const KindCase& c = GetParam();
  const std::string cfg = writeConfig((dir / c.dropName).string());
  // Two empty answers for the LOCAL cases, whose log-on asks for a name and for ANSI; the other
  // cases leave them unread.
  fake.console.lines = {"", ""};
  // The result is not checked because it differs by case: a LOCAL start succeeds without a drop
  // file, while the others end on the missing one. bbsType is set before the reader runs, so it
  // can be checked either way.
  open(cfg + " " + c.keywords);
  EXPECT_EQ(session().bbsType, c.kind);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Table, KindOfBbs,
                         ::testing::Values(KindCase{"PCBOARD.SYS", "", "PCB14"}, KindCase{"DOOR.SYS", "", "DOORSYS"},
                                           KindCase{"door.sys", "", "DOORSYS"},
                                           KindCase{"Door32.Sys", "", "DOOR32"},
                                           KindCase{"DOOR.SYS", "door32 5", "DOOR32"},
                                           KindCase{"CALLINFO.BBS", "", "WILDCAT"},
                                           KindCase{"callinfo.bbs", "", "WILDCAT"},
                                           KindCase{"DORINFO1.DEF", "", "RBBS"},
                                           KindCase{"dorinfo1.def", "", "RBBS"},
                                           KindCase{"DORINFOa.DEF", "", "RBBS"},
                                           KindCase{"pcboard.sys", "", "PCB14"},
                                           KindCase{"Dorinfo/door.sys", "", "DOORSYS"},
                                           KindCase{"DOOR.SYS", "rbbs", "RBBS"},
                                           KindCase{"PCBOARD.SYS", "LOCAL PCB121", "PCB121"},
                                           KindCase{"DOOR.SYS", "LINE=/dev/ttyLOCAL", "DOORSYS"},
                                           KindCase{"DOOR.SYS", "local", "LOCAL"},
                                           KindCase{"CHAIN.TXT", "", "CHAIN"},
                                           KindCase{"chain.txt", "", "CHAIN"},
                                           KindCase{"SFDOORS.DAT", "", "SFDOORS"},
                                           KindCase{"SfDoors.Dat", "", "SFDOORS"},
                                           KindCase{"XTRN.DAT", "SFDOORS", "SFDOORS"},
                                           KindCase{"XTRN.DAT", "", "PCB14"},
                                           KindCase{"chain.txt", "DOORSYS", "DOORSYS"},
                                           KindCase{"DOOR.SYS", "chain", "CHAIN"}));
// clang-format on

// DROP= takes the place of configuration line 1 for every kind: the name
// given there decides the kind unless a keyword does, and line 1 (here a
// PCBOARD.SYS in a directory that does not exist) is never looked at.
struct DropCase {
  const char* dropName;
  const char* keywords;
  const char* kind;
};

class DropKeyword : public StartUpTest, public ::testing::WithParamInterface<DropCase> {};

TEST_P(DropKeyword, OverridesLineOne) {
  const DropCase& c = GetParam();
  const std::string cfg = writeConfig((dir / "nodir" / "PCBOARD.SYS").string());
  const std::string drop = (dir / "node2" / c.dropName).string();
  fake.console.lines = {"", ""};
  open(cfg + " DROP=" + drop + " " + c.keywords);
  EXPECT_EQ(session().bbsType, c.kind);
  if (std::string(c.kind) != "LOCAL") {
    // The path has to come back with its case kept, "node2" included, although keywords are
    // matched without regard to case.
    EXPECT_EQ(session().dropFilePath, drop);
  }
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(EveryKind, DropKeyword,
                         ::testing::Values(DropCase{"DOOR.SYS", "", "DOORSYS"},
                                           DropCase{"DOOR.SYS", "STDIO DOORSYS", "DOORSYS"},
                                           DropCase{"CALLINFO.BBS", "", "WILDCAT"},
                                           DropCase{"DORINFO2.DEF", "", "RBBS"},
                                           DropCase{"PCBOARD.SYS", "", "PCB14"},
                                           DropCase{"PCBOARD.SYS", "PCB121", "PCB121"},
                                           DropCase{"PCBOARD.SYS", "PCB122", "PCB122"},
                                           DropCase{"DOOR.SYS", "WILDCAT", "WILDCAT"},
                                           DropCase{"DOOR.SYS", "LOCAL", "LOCAL"}));
// clang-format on

TEST_F(OpenDoorTest, DropKeywordReadsThatNodesFile) {
  testing::writeBytes(dir / "DOOR.SYS", testing::dropFixture("door_31_lf.sys"));
  const std::string cfg = writeConfig((dir / "nodir" / "DOOR.SYS").string());
  ASSERT_FALSE(open(cfg + " DOORSYS DROP=" + (dir / "DOOR.SYS").string()));
  EXPECT_EQ(session().userName, "CHER");
  // Given but empty: configuration line 1 stays, here a file that is missing.
  resetDoorState();
  EXPECT_TRUE(open(cfg + " DOORSYS DROP="));
  EXPECT_EQ(session().dropFilePath, (dir / "nodir" / "DOOR.SYS").string());
}

// Covers the whole of localLogon. Its values are fixed except for the two answers, the sysop's
// name from the configuration file and the clock.
TEST_F(OpenDoorTest, LocalLogonAsksTheSysop) {
  // Without SHARE, prepareSharing leaves networkMode at 0 and never sets the retry values, which
  // the last two checks confirm.
  fake.dos.share = false;
  // Answers are taken in order: the name first, then ANSI.
  fake.console.lines = {"john smith", "yes"};
  ASSERT_FALSE(open(configFor("PCBOARD.SYS", "") + " local"));
  const DoorSession& s = session();
  // The fake console adds the typed answers to its output and writes <CLS> for the clear, so the
  // order of clear, prompt and answer is checked too.
  EXPECT_EQ(fake.console.output,
            "<CLS><c:14>Please enter your full complete name? john smith\r\n"
            "<c:10>Do you want ANSI graphics (Y/N)? yes\r\n");
  EXPECT_EQ(s.userName, "JOHN SMITH");
  EXPECT_EQ(s.firstName, "JOHN");
  // Only the first letter of the answer counts, so "yes" is as good as "Y".
  EXPECT_EQ(s.graphicsMode, 1);
  EXPECT_EQ(s.baudRate, 1);
  EXPECT_EQ(s.commPort, 0);
  EXPECT_EQ(s.dataBits, 8);
  EXPECT_EQ(s.byteLimit, 999);
  EXPECT_EQ(s.sysopName, "SAM SYSOP");
  // Minutes since midnight: noon is 720, and 500 more gives 1220, which is 20:20.
  EXPECT_EQ(s.endMinute, 12 * 60 + 500);
  EXPECT_EQ(s.minutesShown, 500);
  EXPECT_EQ(s.startTime, "12:00");
  EXPECT_EQ(s.pageBell, -1);
  EXPECT_EQ(s.callerAlarm, -1);
  EXPECT_EQ(s.nodeNumber, 1);
  EXPECT_EQ(s.networkMode, 0);
  EXPECT_EQ(fake.dos.retryCalls, 0);
}

TEST_F(OpenDoorTest, EmptyLogonAnswers) {
  fake.console.lines = {"", ""};
  ASSERT_FALSE(open(configFor("PCBOARD.SYS", "") + " LOCAL"));
  EXPECT_EQ(session().userName, "");
  EXPECT_EQ(session().firstName, "");
  // An empty answer has no first letter to look at, so localLogon tests for that first and takes
  // it as no.
  EXPECT_EQ(session().graphicsMode, 0);
}

TEST_F(OpenDoorTest, DefaultsSharingAndTheConfigurationLeftAtLine5) {
  // Set before the start because setDefaults reads the clock for logonTime.
  setTime(9, 5, 0);
  fake.console.lines = {"A", "N"};
  ASSERT_FALSE(open(configFor("PCBOARD.SYS", "") + " LOCAL"));
  const DoorSession& s = session();
  EXPECT_EQ(s.dropFilePath, (dir / "PCBOARD.SYS").string());
  EXPECT_EQ(s.boardName, "THE BOARD");
  EXPECT_EQ(s.sysopFirstName, "SAM");
  EXPECT_EQ(s.sysopLastName, "SYSOP");
  // No NETWORK keyword is given here: finding SHARE installed is enough to turn the mode on and to
  // set the retries.
  EXPECT_EQ(s.networkMode, 1);
  EXPECT_EQ(fake.dos.retry.retries, 5);
  EXPECT_EQ(fake.dos.retry.delay, 2);
  EXPECT_EQ(input().allowedChars, allCharacters());
  EXPECT_EQ(input().defaultAllowedChars.size(), 255u);
  EXPECT_EQ(input().inputColor, 11);
  EXPECT_EQ(s.inactivitySeconds, 300);
  EXPECT_EQ(terminal().currentForeground, 7);
  EXPECT_EQ(s.logonTime, "09:05");
  EXPECT_EQ(s.currentWindow, 1);
  EXPECT_EQ(s.videoSegment, 0xB800);
  // The handler is installed only after the drop file, or here the local log-on, has been dealt
  // with, so finding it proves that start-up got that far.
  EXPECT_EQ(fake.exitHooks.terminateHandler, &terminateRequested);
  EXPECT_EQ(readConfigLine(), "scores/");
  EXPECT_EQ(readConfigLine(), "six");
  EXPECT_EQ(readConfigLine(), "seven");
  try {
    readConfigLine();
    ADD_FAILURE() << "no end of file";
  } catch (const DoorError& e) {
    EXPECT_EQ(e.code(), errc::PastEndOfFile);
  }
  // A successful start leaves the configuration file open for the door, so the test closes it.
  closeConfigFile();
}

TEST_F(OpenDoorTest, TrailingBlanksAfterTheDropFilePath) {
  testing::writeBytes(dir / "DOOR.SYS", testing::dropFixture("door_31_lf.sys"));
  // Without the trimming, the path would end in two blanks and not in DOOR.SYS, and the kind would
  // fall back to PCB14.
  ASSERT_FALSE(open(writeConfig((dir / "DOOR.SYS").string() + "  ")));
  EXPECT_EQ(session().bbsType, "DOORSYS");
  EXPECT_EQ(session().userName, "CHER");
}

TEST_F(OpenDoorTest, NetworkKeywordWithoutSharing) {
  fake.dos.share = false;
  ASSERT_FALSE(open(configFor("PCBOARD.SYS", "") + " LOCAL NETWORK"));
  // The keyword turns the mode on by itself, but the retry values are set only when SHARE is
  // there.
  EXPECT_EQ(session().networkMode, 1);
  EXPECT_EQ(fake.dos.retryCalls, 0);
}

TEST_F(OpenDoorTest, VideoSegment) {
  // Both equipment bits, 4 and 5, must be set for monochrome.
  fake.bios.equipment = 0x30;
  ASSERT_FALSE(open(configFor("PCBOARD.SYS", "") + " LOCAL"));
  EXPECT_EQ(session().videoSegment, 0xB000);
  resetDoorState();
  // Any version other than 0 means that a multitasker runs, and its shadow buffer then replaces
  // the segment chosen from the equipment word.
  fake.dos.multitasker = 260;
  fake.dos.shadowSegment = 0x1A00;
  ASSERT_FALSE(open(configFor("PCBOARD.SYS", "") + " LOCAL"));
  EXPECT_EQ(session().videoSegment, 0x1A00);
}

// The full remote path: the kind from the file name, the caller's data from the file, then the
// port opened with the speed and format found there.
TEST_F(OpenDoorTest, RemoteDoorSysOpensItsPort) {
  ASSERT_FALSE(open(configFor("DOOR.SYS", "door_52.sys")));
  const DoorSession& s = session();
  EXPECT_EQ(s.bbsType, "DOORSYS");
  EXPECT_EQ(s.baudRate, 19200);
  EXPECT_EQ(s.commPort, 2);
  EXPECT_TRUE(portOpen(2));
  EXPECT_EQ(com2.lcr, 0x1A);  // 7 data bits, even parity, 1 stop bit
  EXPECT_EQ(com2.dll, 6);     // 115200 / 19200
  // Noon is minute 720, and the 12 minutes from the drop file end the call at 732.
  EXPECT_EQ(s.endMinute, 12 * 60 + 12);
  EXPECT_EQ(s.minutesShown, 12);
  EXPECT_EQ(s.startTime, "12:00");
  EXPECT_EQ(s.sysopName, "SAM SYSOP");
  EXPECT_EQ(s.nodeNumber, 3);
}

TEST_F(OpenDoorTest, CallinfoAndDorinfoHaveNodeOne) {
  ASSERT_FALSE(open(configFor("CALLINFO.BBS", "callinfo_remote.bbs")));
  EXPECT_EQ(session().nodeNumber, 1);
  EXPECT_EQ(session().baudRate, 9600);
  EXPECT_EQ(com2.lcr, 0x1A);
  resetDoorState();
  // The first start left a port open in the serial driver, so that is reset along with the door's
  // state before the second one.
  lowio::serialResetAll();
  // Port 0 in DORINFOx.DEF proves no sysop at the keyboard: the caller is
  // played on standard input and output.
  ASSERT_FALSE(open(configFor("DORINFO1.DEF", "dorinfo_local.def")));
  EXPECT_EQ(session().nodeNumber, 1);
  EXPECT_TRUE(session().stdioCaller);
  EXPECT_EQ(session().baudRate, 38400);
}

TEST_F(OpenDoorTest, PcboardSysLocalWordOpensNoPort) {
  ASSERT_FALSE(open(configFor("PCBOARD.SYS", "pcboard_14_local.sys")));
  // Speed 1 marks a local caller, the same value localLogon sets.
  EXPECT_EQ(session().baudRate, 1);
  EXPECT_EQ(session().sysopNextFlag, -1);
  EXPECT_FALSE(portOpen(1));
  // Not one register write may reach the UART of a local session.
  EXPECT_EQ(com1.writes, 0);
}

TEST_F(OpenDoorTest, DropFileProblemsStopOnTheLocalScreen) {
  const std::string missing = (dir / "DOOR.SYS").string();
  // An empty fixture name leaves the drop file unwritten, so the path is valid but nothing is
  // there.
  EXPECT_TRUE(open(configFor("DOOR.SYS", "")));
  // Looked for on the text screen and not in the console output: the windows are defined before
  // the drop file is read.
  EXPECT_NE(screenText().find("Could not find ( " + missing + " )!"), std::string::npos) << screenText();
  // Still null because readDropFile never returned; a half-filled session must not be closed and
  // written back.
  EXPECT_EQ(fake.exitHooks.terminateHandler, nullptr);
  EXPECT_TRUE(open(configFor("DOOR.SYS", "door_short.sys")));
  EXPECT_NE(screenText().find("ends before line 21!"), std::string::npos) << screenText();
  // Both failures come before the port opening, so neither UART has been touched.
  EXPECT_EQ(com1.writes + com2.writes, 0);
}

TEST_F(OpenDoorTest, MissingDirectoryCountsAsPresentThenFailsToRead) {
  // fileExists gives false only when the file is missing from a directory that exists, as the next
  // line shows. A missing directory therefore leads to "Could not read" and not to "Could not
  // find".
  EXPECT_TRUE(fileExists((dir / "nodir" / "DOOR.SYS").string()));
  EXPECT_FALSE(fileExists((dir / "DOOR.SYS").string()));
  EXPECT_TRUE(open(writeConfig((dir / "nodir" / "DOOR.SYS").string())));
  EXPECT_NE(screenText().find("Could not read ("), std::string::npos) << screenText();
}

TEST_F(OpenDoorTest, PortTokensMoveThePort) {
  // A UART at an address and IRQ that differ from those of COM2, the port this drop file names.
  FakeUart com4{fake, 0x2E8, 5};
  com4.setModemLines(FakeUart::kDcd);
  ASSERT_FALSE(open(configFor("DOOR.SYS", "door_52.sys") + " IRQ=5 ADDR=&H2E8"));
  // The same 7-bit, even-parity format as in the untouched COM2 case, now at the new address,
  // while COM2 itself gets no write.
  EXPECT_EQ(com4.lcr, 0x1A);
  EXPECT_EQ(com2.writes, 0);
  // The interrupt must be let through at the controller, or no received byte would be noticed.
  EXPECT_FALSE(fake.pic.masked(5));
  EXPECT_EQ(fake.lines.irqs[0x2E8], 5);  // the line itself is rewired to IRQ 5
}

// With IRQ=3 ADDR=&H2F8 the absent COM3 is moved onto COM2's UART, which leaves the speed as the
// only fault. 76800 has a driver code, -768, but the driver does not accept it.
struct PortFailureCase {
  const char* name;
  const char* speed;  // DOOR.SYS line 2
  const char* tokens;
  const char* message;
};

class OpenCommPortFailure : public StartUpTest, public ::testing::WithParamInterface<PortFailureCase> {};

TEST_P(OpenCommPortFailure, ShowsTheMessageAndEnds) {
  const PortFailureCase& c = GetParam();
  std::string file = testing::dropFixture("door_31_lf.sys");
  file.replace(0, 5, "COM3:");  // no UART answers at 3E8h
  file.replace(file.find("19200"), 5, c.speed);
  testing::writeBytes(dir / "DOOR.SYS", file);
  EXPECT_TRUE(open(writeConfig((dir / "DOOR.SYS").string()) + " " + c.tokens));
  EXPECT_NE(screenText().find(c.message), std::string::npos) << screenText();
  // The port is opened while the drop file is being read, so this failure too comes before the
  // handler is installed.
  EXPECT_EQ(fake.exitHooks.terminateHandler, nullptr);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Table, OpenCommPortFailure,
    ::testing::Values(PortFailureCase{"NoUart", "2400", "", "Error -9 opening comm port"},
                      PortFailureCase{"BadIrq", "2400", "IRQ=20 ADDR=&H2F8", "Not able to set new IRQ and Address"},
                      PortFailureCase{"Speed76800", "76800", "IRQ=3 ADDR=&H2F8", "Error -2 opening comm port"},
                      PortFailureCase{"SpeedZero", "0", "IRQ=3 ADDR=&H2F8", "Error -2 opening comm port"}),
    [](const auto& info) { return std::string(info.param.name); });
// clang-format on

// ---- the door log at start-up ----------------------------------------------

class StartUpLogTest : public StartUpTest {
 protected:
  StartUpLogTest() { resetDoorState(); }  // no caller yet, as at a real start
  // A configuration file whose line 5 names the scratch directory without
  // its "/" (the log goes inside it all the same).
  std::string configLoggingHere(const std::string& dropPath) {
    testing::writeBytes(dir / "door.cfg", dropPath + "\nTHE BOARD\nSAM\nSYSOP\n" + dir.path().string() + "\n6\n7\n");
    return (dir / "door.cfg").string();
  }
  std::string logFile() { return testing::readBytes(dir / "bakorna.log"); }
};

TEST_F(StartUpLogTest, MissingDropFileIsLoggedAndReported) {
  const std::string missing = (dir / "DOOR.SYS").string();
  EXPECT_TRUE(open(configLoggingHere(missing)));
  // The node and the caller's name are unknown until the drop file has been read, so the line
  // carries "-" and an empty name.
  EXPECT_EQ(logFile(), "2026-12-16 12:00:00 node - \"\" Could not find ( " + missing + " )!\n");
  // The same message is reported on the console without the time and the node.
  EXPECT_EQ(fake.console.reported, "Could not find ( " + missing + " )!\n");
}

TEST_F(StartUpLogTest, DropFileReadIsLogged) {
  testing::writeBytes(dir / "DOOR.SYS", testing::dropFixture("door_52.sys"));
  ASSERT_FALSE(open(configLoggingHere((dir / "DOOR.SYS").string())));
  // Both lines already carry node 3 and the caller's name, and the summary of the drop file comes
  // before the line about the port.
  EXPECT_EQ(logFile(), "2026-12-16 12:00:00 node 3 \"JOHN Q PUBLIC\" Drop file DOOR.SYS ( " +
                           (dir / "DOOR.SYS").string() +
                           " ) read: JOHN Q PUBLIC, 12 minutes, 19200 bps\n"
                           "2026-12-16 12:00:00 node 3 \"JOHN Q PUBLIC\" Caller's line: COM2, telnet off\n");
  EXPECT_EQ(fake.console.reported, "");
}

// BBSes add arguments of their own: noted, and the door runs.
TEST_F(StartUpLogTest, UnknownWordsOnTheCommandLineAreLogged) {
  fake.console.lines = {"X", "Y"};
  ASSERT_FALSE(open(configLoggingHere((dir / "PCBOARD.SYS").string()) + " LOCAL NODE=4 /tmp/x"));
  // LOCAL is a known keyword and is left out. The other words are logged in upper case, so /tmp/x
  // turns into /TMP/X. The leading quote is the one that closes the caller's name.
  EXPECT_NE(logFile().find("\" Unknown words on the command line ignored: NODE=4 /TMP/X\n"), std::string::npos)
      << logFile();
}

// A configuration or drop file that is a FIFO or a device is refused at
// once (never waited on, never read without end), and the refusal logged.
struct NotAFileCase {
  const char* name;
  bool config;       // the configuration file itself, else the drop file
  const char* path;  // "fifo": a FIFO made in the scratch directory
};

class NotARegularFile : public StartUpLogTest, public ::testing::WithParamInterface<NotAFileCase> {};

TEST_P(NotARegularFile, IsRefusedAndLogged) {
  const NotAFileCase& c = GetParam();
  std::string path = c.path;
  // The scratch directory is known only at run time, so the table holds a marker word that is
  // replaced by the real path here.
  if (path == "fifo") {
    path = (dir / "fifo").string();
    ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
  }
  if (c.config) {
    EXPECT_TRUE(open(path + " LOCAL"));
    const std::string message = "Configuration file ( " + path + " ) is not a regular file!";
    // The refusal stands alone, without the usage examples.
    EXPECT_EQ(fake.console.output, "<c:12>" + message + "\r\n");
    EXPECT_EQ(syslogged(), "node - \"\" " + message + "\n");  // no directory known yet
  } else {
    // Neither path ends in a known file name, so the keyword is needed to choose the DOOR.SYS
    // reader over the default PCB14.
    EXPECT_TRUE(open(configLoggingHere(path) + " DOORSYS"));
    const std::string message = "Drop file ( " + path + " ) is not a regular file!";
    EXPECT_NE(screenText().find(message), std::string::npos) << screenText();
    // The refusal must be the last entry: the start ends there.
    EXPECT_TRUE(logFile().ends_with(message + "\n")) << logFile();
  }
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Table, NotARegularFile,
                         ::testing::Values(NotAFileCase{"ConfigFifo", true, "fifo"},
                                           NotAFileCase{"ConfigDevZero", true, "/dev/zero"},
                                           NotAFileCase{"DropFifo", false, "fifo"},
                                           NotAFileCase{"DropDevZero", false, "/dev/zero"}),
                         [](const auto& info) { return std::string(info.param.name); });
// clang-format on

TEST(SpeedCodes, MapSpeedsForTheDriver) {
  // 38400 is beyond a signed 16-bit number, so such speeds are coded as minus the speed in
  // hundreds: 38400 / 100 gives -384.
  EXPECT_EQ(speedCodeFor(38400), -384);
  EXPECT_EQ(speedCodeFor(57600), -576);
  EXPECT_EQ(speedCodeFor(76800), -768);
  EXPECT_EQ(speedCodeFor(115200), -1152);
  EXPECT_EQ(speedCodeFor(2400), 2400);
  // Other speeds keep only their low 16 bits: 65836 - 65536 is 300. The speeds 76800 and 115200
  // above are also over 65536, but they get their negative codes and do not wrap.
  EXPECT_EQ(speedCodeFor(65536 + 300), 300);
  EXPECT_TRUE(driverAcceptsSpeed(-576));
  // Having a code is not enough: -768 is refused, which is what ends the 76800 start with error
  // -2.
  EXPECT_FALSE(driverAcceptsSpeed(-768));
  EXPECT_FALSE(driverAcceptsSpeed(3840));
  EXPECT_EQ(lineFormatFor(7).parity, 2);
  EXPECT_EQ(lineFormatFor(8).dataBits, 8);
  EXPECT_EQ(lineFormatFor(6).stopBits, 0);
}

TEST_F(OpenDoorTest, Speed57600Opens) {
  std::string file = testing::dropFixture("door_31_lf.sys");
  file.replace(0, 5, "COM1:");
  file.replace(file.find("19200"), 5, "57600");
  testing::writeBytes(dir / "DOOR.SYS", file);
  ASSERT_FALSE(open(writeConfig((dir / "DOOR.SYS").string())));
  // The divisor is 115200 / 57600 = 2.
  EXPECT_EQ(com1.dll, 2);
}

TEST_F(OpenDoorTest, StdioCallerIsRemoteOnStandardInputAndOutput) {
  ASSERT_FALSE(open(configFor("DOOR.SYS", "door_31_lf.sys") + " STDIO"));
  const DoorSession& s = session();
  EXPECT_EQ(s.baudRate, 19200);  // line 2, although line 1 says COM0:
  // COM0: names no usable port, so the standard input and output line is played as COM1, at
  // address 3F8h.
  EXPECT_EQ(s.commPort, 1);
  EXPECT_EQ(fake.lines.devices.at(0x3F8), "<stdio>");
  EXPECT_TRUE(portOpen(1));
  // 115200 / 19200 = 6: the speed from the file is still programmed although the line is not a
  // real port.
  EXPECT_EQ(com1.dll, 6);
}

TEST_F(OpenDoorTest, StdioCallerWithoutAUsableSpeedRunsAt38400) {
  ASSERT_FALSE(open(configFor("CALLINFO.BBS", "callinfo_badspeed.bbs") + " stdio IRQ=4 ADDR=&H3F8"));
  EXPECT_EQ(session().baudRate, 38400);
  // The port number stays the one from the file. The tokens change only where port 2 is found,
  // here at 3F8h, so the divisor turns up in com1.
  EXPECT_EQ(session().commPort, 2);
  EXPECT_EQ(fake.lines.devices.at(0x3F8), "<stdio>");
  // 115200 / 38400 = 3, the speed that stands in for the unusable one.
  EXPECT_EQ(com1.dll, 3);
}

TEST_F(OpenDoorTest, LinePathIsAttachedBehindTheSessionsPort) {
  ASSERT_FALSE(open(configFor("DOOR.SYS", "door_52.sys") + " LINE=/dev/ttyUSB0"));
  // The device goes behind the address of the port named in the drop file, COM2 at 2F8h, and its
  // path keeps its lower-case letters.
  EXPECT_EQ(fake.lines.devices.at(0x2F8), "/dev/ttyUSB0");
  EXPECT_EQ(session().linePath, "/dev/ttyUSB0");
  EXPECT_TRUE(portOpen(2));
}

}  // namespace
}  // namespace door
