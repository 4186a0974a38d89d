// openDoor: from the command line and the configuration file to a filled-in
// DoorSession, the local windows, and the caller's port open.
#include <string>

#include "door/core/activity.h"
#include "door/core/clock.h"
#include "door/core/door_log.h"
#include "door/core/door_session.h"
#include "door/core/program_end.h"
#include "door/session/closing.h"
#include "door/session/config_file.h"
#include "door/session/drop_fields.h"
#include "door/session/drop_file.h"
#include "door/session/drop_kinds.h"
#include "door/session/session.h"
#include "door/terminal/status.h"
#include "lowio/hw/platform.h"
#include "lowio/serial/serial.h"
#include "lowio/video/window.h"

namespace door {

namespace {

using lowio::hw::platform;

constexpr std::uint16_t kMonoSegment = 0xB000;
constexpr std::uint16_t kColourSegment = 0xB800;
constexpr std::uint16_t kMonoEquipment = 0x30;  // bits 4 and 5: 80x25 monochrome

// Colours of the start-up messages and of the local log-on.
constexpr int kErrorColour = 12, kExampleColour = 14, kNamePromptColour = 14, kAnsiPromptColour = 10;
constexpr std::size_t kMaxLogonAnswer = 60;

void console(const std::string& text, int colour) { platform().console->write(text + "\r\n", colour); }

[[noreturn]] void usage(const std::string& problem) {
  console(problem, kErrorColour);
  logEvent(problem, LogShown::Console);
  console("Example: DOOR DOORCONF.CFG        (for local or remote use)", kExampleColour);
  console("         DOOR DOORCONF.CFG LOCAL  (for local mode use)", kExampleColour);
  console("         DOOR --help              (every keyword and option)", kExampleColour);
  endProgram();
}

// The local text screen: colour or monochrome from the equipment word,
// or the multitasker's shadow buffer when one runs.
void chooseVideoSegment(DoorSession& s) {
  const bool mono = (platform().bios->equipmentWord() & kMonoEquipment) == kMonoEquipment;
  s.videoSegment = mono ? kMonoSegment : kColourSegment;
  if (platform().dos->multitaskerVersion() != 0) {
    s.videoSegment = platform().dos->shadowVideoSegment();
    lowio::windowSetVideoSegment(1, s.videoSegment);
  }
}

// Window 1, the main area (rows 1-23), and window 2, the status line
// (rows 24-25), both interpreting ANSI.
void defineWindows(DoorSession& s) {
  lowio::windowDefine(1, 0, 1, 1, 23, 80);
  lowio::windowEnableAnsi(1);
  lowio::windowDefine(2, 0, 24, 1, 25, 80);
  lowio::windowEnableAnsi(2);
  s.currentWindow = 1;
}

void checkConfigName(const std::string& name) {
  if (name.empty()) usage("No configuration file given!");
  if (upperCase(name) == "LOCAL") usage("Must still include a configuration file for local mode use!");
  if (!fileExists(name)) {
    const std::string message = "Configuration file ( " + name + " ) not found!";
    console(message, kErrorColour);
    logEvent(message, LogShown::Console);
    endProgram();
  }
}

// The kind of BBS from the drop file's name, unless a keyword names one.
std::string kindOf(const std::string& dropFilePath, const std::string& keywordKind) {
  if (!keywordKind.empty()) return keywordKind;
  return std::string(dropKindRow(kindFromFileName(dropFilePath)).bbsType);
}

// Trailing blanks after the drop-file path are an editing accident, never
// part of a file name the BBS wrote. The log finds its place (the door's
// LogPlace: beside the configuration file, in the directory line 5 names,
// or the door's own) before the drop file, whose problems it should
// record, is read.
void readConfiguration(DoorSession& s, const std::string& name) {
  const ConfigHead head = openConfigFile(name);
  s.dropFilePath = trimTrailing(head.dropFilePath);
  s.boardName = head.boardName;
  s.sysopFirstName = head.sysopFirstName;
  s.sysopLastName = head.sysopLastName;
  placeLog(name, head.lineFive);
}

// DOS file sharing gets more patient retries while the door runs.
void prepareSharing(DoorSession& s, bool networkKeyword) {
  s.networkMode = 0;
  if (platform().dos->shareInstalled()) {
    s.networkMode = 1;
    platform().dos->setSharingRetry(5, 2);
  }
  if (networkKeyword) s.networkMode = 1;
}

void setDefaults(DoorSession& s) {
  input().allowedChars = allCharacters();
  input().defaultAllowedChars = allCharacters();
  s.inactivitySeconds = 300;
  input().inputColor = 11;
  terminal().currentForeground = 7;
  s.logonTime = timeOfDay(wallTime());
}

std::string askLocal(const std::string& prompt, int colour) {
  platform().console->write(prompt + "? ", colour);
  return platform().console->readLine(kMaxLogonAnswer);
}

}  // namespace

lowio::hw::Dos::SharingRetry sharingRetry() { return platform().dos->sharingRetry(); }

int lockWholeFile(int fd, std::chrono::nanoseconds budget) {
  return platform().dos->lockWholeFile(fd, budget, lowio::hw::Dos::LockWait::Serving);
}

void openDoor(std::string_view commandTail) {
  setDoorCloser(&closeDoor);
  DoorSession& s = session();
  chooseVideoSegment(s);
  defineWindows(s);
  s.bbsType = "PCB14";
  const CommandLine cl = parseCommandLine(commandTail);
  // Known at once, so the log never writes to the caller's line.
  s.linePath = cl.linePath;
  s.stdioCaller = cl.stdio;
  s.socketKeyword = cl.socket;
  s.telnet = cl.telnet;
  checkConfigName(cl.configName);
  readConfiguration(s, cl.configName);
  // DROP= names this node's drop file, so one configuration file can serve
  // every node.
  if (!cl.dropPath.empty()) s.dropFilePath = cl.dropPath;
  // BBSes add arguments of their own; they are noted, never refused.
  if (!cl.unused.empty()) logEvent("Unknown words on the command line ignored: " + cl.unused);
  if (cl.ps2) lowio::serialUsePs2Ports();
  s.bbsType = kindOf(s.dropFilePath, cl.kind);
  prepareSharing(s, cl.network);
  setDefaults(s);
  readDropFile(cl.irqToken, cl.addrToken);
  // Only a complete session may be closed (and its drop file written
  // back) by a request to end the program; before this point such a
  // request simply ends it.
  platform().exitHooks->setTerminateHandler(&terminateRequested);
  setActivity("starting");
  runOpenedHook();
}

void localLogon() {
  DoorSession& s = session();
  s.dataBits = 8;
  s.sysopName = s.sysopFirstName + " " + s.sysopLastName;
  s.baudRate = 1;
  s.byteLimit = 999;
  terminal().currentForeground = 7;
  platform().console->clear();
  s.userName = upperCase(askLocal("Please enter your full complete name", kNamePromptColour));
  s.firstName = firstWord(s.userName);
  const std::string ansi = askLocal("Do you want ANSI graphics (Y/N)", kAnsiPromptColour);
  s.graphicsMode = !ansi.empty() && (ansi[0] == 'Y' || ansi[0] == 'y') ? 1 : 0;
  startCallerClock(500);
  s.commPort = 0;
  s.pageBell = -1;
  s.callerAlarm = -1;
  s.displayOn = 0;
  s.printerOn = 0;
  s.nodeNumber = 1;
  s.conference = 0;
  logEvent("Local log-on, 500 minutes");
}

}  // namespace door
