// BAKORNA's entry point: the door kit runs the game as its door.
#include "door/core/door_log.h"
#include "door/kit/run_door.h"
#include "game/game.h"
#include "game/program_options.h"

int main(int argc, char** argv) {
  door::kit::DoorProgram program;
  program.name = game::kProgramName;
  program.version = game::versionText();
  program.help = game::helpText();
  // The log goes beside BAKORNA.SCR, in the directory line 5 names.
  program.logPlace = door::LogPlace::configLineFive();
  program.body = &game::runGame;
  return door::kit::runDoor(program, argc, argv);
}
