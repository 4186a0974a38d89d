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

// Nesting of closeDoor, and end requests seen while it runs. Both go back
// to zero as ProgramEnd unwinds, so a test can close the door again.
struct ClosingState {
  int depth = 0;
  int endRequests = 0;
  int goodbyes = 0;  // goodbyes being said (nested like closeDoor)
};
ClosingState g_closing;

// Thrown by a further request to end the program while a goodbye is being
// said; the closeDoor that says it goes straight on to the write-back.
struct GoodbyeCut {};

class GoodbyeScope {
 public:
  GoodbyeScope() { ++g_closing.goodbyes; }
  ~GoodbyeScope() { --g_closing.goodbyes; }
  GoodbyeScope(const GoodbyeScope&) = delete;
  GoodbyeScope& operator=(const GoodbyeScope&) = delete;
};

class ClosingScope {
 public:
  ClosingScope() { ++g_closing.depth; }
  ~ClosingScope() {
    if (--g_closing.depth == 0) {
      g_closing.endRequests = 0;
      clearEndReason();
    }
  }
  ClosingScope(const ClosingScope&) = delete;
  ClosingScope& operator=(const ClosingScope&) = delete;
};

// "Closing Door . . . Click!" over about three seconds, then the line that
// hands the caller back to the BBS (named PCBoard whatever the kind).
void sayGoodbye() {
  GoodbyeScope scope;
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

void terminateRequested(const char* request) {
  setEndReason(std::string("asked to end by ") + (request != nullptr ? request : "a signal"));
  if (g_closing.depth == 0) {
    g_closing.endRequests = 1;  // this one: the closing it starts counts the next
    carrierLost();
  }
  session().baudRate = 1;
  if (++g_closing.endRequests > 1 && g_closing.goodbyes > 0) throw GoodbyeCut{};
}

void closeDoor() {
  ClosingScope scope;
  if (g_closing.depth == 1) {
    const std::string why = endReason().empty() ? "closed by the door" : endReason();
    logEvent("The door closes: " + why + "; " + std::to_string(minutesLeft()) + " minutes left");
  }
  // A caller who is gone frees the node first: the BBS may already be
  // starting the next caller's door on it.
  if (localMode()) runNodeReleaseHook();
  // A carrier lost during the goodbye closes the door again from inside
  // (now local, so that call cannot be interrupted the same way); a third
  // level would mean the goodbye itself keeps failing, so skip it.
  if (g_closing.depth <= 2) {
    try {
      sayGoodbye();
    } catch (const GoodbyeCut&) {
      // Asked again to end: the rest of the goodbye is skipped.
    }
  }
  runNodeReleaseHook();
  writeDropFile();
  DoorSession& s = session();
  if (s.networkMode == 1) lowio::hw::platform().dos->setSharingRetry(3, 1);
  if (!localMode() && s.commPortName != "COM0:") lowio::serialClose(portNumber(s));
  endProgram();
}

}  // namespace door
