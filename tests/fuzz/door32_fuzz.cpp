// Feeds arbitrary bytes to the DOOR32.SYS reader as the file's contents,
// then lets the door choose the caller's line from what it read, with and
// without STDIO, SOCKET= and LINE=. Checks that nothing crashes, that the
// fields keep their ranges, that the same file with LF line ends (as Linux
// BBSes write it) or CR LF (as DOS-era ones do), or with lines after the
// eleventh, reads the same, and that the door only ever takes a handle the
// request named and that is the kind of line it must be.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "door/session/caller_line.h"
#include "door/session/drop_formats.h"

namespace {

using namespace door;
using HandleKind = lowio::hw::SerialLines::HandleKind;

void check(bool ok) {
  if (!ok) __builtin_trap();
}

struct Read {
  DoorSession s;
  DropFileResult r;
};

Read parse(std::string_view bytes) {
  Read read;
  read.r = parseDoor32Sys(bytes, read.s);
  return read;
}

bool sameReading(const Read& a, const Read& b) {
  const auto comm = [](const DropFileResult& r) {
    return r.comm ? std::pair(r.comm->type, r.comm->handle) : std::pair(-99, -99);
  };
  return a.r.missingLine == b.r.missingLine && a.r.minutes == b.r.minutes && a.r.speed == b.r.speed &&
         comm(a.r) == comm(b.r) && a.r.bbsSoftware == b.r.bbsSoftware && a.s.userName == b.s.userName &&
         a.s.firstName == b.s.firstName && a.s.securityLevel == b.s.securityLevel &&
         a.s.graphicsMode == b.s.graphicsMode && a.s.nodeNumber == b.s.nodeNumber &&
         a.s.userRecordNumber == b.s.userRecordNumber && a.s.baudRate == b.s.baudRate && a.s.commPort == b.s.commPort;
}

void checkFields(const Read& read) {
  const DropFileResult& r = read.r;
  check(r.missingLine >= 0 && r.missingLine <= kDoor32Lines);
  check(r.comm.has_value() == (r.missingLine == 0));
  if (r.missingLine != 0) return;
  check(r.minutes >= 0 && r.minutes <= kMaxGrantedMinutes);
  const float g = read.s.graphicsMode;
  check(g == 0 || g == 1 || g == 2);
  // Names are shown and stored: no blank around them, no line end in them.
  for (const std::string& name : {read.s.userName, read.r.bbsSoftware}) {
    check(name.find('\n') == std::string::npos);
    if (name.empty()) continue;
    check(name.front() != ' ' && name.back() != ' ' && name.back() != '\0');
  }
}

// Every LF not already after a CR becomes CR LF: each line keeps its text.
std::string withCrLf(std::string_view bytes) {
  std::string out;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (bytes[i] == '\n' && (i == 0 || bytes[i - 1] != '\r')) out += '\r';
    out += bytes[i];
  }
  return out;
}

// Descriptors as the probe sees them: each kind of handle, by number.
HandleKind probe(int fd) {
  if (fd < 0) return HandleKind::Closed;
  constexpr HandleKind kinds[] = {HandleKind::Closed, HandleKind::Socket, HandleKind::Tty, HandleKind::Other};
  return kinds[fd % 4];
}

void checkLineChoice(const CommHandle& comm) {
  for (int variant = 0; variant < 8; ++variant) {
    LineRequest request;
    request.stdio = (variant & 1) != 0;
    if ((variant & 2) != 0) request.socket = comm.handle;
    request.linePath = (variant & 4) != 0;
    request.comm = comm;
    const CallerLine line = chooseCallerLine(request, probe);
    if (request.stdio) check(line.kind == CallerLine::Kind::Stdio);
    if (line.kind != CallerLine::Kind::Handle) continue;
    // A handle is taken only when it was named and is an open line.
    check(line.handle >= 0 && line.handle == comm.handle);
    check(probe(line.handle) == HandleKind::Socket || probe(line.handle) == HandleKind::Tty);
    if (request.socket) check(probe(line.handle) == HandleKind::Socket);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const Read read = parse(bytes);
  checkFields(read);
  check(sameReading(read, parse(withCrLf(bytes))));
  if (read.r.missingLine != 0) return 0;
  check(sameReading(read, parse(std::string(bytes) + "\r\nEXTRA LINE 12\r\n")));
  checkLineChoice(*read.r.comm);
  return 0;
}
