// Feeds arbitrary bytes from the caller into line input and the sysop
// chat. Input: one option byte, then the caller's bytes.
//   bits 0-1: 0 a line of any characters (maxLength from bits 4-7, 0 = no
//             limit), 1 a hot key from "VPQvpq", 2 three digits, 3 a chat
//             that the sysop starts with F10 before the caller's bytes;
//   bit 2:    the caller has no ANSI graphics.
// The sysop presses ESC (ending a chat) and Enter once the door has taken
// every byte the caller sent: at the first wait that finds the receive
// ring empty, never at a set time, since the door's own waits (the paced
// echo of a long chat line) move the fake clock by an amount no input
// should decide. Checks that nothing crashes or hangs, that every line
// returned keeps to its length and its allowed characters, and that in a
// chat nothing the caller typed acts on a screen: no bell, form feed or
// escape sequence reaches the caller but the door's own colour sequences,
// and the sysop's speaker stays silent.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "door/core/door_session.h"
#include "door/core/program_end.h"
#include "door/session/session.h"
#include "door/terminal/keys.h"
#include "door/terminal/line_input.h"
#include "door/testing/remote_caller.h"
#include "lowio/hw/fake/fake_platform.h"
#include "lowio/hw/keyboard.h"
#include "lowio/serial/serial.h"
#include "lowio/video/window.h"

namespace {

using namespace std::chrono_literals;

void check(bool ok) {
  if (!ok) __builtin_trap();
}

enum Mode { AnyLine = 0, HotKey = 1, Digits = 2, Chat = 3 };

// The door as openDoor leaves it, with a caller on COM1.
void openDoorForACaller(bool graphics) {
  door::resetDoorState();
  door::setDoorCloser(&door::closeDoor);  // as openDoor does
  lowio::windowResetAll();
  lowio::serialResetAll();
  lowio::windowDefine(1, 0, 1, 1, 23, 80);
  lowio::windowEnableAnsi(1);
  lowio::windowDefine(2, 0, 24, 1, 25, 80);
  lowio::windowEnableAnsi(2);
  door::DoorSession& s = door::session();
  s.bbsType = "LOCAL";  // no drop file to write back when the door closes
  s.userName = "JOHN DOE";
  s.firstName = "JOHN";
  s.sysopName = "SYS OP";
  s.videoSegment = lowio::hw::VideoMemory::kColourSegment;
  s.currentWindow = 1;
  s.graphicsMode = graphics ? 1 : 0;
  s.nodeNumber = 1;
  s.startTime = "12:00";
  s.endMinute = 12 * 60 + 500;
  s.inactivitySeconds = 300;
  door::input().allowedChars = door::allCharacters();
  door::input().inputColor = 11;
  door::terminal().currentForeground = 7;
}

// Every ESC the caller got starts one of the door's colour sequences
// (ESC [ digits and semicolons m); nothing else acts on a terminal.
void checkOnlyColourSequences(const std::string& sent) {
  check(sent.find('\a') == std::string::npos && sent.find('\f') == std::string::npos);
  for (std::size_t at = sent.find('\x1b'); at != std::string::npos; at = sent.find('\x1b', at + 1)) {
    check(at + 1 < sent.size() && sent[at + 1] == '[');
    std::size_t end = at + 2;
    while (end < sent.size() && ((sent[end] >= '0' && sent[end] <= '9') || sent[end] == ';')) ++end;
    check(end < sent.size() && sent[end] == 'm');
  }
}

void checkLine(Mode mode, int maxLength) {
  const std::string& line = door::input().inputResult;
  check(line.find('\0') == std::string::npos);
  if (maxLength > 0) check(line.size() <= static_cast<std::size_t>(maxLength));
  if (mode == HotKey)
    check(line.empty() || (line.size() == 1 && std::string_view("VPQvpq").find(line[0]) != std::string_view::npos));
  if (mode == Digits) check(line.find_first_not_of("0123456789") == std::string::npos);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  auto fake = std::make_unique<lowio::hw::fake::FakePlatform>();
  const Mode mode = static_cast<Mode>(data[0] & 0x03);
  openDoorForACaller((data[0] & 0x04) == 0);
  door::testing::RemoteCaller caller(*fake);

  int maxLength = (data[0] >> 4) & 0x0F;
  if (mode == HotKey) {
    maxLength = -1;
    door::input().allowedChars = "VPQvpq";
  } else if (mode == Digits) {
    maxLength = 3;
    door::input().allowedChars = "0123456789";
  } else if (mode == Chat) {
    fake->keyboard.pressExtended(lowio::hw::scan::F10);
  }
  caller.type(std::string_view(reinterpret_cast<const char*>(data + 1), size - 1));
  // The keys wake the wait that finds the caller's bytes used up, as a
  // key on the sysop's terminal ends the real wait: the clock stays.
  bool sysopDone = false;
  bool sysopDue = false;
  fake->wait.onEveryWait = [&, drainLine = std::move(fake->wait.onEveryWait)] {
    drainLine();
    if (sysopDue || door::remoteCount() != 0) return;
    sysopDue = true;
    fake->wait.after(0ns, [&] {
      fake->keyboard.type("\x1b\r");
      sysopDone = true;
    });
  };

  try {
    // A caller's Enter returns a line; go on until the caller's bytes and
    // the sysop's keys are all used up.
    for (std::size_t calls = 0; calls <= size + 2; ++calls) {
      door::inputLine("? ", 0, maxLength, 14);
      checkLine(mode, maxLength);
      if (sysopDone && fake->keyboard.empty() && door::remoteCount() == 0) break;
    }
  } catch (const door::ProgramEnd&) {
  }
  if (mode == Chat) {
    checkOnlyColourSequences(caller.received());
    check(fake->speaker.bells == 0);
  }
  lowio::serialResetAll();
  return 0;
}
