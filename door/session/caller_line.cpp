/*
 * Decides which line carries the caller and sets the session up for it. settleCallerLine packs the
 * options and the parsed drop file into a LineRequest, chooseCallerLine turns that into a
 * CallerLine, and settleCallerLine then writes the result into the session and words it for the
 * log. sysopAtTheTerminal answers an earlier question from the command line alone, reading the
 * drop file into a session of its own. Both paths rely on dropLocal for which kinds of drop file
 * prove a sysop at the keyboard.
 */
#include "door/session/caller_line.h"

#include <filesystem>

#include "door/session/comm_port.h"
#include "door/session/drop_file_io.h"
#include "door/session/drop_kinds.h"
#include "lowio/hw/platform.h"

namespace door {

namespace {

using HandleKind = lowio::hw::SerialLines::HandleKind;
using Telnet = lowio::hw::SerialLines::Telnet;

// The wording completes a sentence in the log, as in "SOCKET=7 is a terminal".
std::string whatItIs(HandleKind kind) {
  switch (kind) {
    case HandleKind::Closed: return "not open";
    case HandleKind::Socket: return "a socket";
    case HandleKind::Unconnected: return "a socket with no connection (listening or not connected)";
    case HandleKind::Tty: return "a terminal";
    case HandleKind::Other: break;
  }
  return "neither a socket nor a terminal";
}

CallerLine onStdio(const std::string& why) {
  return {CallerLine::Kind::Stdio, -1, "standard input and output (" + why + ")"};
}

// Whether the chosen line will speak telnet.
bool telnetOn(const CallerLine& line, Telnet mode, const HandleProbe& probe) {
  // An explicit setting holds for every kind of line. Auto turns telnet on only for a handle that
  // probes as a socket, so a port, a terminal handle and standard input and output get none.
  if (mode != Telnet::Auto) return mode == Telnet::On;
  return line.kind == CallerLine::Kind::Handle && probe(line.handle) == HandleKind::Socket;
}

std::string portText(const DoorSession& s) {
  std::string text = "COM" + std::to_string(portNumber(s));
  if (!s.linePath.empty()) text += " on " + s.linePath;
  return text;
}

bool regularFile(const std::string& path) {
  // The error_code form answers false for a missing or unreachable path instead of throwing.
  std::error_code ec;
  return std::filesystem::is_regular_file(path, ec);
}

}  // namespace

// Each block returns on every path, so the order of the blocks is the order of precedence, and a
// later block can rely on the earlier conditions being false.
CallerLine chooseCallerLine(const LineRequest& r, const HandleProbe& probe) {
  using Kind = CallerLine::Kind;
  if (r.stdio) {
    std::string why = "STDIO";
    // The handle only goes into the log text; it is not probed.
    if (r.comm && r.comm->handle > 0) why += "; DOOR32.SYS handle " + std::to_string(r.comm->handle) + " left alone";
    return onStdio(why);
  }
  if (r.socket) {
    const int fd = *r.socket;
    // Negative numbers are turned away here, before the probe sees them.
    if (fd < 0) return onStdio("SOCKET= names no handle");
    const std::string keyword = "SOCKET=" + std::to_string(fd);
    const HandleKind kind = probe(fd);
    if (kind == HandleKind::Socket) return {Kind::Handle, fd, "socket " + std::to_string(fd) + " (" + keyword + ")"};
    return onStdio(keyword + " is " + whatItIs(kind));
  }
  if (r.comm) {
    const CommHandle c = *r.comm;
    const std::string named = "DOOR32.SYS comm type " + std::to_string(c.type) + ", handle " + std::to_string(c.handle);
    // This stands before the tests of the comm type, so LINE= wins even over type 0.
    if (r.linePath) return {Kind::Port, -1, "the LINE= device (" + named + " not used)"};
    if (c.type == 0) return onStdio(named);
    if (c.type != 1 && c.type != 2) return onStdio(named + ": no such comm type");
    // Descriptor 0 is standard input itself, so it is not probed as a separate line.
    if (c.handle <= 0) return onStdio(named);
    // Only types 1 and 2 get this far. Type 2 with handle 5 on a terminal fails the match and is
    // logged as "DOOR32.SYS comm type 2, handle 5, which is a terminal".
    const HandleKind wanted = c.type == 2 ? HandleKind::Socket : HandleKind::Tty;
    const HandleKind kind = probe(c.handle);
    if (kind == wanted) {
      const char* what = c.type == 2 ? "socket " : "terminal ";
      return {Kind::Handle, c.handle, what + std::to_string(c.handle) + " (" + named + ")"};
    }
    return onStdio(named + ", which is " + whatItIs(kind));
  }
  if (r.noPort) {
    // A default CallerLine is a port with an empty reason.
    if (r.linePath) return {};
    if (r.local == DropLocal::Unproven)
      return onStdio("the drop file says local, which proves no sysop at the keyboard");
    return onStdio("the drop file's port line names no port");
  }
  switch (r.local) {
    case DropLocal::AtKeyboard: return {Kind::Local, -1, ""};
    case DropLocal::Unproven: return onStdio("the drop file names no port, which proves no sysop at the keyboard");
    case DropLocal::No: break;
  }
  return {};
}

// No does not mean remote by itself: a LOCAL session at speed 1 gets No, is given a plain port,
// and settleCallerLine leaves it unchanged. A kind added without a case here ends as Unproven,
// which sends its local caller to standard input and output.
DropLocal dropLocal(std::string_view bbsType) {
  switch (dropKindOf(bbsType).kind) {
    case DropKind::DoorSys:
    case DropKind::Pcb14:
    case DropKind::Pcb121:
    case DropKind::Pcb122: return DropLocal::AtKeyboard;
    case DropKind::Local:
    case DropKind::Door32: return DropLocal::No;
    case DropKind::Rbbs:
    case DropKind::Wildcat:
    case DropKind::Chain:
    case DropKind::Sfdoors: break;
  }
  return DropLocal::Unproven;
}

std::string settleCallerLine(DoorSession& s, const DropFileResult& parsed) {
  const HandleProbe probe = [](int fd) { return lowio::hw::platform().lines->handleKind(fd); };
  // The values fill LineRequest by position, so its first four fields must keep their order.
  LineRequest request{s.stdioCaller, s.socketKeyword, !s.linePath.empty(), parsed.comm};
  // Speed 1 is the mark of a local caller. At any other speed local stays No, and the drop file's
  // port can be used.
  if (s.baudRate == 1 && !parsed.comm) request.local = dropLocal(s.bbsType);
  request.noPort = parsed.noPort;
  const CallerLine line = chooseCallerLine(request, probe);
  switch (line.kind) {
    case CallerLine::Kind::Port:
      // The LINE= device carries a remote caller whatever such a file says.
      if (parsed.noPort) applyRemoteCaller(s, parsed.speed);
      break;
    case CallerLine::Kind::Local:
      s.baudRate = 1;
      s.commPort = 0;
      break;
    case CallerLine::Kind::Stdio:
      // formatCallinfoBbs reads this flag later to give the BBS back LOCAL and COM0 if its file
      // said LOCAL.
      s.stdioCaller = true;
      // The parsed speed is passed because baudRate may already be 1: a CALLINFO.BBS with speed
      // code 0 and LOCAL sets baudRate to 1 but still reports 2400.
      applyRemoteCaller(s, parsed.speed);
      break;
    case CallerLine::Kind::Handle:
      s.callerHandle = line.handle;
      applyRemoteCaller(s, parsed.speed);
      break;
  }
  // This must follow the switch, which can change the speed.
  if (s.baudRate == 1) return "";  // the sysop at the keyboard, as the drop file says
  const std::string where = line.why.empty() ? portText(s) : line.why;
  return "Caller's line: " + where + ", telnet " + (telnetOn(line, s.telnet, probe) ? "on" : "off");
}

bool sysopAtTheTerminal(const CommandLine& cl) {
  // These options outrank LOCAL here too, as they do in chooseCallerLine.
  if (cl.stdio || cl.socket) return false;
  if (cl.kind == "LOCAL") return true;
  std::string path = cl.dropPath;
  // DROP= comes first; the configuration file is read only when no path was given. If that yields
  // nothing, the path stays empty and the regularFile test below answers false.
  if (path.empty() && regularFile(cl.configName)) {
    const auto config = readFilePrefix(cl.configName, kMaxDropFileBytes);
    const auto first = config ? splitLines(*config, 1) : std::vector<std::string>{};
    if (!first.empty()) path = trimTrailing(first[0]);
  }
  // A kind given on the command line outranks the one the file name suggests.
  const DropKind kind = cl.kind.empty() ? kindFromFileName(path) : dropKindOf(cl.kind).kind;
  if (dropLocal(dropKindRow(kind).bbsType) != DropLocal::AtKeyboard || !regularFile(path)) return false;
  const auto bytes = readFilePrefix(path, kMaxDropFileBytes);
  if (!bytes) return false;
  // Parsing fills a throwaway session, so this early look changes nothing outside.
  DoorSession scratch;
  // Only kinds that dropLocal calls AtKeyboard arrive here, so the default case means the two
  // older PCBOARD.SYS kinds, which share one layout.
  switch (kind) {
    case DropKind::DoorSys: parseDoorSys(*bytes, scratch); break;
    case DropKind::Pcb14: parsePcboardSys(*bytes, PcbLayout::V14, scratch); break;
    default: parsePcboardSys(*bytes, PcbLayout::V12, scratch); break;
  }
  return scratch.baudRate == 1;
}

}  // namespace door
