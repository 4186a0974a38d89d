// The door log on disk: the line format, appending, and the fallback to
// syslog and standard error (the console's report) when the log file is
// not there to be written.
#include "door/core/door_log.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <optional>

#include "door/core/door_session.h"
#include "door/session/session_test_support.h"
#include "door/testing/door_test.h"

namespace door {
namespace {

using testing::readBytes;

class DoorLogTest : public testing::DoorTest {
 protected:
  DoorLogTest() {
    session().nodeNumber = 3;
    session().userName = "JANE ROE";
  }
  std::string logFile() { return readBytes(dir / "bakorna.log"); }

  testing::ScratchDir dir{"door-log"};
};

TEST_F(DoorLogTest, OneLinePerEventAppendedInTheScoreDirectory) {
  setLogDirectory(dir.path().string() + "/  ");
  EXPECT_EQ(logFilePath(), (dir / "bakorna.log").string());
  logEvent("Could not find ( /bbs/DOOR.SYS )!");
  fake.clock.advance(std::chrono::seconds(61));
  session().userName = "JANE\x1b[2J\r\nROE   ";  // a name no one should see raw
  logEvent("two\nlines");
  EXPECT_EQ(logFile(),
            "2026-12-16 12:00:00 node 3 \"JANE ROE\" Could not find ( /bbs/DOOR.SYS )!\n"
            "2026-12-16 12:01:01 node 3 \"JANE?[2J??ROE\" two?lines\n");
  EXPECT_EQ(syslogged(), "");
  EXPECT_EQ(fake.console.reported, "");
}

// A directory named without its "/" holds the log all the same.
TEST_F(DoorLogTest, DirectoryWithoutItsSeparator) {
  setLogDirectory(dir.path().string());
  logEvent("x");
  EXPECT_TRUE(logFile().ends_with(" x\n"));
}

// What the local screen showed also reaches standard error once the
// terminal is given back; plain log events do not.
TEST_F(DoorLogTest, LocalScreenMessagesAreReportedToo) {
  setLogDirectory(dir.path().string() + "/");
  logEvent("event");
  logEvent("Carrier Dropped...", LogShown::LocalScreen);
  EXPECT_EQ(fake.console.reported, "Carrier Dropped...\n");
  EXPECT_NE(logFile().find("Carrier Dropped..."), std::string::npos);
}

TEST_F(DoorLogTest, BeforeTheCallerIsKnown) {
  resetDoorState();
  setLogDirectory(dir.path().string() + "/");
  logEvent("early");
  EXPECT_EQ(logFile(), "2026-12-16 12:00:00 node - \"\" early\n");
}

// Where each kind of place puts the log, for a configuration file in a
// directory of its own and one named without a directory.
TEST_F(DoorLogTest, LogPlaceRules) {
  std::filesystem::create_directories(dir / "cfg");
  std::filesystem::create_directories(dir / "scores");
  const std::string d = dir.path().string();
  const std::string cfg = d + "/cfg/door.cfg";
  struct Case {
    const char* what;
    LogPlace place;
    std::string configName;
    std::optional<std::string> lineFive;
    std::optional<std::string> prefix;
  } cases[] = {
      {"beside the configuration", LogPlace::besideConfigFile(), cfg, d + "/scores/", d + "/cfg/"},
      {"beside a configuration in the working directory", LogPlace::besideConfigFile(), "door.cfg", "x/", ""},
      {"line 5, its separator added", LogPlace::configLineFive(), cfg, d + "/scores  ", d + "/scores/"},
      {"line 5 empty: the working directory", LogPlace::configLineFive(), cfg, "", ""},
      {"no line 5: no log file", LogPlace::configLineFive(), cfg, std::nullopt, std::nullopt},
      {"the door's directory", LogPlace::directory(d + "/scores"), cfg, std::nullopt, d + "/scores/"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.place.prefixFor(c.configName, c.lineFive), c.prefix) << c.what;
}

// A door of another name logs to NAME.log in the place it chose, and
// nothing goes to BAKORNA's file.
TEST_F(DoorLogTest, EachDoorLogsUnderItsOwnName) {
  std::filesystem::create_directories(dir / "cfg");
  std::filesystem::create_directories(dir / "scores");
  setDoorName("kit-test-door");
  setLogPlace(LogPlace::besideConfigFile());
  placeLog((dir / "cfg/door.cfg").string(), (dir / "scores/").string());
  logEvent("hello");
  EXPECT_EQ(logFilePath(), (dir / "cfg/kit-test-door.log").string());
  EXPECT_TRUE(readBytes(dir / "cfg/kit-test-door.log").ends_with(" hello\n"));
  EXPECT_FALSE(std::filesystem::exists(dir / "scores/bakorna.log"));
  EXPECT_FALSE(std::filesystem::exists(dir / "cfg/bakorna.log"));

  // BAKORNA's place and a configuration without a line 5: no log file,
  // only the fallback.
  resetDoorLog();
  placeLog((dir / "cfg/door.cfg").string(), std::nullopt);
  EXPECT_EQ(logFilePath(), "");
}

// No log file: syslog, and standard error unless the console already
// printed the text itself.
class DoorLogFallback : public DoorLogTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(DoorLogFallback, GoesToSyslogAndStandardError) {
  const std::string where = GetParam();
  if (where == "fifo") {
    ASSERT_EQ(::mkfifo((dir / "bakorna.log").c_str(), 0600), 0);
    setLogDirectory(dir.path().string() + "/");  // must not wait for a reader
  } else if (where == "directory") {
    std::filesystem::create_directory(dir / "bakorna.log");
    setLogDirectory(dir.path().string() + "/");
  } else if (where == "missing") {
    setLogDirectory((dir / "gone/").string());
  }
  logEvent("first");
  logEvent("second", LogShown::Console);
  logEvent("third", LogShown::LocalScreen);
  EXPECT_EQ(syslogged(), "node 3 \"JANE ROE\" first\nnode 3 \"JANE ROE\" second\nnode 3 \"JANE ROE\" third\n");
  EXPECT_EQ(fake.console.reported,
            "2026-12-16 12:00:00 node 3 \"JANE ROE\" first\n"
            "2026-12-16 12:00:00 node 3 \"JANE ROE\" third\n");
}

INSTANTIATE_TEST_SUITE_P(Where, DoorLogFallback, ::testing::Values("unset", "missing", "fifo", "directory"));

}  // namespace
}  // namespace door
