// closeDoor: goodbye, drop-file write-back, sharing retries, port, end.
#include <string>

#include "door/core/activity.h"
#include "door/core/door_log.h"
#include "door/core/door_session.h"
#include "door/core/ending.h"
#include "door/core/program_end.h"
#include "door/session/closing.h"
#include "door/session/drop_file.h"
#include "door/session/session.h"
#include "door/terminal/keys.h"
#include "door/terminal/output.h"
#include "door/terminal/status.h"
#include "lowio/hw/platform.h"
#include "lowio/serial/serial.h"

namespace door {

namespace {

// Nesting of closeDoor. It goes back to zero as ProgramEnd unwinds, so a
// test can close the door again.
int g_closingDepth = 0;

class ClosingScope {
 public:
  ClosingScope() { ++g_closingDepth; }
  ~ClosingScope() {
    if (--g_closingDepth == 0) clearEndReason();
  }
  ClosingScope(const ClosingScope&) = delete;
  ClosingScope& operator=(const ClosingScope&) = delete;
};

// "Closing Door . . . Click!" over about three seconds, then the line that
// hands the caller back to the BBS (named PCBoard whatever the kind). The
// pauses are for a caller on the line or the sysop of a local session;
// once the caller is gone they are skipped (pauseSeconds returns at once),
// so a hung-up node is handed back at once, with the goodbye still drawn
// on the local screen.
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

int closeDoorDepth() { return g_closingDepth; }

void terminateRequested(const char* request) {
  setEndReason(std::string("asked to end by ") + (request != nullptr ? request : "a signal"));
  if (g_closingDepth == 0) carrierLost();
  // Already closing: the rest of the goodbye goes to the local screen only
  // and without its pauses, and the drop file is written back.
  session().baudRate = 1;
  terminal().callerGone = true;
}

void closeDoor() {
  ClosingScope scope;
  if (g_closingDepth == 1) {
    const std::string why = endReason().empty() ? "closed by the door" : endReason();
    logEvent("The door closes: " + why + "; " + std::to_string(minutesLeft()) + " minutes left");
  }
  // A caller who is gone frees the node first: the BBS may already be
  // starting the next caller's door on it.
  if (localMode()) runNodeReleaseHook();
  // A carrier lost during the goodbye closes the door again from inside
  // (now local, so that call cannot be interrupted the same way); a third
  // level would mean the goodbye itself keeps failing, so skip it.
  if (g_closingDepth <= 2) sayGoodbye();
  runNodeReleaseHook();
  writeDropFile();
  DoorSession& s = session();
  if (s.networkMode == 1) lowio::hw::platform().dos->setSharingRetry(3, 1);
  if (!localMode() && s.commPortName != "COM0:") lowio::serialClose(portNumber(s));
  endProgram();
}

}  // namespace door
