// The door log: what the sysop reads when a node misbehaves.
//
// One line per event, appended to bakorna.log in the score directory
// (configuration line 5) with one write per line, so every node can share
// the file: date and time, node, caller name, then the text. Until the
// directory is known, or when the log cannot be opened, the line goes to
// standard error (unless that is the caller's line) and to syslog.
//
// Events: start-up failures and every message the local screen shows as an
// error, the drop file read, the door's end and why, score-file errors with
// their code, a drop file that could not be written back.
#pragma once

#include <string>
#include <string_view>

namespace door {

// Appends one event line (the text must not hold a line end; one is added).
void logEvent(std::string_view text);

// Where the log lives: the score directory, with or without its trailing
// separator. Empty: no log file, only the fallback.
void setLogDirectory(const std::string& directory);

}  // namespace door
