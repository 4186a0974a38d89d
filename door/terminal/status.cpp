// The sysop's status line (window 2, screen rows 24 and 25, local only)
// and the caller's time keeping.
#include "door/terminal/status.h"

#include <algorithm>
#include <string>

#include "door/core/clock.h"
#include "door/core/door_log.h"
#include "door/core/door_session.h"
#include "door/core/ending.h"
#include "door/terminal/codes.h"
#include "door/terminal/output.h"
#include "lowio/hw/platform.h"
#include "lowio/video/window.h"

namespace door {

namespace {

constexpr int kStatusWindow = 2;

int currentColumn() {
  int row = 0, col = 0;
  lowio::windowGetCursor(session().currentWindow, row, col);
  return col;
}

// Writes a part of the status line, cut so that it ends before column 80:
// the window wraps at once after its last column, and a wrap on row 25
// would scroll the status line away.
void statusWrite(std::string_view text, int fg, int bg) {
  const auto room = static_cast<std::size_t>(std::max(80 - currentColumn(), 0));
  localSetColor(fg, bg);
  localWrite(text.substr(0, room), 0);
}

bool on(float flag) { return flag == -1; }

std::string nodeField() {
  const DoorSession& s = session();
  if (s.networkMode != 1) return "  ";
  std::string node = numberText(s.nodeNumber);
  if (!node.empty() && node[0] == ' ') node.erase(0, 1);
  if (node.size() == 1) node += ' ';
  return node;
}

void drawTopRow() {
  const DoorSession& s = session();
  localSetCursor(24, 1);
  if (s.networkMode == 1) statusWrite(nodeField(), 14, 4);
  else statusWrite(nodeField(), 0, 7);
  const std::string connection = localMode() ? "Local" : std::to_string(s.baudRate);
  statusWrite(" (" + connection + ") " + s.userName, 0, 7);
  localPadTo(40);
  std::string flags = "(";
  if (on(s.printerOn)) flags += 'P';
  if (on(s.pageBell)) flags += 'B';
  if (on(s.callerAlarm)) flags += 'A';
  statusWrite(flags + ")", 0, 7);
  localPadTo(46);
  const char* mode = s.graphicsMode == 2 ? "AVT" : s.graphicsMode == 1 ? "GR" : "NGR";
  statusWrite(std::string("(") + mode + ")", 0, 7);
  localPadTo(62);
  statusWrite("Timeleft : " + numberText(s.minutesShown), 0, 7);
  localPadTo(80);
}

void drawBottomRow() {
  const DoorSession& s = session();
  localSetCursor(25, 1);
  statusWrite(" Portalwerks 4.0", 1, 7);
  const std::string name = s.doorName + " " + s.doorVersion;
  const int lead = std::max((48 - static_cast<int>(name.size())) / 2, 0);
  statusWrite(std::string(static_cast<std::size_t>(lead), ' ') + name, 0, 7);
  localPadTo(68);
  statusWrite(s.startTime, 0, 7);
  std::string flags;
  if (on(s.dosExitFlag)) flags += 'X';
  if (on(s.sysopNextFlag)) flags += 'N';
  if (flags.empty()) statusWrite(" ", 0, 7);
  else statusWrite(flags, 23, 0);
  statusWrite(detail::clockText(), 0, 7);
  localPadTo(80);
}

// The warning for one level, given once.
void warnOnce(int level, int minutes, const char* text) {
  TerminalState& term = terminal();
  if (term.lastTimeWarning == level || minutes != level) return;
  term.suppressTimeCheck = true;
  newLines(1);
  printText(text, 1, 1, 12);
  logEvent(text, LogShown::LocalScreen);
  term.lastTimeWarning = level;
}

}  // namespace

void drawStatusLine() {
  lowio::hw::VideoMemory& video = *lowio::hw::platform().video;
  int row = 0, col = 0;
  lowio::windowGetCursor(session().currentWindow, row, col);
  video.setCursorVisible(false);
  session().currentWindow = kStatusWindow;
  // Blank the whole status area first: the last cell of row 25 cannot be
  // written without scrolling the window.
  localSetColor(0, 7);
  lowio::windowClear(kStatusWindow);
  drawTopRow();
  drawBottomRow();
  video.setCursorVisible(true);
  session().currentWindow = 1;
  localSetCursor(row, col);
}

void localPadTo(int column) {
  const int n = column - currentColumn();
  if (n > 0) localWrite(std::string(static_cast<std::size_t>(n), ' '), 0);
}

void startCallerClock(float minutes) {
  DoorSession& s = session();
  const lowio::hw::WallTime now = wallTime();
  s.clockDayStart = detail::monotonicNow() - std::chrono::seconds(now.secondsSinceMidnight());
  s.endMinute = static_cast<float>(now.minuteOfDay()) + minutes;
  s.minutesShown = static_cast<float>(minutesLeft());
  s.startTime = timeOfDay(now);
}

// The whole minutes from now to the end, the minute under way counted:
// the end minute less the minute of the (session's) day now. An end that
// has passed, unseen while no time check ran, is 0, never a count that
// wrapped round to the next day.
int minutesLeft() {
  const DoorSession& s = session();
  using namespace std::chrono;
  const auto end = s.clockDayStart + duration_cast<nanoseconds>(duration<double, std::ratio<60>>(s.endMinute));
  const auto left = end - detail::monotonicNow();
  if (left <= nanoseconds(0)) return 0;
  return static_cast<int>((left + minutes(1) - nanoseconds(1)) / minutes(1));
}

void checkTimeWarnings(int minutes) {
  warnOnce(5, minutes, "You have 5 minutes remaining.");
  warnOnce(3, minutes, "You have 3 minutes remaining.");
  warnOnce(1, minutes, "You have 1 minute remaining.");
  TerminalState& term = terminal();
  if (term.lastTimeWarning != 99 && minutes <= 0) {
    newLines(2);
    term.suppressTimeCheck = true;
    term.lastTimeWarning = 99;
    printText("Sorry, but your time is up!", 1, 1, 12);
    logEvent("Sorry, but your time is up!", LogShown::LocalScreen);
    setEndReason("time up");
    endDoor();
  }
}

void addElapsedMinutes(std::chrono::nanoseconds start) {
  const auto elapsed = detail::monotonicNow() - start;
  const int m = elapsed > std::chrono::nanoseconds::zero()
                    ? static_cast<int>(std::chrono::duration_cast<std::chrono::minutes>(elapsed).count())
                    : 0;
  session().endMinute += static_cast<float>(m);
  session().creditMinutes += static_cast<float>(m);
}

}  // namespace door
