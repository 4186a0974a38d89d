// Feeds arbitrary text to the @-code scanner and to stripCodes. Checks
// that nothing crashes, that the tokens cover the text exactly, in order
// and without gaps, that colour digits stay within 0..15, and that text
// without "@" passes stripCodes unchanged.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "door/core/door_session.h"
#include "door/terminal/codes.h"
#include "lowio/hw/fake/fake_platform.h"

namespace {

void check(bool ok) {
  if (!ok) __builtin_trap();
}

// Macro values read the session and the clock.
void prepare() {
  static lowio::hw::fake::FakePlatform fake;
  door::resetDoorState();
  door::DoorSession& s = door::session();
  s.userName = "JOHN @DOE@";
  s.firstName = "jOHN";
  s.endMinute = 900;
  s.securityLevel = -7;
  s.bytesLeft = 1e300;
}

void checkTokens(std::string_view text) {
  std::string joined;
  for (const door::CodeToken& t : door::scanCodes(text)) {
    check(!t.text.empty());
    check(t.text.data() == text.data() + joined.size());
    joined += t.text;
    if (t.kind == door::CodeKind::Colour) {
      check(t.background >= 0 && t.background <= 15);
      check(t.foreground >= 0 && t.foreground <= 15);
    }
    if (t.kind == door::CodeKind::Macro) check(t.text.size() >= 2 && t.text.back() == '@');
  }
  check(joined == text);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  prepare();
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  checkTokens(text);
  const std::string shown = door::stripCodes(text);
  if (text.find('@') == std::string_view::npos) check(shown == text);
  door::centerText(text);
  return 0;
}
