// The one output path: everything the door shows goes to the local screen
// (window 1, or window 2 while the status line is drawn) and, when a
// caller is connected, to the caller's terminal, character by character.
//
// Every send to the caller checks the carrier first and then waits until
// the serial transmit ring is empty, so the local screen never runs more
// than one character ahead of the caller. The wait blocks in the
// platform's one waiting point; a ring that makes no progress for
// kTransmitStallSeconds (flow control held off for good, a line that no
// longer drains) counts as a lost caller. In local mode (baudRate 1)
// nothing reaches the serial driver at all.
#pragma once

#include <string>
#include <string_view>

namespace door {

inline constexpr int keepColor = -5;
inline constexpr int kTransmitStallSeconds = 60;

int ansiColorCode(int pcColour);
int textAttribute(int fg, int bg);
std::string ansiColorString(int fg, int bg);

void printText(std::string_view text, int beep, int newLineCount, int colour);
std::string setColor(int fg, int bg);
void moveCursor(int row, int column);
void clearScreen();
void sendRemote(std::string_view text);
void newLines(int count);
void beep();
void emitText(std::string_view text);
// The text with the pending indentColumn applied (blanks from the cursor
// column up to it); clears indentColumn.
std::string indentedText(std::string_view text);
void localWrite(std::string_view text, int addLineEnd);
void localSetCursor(int row, int column);
void localSetColor(int fg, int bg);
bool carrierPresent();
[[noreturn]] void carrierLost();
void waitTransmitEmpty();

}  // namespace door
