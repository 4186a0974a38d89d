/*
 * Keeps one process-wide reason and one closer callback; endDoor runs the closer, and throws
 * ProgramEnd itself when none is set or it returns.
 */
#include "door/core/ending.h"

#include "door/core/program_end.h"

namespace door {

namespace {
std::string g_reason;
DoorCloser g_closer = nullptr;
}  // namespace

void setEndReason(std::string_view why) {
  if (g_reason.empty()) g_reason = why;
}

const std::string& endReason() { return g_reason; }

void clearEndReason() { g_reason.clear(); }

void setDoorCloser(DoorCloser closer) { g_closer = closer; }

void endDoor() {
  if (g_closer != nullptr) g_closer();
  endProgram();
}

}  // namespace door
