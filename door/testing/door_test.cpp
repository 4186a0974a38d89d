#include "door/testing/door_test.h"

#include <chrono>

#include "door/core/activity.h"
#include "door/core/door_log.h"
#include "door/core/door_session.h"
#include "door/core/ending.h"
#include "door/core/program_end.h"
#include "door/session/session.h"
#include "door/terminal/sysop.h"
#include "lowio/serial/serial.h"
#include "lowio/video/window.h"

namespace door::testing {

namespace {
constexpr std::uint16_t kSegment = lowio::hw::VideoMemory::kColourSegment;

std::string g_syslog;
void captureSyslog(std::string_view line) { g_syslog.append(line).push_back('\n'); }

// The door as openDoor leaves it for the LOCAL log-on.
void setLocalCaller() {
  DoorSession& s = session();
  s.bbsType = "LOCAL";
  s.boardName = "TEST BOARD";
  s.sysopFirstName = "SYS";
  s.sysopLastName = "OP";
  s.sysopName = "SYS OP";
  s.userName = "JOHN DOE";
  s.firstName = "JOHN";
  s.videoSegment = kSegment;
  s.currentWindow = 1;
  s.baudRate = 1;
  s.graphicsMode = 1;
  s.dataBits = 8;
  s.commPort = 0;
  s.pageBell = -1;
  s.callerAlarm = -1;
  s.nodeNumber = 1;
  s.logonTime = "12:00";
  s.startTime = "12:00";
  // The caller's clock started at the fake clock's 12:00:00.
  s.clockDayStart = lowio::hw::platform().clock->monotonic() - std::chrono::hours(12);
  s.endMinute = 12 * 60 + 500;
  s.minutesShown = 500;
  s.inactivitySeconds = 300;
  input().allowedChars = allCharacters();
  input().defaultAllowedChars = allCharacters();
  input().inputColor = 11;
  terminal().currentForeground = 7;
}
}  // namespace

// Every process-wide object of the door library goes back to its load-time
// state (docs/DOOR-KIT.md lists them), so no test sees another's leftovers.
DoorTest::DoorTest() {
  resetDoorState();
  clearEndReason();
  setDoorCloser(&closeDoor);  // as openDoor does
  resetActivity();
  resetSysop();
  closeConfigFile();
  resetDoorLog();
  g_syslog.clear();
  setSyslogWriter(&captureSyslog);
  lowio::windowResetAll();
  lowio::serialResetAll();
  // The fake BIOS reports a colour adapter, so the windows write to B800h.
  lowio::windowDefine(1, 0, 1, 1, 23, 80);
  lowio::windowEnableAnsi(1);
  lowio::windowDefine(2, 0, 24, 1, 25, 80);
  lowio::windowEnableAnsi(2);
  setLocalCaller();
}

std::string DoorTest::screenRow(int row) {
  std::string text;
  for (int c = 1; c <= 80; ++c) text += charAt(row, c);
  text.erase(text.find_last_not_of(' ') + 1);
  return text;
}

char DoorTest::charAt(int row, int col) { return static_cast<char>(fake.video.charAt(kSegment, row - 1, col - 1)); }

std::uint8_t DoorTest::attrAt(int row, int col) { return fake.video.attrAt(kSegment, row - 1, col - 1); }

std::pair<int, int> DoorTest::cursor() {
  int row = 0, col = 0;
  lowio::windowGetCursor(1, row, col);
  return {row, col};
}

const std::string& DoorTest::syslogged() { return g_syslog; }

void DoorTest::setTime(int hour, int minute, int second) {
  fake.clock.setWallTime({2026, 12, 16, hour, minute, second});
}

bool DoorTest::endsProgram(const std::function<void()>& body) {
  try {
    body();
  } catch (const ProgramEnd&) {
    return true;
  }
  return false;
}

}  // namespace door::testing
