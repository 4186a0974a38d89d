#include "door/session/drop_file.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <functional>
#include <vector>

#include "door/core/door_log.h"
#include "door/core/program_end.h"
#include "door/session/caller_line.h"
#include "door/session/drop_file_io.h"
#include "door/session/drop_kinds.h"
#include "door/session/session.h"
#include "door/terminal/output.h"
#include "door/terminal/status.h"

namespace door {

namespace {

using ParseFn = std::function<DropFileResult(std::string_view, DoorSession&)>;
using FormatFn = std::function<std::optional<std::string>(std::string_view)>;

// A PCBOARD.SYS is rewritten whole, bytes past the record included; a
// file far larger than any BBS writes is not touched.
constexpr std::size_t kMaxPcboardFileBytes = 1024 * 1024;

// Shown in light red on the local screen, and logged.
void showFailure(const std::string& message) {
  localSetColor(12, 0);
  localWrite(message, 1);
  logEvent(message, LogShown::LocalScreen);
}

[[noreturn]] void startupFailure(const std::string& message) {
  showFailure(message);
  endProgram();
}

std::string named(const std::string& path) { return "( " + path + " )"; }

// "Could not read ( path )!", or what is wrong with a file that is there
// but is no drop file at all.
std::string unreadable(const std::string& path, const std::string& problem, const std::string& when) {
  if (problem == kNotARegularFile) return "Drop file " + named(path) + " is not a regular file!";
  return "Could not read " + named(path) + when + "!" + (problem.empty() ? "" : " (" + problem + ")");
}

// The steps every reader shares, around the format's own parse.
void runReader(const ParseFn& parse, const std::string& irqWord, const std::string& addrWord) {
  DoorSession& s = session();
  s.dataBits = 8;
  s.sysopName = s.sysopFirstName + " " + s.sysopLastName;
  terminal().currentForeground = 7;
  if (!fileExists(s.dropFilePath)) startupFailure("Could not find " + named(s.dropFilePath) + "!");
  std::string problem;
  const auto bytes = readFilePrefix(s.dropFilePath, kMaxDropFileBytes, &problem);
  if (!bytes) startupFailure(unreadable(s.dropFilePath, problem, ""));
  s.dropFileDigest = std::hash<std::string>{}(*bytes);
  const DropFileResult r = parse(*bytes, s);
  if (r.binary) startupFailure("Drop file " + named(s.dropFilePath) + " is not a text file!");
  if (r.missingLine != 0)
    startupFailure("Drop file " + named(s.dropFilePath) + " ends before line " + std::to_string(r.missingLine) + "!");
  const std::string lineNote = settleCallerLine(s, r);
  const std::string line = s.baudRate == 1 ? "local" : std::to_string(s.baudRate) + " bps";
  const std::string from = r.bbsSoftware.empty() ? "" : " from " + r.bbsSoftware;
  logEvent("Drop file " + std::string(dropKindOf(s.bbsType).name) + " " + named(s.dropFilePath) + from +
           " read: " + trimTrailing(s.userName) + ", " + std::to_string(std::lround(r.minutes)) + " minutes, " + line);
  if (!r.timeNote.empty()) logEvent(r.timeNote);
  if (!lineNote.empty()) logEvent(lineNote);
  if (s.baudRate != 1) openCommPort(irqWord, addrWord);
  startCallerClock(r.minutes);
}

// Re-reads the file as the BBS has it now, formats the new contents and
// puts them in its place. A failure is shown and logged; the door still
// ends normally.
void runWriter(std::size_t maxBytes, const FormatFn& format) {
  const std::string& path = session().dropFilePath;
  if (!fileExists(path)) return showFailure("Could not find " + named(path) + " to write it back!");
  std::string problem;
  const auto current = readFilePrefix(path, maxBytes + 1, &problem);
  if (!current) return showFailure(unreadable(path, problem, " to write it back"));
  if (current->size() > maxBytes) return showFailure(unreadable(path, "too large", " to write it back"));
  const auto updated = format(*current);
  if (!updated) return showFailure("Drop file " + named(path) + " is too short to write back!");
  // A door that outlives its caller by a moment (a hang-up, a slow
  // goodbye) may find the node already given to the next caller and a new
  // drop file in its place: that one is left as the BBS wrote it.
  if (session().dropFileDigest && *session().dropFileDigest != std::hash<std::string>{}(*current)) {
    logEvent("Drop file " + named(path) +
             " changed since the door read it (a new caller on this node?): not written back");
    return;
  }
  if (!replaceFile(path, *updated)) showFailure("Could not write " + named(path) + "!");
}

// The SFDOORS.DAT beside a missing XTRN.DAT, whatever the case of its
// name (SFDOORS.DAT before sfdoors.dat when both are there); "" for none.
std::string sfdoorsBesideXtrnDat(const std::string& path) {
  namespace fs = std::filesystem;
  const fs::path given(path);
  std::error_code ec;
  if (upperCase(given.filename().string()) != "XTRN.DAT" ||
      fs::symlink_status(given, ec).type() != fs::file_type::not_found)
    return "";
  std::vector<std::string> found;
  const fs::path dir = given.has_parent_path() ? given.parent_path() : fs::path(".");
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec))
    if (upperCase(it->path().filename().string()) == "SFDOORS.DAT") found.push_back(it->path().filename().string());
  if (found.empty()) return "";
  std::sort(found.begin(), found.end());
  return (given.parent_path() / found.front()).string();
}

MinutesFn minutesNow() {
  return [] { return minutesLeft(); };
}

}  // namespace

void readPcboardSys(PcbLayout layout, const std::string& irqWord, const std::string& addrWord) {
  runReader([layout](std::string_view b, DoorSession& s) { return parsePcboardSys(b, layout, s); }, irqWord, addrWord);
}

void readDoorSys(const std::string& irqWord, const std::string& addrWord) {
  runReader(parseDoorSys, irqWord, addrWord);
}

// CALLINFO.BBS and DORINFO carry no node number.
void readCallinfoBbs(const std::string& irqWord, const std::string& addrWord) {
  runReader(parseCallinfoBbs, irqWord, addrWord);
  session().nodeNumber = 1;
}

void readDorinfo(const std::string& irqWord, const std::string& addrWord) {
  runReader(parseDorinfo, irqWord, addrWord);
  session().nodeNumber = 1;
}

// WWIV's DOOR32.SYS holds seconds where the minutes belong; the DOOR.SYS
// it writes into the same directory (lower case, as it names its files)
// says whether they are seconds indeed.
void readDoor32Sys(const std::string& irqWord, const std::string& addrWord) {
  runReader(
      [](std::string_view bytes, DoorSession& s) {
        DropFileResult r = parseDoor32Sys(bytes, s);
        if (r.missingLine == 0 && r.door32Seconds) {
          const std::string& path = s.dropFilePath;
          const std::size_t slash = path.rfind('/');
          const std::string dir = slash == std::string::npos ? "" : path.substr(0, slash + 1);
          auto doorSys = readFilePrefix(dir + "door.sys", kMaxDropFileBytes);
          if (!doorSys) doorSys = readFilePrefix(dir + "DOOR.SYS", kMaxDropFileBytes);
          checkWwivMinutes(r, doorSys ? std::optional<std::string_view>(*doorSys) : std::nullopt);
        }
        return r;
      },
      irqWord, addrWord);
}

void readChainTxt(const std::string& irqWord, const std::string& addrWord) {
  runReader(parseChainTxt, irqWord, addrWord);
}

void readSfdoorsDat(const std::string& irqWord, const std::string& addrWord) {
  DoorSession& s = session();
  const std::string sfdoors = sfdoorsBesideXtrnDat(s.dropFilePath);
  if (!sfdoors.empty()) {
    logEvent("No " + named(s.dropFilePath) + ": the door reads the SFDOORS.DAT beside it " + named(sfdoors));
    s.dropFilePath = sfdoors;
  }
  runReader(parseSfdoorsDat, irqWord, addrWord);
}

void writePcboardSys(PcbLayout layout) {
  runWriter(kMaxPcboardFileBytes, [layout](std::string_view current) -> std::optional<std::string> {
    return formatPcboardSys(current, layout, session(), minutesLeft());
  });
}

void writeDoorSys() {
  runWriter(kMaxDropFileBytes, [](std::string_view c) { return formatDoorSys(c, session(), minutesNow()); });
}

void writeCallinfoBbs() {
  runWriter(kMaxDropFileBytes, [](std::string_view c) { return formatCallinfoBbs(c, session(), minutesNow()); });
}

void writeDorinfo() {
  runWriter(kMaxDropFileBytes, [](std::string_view c) { return formatDorinfo(c, session(), minutesNow()); });
}

void writeDoor32Sys() { logEvent("DOOR32.SYS is not written back: the BBS keeps the caller's time itself"); }

// No BBS reads these back after the door (each keeps the caller's time and
// user record itself), so the file stays as the BBS wrote it.
void writeChainTxt() { logEvent("CHAIN.TXT is not written back: no BBS reads it after the door"); }
void writeSfdoorsDat() { logEvent("SFDOORS.DAT is not written back: no BBS reads it after the door"); }

void readDropFile(const std::string& irqWord, const std::string& addrWord) {
  dropKindOf(session().bbsType).read(irqWord, addrWord);
}

void writeDropFile() {
  const DropKindRow& kind = dropKindOf(session().bbsType);
  if (kind.write) kind.write();
}

}  // namespace door
