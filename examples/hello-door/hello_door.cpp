// hello-door: a whole BBS door in a hundred lines, on the BAKORNA door kit.
//
// The kit does everything around the door: the command line and the drop
// file, the caller's line (pty, socket, serial), the sysop's screen and
// keys (`hello-door --attach`), time limits, chat, hang-ups and signals,
// and the drop file written back at the end. The door only talks to the
// caller: it greets them, offers a menu of hot keys, and keeps a guest
// book that every node (on every machine sharing its directory) appends to.
#include <cctype>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "door/core/activity.h"        // setActivity: what `hello-door --nodes` shows
#include "door/core/clock.h"           // wallTime, timeOfDay
#include "door/core/door_log.h"        // LogPlace, logEvent, scoreDirectoryPrefix
#include "door/core/door_session.h"    // session(), input()
#include "door/core/ending.h"          // setEndReason
#include "door/core/program_end.h"     // DoorError, errorMeaning
#include "door/core/text.h"            // trimRight
#include "door/kit/run_door.h"         // DoorProgram, runDoor
#include "door/prompts/prompts.h"      // printLiteral
#include "door/session/session.h"      // openDoor, readConfigLine, closeDoor
#include "door/session/shared_file.h"  // appendSharedLine, readSharedLines
#include "door/terminal/line_input.h"  // inputLine (the sysop's F10 chat runs inside it)
#include "door/terminal/output.h"      // printText, clearScreen, newLines, beep
#include "door/terminal/status.h"      // minutesLeft
#include "door/terminal/sysop.h"       // setScreenSaveDirectory

namespace {

std::string g_guestBook;  // the guest book's path: configuration line 5's directory
bool g_signed = false;    // one line in the guest book per visit

void say(std::string_view text, int colour) { door::printText(text, 0, 1, colour); }
std::string name() { return door::trimRight(door::session().userName); }

// Waits for one of `keys` (in either case) and returns it upper-cased.
// Line input also keeps the time limit, the status line and the sysop's
// keys going while the caller thinks.
char hotKey(std::string_view prompt, std::string keys) {
  for (char c : std::string(keys)) keys += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  door::input().allowedChars = keys;
  door::inputLine(prompt, 0, -1, 14);  // -1: the first allowed key answers (or ENTER: none)
  door::input().allowedChars = door::input().defaultAllowedChars;
  const std::string& key = door::input().inputResult;
  return key.empty() ? '\0' : static_cast<char>(std::toupper(static_cast<unsigned char>(key[0])));
}

// The guest book is shared: a node may find it locked for too long or on a
// file system that went away. The caller hears of it, the sysop reads it in
// the log, and the visit goes on.
void guestBookFailed(const door::DoorError& e) {
  say("The guest book cannot be used now (code " + std::to_string(e.code()) + ", " + door::errorMeaning(e.code()) +
          ").",
      12);
  door::logEvent("Guest book: " + std::string(e.what()) + " (code " + std::to_string(e.code()) + ")");
}

void leaveLine() {
  if (g_signed) {
    say("You have signed the guest book on this visit already.", 12);
    return;
  }
  door::inputLine("Your line: ", 0, 60, 11);  // at most 60 characters
  const std::string text = door::trimRight(door::input().inputResult);
  if (text.empty()) {
    say("Nothing written.", 7);
    return;
  }
  const lowio::hw::WallTime t = door::wallTime();
  char date[16];
  std::snprintf(date, sizeof date, "%04d-%02d-%02d", t.year % 10000, t.month % 100, t.day % 100);
  try {
    door::appendSharedLine(g_guestBook, std::string(date) + " " + door::timeOfDay(t) + " " + name() + ": " + text);
    g_signed = true;
    say("Thank you, your line is in the guest book.", 10);
  } catch (const door::DoorError& e) {
    guestBookFailed(e);
  }
}

void readGuestBook() {
  try {
    const std::vector<std::string> lines = door::readSharedLines(g_guestBook, 15);
    say(lines.empty() ? "The guest book is empty." : "The guest book's last lines:", 15);
    // Shown as typed: a line holding @CLS@ or a colour code must not act
    // on the next caller's screen.
    for (const std::string& line : lines) door::printLiteral(line, 7, 1);
  } catch (const door::DoorError& e) {
    guestBookFailed(e);
  }
}

// The caller asks for the sysop: the page bell rings at the sysop's console
// (when the sysop has it on, F4), and the caller waits at a prompt. The
// sysop answers with F10, which opens the kit's chat right there; ESC on
// the sysop's side ends it, ENTER brings the caller back to the menu.
void pageSysop() {
  door::setActivity("paging");
  say("Paging " + door::session().sysopName + "...", 13);
  door::beep();
  door::input().allowedChars = "";  // only ENTER ends the wait
  door::inputLine("Press ENTER to go back to the menu. ", 0, 0, 14);
  door::input().allowedChars = door::input().defaultAllowedChars;
}

void visit(std::string_view commandTail) {
  door::openDoor(commandTail);              // reads the drop file and opens the caller's line
  door::session().doorName = "hello-door";  // for the sysop's status line
  door::session().doorVersion = "1.0";
  try {
    const std::string directory = door::scoreDirectoryPrefix(door::trimRight(door::readConfigLine()));
    door::closeConfigFile();
    g_guestBook = directory + "guestbook.txt";
    door::setScreenSaveDirectory(directory);  // the sysop's F5 saves the screen there
  } catch (const door::DoorError& e) {        // no line 5 (code 62)
    say("This door is not set up yet: its configuration has no line 5.", 12);
    door::logEvent("Configuration: " + std::string(e.what()));
    door::setEndReason("no guest-book directory");
    door::closeDoor();
  }
  door::clearScreen();
  say("Hello, " + name() + "!", 15);
  for (;;) {
    door::setActivity("menu");
    door::newLines(1);
    say("You have " + std::to_string(door::minutesLeft()) + " minutes left.", 11);
    say("(L) Leave a line in the guest book  (G) Read the guest book", 10);
    say("(C) Chat with the sysop             (Q) Quit", 10);
    const char key = hotKey("Your choice: ", "LGCQ");
    if (key == 'L') leaveLine();
    if (key == 'G') readGuestBook();
    if (key == 'C') pageSysop();
    if (key == 'Q' && hotKey("Leave hello-door now (Y/N)? ", "YN") == 'Y') break;
  }
  say("Goodbye, " + name() + ", and come back soon!", 15);
  door::setEndReason("the caller left");
  door::closeDoor();  // writes the drop file back; never returns
}

}  // namespace

int main(int argc, char** argv) {
  door::kit::DoorProgram program;
  program.name = "hello-door";  // the log hello-door.log, `hello-door --attach`
  program.version = "hello-door 1.0\n";
  program.help =
      "Usage: hello-door CONFIG KIND STDIO [DROP=FILE]   the caller on standard I/O\n"
      "       hello-door CONFIG DOOR32 [DROP=FILE]       the caller where DOOR32.SYS says\n"
      "       hello-door CONFIG LOCAL                    the sysop tries it at the console\n"
      "       hello-door --attach [NODE] | --nodes       watch and chat with a caller\n"
      "       hello-door --help | --version\n";
  program.logPlace = door::LogPlace::configLineFive();  // hello-door.log beside the guest book
  program.body = &visit;
  return door::kit::runDoor(program, argc, argv);
}
