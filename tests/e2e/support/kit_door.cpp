// A second door built from the door kit alone, for the end-to-end tests:
// "kit-test-door" opens the door, greets the caller, waits for a key and
// returns, leaving the closing to runDoor.
#include <cstdlib>
#include <stdexcept>
#include <string_view>

#include "door/core/door_session.h"
#include "door/kit/run_door.h"
#include "door/prompts/prompts.h"
#include "door/session/session.h"
#include "door/terminal/pause.h"

int main(int argc, char** argv) {
  door::kit::DoorProgram program;
  program.name = "kit-test-door";
  program.version = "kit-test-door 0.1\n";
  program.help = "Usage: kit-test-door CONFIG KIND STDIO [DROP=FILE]\n";
  program.body = [](std::string_view tail) {
    door::openDoor(tail);
    door::session().doorName = "KIT TEST DOOR";
    door::session().doorVersion = "0.1";
    door::printPlain("The kit test door greets " + door::session().userName + ".", 1);
    door::pressKeyPrompt();
    // A door with a fault of its own, for the test of what runDoor does
    // with an error the door lets out.
    if (std::getenv("KIT_TEST_DOOR_FAULT") != nullptr) throw std::runtime_error("the test door's own fault");
  };
  return door::kit::runDoor(program, argc, argv);
}
