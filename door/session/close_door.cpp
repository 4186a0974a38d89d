// closeDoor: goodbye, drop-file write-back, sharing retries, port, end.
#include <cmath>
#include <string>

#include "door/session/closing.h"
#include "door/session/door_log.h"
#include "door/session/door_session.h"
#include "door/session/drop_file.h"
#include "door/session/program_end.h"
#include "door/session/session.h"
#include "door/terminal/keys.h"
#include "door/terminal/output.h"
#include "door/terminal/status.h"
#include "lowio/hw/platform.h"
#include "lowio/serial/serial.h"

namespace door {

namespace {

// Nesting of closeDoor, and end requests seen while it runs. Both go back
// to zero as ProgramEnd unwinds, so a test can close the door again.
struct ClosingState {
  int depth = 0;
  int endRequests = 0;
  std::string reason;  // the first one given in this run
};
ClosingState g_closing;

class ClosingScope {
 public:
  ClosingScope() { ++g_closing.depth; }
  ~ClosingScope() {
    if (--g_closing.depth == 0) {
      g_closing.endRequests = 0;
      g_closing.reason.clear();
    }
  }
  ClosingScope(const ClosingScope&) = delete;
  ClosingScope& operator=(const ClosingScope&) = delete;
};

// "Closing Door . . . Click!" over about three seconds, then the line that
// hands the caller back to the BBS (named PCBoard whatever the kind).
void sayGoodbye() {
  printText("Closing Door ", 0, 0, 10);
  for (int dot = 0; dot < 3; ++dot) {
    pauseSeconds(1);
    printText(". ", 0, 0, 13);
  }
  printText("Click!", 0, 1, 12);
  printText("Returning you to PCBoard ", 0, 0, 14);
  printText(". . . ", 0, 0, 13);
  printText("Please wait ", 0, 0, 15);
  printText(". . .", 0, 1, 13);
}

}  // namespace

int closeDoorDepth() { return g_closing.depth; }

void setEndReason(std::string_view why) {
  if (g_closing.reason.empty()) g_closing.reason = why;
}

void terminateRequested() {
  setEndReason("asked to end by a signal");
  if (g_closing.depth == 0) carrierLost();
  if (++g_closing.endRequests > 1) endProgram();
  session().baudRate = 1;
}

void closeDoor() {
  ClosingScope scope;
  if (g_closing.depth == 1) {
    const std::string why = g_closing.reason.empty() ? "closed by the door" : g_closing.reason;
    logEvent("The door closes: " + why + "; " + std::to_string(minutesLeft()) + " minutes left");
  }
  // A carrier lost during the goodbye closes the door again from inside
  // (now local, so that call cannot be interrupted the same way); a third
  // level would mean the goodbye itself keeps failing, so skip it.
  if (g_closing.depth <= 2) sayGoodbye();
  writeDropFile();
  DoorSession& s = session();
  if (s.networkMode == 1) lowio::hw::platform().dos->setSharingRetry(3, 1);
  if (!localMode() && s.commPortName != "COM0:") lowio::serialClose(static_cast<int>(std::lround(s.commPort)));
  endProgram();
}

}  // namespace door
