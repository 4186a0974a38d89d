// The door log: what the sysop reads when a node misbehaves.
//
// One line per event, appended to NAME.log (the door's name: bakorna.log
// for BAKORNA) in the directory the door's LogPlace gives, once the
// configuration file's first lines are read, with one write per line,
// each under a lock on the
// file, so every node, on any machine sharing the directory, can share the
// file without tearing another's line:
//
//   2026-12-16 12:00:00 node 3 "JANE ROE" Could not find ( /bbs/DOOR.SYS )!
//
// date and time, node ("-" before the drop file is read), the caller's name
// in quotes (empty before), then the text. Control characters in the text
// become "?", so one event is always one line.
//
// Until the directory is known, or when the log cannot be opened or
// written, the line goes to syslog (ident NAME) and to standard
// error, unless standard error is the caller's line (STDIO, LINE=). While
// the sysop's console owns the terminal, standard error is written only
// once the terminal is given back (LocalConsole::report).
//
// Events: start-up failures and every message the local screen shows in
// light red, the drop file read, the door's end and why, score-file errors
// with their code, a drop file that could not be written back.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace door {

// The door's name on this machine: the log file NAME.log and the syslog
// ident NAME. Set once at start-up (the door kit does it); "bakorna" until
// then. The name is taken as given: the caller has checked that it is a
// plain file name.
void setDoorName(std::string_view name);
const std::string& doorName();

// Where a door keeps its log. The place is applied once the configuration
// file's first lines are read (openDoor); before that, and without a
// place, events go to the fallback only.
class LogPlace {
 public:
  // The configuration file's own directory (the current directory for a
  // name without one).
  static LogPlace besideConfigFile();
  // The directory that configuration line 5 names, as scoreDirectoryPrefix
  // reads it (BAKORNA's score directory); no log file without a line 5.
  static LogPlace configLineFive();
  // A directory of the door's choosing (relative: to the working
  // directory).
  static LogPlace directory(std::string path);

  // The directory prefix of the log file for a configuration file named
  // `configName` whose line 5 is `lineFive`; nullopt: no log file.
  std::optional<std::string> prefixFor(std::string_view configName, const std::optional<std::string>& lineFive) const;

 private:
  enum class Kind { BesideConfigFile, ConfigLineFive, Directory };
  LogPlace(Kind kind, std::string path) : kind_(kind), path_(std::move(path)) {}
  Kind kind_;
  std::string path_;
};

// The place openDoor applies (LogPlace::configLineFive() until set).
void setLogPlace(LogPlace place);
// Applies the place for this configuration file: sets the log's directory
// (setLogDirectory) or leaves the fallback alone.
void placeLog(std::string_view configName, const std::optional<std::string>& lineFive);

// Where else the event's text already went.
enum class LogShown {
  // Nowhere: the log only (and the fallback when the log is not there).
  Nowhere,
  // The local console wrote it (start-up messages before the windows are
  // in use); the console prints its own text on standard error, so the
  // fallback leaves standard error out.
  Console,
  // Drawn on the door's local screen, which is erased when the door leaves
  // it: the text is also printed on standard error once the terminal is
  // given back.
  LocalScreen,
};

// Appends one event line.
void logEvent(std::string_view text, LogShown shown = LogShown::Nowhere);

// The score directory as a prefix for file names, from configuration line
// 5: trailing blanks removed, and a "/" added when the line names an
// existing directory without one (so that BAKORNA.SCR and NAME.log go
// inside it rather than beside it). Empty: the current directory.
std::string scoreDirectoryPrefix(std::string_view lineFive);

// Where the log lives: a directory as configuration line 5 would name it
// (see scoreDirectoryPrefix). Until this is called there is no log file,
// only the fallback.
void setLogDirectory(std::string_view lineFive);

// The log file's path, or "" while there is none.
const std::string& logFilePath();

// The syslog writer (tests replace it to keep the machine's log clean);
// returns the one it replaces.
using SyslogWriter = void (*)(std::string_view line);
SyslogWriter setSyslogWriter(SyslogWriter writer);

// Back to the load-time state: no directory, the first name and place
// (tests).
void resetDoorLog();

}  // namespace door
