// Feeds arbitrary bytes to every drop-file parser, writes the result back
// over the same bytes, and reads the rewrite again. Checks that nothing
// crashes and that the stated shapes hold: granted minutes in range, a
// rewritten text file of exactly its format's lines, a PCBOARD.SYS that
// keeps every byte past its record; for the read-only CHAIN.TXT and
// SFDOORS.DAT, names without blanks around them or line feeds in them.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "door/session/drop_formats.h"

namespace {

using namespace door;

void check(bool ok) {
  if (!ok) __builtin_trap();
}

std::size_t lineCount(const std::string& text) {
  std::size_t n = 0;
  for (std::size_t at = text.find("\r\n"); at != std::string::npos; at = text.find("\r\n", at + 2)) ++n;
  return n;
}

void checkMinutes(const DropFileResult& r) { check(r.minutes >= 0 && r.minutes <= kMaxGrantedMinutes); }

void pcboard(std::string_view bytes, PcbLayout layout) {
  DoorSession s;
  s.bbsType = "PCB122";
  checkMinutes(parsePcboardSys(bytes, layout, s));
  s.creditMinutes = 7;
  const std::string out = formatPcboardSys(bytes, layout, s, 30);
  check(out.size() >= bytes.size());
  if (bytes.size() > kPcbRecordBytes) check(out.substr(kPcbRecordBytes) == bytes.substr(kPcbRecordBytes));
  DoorSession again;
  parsePcboardSys(out, layout, again);
}

template <typename Parse, typename Format>
void text(std::string_view bytes, Parse parse, Format format, int lines) {
  DoorSession s;
  const DropFileResult r = parse(bytes, s);
  checkMinutes(r);
  if (r.missingLine != 0) return;
  const auto out = format(bytes, s, [] { return 12; });
  check(out.has_value() && lineCount(*out) == static_cast<std::size_t>(lines));
  DoorSession again;
  check(parse(*out, again).missingLine == 0);
}

template <typename Parse>
void readOnly(std::string_view bytes, Parse parse) {
  DoorSession s;
  const DropFileResult r = parse(bytes, s);
  checkMinutes(r);
  check(r.noPort);
  if (r.binary || r.missingLine != 0) return;
  check(s.password.empty());
  check(s.graphicsMode == 0 || s.graphicsMode == 1);
  for (const std::string& name : {s.userName, s.firstName}) {
    check(name.find('\n') == std::string::npos);
    check(name.empty() || (name.front() != ' ' && name.back() != ' '));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  pcboard(bytes, PcbLayout::V14);
  pcboard(bytes, PcbLayout::V12);
  text(bytes, parseDoorSys, formatDoorSys, kDoorSysLines);
  text(bytes, parseCallinfoBbs, formatCallinfoBbs, kCallinfoLines);
  text(bytes, parseDorinfo, formatDorinfo, kDorinfoLines);
  readOnly(bytes, parseChainTxt);
  readOnly(bytes, parseSfdoorsDat);
  return 0;
}
