// The door's process-wide records: DoorSession (who the caller is, the
// connection, the time limit, the BBS switches), TerminalState (the output
// path's colours and one-shot flags) and the line-input variables shared
// with the application.
//
// openDoor and the drop-file readers fill DoorSession; every terminal
// routine reads and changes it; closeDoor writes it back for the BBS.
// Numbers that a BBS hands over and gets back keep the width the drop files
// give them (single-precision for "number" fields, so a value written back
// looks as it did when read). Flags from a BBS hold -1 for on, 0 for off.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "lowio/hw/machine.h"

namespace door {

struct DoorSession {
  // From the command line, the configuration file and the machine.
  std::string dropFilePath;
  // A digest of the drop file as start-up read it. The write-back leaves a
  // file that has changed since alone: it is no longer this caller's (the
  // BBS has started another door on the node with a new drop file).
  std::optional<std::size_t> dropFileDigest;
  std::string boardName;
  std::string sysopFirstName;
  std::string sysopLastName;
  std::string sysopName;
  std::string
      bbsType;  // "PCB14", "PCB121", "PCB122", "DOORSYS", "WILDCAT", "RBBS", "DOOR32", "CHAIN", "SFDOORS", "LOCAL"
  int networkMode = 0;  // 1 when file sharing is available or NETWORK was given
  std::uint16_t videoSegment = 0;
  int currentWindow = 0;  // 1 = main area, 2 = status line
  std::string doorName;   // set by the application
  std::string doorVersion;

  // The caller (drop file or local log-on). Fixed-width fields hold exactly
  // their width once a reader has filled them (blank-padded, cut).
  std::string userName;
  std::string firstName;
  std::string city;               // 24
  std::string password;           // 12
  std::string dataPhone;          // 13
  std::string homePhone;          // 13
  std::string lastDateOn;         // 20
  std::string lastTimeOn;         // 5
  std::string expirationDate;     // 20
  std::string doorsysExpiration;  // 10
  std::string expertMode;         // 1
  std::string protocol;           // 5
  std::string conferences;        // 50
  std::int16_t conference = 0;
  std::int16_t securityLevel = 0;
  std::int16_t timesOn = 0;
  std::int16_t pageLength = 0;
  std::int16_t uploadFiles = 0;
  std::int16_t downloadFiles = 0;
  double downloadBytes = 0;
  double byteLimit = 0;
  double uploadBytes = 0;
  double bytesLeft = 0;
  float userRecordNumber = 0;
  float nodeNumber = 0;
  std::string logonTime;  // 5, HH:MM
  std::int16_t callinfoItem9 = 0;
  std::int16_t callinfoItem13 = 0;
  std::int16_t callinfoItem24 = 0;
  std::string callinfoItem11;  // 5
  double callinfoItem14 = 0;
  std::string callinfoItem21;  // 10
  std::array<std::uint8_t, 4> pcbOffset121{};
  float displayOn = 0;
  float printerOn = 0;
  float pageBell = 0;
  float callerAlarm = 0;
  float sysopNextFlag = 0;
  float dosExitFlag = 0;
  float graphicsMode = 0;  // 0 plain, 1 ANSI, 2 Avatar

  // Connection and time keeping.
  std::int32_t baudRate = 0;  // 1 = no caller on the port (local mode)
  float commPort = 0;         // 0 = none; read it with portNumber()
  std::string commPortName;   // "COM1:" ...
  float dataBits = 0;         // 8, or 7 for 7-bit even parity
  // The caller's time runs out endMinute minutes after clockDayStart: the
  // monotonic clock's reading at the midnight before the caller's clock
  // started (startCallerClock). endMinute counts from that midnight and
  // may pass 1440 many times over (a grant of up to 32767 minutes);
  // counting on the monotonic clock, neither midnight nor a change of the
  // wall clock moves the end.
  float endMinute = 0;
  std::chrono::nanoseconds clockDayStart{0};
  float minutesShown = 0;
  std::string startTime;  // HH:MM
  float creditMinutes = 0;

  // Defaults openDoor gives for the terminal routines.
  int inactivitySeconds = 0;

  // Which line stands behind the caller's port: a tty device named by
  // LINE=path, the program's own standard input and output (STDIO, or what
  // DOOR32.SYS leads to), or a file descriptor the BBS left open for the
  // door (SOCKET=n, or DOOR32.SYS's handle). The last two make the caller
  // remote whatever port the drop file names. See caller_line.h.
  std::string linePath;
  bool stdioCaller = false;
  std::optional<std::int32_t> socketKeyword;  // SOCKET=n as given
  int callerHandle = -1;                      // the inherited fd the caller is on
  lowio::hw::SerialLines::Telnet telnet = lowio::hw::SerialLines::Telnet::Auto;
};

// The output path's state.
struct TerminalState {
  int currentForeground = 0;
  int currentBackground = 0;
  int indentColumn = 0;            // one-shot: column the next printText starts at
  bool suppressTimeCheck = false;  // one-shot: the next printText skips the time check
  int lastTimeWarning = 0;         // 0, then 5, 3, 1, and 99 once time is up
  // Set when the caller's line is given up (carrier lost, the caller hung
  // up, the door asked to end): nobody waits for the door any more, so
  // its goodbye is drawn without pauses.
  bool callerGone = false;
};

// Line-input variables shared by the application and the door.
struct InputState {
  std::string inputResult;
  std::string allowedChars;
  std::string defaultAllowedChars;
  int inputColor = 0;
  bool suppressInputLineEnd = false;
};

DoorSession& session();
TerminalState& terminal();
InputState& input();

// True when no caller is connected over the serial port.
inline bool localMode() { return session().baudRate == 1; }

// The caller's port as the serial driver numbers it (1 = COM1, 0 = none):
// commPort to the nearest whole number. Every use of the port takes it
// from here, so the port that is opened is the one read, written and
// closed.
int portNumber(const DoorSession& s);
inline int callerPort() { return portNumber(session()); }

// Puts all three records back to their load-time state (tests).
void resetDoorState();

// The characters with codes 1 to 255, in code order.
std::string allCharacters();

}  // namespace door
