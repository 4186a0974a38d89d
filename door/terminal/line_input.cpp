// Line input: one loop that reads keys from both keyboards into
// inputResult while it keeps the time limit, the inactivity limit, the
// status line and the carrier watched, hands the sysop's function keys to
// sysopKey and runs the sysop chat.
//
// The loop never spins: a pass that finds no key from either side blocks
// in the platform's wait until the next event, the next change of the
// clock's minute (status line, time warnings) or the inactivity deadline,
// whichever comes first. A caller's hang-up wakes the wait too.
#include "door/terminal/line_input.h"

#include <algorithm>
#include <chrono>
#include <string>

#include "door/core/activity.h"
#include "door/core/clock.h"
#include "door/core/door_log.h"
#include "door/core/door_session.h"
#include "door/core/ending.h"
#include "door/terminal/keys.h"
#include "door/terminal/output.h"
#include "door/terminal/status.h"
#include "door/terminal/sysop.h"
#include "lowio/hw/cp437_letters.h"
#include "lowio/hw/keyboard.h"
#include "lowio/hw/platform.h"
#include "lowio/video/window.h"

namespace door {

namespace {

constexpr char kEnter = '\r';
constexpr char kLineFeed = '\n';
constexpr char kBackspace = '\b';
constexpr char kDelete = '\x7f';  // what most terminals send for Backspace
constexpr char kEscape = '\x1b';
constexpr const char* kRubOut = "\b \b";  // BS, blank, BS

// The state of one inputLine call.
struct LineCall {
  std::string prompt;
  int newLinesAfterPrompt = 0;
  int maxLength = 0;  // -1 hot key, > 0 limit, else no limit
  int colour = 0;
  int deadline = 0;  // monotonic seconds (detail::inactivityDeadline)
  bool chatOn = false;
  std::chrono::nanoseconds chatStart{};  // monotonic
  std::string keptLine;
  int keptMaxLength = 0;
  std::string keptAllowedChars;
  Activity keptActivity;
  std::string lastClock;
  float lastMinutes = 0;
};

enum class Pass { Next, Idle, Done };

bool isExtended(const std::string& key, unsigned char scanCode) {
  return key.size() == 2 && key[0] == '\0' && static_cast<unsigned char>(key[1]) == scanCode;
}

// BS and DEL both rub out the last character.
bool isRubOut(const std::string& key) { return key.size() == 1 && (key[0] == kBackspace || key[0] == kDelete); }

bool isControl(char c) { return static_cast<unsigned char>(c) < 0x20; }

// What the screens show for a typed byte: the byte itself, or a control
// byte in caret notation ("^[" for ESC, "^L" for FF, "^?" for DEL), so
// nothing typed moves the cursor, clears or paints either screen, or
// rings a bell.
std::string shownByte(char c) {
  const auto code = static_cast<unsigned char>(c);
  if (code == 0x7F) return "^?";
  if (isControl(c)) return {'^', static_cast<char>(code + 0x40)};
  return std::string(1, c);
}

// Typed text as the screens show it: no @ codes, and its control bytes in
// caret notation. Its length is the number of columns it takes.
std::string literal(std::string_view text) {
  std::string shown;
  for (char c : text) shown += shownByte(c);
  return shown;
}

// A name from the drop file or the configuration as the chat greeting
// shows it: literally, with the bytes 80h-9Fh as the letters they are in
// code page 437, since a caller's terminal may take them for C1 controls
// (9Bh is CSI).
std::string nameText(std::string_view name) {
  std::string shown;
  for (char c : name) {
    const auto code = static_cast<unsigned char>(c);
    shown += lowio::hw::isC1Control(code) ? std::string(1, lowio::hw::cp437Letter(code)) : shownByte(c);
  }
  return shown;
}

void showLiteral(std::string_view text) {
  localWrite(text, 0);
  sendRemote(text);
}

int mainColumn() {
  int row = 0, col = 0;
  lowio::windowGetCursor(1, row, col);
  return col;
}

// Shows the prompt and the line typed so far, then selects the input
// colour on both screens.
void showPrompt(const LineCall& call, const std::string& line) {
  printText(call.prompt, 0, 0, call.colour);
  if (call.newLinesAfterPrompt > 0) newLines(call.newLinesAfterPrompt);
  input().inputResult = line;
  printText(input().inputResult, 0, 0, input().inputColor);
  const std::string seq = setColor(input().inputColor, terminal().currentBackground);
  localSetColor(input().inputColor, terminal().currentBackground);
  sendRemote(seq);
}

void startChat(LineCall& call) {
  const DoorSession& s = session();
  newLines(3);
  printText("Sysop started chat at " + detail::clockText(), 0, 1, 15);
  newLines(1);
  // The names are shown as they stand: a name is no place for @ codes.
  // The greeting holds no control byte, so it shows as it stands.
  const std::string greeting = "Hello, " + nameText(s.userName) + ". This is " + nameText(s.sysopName) + ". ";
  printText("", 0, 0, 10);
  showLiteral(greeting);
  call.keptLine = input().inputResult;
  call.keptMaxLength = call.maxLength;
  call.keptAllowedChars = input().allowedChars;
  input().inputResult = greeting;  // a wrap may break the greeting at its blanks; Backspace may rub it out
  call.maxLength = 0;
  input().allowedChars = allCharacters();
  call.chatOn = true;
  call.chatStart = detail::monotonicNow();
  call.keptActivity = activity();
  setActivity("chat");
}

// Ends the chat and gives its minutes back; the inactivity deadline stays.
void endChat(LineCall& call) {
  call.chatOn = false;
  newLines(3);
  printText("Sysop ended chat at " + detail::clockText(), 0, 1, 15);
  newLines(2);
  input().allowedChars = call.keptAllowedChars;
  call.maxLength = call.keptMaxLength;
  addElapsedMinutes(call.chatStart);
  restoreActivity(call.keptActivity);
  showPrompt(call, call.keptLine);
}

Pass enter(const LineCall& call) {
  if (call.chatOn) {  // a chat line is never returned
    input().inputResult.clear();
    newLines(1);
    return Pass::Next;
  }
  if (input().suppressInputLineEnd) {
    input().suppressInputLineEnd = false;
  } else {
    newLines(1);
  }
  return Pass::Done;
}

bool allowed(const std::string& key) {
  return key.size() == 1 && input().allowedChars.find(key[0]) != std::string::npos;
}

// A character typed into a chat, by the caller or the sysop: kept as
// typed in the chat line and shown literally, in the typist's colour. The
// LF that telnet clients send after CR is not a character of the chat.
Pass chatKey(LineCall& call, char c, bool fromCaller) {
  if (c == kLineFeed) return Pass::Next;
  input().inputResult += c;
  const int colour = fromCaller ? input().inputColor : 10;  // caller and sysop differ
  sendRemote(setColor(colour, terminal().currentBackground));
  call.deadline = detail::inactivityDeadline();
  showLiteral(shownByte(c));
  return Pass::Next;
}

Pass typedKey(LineCall& call, const std::string& key, bool fromCaller) {
  std::string& line = input().inputResult;
  if (key.size() == 1 && key[0] == kEnter) return enter(call);
  if (isRubOut(key)) {
    backspaceInput(line);
    return Pass::Next;
  }
  if (!allowed(key)) return Pass::Next;  // dropped without a sound
  if (call.chatOn) return chatKey(call, key[0], fromCaller);
  if (call.maxLength == -1) {  // any key answers, and shows in caret notation when it is a control
    line = key;
    echoChar(key);
    return enter(call);
  }
  if (isControl(key[0])) return Pass::Next;  // a line never holds a control byte: dropped like a refused key
  if (call.maxLength > 0 && line.size() >= static_cast<std::size_t>(call.maxLength)) return Pass::Next;
  line += key;
  call.deadline = detail::inactivityDeadline();
  echoChar(key);
  return Pass::Next;
}

// Time warnings, the inactivity limit, the chat wrap and the status line.
bool housekeeping(LineCall& call) {
  DoorSession& s = session();
  s.minutesShown = static_cast<float>(minutesLeft());
  if (s.minutesShown < 7) checkTimeWarnings(static_cast<int>(s.minutesShown));
  if (detail::deadlinePassed(call.deadline)) {
    printText("Sorry, but your keyboard time has expired!", 1, 1, 12);
    logEvent("Sorry, but your keyboard time has expired!", LogShown::LocalScreen);
    setEndReason("no key for " + std::to_string(session().inactivitySeconds) + " seconds");
    endDoor();
  }
  // A control byte shown as two characters may step over column 79.
  if (call.chatOn && mainColumn() >= 79) {
    wordWrapChat();
    return false;
  }
  const std::string clock = detail::clockText();
  if (clock != call.lastClock || s.minutesShown != call.lastMinutes) {
    call.lastClock = clock;
    call.lastMinutes = s.minutesShown;
    drawStatusLine();
  }
  return true;
}

Pass onePass(LineCall& call) {
  using lowio::hw::scan::F10;
  if (!housekeeping(call)) return Pass::Next;
  std::string key = localKey();
  if (isExtended(key, F10) && !call.chatOn) {
    startChat(call);
    return Pass::Next;
  }
  if (!key.empty() && key[0] == '\0') {
    sysopKey(key, call.deadline);
    return Pass::Next;
  }
  if (call.chatOn && key.size() == 1 && key[0] == kEscape) {
    endChat(call);
    return Pass::Next;
  }
  // The sysop's attached console has left and nobody took its keyboard:
  // nobody is left to press ESC, so the chat ends as ESC would end it.
  if (call.chatOn && key.empty() && !lowio::hw::platform().keyboard->attended()) {
    logEvent("The sysop's console left during the chat; the chat ended");
    endChat(call);
    return Pass::Next;
  }
  bool fromCaller = false;
  if (key.empty()) {
    key = readRemoteKey();
    fromCaller = true;
  }
  if (key.empty()) return Pass::Idle;
  return typedKey(call, key, fromCaller);
}

// Blocks until the next change of the clock's minute or the inactivity
// deadline, or until the platform reports an event (a key, a line change).
void idleWait(const LineCall& call) {
  using namespace std::chrono;
  const nanoseconds untilMinute = seconds(60 - detail::secondsOfDay() % 60);
  const nanoseconds untilDeadline = seconds(call.deadline) - detail::monotonicNow();
  detail::waitFor(std::max(std::min(untilMinute, untilDeadline), nanoseconds(milliseconds(1))));
}

}  // namespace

void inputLine(std::string_view prompt, int newLinesAfterPrompt, int maxLength, int colour) {
  LineCall call;
  call.prompt = std::string(prompt);
  call.newLinesAfterPrompt = newLinesAfterPrompt;
  call.maxLength = maxLength;
  call.colour = colour;
  call.deadline = detail::inactivityDeadline();
  showPrompt(call, "");
  for (;;) {
    const Pass pass = onePass(call);
    if (pass == Pass::Done) return;
    if (pass == Pass::Idle) idleWait(call);
  }
}

void echoChar(std::string_view key) { showLiteral(literal(key)); }

// Rubs out the last character of the line: both columns of one shown in
// caret notation.
void backspaceInput(std::string& line) {
  if (line.empty()) return;
  const std::size_t columns = shownByte(line.back()).size();
  line.pop_back();
  for (std::size_t k = 0; k < columns; ++k) {
    localWrite(kRubOut, 0);
    sendRemote(kRubOut);
  }
}

// Moves the last partial word of a chat line to a new line. A line without
// a blank is ended where it stands, so typing goes on at the start of the
// next line.
void wordWrapChat() {
  std::string& line = input().inputResult;
  const std::size_t blank = line.rfind(' ');
  if (blank == std::string::npos) {
    line.clear();
    newLines(1);
    return;
  }
  eraseBackTo(static_cast<int>(literal(line.substr(0, blank + 1)).size()));
  newLines(1);
  line.erase(0, blank + 1);
  showLiteral(literal(line));  // typed text: shown as it stands, never run as @ codes
}

void eraseBackTo(int column) {
  const int col = mainColumn();
  for (int c = column; c < col; ++c) {
    localWrite(kRubOut, 0);
    sendRemote(kRubOut);
  }
}

}  // namespace door
