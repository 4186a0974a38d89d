/*
 * Owns the three process-wide records; a reset assigns in place, so references already handed out
 * stay valid.
 */
#include "door/core/door_session.h"

#include <cmath>

namespace door {

namespace {
DoorSession g_session;
TerminalState g_terminal;
InputState g_input;
}  // namespace

DoorSession& session() { return g_session; }
TerminalState& terminal() { return g_terminal; }
InputState& input() { return g_input; }

void resetDoorState() {
  g_session = DoorSession{};
  g_terminal = TerminalState{};
  g_input = InputState{};
}

std::string allCharacters() {
  std::string all;
  for (int c = 1; c <= 255; ++c) all += static_cast<char>(c);
  return all;
}

// Rounds rather than truncates: a commPort of 1.9999 gives 2, where a plain cast gives 1.
int portNumber(const DoorSession& s) { return static_cast<int>(std::lround(s.commPort)); }

}  // namespace door
